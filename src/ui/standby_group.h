// The main window's "Custom Standby Image" group: the three choices (none 450, from file 460,
// from the list 470), Browse 480, the path 490, the built-in list 500 and the preview 510. It
// works through the window's controls and settings; the window supplies the file dialog, the
// message box and the painting of the preview.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/log_output.h"
#include "base/settings.h"
#include "image/standby_image.h"
#include "ui/control_ids.h"
#include "ui/controls.h"

namespace tw {

namespace standby_ids {
enum : int {
    kNone = ctl::kStandbyNone,
    kFromFile = ctl::kStandbyFromFile,
    kFromList = ctl::kStandbyFromList,
    kBrowse = ctl::kStandbyBrowse,
    kPath = ctl::kStandbyPath,
    kList = ctl::kStandbyList,
    kPreview = ctl::kStandbyPreview,
};
}  // namespace standby_ids

struct StandbyUi {
    // The open-file dialog, titled `title`, with `filter` (pairs separated by '\0'); the file
    // and its folder must exist. nullopt on cancel.
    std::function<std::optional<std::wstring>(const std::wstring& title,
                                              const std::wstring& filter)>
        openFile;
    // A message box with the error icon.
    std::function<void(const std::wstring& caption, const std::wstring& text)> errorBox;
    // The preview 510 shows this picture from now on.
    std::function<void(const std::shared_ptr<const StandbyPicture>& picture)> showPreview;
};

class StandbyGroup {
  public:
    StandbyGroup(Controls& controls, Settings& settings, LogOutput& log, StandbyUi ui);

    // Fills list 500 with the built-in pictures; once, while the window initialises.
    void FillList();
    // The start-up restore of the three settings values; after FillList.
    void RestoreSettings();

    // A WM_COMMAND from the group (notification code and control id). Returns true when the
    // window should refresh its Upload button.
    bool OnCommand(int id, int notifyCode);

    void OnNone();
    void OnFromFile();
    void OnFromList();
    bool OnBrowse();  // false only when canceled with an empty path field
    void OnPathChanged();
    void OnListSelection();

    // The current choice: for a file, its path and picture; for the list, the entry's name.
    const StandbyImage& Current() const { return current_; }
    // The built-in entry of the list's selection, or null.
    const StandbyImage* SelectedEntry() const;
    // What the preview shows now (bitmap 20 when nothing is chosen).
    const std::shared_ptr<const StandbyPicture>& Preview() const { return preview_; }

    // Whether 460 or 470 is checked with a chosen picture (the Upload button's condition).
    bool HasChoice() const;

    // The checks an upload makes before it starts. None: no standby step; Failed: the error is
    // already in the history.
    enum class UploadCheck { None, Send, Failed };
    UploadCheck CheckForUpload();

    // The standby step of an upload: the choice converted into a new temporary file. `path`
    // empty: there is no standby step. `converted` false: the conversion failed (the file at
    // `path`, if any, is left to the caller to delete).
    // The picture an update sends: the file's or the list entry's; null when none is chosen
    // (there is then no step, rather than an empty file sent as the image).
    const StandbyImage* ChosenForUpload() const;

  private:
    bool CheckPath(bool noteIfEmpty);
    void ApplyListSelection();
    void ShowPreview(std::shared_ptr<const StandbyPicture> picture);
    void Check(int id);
    void Store(const wchar_t* value, const std::wstring& text);

    Controls& controls_;
    Settings& settings_;
    LogOutput& log_;
    StandbyUi ui_;
    StandbyImage current_;
    std::vector<BuiltInStandbyImage> entries_;
    std::shared_ptr<const StandbyPicture> empty_;
    std::shared_ptr<const StandbyPicture> preview_;
};

}  // namespace tw
