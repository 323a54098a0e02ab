// The string tables and the current language. Ids are language base + offset: 1000 English,
// 2000 French, 3000 Spanish. Code names texts by their English id (1000 + offset); Text()
// maps that to the current language.
#pragma once

#include <string>
#include <variant>

namespace tw {

enum : unsigned { kLangEnglish = 1000, kLangFrench = 2000, kLangSpanish = 3000 };

unsigned LanguageBase();
void SetLanguageBase(unsigned base);

// The table entry with exactly this id; empty when there is none.
std::wstring LoadText(unsigned id);
// The text of an English id (1000 + offset) in the current language.
std::wstring Text(unsigned englishId);

// A text parameter: a string-table id (a value below 0x10000; English ids are mapped to the
// current language) or a wide string.
class TextRef {
  public:
    TextRef(unsigned id) : v_(id) {}
    TextRef(int id) : v_(static_cast<unsigned>(id)) {}
    TextRef(const wchar_t* s) : v_(std::wstring(s ? s : L"")) {}
    TextRef(std::wstring s) : v_(std::move(s)) {}
    bool IsId() const { return std::holds_alternative<unsigned>(v_); }
    std::wstring Resolve() const;

  private:
    std::variant<unsigned, std::wstring> v_;
};

}  // namespace tw
