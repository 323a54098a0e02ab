// The window's presenter: it holds the controller session and the window's operations, builds
// their jobs from the panels, and shows what the session and the operations report.
// Platform-neutral: it reaches its controls through `Controls`, time through `EventLoop`, the
// port through `SerialSystem`, boxes and dialogs through `WindowServices`; the Win32 dialog
// drives it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_loop.h"
#include "base/exit_code.h"
#include "base/log_output.h"
#include "base/settings.h"
#include "base/window_services.h"
#include "package/package.h"
#include "protocol/types.h"
#include "serial/serial_port.h"
#include "session/controller_session.h"
#include "session/port_search.h"
#include "session/reporter.h"
#include "session/update_operation.h"
#include "ui/backup_procedure.h"
#include "ui/controls.h"
#include "ui/update_list.h"

namespace tw {

class MainWnd;
class StandbyGroup;
struct StandbyPicture;

struct MainWndDeps {
    EventLoop& loop;
    SerialSystem& serial;
    Controls& controls;
    Settings& settings;
    LogOutput& log;
    WindowServices& services;
    // Whether timer 210 refreshes the port list and connects by itself (tests that connect
    // by hand turn it off).
    bool periodicPortSearch = true;
};

class MainWnd : public Reporter,
                public BackupHost,
                private ControllerView,
                private IdentityObserver,
                private LineObserver {
  public:
    explicit MainWnd(const MainWndDeps& deps);
    ~MainWnd() override;

    // --- History log.
    void Write(int level, const TextRef& text) override { log_.Write(level, text); }

    // --- The controller's port.
    ControllerSession& Session() override { return session_; }
    const ControllerSession& Session() const { return session_; }
    bool ConnectPort(const std::wstring& name, PortOpenError* error = nullptr);
    void DisconnectPort();
    void RefreshPortList();
    void AutoConnect(bool offerDriver);
    // Window start: the first port search, which may offer the driver installer (not under
    // Wine), then the 500 ms search of timer 210.
    void StartPortSearch();
    bool LightOn(int id) const;

    // --- Machines.
    void ReturnToIdle();

    // --- Window operations.
    void RefreshStatus();
    void RefreshUploadButton() override;
    void ShowDeviceInfo();
    void ShowModel();
    void ResetUpdateGroup();
    void DisableForOperation();
    void RestoreAfterOperation();
    // Progress bar 550 empty: position 0 of a non-empty range (a range of 0..0 draws full).
    void ClearProgress();
    void SetControlText(int id, TextId textId) override;

    // --- What the window holds of the connection.
    std::uint32_t enteredPassword = 0;
    std::wstring wineVersion;
    // After a firmware problem the update list offers every update of the package, so that the
    // firmware can be sent whatever platform the controller was taken for; until the next
    // controller, or this one identified again.
    bool everyUpdate = false;
    std::wstring customLuaPath;
    EventLoop& Loop() { return loop_; }
    Controls& Ctl() override { return controls_; }
    Settings& Store() override { return settings_; }
    WindowServices& Services() override { return services_; }
    LogOutput& Log() override { return *this; }
    const Package& HeldPackage() const override { return package; }
    std::uint32_t EnteredPassword() const override { return enteredPassword; }

    // The subsystems the window owns.
    Package package;
    std::unique_ptr<StandbyGroup> standby;
    std::unique_ptr<UpdateOperation> update;
    std::unique_ptr<BackupProcedure> backup;
    // What the package operations need of the window.
    PackageWindow PackageContext();

    // --- Commands (dialog item id, notification code) and what they share.
    void OnCommand(int id, int code);
    // The update list's selection changed.
    void OnUpdateSelected();
    void ApplyUpdateSelection();
    void LuaPathCheck(bool noteIfEmpty);
    void OpenPackageFromDialog();
    std::wstring Title() const;

    // Hooks for the platform layer.
    struct Hooks {
        // Offers the serial driver's installer (no controller port known).
        std::function<void()> offerDriver;
        // Paints the standby preview (510) with this picture.
        std::function<void(const std::shared_ptr<const StandbyPicture>&)> showPreview;
    } hooks;

    // --- The update panel.
    // The job the panel describes; none when there is nothing to send or the standby picture
    // fails its check.
    std::optional<UpdateJob> BuildUploadJob();
    // Button 520.
    void Upload();

    // --- Reporter: what the update tells the window.
    void OnProgress(std::uint32_t position, std::uint32_t total) override;
    void OnComponentStarted(int) override {}
    void OnComponentFinished(int step, TransferResult result) override;
    void OnFinished(ExitCode code) override;
    void OnAlert(const SourceAlert& alert) override;

  private:
    // Timer 210.
    void OnPortSearchTimer();
    // What a disconnection leaves: no controller, no operation, the panels empty.
    void ShowIdle();

    // ControllerView
    void OnDeviceInfoChanged() override { ShowDeviceInfo(); }
    void OnModelChanged() override { ShowModel(); }
    void OnLineTaken() override {
        RefreshStatus();
        RefreshUploadButton();
    }
    void OnPlatformRead() override {
        ShowDeviceInfo();
        RefreshUploadButton();
    }
    void OnLightChanged(Light light) override;
    // IdentityObserver
    void OnIdentified() override;
    // The update list is rebuilt for the new platform.
    void OnPlatformChanged() override;
    void OnDisconnected(bool operationCut) override;
    // LineObserver
    void OnBusy(bool busy) override { services_.SetWaitCursor(busy); }
    void OnBootGaveUp(bool firmwareProblem) override;

    EventLoop& loop_;
    Controls& controls_;
    Settings& settings_;
    LogOutput& log_;
    WindowServices& services_;

    bool periodicPortSearch_;
    std::vector<std::pair<int, bool>> savedControlStates_;
    UpdateListView updateList_;
    PortSearch portSearch_;
    ControllerSession session_;
};

}  // namespace tw
