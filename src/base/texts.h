// The string tables and the current language. Table ids are language base + offset: 1000
// English, 2000 French, 3000 Spanish. Code names a text by its TextId (generated from the string
// source; its value is the English id); Text() gives it in the current language.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/text_format.h"
#include "text_ids.h"

namespace tw {

enum : unsigned { kLangEnglish = 1000, kLangFrench = 2000, kLangSpanish = 3000 };

unsigned LanguageBase();
void SetLanguageBase(unsigned base);

// The table entry with exactly this id; empty when there is none.
std::wstring LoadText(unsigned id);
// The text in the current language.
std::wstring Text(TextId id);

// A text parameter: a text of the tables (resolved in the language current when it is used), a
// text of the tables formatted with its arguments (which keeps its TextId, so that a reader of
// the log knows which message it is), or free text.
class TextRef {
  public:
    TextRef(TextId id) : id_(id) {}
    TextRef(const wchar_t* s) : text_(s ? s : L"") {}
    TextRef(std::wstring s) : text_(std::move(s)) {}
    // `text` says what the text `id` says (made from it).
    TextRef(TextId id, std::wstring text) : id_(id), text_(std::move(text)) {}

    // A text of the tables as it stands (not formatted, not free).
    bool IsTableText() const { return id_ && !text_; }
    // The text it says, or was made from; none for free text.
    std::optional<TextId> Id() const { return id_; }
    std::wstring Resolve() const { return text_ ? *text_ : Text(*id_); }

  private:
    std::optional<TextId> id_;
    std::optional<std::wstring> text_;
};

// The text with more after it (a line end); it says what it said.
inline TextRef operator+(const TextRef& text, std::wstring_view more) {
    std::wstring whole = text.Resolve();
    whole += more;
    return text.Id() ? TextRef(*text.Id(), std::move(whole)) : TextRef(std::move(whole));
}

// The text `id` in the current language, formatted with `args` (see Format), keeping its id.
template <typename... Args>
TextRef Said(TextId id, const Args&... args) {
    return TextRef(id, Format(Text(id), args...));
}

}  // namespace tw
