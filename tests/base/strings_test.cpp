// The three string tables: same offsets, same printf placeholders, the fixed texts.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/text_format.h"
#include "base/texts.h"

namespace tw {
namespace {

// Each language's table starts at its own base. The same offset added to any base names the same
// text in that language.
constexpr unsigned kBases[] = {kLangEnglish, kLangFrench, kLangSpanish};

// Every offset of the English table: the original's 0 to 103 (without 13 and 25), then the
// program's own texts.
std::vector<unsigned> Offsets() {
    std::vector<unsigned> offsets;
    // This assumes the French base follows right after the English range, so the difference
    // between the two bases is the English table's span. An empty text marks an offset that is not
    // used.
    for (unsigned o = 0; o < kLangFrench - kLangEnglish; ++o)
        if (!LoadText(kLangEnglish + o).empty()) offsets.push_back(o);
    return offsets;
}

std::vector<std::string> Placeholders(const std::wstring& text) {
    // The pattern matches a printf conversion: flags, width, precision, a length modifier and a
    // conversion letter, "%%" included. The text is converted to UTF-8 because std::regex is used
    // here on narrow strings. Comparing the resulting lists also compares their order, so a
    // translation must keep its placeholders in the English order.
    static const std::regex conversion("%[-0 +#]*[0-9]*(\\.[0-9]+)?(hh|h|ll|l)?[sdiuxXoc%]");
    std::string s = ToUtf8(text);
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), conversion);
         it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

TEST(StringTable, EveryLanguageHasTheSameOffsetsAndPlaceholders) {
    std::vector<unsigned> original;
    for (unsigned o : Offsets())
        if (o <= 103) original.push_back(o);
    // Offsets 0 to 103 are 104 entries; leaving out 13 and 25 gives 102.
    EXPECT_EQ(original.size(), 102u);
    for (unsigned offset : Offsets()) {
        std::wstring english = LoadText(kLangEnglish + offset);
        ASSERT_FALSE(english.empty()) << offset;
        for (unsigned base : {kLangFrench, kLangSpanish}) {
            std::wstring text = LoadText(base + offset);
            ASSERT_FALSE(text.empty()) << base + offset;
            EXPECT_EQ(Placeholders(text), Placeholders(english)) << base + offset;
            // A mnemonic stays a mnemonic: at most one, on a letter of the text.
            auto amp = text.find(L'&');
            if (amp != std::wstring::npos) {
                EXPECT_EQ(text.find(L'&', amp + 1), std::wstring::npos) << base + offset;
                EXPECT_TRUE(amp + 1 < text.size() && iswalpha(text[amp + 1])) << base + offset;
            }
        }
    }
    // The two unused offsets must stay empty in every language, not just in English.
    for (unsigned base : kBases)
        for (unsigned missing : {13u, 25u})
            EXPECT_TRUE(LoadText(base + missing).empty()) << base + missing;
}

// A file-dialog filter is a description, a NUL, then the pattern. nul > 0 requires a description
// that is not empty, and comparing the whole rest of the text requires that nothing follows the
// pattern.
TEST(StringTable, FiltersHoldOneNulBeforeTheirPattern) {
    const std::pair<unsigned, const wchar_t*> filters[] = {
        {40, L"*.zpk"}, {41, L"*.lua"}, {42, L"*.bmp"}, {84, L"*.zbk"}};
    for (unsigned base : kBases) {
        for (auto [offset, pattern] : filters) {
            std::wstring text = LoadText(base + offset);
            auto nul = text.find(L'\0');
            ASSERT_NE(nul, std::wstring::npos) << base + offset;
            EXPECT_GT(nul, 0u);
            EXPECT_EQ(text.substr(nul + 1), pattern) << base + offset;
        }
    }
}

TEST(StringTable, FixedTranslations) {
    const struct {
        unsigned offset;
        const wchar_t* french;
        const wchar_t* spanish;
    } rows[] = {
        {0, L"Français", L"Español"},
        {3, L"Quitter", L"Salir"},
        {61, L"Erreur", L"Error"},
        {62, L"inconnu", L"desconocido"},
        {64, L"Contrôleur non connecté", L"No conectado"},
        {67, L"Prêt", L"Listo"},
        {74, L"Effa&cer", L"&Borrar"},
        {86, L"Restaurer", L"Restaurar"},
        {87, L"Sauvegarder", L"Guardar"},
    };
    // LoadText also takes a plain number, as well as a base plus an offset.
    EXPECT_EQ(LoadText(1000), L"English");
    EXPECT_EQ(LoadText(1053), L"INFO: No Standby Image file was selected.");
    for (const auto& row : rows) {
        EXPECT_EQ(LoadText(kLangFrench + row.offset), row.french) << row.offset;
        EXPECT_EQ(LoadText(kLangSpanish + row.offset), row.spanish) << row.offset;
    }
}

// The language base is shared by the whole process, so the test sets English back at the end;
// later tests expect English texts. A TextRef built from a literal resolves to that literal
// whatever the language.
TEST(StringTable, TextFollowsTheCurrentLanguage) {
    SetLanguageBase(kLangFrench);
    EXPECT_EQ(Text(TextId::Ready), L"Prêt");
    EXPECT_EQ(TextRef(TextId::Error).Resolve(), L"Erreur");
    EXPECT_EQ(TextRef(L"as is").Resolve(), L"as is");
    SetLanguageBase(kLangEnglish);
    EXPECT_EQ(Text(TextId::Ready), L"Ready");
}

}  // namespace
}  // namespace tw
