#include "ui/languages.h"

#include "base/settings_keys.h"
#include "base/text_format.h"
#include "base/texts.h"
#include "base/version.h"
#include "package/components.h"

namespace tw {

namespace {

// Controls whose captions follow the language, with their string offsets. The start button
// (620) is not listed: its caption depends on the chosen direction.
struct Caption {
    int id;
    unsigned offset;
};
// The component check boxes come from the component table, between these two lists.
constexpr Caption kCaptionsBeforeComponents[] = {{160, 52}, {190, 64}, {250, 8}, {520, 9}};
constexpr Caption kCaptionsAfterComponents[] = {
    {450, 44}, {460, 45}, {470, 46}, {560, 14}, {440, 33}, {480, 43}, {390, 5},
    {400, 44}, {410, 45}, {420, 43}, {580, 74}, {240, 76}, {270, 77}, {610, 81},
    {660, 43}, {630, 85}, {640, 86}, {650, 87}, {680, 93},
};
constexpr int kStartButton = 620, kRestoreRadio = 640, kSaveRadio = 650;
constexpr unsigned kOffsetRestore = 86, kOffsetSave = 87, kOffsetSaveRestore = 82;
constexpr unsigned kTitleOffset = 2;

// Captions are read into buffers of 1023 characters, terminator included.
std::wstring Caption1023(unsigned id) {
    std::wstring text = LoadText(id);
    if (text.size() > 1022) text.resize(1022);
    return text;
}

}  // namespace

std::optional<unsigned> LanguageBaseForCommand(unsigned command) {
    for (const auto& entry : kLanguageCommands)
        if (entry.command == command) return entry.base;
    return std::nullopt;
}

unsigned StoredLanguageBase(const Settings& settings) {
    auto stored = ReadLanguage(settings);
    if (!stored) return kLangEnglish;
    for (const auto& entry : kLanguageCommands) {
        std::wstring name = LoadText(entry.base);
        if (name.size() > 126) name.resize(126);
        if (name == *stored) return entry.base;
    }
    return kLangEnglish;
}

std::wstring MainWindowTitle() {
    return Format(L"%s %s", Text(kLangEnglish + kTitleOffset), kVersionText);
}

std::wstring SetLanguage(unsigned base, Controls& controls, Settings& settings,
                         const LanguageHooks& hooks) {
    SetLanguageBase(base);
    controls.SetText(0, MainWindowTitle());
    for (const auto& caption : kCaptionsBeforeComponents)
        controls.SetText(caption.id, Caption1023(base + caption.offset));
    for (const ComponentDef& c : kComponents)
        if (c.captionText != 0) controls.SetText(c.checkBox, Caption1023(base + c.captionText));
    for (const auto& caption : kCaptionsAfterComponents)
        controls.SetText(caption.id, Caption1023(base + caption.offset));
    unsigned start = controls.IsChecked(kRestoreRadio) ? kOffsetRestore
                     : controls.IsChecked(kSaveRadio)  ? kOffsetSave
                                                       : kOffsetSaveRestore;
    controls.SetText(kStartButton, Caption1023(base + start));
    if (hooks.tickMenu) hooks.tickMenu(base);
    if (hooks.refreshLabels) hooks.refreshLabels();
    std::wstring name = LoadText(base);
    if (!name.empty()) WriteRegistryString(settings, keys::kSettings, keys::kLanguage, name);
    if (hooks.refillCategories) hooks.refillCategories();
    return name;
}

}  // namespace tw
