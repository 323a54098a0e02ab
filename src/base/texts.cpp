#include "base/texts.h"

namespace tw {

namespace {
unsigned g_languageBase = kLangEnglish;
}

unsigned LanguageBase() {
    return g_languageBase;
}
void SetLanguageBase(unsigned base) {
    g_languageBase = base;
}

std::wstring Text(unsigned englishId) {
    if (englishId >= kLangEnglish && englishId < kLangEnglish + 1000)
        return LoadText(g_languageBase + (englishId - kLangEnglish));
    return LoadText(englishId);
}

std::wstring TextRef::Resolve() const {
    if (auto id = std::get_if<unsigned>(&v_)) return Text(*id);
    return std::get<std::wstring>(v_);
}

}  // namespace tw
