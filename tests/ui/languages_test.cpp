// Choosing the language at start-up and switching the window's texts.
#include "ui/languages.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/memory_settings.h"
#include "base/settings_keys.h"
#include "base/text_format.h"
#include "base/texts.h"
#include "console/command_line.h"
#include "memory_controls.h"

namespace tw {
namespace {

class LanguageTest : public ::testing::Test {
  protected:
    // The language base is global state, so it is set back to English after each test so that
    // later tests start in English.
    void TearDown() override { SetLanguageBase(kLangEnglish); }
    MemoryControls controls;
    MemorySettings settings;
};

TEST_F(LanguageTest, StoredNameChoosesTheLanguageExactly) {
    const struct {
        const wchar_t* stored;
        unsigned base;
    } cases[] = {{nullptr, kLangEnglish},    {L"English", kLangEnglish},
                 {L"Français", kLangFrench}, {L"Español", kLangSpanish},
                 {L"english", kLangEnglish}, {L"Francais", kLangEnglish},
                 {L"", kLangEnglish}};
    // Only the exact stored names choose French or Spanish: "Francais" without its cedilla, an
    // empty name or no stored name all fall back to English.
    for (const auto& c : cases) {
        MemorySettings s;
        // A null entry writes nothing, so that case tests a missing key rather than an empty one.
        if (c.stored) s.Write(keys::kSettings, keys::kLanguage, c.stored);
        EXPECT_EQ(StoredLanguageBase(s), c.base) << (c.stored ? ToUtf8(c.stored) : "none");
    }
}

TEST_F(LanguageTest, MenuCommandsMapToBases) {
    EXPECT_EQ(LanguageBaseForCommand(110), kLangEnglish);
    EXPECT_EQ(LanguageBaseForCommand(120), kLangFrench);
    EXPECT_EQ(LanguageBaseForCommand(130), kLangSpanish);
    // Commands other than these three give no language, which lets a caller tell them apart from
    // language choices.
    EXPECT_FALSE(LanguageBaseForCommand(140).has_value());
}

TEST_F(LanguageTest, FrenchRecaptionsTheWindowAndIsStored) {
    // A preset text on a control that has no translation shows that switching leaves such controls
    // untouched.
    controls.SetText(350, L"&Lua");
    std::vector<unsigned> ticked;
    int labels = 0, refills = 0;
    // The three hooks receive the chosen base, count label updates and count list refills; each is
    // expected to fire exactly once per switch.
    LanguageHooks hooks{[&](unsigned base) { ticked.push_back(base); }, [&] { ++labels; },
                        [&] { ++refills; }};

    EXPECT_EQ(SetLanguage(kLangFrench, controls, settings, hooks), L"Français");
    EXPECT_EQ(LanguageBase(), kLangFrench);
    EXPECT_EQ(controls.GetText(0), std::wstring(L"Contrôleur d'ambiance Tarnwick ") + kVersionText);
    EXPECT_EQ(controls.GetText(190), L"Contrôleur non connecté");
    EXPECT_EQ(controls.GetText(580), L"Effa&cer");
    EXPECT_EQ(controls.GetText(640), L"Restaurer");
    EXPECT_EQ(controls.GetText(470), L"De la liste");
    EXPECT_EQ(controls.GetText(310), L"&Polices");
    EXPECT_EQ(controls.GetText(350), L"&Lua");  // not translated
    EXPECT_EQ(ReadLanguage(settings), L"Français");
    EXPECT_EQ(ticked, std::vector<unsigned>{kLangFrench});
    EXPECT_EQ(labels, 1);
    EXPECT_EQ(refills, 1);

    // The next start comes up in French.
    EXPECT_EQ(StoredLanguageBase(settings), kLangFrench);
    // Switching without hooks still recaptions the window and stores the name.
    SetLanguage(kLangEnglish, controls, settings);
    EXPECT_EQ(controls.GetText(0), std::wstring(L"Room Controller Tarnwick ") + kVersionText);
    EXPECT_EQ(controls.GetText(160), L"COM Port");
    EXPECT_EQ(ReadLanguage(settings), L"English");
}

TEST_F(LanguageTest, StartButtonFollowsTheChosenDirection) {
    const struct {
        bool restore, save;
        const wchar_t* english;
        const wchar_t* spanish;
    } cases[] = {{true, false, L"&Restore", L"Restaurar"},
                 {false, true, L"&Save", L"Guardar"},
                 {false, false, L"Save/Restore", L"Guardar/Restaurar"},
                 {true, true, L"&Restore", L"Restaurar"}};
    for (const auto& c : cases) {
        // Control 640 chooses restore and 650 save. The caption follows whichever is checked,
        // restore wins when both are, and neither gives the combined caption.
        controls.SetChecked(640, c.restore);
        controls.SetChecked(650, c.save);
        // The caption is recomputed on every switch from the current checks, so both languages are
        // compared for each case.
        SetLanguage(kLangEnglish, controls, settings);
        EXPECT_EQ(controls.GetText(620), c.english);
        SetLanguage(kLangSpanish, controls, settings);
        EXPECT_EQ(controls.GetText(620), c.spanish);
    }
}

}  // namespace
}  // namespace tw
