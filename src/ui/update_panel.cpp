// The window's update panel as a job: the selected update, its checked components, the custom
// Lua file and the standby picture, and the Upload button that starts it.
#include "base/text_format.h"
#include "ui/control_ids.h"
#include "ui/main_wnd.h"
#include "ui/standby_group.h"
#include "ui/update_list.h"

namespace tw {

using namespace ctl;

std::optional<UpdateJob> MainWnd::BuildUploadJob() {
    std::array<bool, kComponentCount> wanted{};
    for (int step = 0; step < kComponentCount; ++step)
        if (const int box = kComponents[step].checkBox; box != 0)
            wanted[step] = controls_.IsChecked(box);
    const std::wstring lua = controls_.IsChecked(kLuaFromFile) ? customLuaPath : std::wstring();
    std::optional<StandbyImage> picture;
    switch (standby->CheckForUpload()) {
        case StandbyGroup::UploadCheck::Send:
            if (const StandbyImage* chosen = standby->ChosenForUpload()) picture = *chosen;
            break;
        case StandbyGroup::UploadCheck::Failed:
            return std::nullopt;
        case StandbyGroup::UploadCheck::None:
            break;
    }
    return BuildUpdateJob(SelectedUpdate(controls_, package), wanted, lua, picture);
}

void MainWnd::Upload() {
    std::optional<UpdateJob> job = BuildUploadJob();
    DisableForOperation();
    if (!package.IsOpen() && !package.packagePath.empty()) {
        if (package.OpenPackage(PackageContext(), package.packagePath) != OpenResult::Loaded) {
            ResetUpdateGroup();
            RestoreAfterOperation();
            return;
        }
    }
    // Nothing runs: the controls come back at once.
    if (!job) {
        RestoreAfterOperation();
        return;
    }
    ClearProgress();
    update->Start(*job);
}

// --- What the update reports -----------------------------------------------------------------

void MainWnd::OnProgress(std::uint32_t position, std::uint32_t total) {
    if (position == 0) {
        controls_.SetProgressPos(kProgress, 0);
        controls_.SetProgressRange(kProgress, 0, total);
    } else {
        controls_.SetProgressPos(kProgress, position);
    }
}

void MainWnd::OnComponentFinished(int, TransferResult) {
    ClearProgress();
}

void MainWnd::OnAlert(const SourceAlert& alert) {
    services_.ShowMessage(TextId::ProductName, alert.text,
                          kBoxError | (alert.foreground ? kBoxForeground : 0u));
}

void MainWnd::OnFinished(ExitCode) {
    RestoreAfterOperation();
    // The controller restarted into its application: identify it again.
    session_.ForgetInterpreter();
    session_.HandLineTo(kIdentifyMachine);
    session_.Identify().Run(MachineEvent::DataAvailable);
}

}  // namespace tw
