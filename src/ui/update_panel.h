// The update group: the package (edit 260 and its browse button 250), its updates (combo 280)
// with their components' check boxes, the custom Lua file (400 to 430), the Upload button 520
// and the progress bar 550; and the update it starts, whose reporter it is.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/log_output.h"
#include "base/settings.h"
#include "base/window_services.h"
#include "package/package.h"
#include "session/controller_session.h"
#include "session/reporter.h"
#include "session/update_operation.h"
#include "ui/controls.h"
#include "ui/operation_lock.h"
#include "ui/update_list.h"

namespace tw {

class StandbyGroup;

struct UpdatePanelDeps {
    ControllerSession& session;
    Controls& controls;
    Settings& settings;
    WindowServices& services;
    LogOutput& log;
    StandbyGroup& standby;
    // The selected update changed (the configuration panel follows it).
    std::function<void(const UpdateRecord*)> onSelected;
    // The panel was reset (the configuration panel is reset with it).
    std::function<void()> onReset;
};

class UpdatePanel : private Reporter {
  public:
    explicit UpdatePanel(const UpdatePanelDeps& deps);
    ~UpdatePanel() override;

    Package& Held() { return package_; }
    const Package& Held() const { return package_; }
    // What the package operations need of the window.
    PackageWindow Context();
    // The session's transfers report their progress here.
    Reporter& Progress() { return *this; }

    // The panel's commands; false when the status need not be refreshed after it.
    bool OnCommand(int id, int code);
    // The selected update's components shown, checked as stored.
    void ApplySelection();
    // Combo 280 and the check boxes disabled and cleared, and the configuration panel reset.
    void Reset();
    void RefreshUploadButton();
    // No operation runs (the machines were reset): the update's source closed, the progress bar
    // empty, the Upload button's rule.
    void ShowIdle();
    // The operation is over, or never started: the operation controls come back as they were.
    void GiveControlsBack();
    // The custom Lua file named in edit 430 checked and taken.
    void LuaPathCheck(bool noteIfEmpty);
    void SetCustomLuaPath(const std::wstring& path) { customLuaPath_ = path; }

    // --- What the controller's identity changes.
    void OnIdentified();
    void OnPlatformChanged();
    // The firmware problem: the updates for the platform and model identified before the update
    // stay offered while the autobootloader answers (whose platform it does not tell), so the
    // firmware can be sent through it; every update, marked, when none was identified.
    void OfferRescueUpdates();
    void OnDisconnected();

    // The job the panel describes; none when there is nothing to send or the standby picture
    // fails its check.
    std::optional<UpdateJob> BuildJob();
    // Button 520.
    void Upload();

  private:
    void ClearProgress();
    void OpenFromDialog();
    void OnUpdateSelected();

    // Reporter
    void Write(int level, const TextRef& text) override { log_.Write(level, text); }
    void OnProgress(std::uint32_t position, std::uint32_t total) override;
    void OnComponentStarted(int) override {}
    void OnComponentFinished(int step, TransferResult result) override;
    void OnFinished(ExitCode code) override;
    void OnAlert(const SourceAlert& alert) override;

    ControllerSession& session_;
    Controls& controls_;
    Settings& settings_;
    WindowServices& services_;
    LogOutput& log_;
    StandbyGroup& standby_;
    OperationLock lock_;
    std::function<void(const UpdateRecord*)> onSelected_;
    std::function<void()> onReset_;

    Package package_;
    UpdateListView list_;
    UpdateOperation update_;
    // After a firmware problem the update list offers every update of the package, so that the
    // firmware can be sent whatever platform the controller was taken for; until the next
    // controller, or this one identified again.
    bool everyUpdate_ = false;
    // The controller as identified before the update that found the firmware problem.
    std::optional<DeviceInfo> rescueDevice_;
    std::wstring customLuaPath_;
    // From the upload until the controller is identified in its application again: what it
    // reported before, and the update sent, for the revisions said at the end.
    std::optional<DeviceInfo> before_;
    std::optional<UpdateRecord> sent_;
};

}  // namespace tw
