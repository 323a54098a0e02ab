/*
 * Holds the current language base, which Text() adds to a TextId's offset from the English base.
 */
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

std::wstring Text(TextId id) {
    // With French current, id 1005 loads table entry 2005.
    return LoadText(g_languageBase + (static_cast<unsigned>(id) - kLangEnglish));
}

}  // namespace tw
