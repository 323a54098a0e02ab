/*
 * Keeps the standby radio group, path edit and built-in list in step with current_ (the choice an
 * upload sends) and with the stored settings. Each radio handler checks its own button, enables
 * the controls it uses, recomputes current_ and the preview, and stores the options value 0, 1 or
 * 2. The path check and the list selection set current_.name, which HasChoice, CheckForUpload and
 * ChosenForUpload read. List items carry pointers into entries_, and FillList loads that vector
 * only once. RestoreSettings replays the saved choice through the same handlers.
 */
#include "ui/standby_group.h"

#include "base/files.h"
#include "base/settings_keys.h"

namespace tw {

namespace {

using namespace standby_ids;

using namespace notify;

// The window's text buffers, terminator included.
constexpr std::size_t kPathBuffer = 32767;
constexpr std::size_t kItemTextBuffer = 127;

// Text is cut to buffer − 1 characters: with buffer 127, a 200-character text keeps 126. Shorter
// text is returned unchanged.
std::wstring Truncated(std::wstring text, std::size_t buffer) {
    if (text.size() >= buffer) text.resize(buffer - 1);
    return text;
}

}  // namespace

StandbyGroup::StandbyGroup(Controls& controls, Settings& settings, LogOutput& log, StandbyUi ui)
    : controls_(controls),
      settings_(settings),
      log_(log),
      ui_(std::move(ui)),
      empty_(EmptyStandbyPicture()) {}

void StandbyGroup::FillList() {
    // A second call returns at once, so items are never added twice and the stored pointers stay
    // valid.
    if (!entries_.empty()) return;
    entries_ = LoadBuiltInStandbyImages();
    for (const BuiltInStandbyImage& entry : entries_) {
        int index = controls_.AddString(kList, entry.text);
        // The item data is the entry's image pointer; SelectedEntry matches it against entries_ to
        // find the record.
        controls_.SetItemData(kList, index, reinterpret_cast<std::intptr_t>(entry.image.get()));
    }
}

void StandbyGroup::RestoreSettings() {
    std::optional<std::wstring> text = ReadStandbyImage(settings_);
    // A missing or empty stored name leaves the list selection as it is.
    if (text && !text->empty()) {
        int index = controls_.FindStringExact(kList, *text);
        if (index >= 0) controls_.SetCurSel(kList, index);
    }
    std::optional<std::wstring> path = ReadStandbyPath(settings_);
    // The path is restored only for a readable file; otherwise the edit keeps its text.
    if (path && !path->empty() && CanReadFile(*path)) controls_.SetText(kPath, *path);

    // Read as C reads a number: "0x1" is 1, text that isn't a number is 0.
    const std::int32_t choice = ReadStandbyOptions(settings_);
    // 0 leaves the radios as they are, 1 selects the file, and any other value (negative included)
    // selects the list.
    if (choice == 0) return;
    if (choice == 1) {
        controls_.SetChecked(kFromFile, true);
        OnFromFile();
    } else {
        controls_.SetChecked(kFromList, true);
        OnFromList();
    }
}

bool StandbyGroup::OnCommand(int id, int notifyCode) {
    switch (id) {
        case kNone:
            if (notifyCode != kClicked) return false;
            OnNone();
            return true;
        case kFromFile:
            if (notifyCode != kClicked) return false;
            OnFromFile();
            return true;
        case kFromList:
            if (notifyCode != kClicked) return false;
            OnFromList();
            return true;
        case kBrowse:
            // Browse asks for an Upload refresh only on a click whose OnBrowse returns true.
            return notifyCode == kClicked && OnBrowse();
        case kPath:
            if (notifyCode != kEditChange) return false;
            OnPathChanged();
            return true;
        case kList:
            if (notifyCode != kSelectionChange) return false;
            OnListSelection();
            return true;
        default:
            return false;
    }
}

void StandbyGroup::OnNone() {
    Check(kNone);
    controls_.Enable(kBrowse, false);
    controls_.Enable(kPath, false);
    controls_.Enable(kList, false);
    current_.Reset();
    ShowPreview(empty_);
    Store(keys::kStandbyOptions, L"0");
}

void StandbyGroup::OnFromFile() {
    Check(kFromFile);
    controls_.Enable(kBrowse, true);
    controls_.Enable(kPath, true);
    controls_.Enable(kList, false);
    std::shared_ptr<const StandbyPicture> picture;
    // CheckPath empties current_ first and names it only for a valid file, so a failed check
    // leaves no choice and shows the empty picture.
    if (CheckPath(false)) {
        picture = LoadBitmapFile(current_.name);
        current_.SetPicture(picture);
    }
    // A load that returns null also shows the empty picture.
    ShowPreview(picture ? picture : empty_);
    Store(keys::kStandbyOptions, L"1");
}

void StandbyGroup::OnFromList() {
    Check(kFromList);
    controls_.Enable(kBrowse, false);
    controls_.Enable(kPath, false);
    controls_.Enable(kList, true);
    ApplyListSelection();
    Store(keys::kStandbyOptions, L"2");
}

bool StandbyGroup::OnBrowse() {
    std::optional<std::wstring> path;
    if (ui_.openFile)
        path = ui_.openFile(Text(TextId::CustomStandbyImage), Text(TextId::BitmapFilter));
    // With no dialog set, browsing counts as cancelled.
    if (!path) {
        if (controls_.GetText(kPath).empty()) {
            log_.Line(0, TextId::NoStandbyFileSelected);
            return false;
        }
        return true;
    }
    const StandbyCheck check = ValidateStandbyImageFile(*path);
    if (check != StandbyCheck::Valid) {
        // The previous choice stays.
        log_.Line(2, StandbyCheckText(check));
        return true;
    }
    // The field first: on Windows setting it runs the path check at once, which empties the
    // choice; what follows sets it again.
    controls_.SetText(kPath, *path);
    auto picture = LoadBitmapFile(*path);
    current_.Reset();
    current_.SetPicture(picture);
    ShowPreview(picture ? picture : empty_);
    // Only a file that passed validation is stored as the path setting.
    Store(keys::kStandbyPath, *path);
    current_.name = *path;
    return true;
}

void StandbyGroup::OnPathChanged() {
    CheckPath(true);
}

void StandbyGroup::OnListSelection() {
    ApplyListSelection();
}

const StandbyImage* StandbyGroup::SelectedEntry() const {
    int index = controls_.GetCurSel(kList);
    if (index < 0) return nullptr;
    auto data = controls_.GetItemData(kList, index);
    // Only a record of our own list counts, whatever else the item's data holds.
    for (const BuiltInStandbyImage& entry : entries_)
        if (reinterpret_cast<std::intptr_t>(entry.image.get()) == data) return entry.image.get();
    return nullptr;
}

bool StandbyGroup::HasChoice() const {
    // Both a file or list radio and a named choice are needed; a file radio checked over an
    // invalid path gives false.
    return (controls_.IsChecked(kFromFile) || controls_.IsChecked(kFromList)) &&
           !current_.name.empty();
}

StandbyGroup::UploadCheck StandbyGroup::CheckForUpload() {
    // No name means no standby step. Under the file radio the file is validated again at upload
    // time, and a failure is logged.
    if (current_.name.empty()) return UploadCheck::None;
    if (controls_.IsChecked(kFromFile)) {
        const StandbyCheck check = ValidateStandbyImageFile(current_.name);
        if (check == StandbyCheck::Valid) return UploadCheck::Send;
        log_.Line(2, StandbyCheckText(check));
        return UploadCheck::Failed;
    }
    // A name with neither the file nor the list radio checked gives no standby step.
    if (!controls_.IsChecked(kFromList)) return UploadCheck::None;
    if (controls_.GetCurSel(kList) < 0) return UploadCheck::None;
    const StandbyImage* entry = SelectedEntry();
    if (entry && entry->Picture()) return UploadCheck::Send;
    log_.Line(2, TextId::StandbyFromListFailed);
    return UploadCheck::Failed;
}

const StandbyImage* StandbyGroup::ChosenForUpload() const {
    // This follows the same order as CheckForUpload: the file radio hands back current_, which
    // holds the loaded picture; otherwise it is the list's entry.
    if (controls_.IsChecked(kNone) || current_.name.empty()) return nullptr;
    if (controls_.IsChecked(kFromFile)) return &current_;
    if (controls_.GetCurSel(kList) < 0) return nullptr;
    return SelectedEntry();
}

bool StandbyGroup::CheckPath(bool noteIfEmpty) {
    current_.Reset();
    // The edit text is capped at 32766 characters.
    std::wstring path = Truncated(controls_.GetText(kPath), kPathBuffer);
    if (path.empty()) {
        if (noteIfEmpty) log_.Line(0, TextId::NoStandbyFileSelected);
        return false;
    }
    const StandbyCheck check = ValidateStandbyImageFile(path);
    if (check != StandbyCheck::Valid) {
        // An invalid file only raises the message box (when one is set); the name stays empty, so
        // HasChoice is false.
        if (ui_.errorBox)
            ui_.errorBox(Text(TextId::CustomStandbyImage), Text(StandbyCheckText(check)));
        return false;
    }
    current_.name = path;
    return true;
}

void StandbyGroup::ApplyListSelection() {
    int index = controls_.GetCurSel(kList);
    const StandbyImage* entry = SelectedEntry();
    // An item whose data is not one of entries_ counts as no selection, and the stored image name
    // is cleared.
    if (index >= 0 && entry) {
        ShowPreview(entry->Picture() ? entry->Picture() : empty_);
        current_.name = entry->name;
        // The stored name is the item text capped at 126 characters, which RestoreSettings finds
        // again with FindStringExact.
        Store(keys::kStandbyImage, Truncated(controls_.GetItemText(kList, index), kItemTextBuffer));
        return;
    }
    current_.Reset();
    ShowPreview(empty_);
    Store(keys::kStandbyImage, L"");
}

void StandbyGroup::ShowPreview(std::shared_ptr<const StandbyPicture> picture) {
    preview_ = std::move(picture);
    // preview_ is kept even with no painter set, so Preview() still answers.
    if (ui_.showPreview) ui_.showPreview(preview_);
}

void StandbyGroup::Check(int id) {
    // Exactly one of the three radios ends up checked.
    for (int radio : {kNone, kFromFile, kFromList}) controls_.SetChecked(radio, radio == id);
}

void StandbyGroup::Store(const wchar_t* value, const std::wstring& text) {
    settings_.Write(keys::kSettings, value, text);
}

}  // namespace tw
