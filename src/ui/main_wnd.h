// The window's presenter: it holds the controller session and the window's panels (port,
// update, standby picture, configuration), and shows what the session reports.
// Platform-neutral: it reaches its controls through `Controls`, time through `EventLoop`, the
// port through `SerialSystem`, boxes and dialogs through `WindowServices`; the Win32 dialog
// drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/event_loop.h"
#include "base/log_output.h"
#include "base/settings.h"
#include "base/window_services.h"
#include "serial/serial_port.h"
#include "session/controller_session.h"
#include "ui/config_panel.h"
#include "ui/controls.h"
#include "ui/port_panel.h"
#include "ui/update_panel.h"

namespace tw {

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

class MainWnd : private ConfigPanelHost,
                private ControllerView,
                private IdentityObserver,
                private LineObserver {
  public:
    explicit MainWnd(const MainWndDeps& deps);
    ~MainWnd();

    ControllerSession& Session() override { return session_; }
    const ControllerSession& Session() const { return session_; }
    PortPanel& Ports() { return ports_; }
    UpdatePanel& Updates() { return *updates_; }
    StandbyGroup& Standby() { return *standby_; }
    ConfigPanel& Config() { return *config_; }

    // Window start: the first port search, which may offer the driver installer (not under
    // Wine, whose version this is; empty elsewhere), then the 500 ms search of timer 210.
    void StartPortSearch(const std::wstring& wineVersion);
    // A dialog item's command (item id, notification code).
    void OnCommand(int id, int code);
    // What is known of the controller shown again (the interface language changed).
    void ShowController();
    // The password the technician gave for this controller.
    void EnterPassword(std::uint32_t password) { enteredPassword_ = password; }

    // Hooks for the platform layer.
    struct Hooks {
        // Offers the serial driver's installer (no controller port known).
        std::function<void()> offerDriver;
        // Paints the standby preview (510) with this picture.
        std::function<void(const std::shared_ptr<const StandbyPicture>&)> showPreview;
    } hooks;

  private:
    // Timer 210.
    void AutoConnect(bool offerDriver);
    void RefreshStatus();
    void ShowDeviceInfo();
    void ShowModel();
    // The machines start afresh: no operation runs.
    void ReturnToIdle();

    // ConfigPanelHost
    Controls& Ctl() override { return controls_; }
    Settings& Store() override { return settings_; }
    WindowServices& Services() override { return services_; }
    LogOutput& Log() override { return log_; }
    const Package& HeldPackage() const override { return updates_->Held(); }
    std::uint32_t EnteredPassword() const override { return enteredPassword_; }
    void SetControlText(int id, TextId textId) override;
    void RefreshUploadButton() override { updates_->RefreshUploadButton(); }
    void OnAlert(const SourceAlert& alert) override;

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
    void OnLightChanged(Light light) override { ports_.OnLightChanged(light); }
    // IdentityObserver
    void OnIdentified() override;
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
    const bool periodicPortSearch_;
    std::wstring wineVersion_;
    std::uint32_t enteredPassword_ = 0;

    // The panels hold the session's machines and operations: they go before it.
    ControllerSession session_;
    PortPanel ports_;
    std::unique_ptr<StandbyGroup> standby_;
    std::unique_ptr<UpdatePanel> updates_;
    std::unique_ptr<ConfigPanel> config_;
};

}  // namespace tw
