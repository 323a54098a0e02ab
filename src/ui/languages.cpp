/*
 * Maps language menu commands to string bases, picks the start-up language from the stored name,
 * and re-captions the main window. SetLanguage makes the base current first, so every later Text
 * lookup reads the new language. It then writes the captions in table order, calls the optional
 * hooks and stores the language's name. StoredLanguageBase reverses that by matching the stored
 * name against each base's own name.
 */
#include "ui/languages.h"

#include "base/settings_keys.h"
#include "base/text_format.h"
#include "base/texts.h"
#include "base/version.h"
#include "ui/component_boxes.h"
#include "ui/control_ids.h"

namespace tw {

namespace {

// Controls whose captions follow the language. The start button (kConfigGo) is not listed: its
// caption depends on the chosen direction.
struct Caption {
    int id;
    TextId text;
};
// The component check boxes come from the component table, between these two lists.
constexpr Caption kCaptionsBeforeComponents[] = {{ctl::kPortLabel, TextId::ComPort},
                                                 {ctl::kStatusText, TextId::NotConnected},
                                                 {ctl::kZpkPath, TextId::ZpkPathButton},
                                                 {ctl::kUpload, TextId::UploadButton}};
constexpr Caption kCaptionsAfterComponents[] = {
    {ctl::kStandbyNone, TextId::None},
    {ctl::kStandbyFromFile, TextId::FromFile},
    {ctl::kStandbyFromList, TextId::FromList},
    {ctl::kHistoryGroup, TextId::HistoryGroup},
    {ctl::kStandbyGroup, TextId::CustomStandbyImage},
    {ctl::kStandbyBrowse, TextId::Browse},
    {ctl::kLuaGroup, TextId::CustomLuaFile},
    {ctl::kLuaNone, TextId::None},
    {ctl::kLuaFromFile, TextId::FromFile},
    {ctl::kLuaBrowse, TextId::Browse},
    {ctl::kClear, TextId::ClearButton},
    {ctl::kUpgradeGroup, TextId::Upgrade},
    {ctl::kUpdatesLabel, TextId::UpdatesGroup},
    {ctl::kConfigGroup, TextId::Backup},
    {ctl::kConfigBrowse, TextId::Browse},
    {ctl::kConfigNoChange, TextId::NoChange},
    {ctl::kConfigRestore, TextId::RestoreButton},
    {ctl::kConfigSave, TextId::SaveButton},
    {ctl::kConfigSelectAll, TextId::SelectAll},
};

// Captions are read into buffers of 1023 characters, terminator included.
std::wstring Caption1023(TextId id) {
    // Cut to 1022 characters so the text plus its terminator fits 1023; a 1500-character text
    // keeps its first 1022.
    std::wstring text = Text(id);
    if (text.size() > 1022) text.resize(1022);
    return text;
}

}  // namespace

// Linear search of the command table: 120 gives 2000, while an unlisted command such as 140 gives
// nullopt.
std::optional<unsigned> LanguageBaseForCommand(unsigned command) {
    for (const auto& entry : kLanguageCommands)
        if (entry.command == command) return entry.base;
    return std::nullopt;
}

unsigned StoredLanguageBase(const Settings& settings) {
    auto stored = ReadLanguage(settings);
    // No stored value means English.
    if (!stored) return kLangEnglish;
    for (const auto& entry : kLanguageCommands) {
        // Each language's own name is cut to 126 characters before the exact comparison, and the
        // first base in table order that matches wins.
        std::wstring name = LoadText(entry.base);
        if (name.size() > 126) name.resize(126);
        if (name == *stored) return entry.base;
    }
    return kLangEnglish;
}

std::wstring MainWindowTitle() {
    return Format(L"%s %s", Text(TextId::ProductName), kVersionText);
}

std::wstring SetLanguage(unsigned base, Controls& controls, Settings& settings,
                         const LanguageHooks& hooks) {
    // Must come first: the title and every caption below are looked up through Text and would
    // otherwise stay in the old language.
    SetLanguageBase(base);
    controls.SetText(0, MainWindowTitle());
    for (const auto& caption : kCaptionsBeforeComponents)
        controls.SetText(caption.id, Caption1023(caption.text));
    // Component boxes without a caption keep their current text.
    for (const ComponentBox& box : kComponentBoxes)
        if (box.caption) controls.SetText(box.checkBox, Caption1023(*box.caption));
    for (const auto& caption : kCaptionsAfterComponents)
        controls.SetText(caption.id, Caption1023(caption.text));
    // The start button follows the chosen direction: Restore wins over Save, and with neither
    // checked it reads SaveRestore.
    const TextId start = controls.IsChecked(ctl::kConfigRestore) ? TextId::RestoreButton
                         : controls.IsChecked(ctl::kConfigSave)  ? TextId::SaveButton
                                                                 : TextId::SaveRestore;
    controls.SetText(ctl::kConfigGo, Caption1023(start));
    // Each hook is optional; an empty one is skipped.
    if (hooks.tickMenu) hooks.tickMenu(base);
    if (hooks.refreshLabels) hooks.refreshLabels();
    std::wstring name = LoadText(base);
    // An empty name (string not loaded) leaves the stored setting unchanged but is still returned.
    if (!name.empty()) WriteRegistryString(settings, keys::kSettings, keys::kLanguage, name);
    if (hooks.refillCategories) hooks.refillCategories();
    return name;
}

}  // namespace tw
