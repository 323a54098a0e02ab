// printf-style formatting of wide text that behaves the same on Windows and Linux: "%s" takes
// a wide string on both (the C libraries disagree there), numbers take the usual flags.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tw {

class FormatArg {
  public:
    FormatArg(const wchar_t* s) : kind_(kText), text_(s ? s : L"") {}
    FormatArg(const std::wstring& s) : kind_(kText), text_(s) {}
    FormatArg(std::wstring_view s) : kind_(kText), text_(s) {}
    FormatArg(const char* s) : kind_(kNarrow), narrow_(s ? s : "") {}
    FormatArg(const std::string& s) : kind_(kNarrow), narrow_(s) {}
    FormatArg(wchar_t c) : kind_(kUnsigned), u_(static_cast<std::uint64_t>(c)) {}
    FormatArg(char c) : kind_(kUnsigned), u_(static_cast<unsigned char>(c)) {}
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
    FormatArg(T v) {
        if constexpr (std::is_signed_v<std::conditional_t<std::is_enum_v<T>, int, T>>) {
            kind_ = kSigned;
            s_ = static_cast<std::int64_t>(v);
        } else {
            kind_ = kUnsigned;
            u_ = static_cast<std::uint64_t>(v);
        }
    }

    enum Kind { kText, kNarrow, kSigned, kUnsigned };
    Kind kind() const { return kind_; }
    std::wstring_view text() const { return text_; }
    std::string_view narrow() const { return narrow_; }
    std::int64_t asSigned() const { return kind_ == kSigned ? s_ : static_cast<std::int64_t>(u_); }
    std::uint64_t asUnsigned() const {
        return kind_ == kSigned ? static_cast<std::uint64_t>(s_) : u_;
    }

  private:
    Kind kind_ = kUnsigned;
    std::wstring_view text_;
    std::string_view narrow_;
    std::int64_t s_ = 0;
    std::uint64_t u_ = 0;
};

// Supports %s %c %d %i %u %x %X %o and %%, with flags "-0 +#", width, precision and the
// length modifiers h, l, ll (ignored: the argument's own type decides). A narrow string
// argument is widened byte by byte. Missing arguments format as nothing.
std::wstring FormatV(std::wstring_view format, const std::vector<FormatArg>& args);

template <typename... Args>
std::wstring Format(std::wstring_view format, const Args&... args) {
    return FormatV(format, std::vector<FormatArg>{FormatArg(args)...});
}

// Appends a code point as UTF-16 units: one, or a surrogate pair from U+10000 on.
template <class String>
void AppendUtf16(String& out, std::uint32_t c) {
    using Unit = typename String::value_type;
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<Unit>(0xD800 + (c >> 10));
        out += static_cast<Unit>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<Unit>(c);
    }
}

// Text conversions at the program's edges.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
// The 8-bit form of a DualString: the low byte of each character.
std::string LowBytes(std::wstring_view text);
// Each byte widened to one character.
std::wstring Widen(std::string_view bytes);
// Text from outside (a package's labels and member names) as the console may show it: C0 and
// C1 control characters and DEL as \xNN, so that none reaches a terminal as a command.
std::wstring Printable(std::wstring_view text);

}  // namespace tw
