/*
 * Formats printf-style wide text from FormatArg values and converts between wide strings, UTF-8
 * and single bytes. FormatV parses each conversion itself and builds a narrow snprintf conversion
 * for numbers. It then widens that result with Widen and pads it with Pad, so width and zero
 * padding are applied to wide text, while signs, precision and bases come from snprintf.
 */
#include "base/text_format.h"

#include <cstdio>

namespace tw {

namespace {

// Pads to at least `width`. A left-aligned body gets trailing spaces whatever the fill. Zero fill
// goes after any sign and 0x prefix, so "-42" at width 6 becomes "-00042" and "0x1f" becomes
// "0x001f".
std::wstring Pad(std::wstring body, size_t width, bool left, wchar_t fill) {
    if (body.size() >= width) return body;
    size_t n = width - body.size();
    if (left) return body + std::wstring(n, L' ');
    if (fill == L'0') {
        // Zero padding goes after a sign or 0x prefix.
        size_t at = 0;
        if (!body.empty() && (body[0] == L'-' || body[0] == L'+' || body[0] == L' ')) at = 1;
        if (body.size() >= at + 2 && body[at] == L'0' &&
            (body[at + 1] == L'x' || body[at + 1] == L'X'))
            at += 2;
        return body.insert(at, n, L'0');
    }
    return std::wstring(n, L' ') + body;
}

}  // namespace

std::wstring FormatV(std::wstring_view f, const std::vector<FormatArg>& args) {
    std::wstring out;
    size_t next = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != L'%') {
            out += f[i];
            continue;
        }
        size_t j = i + 1;
        if (j < f.size() && f[j] == L'%') {
            out += L'%';
            i = j;
            continue;
        }
        bool left = false, zero = false, plus = false, space = false, alt = false;
        for (; j < f.size(); ++j) {
            if (f[j] == L'-')
                left = true;
            else if (f[j] == L'0')
                zero = true;
            else if (f[j] == L'+')
                plus = true;
            else if (f[j] == L' ')
                space = true;
            else if (f[j] == L'#')
                alt = true;
            else
                break;
        }
        size_t width = 0;
        for (; j < f.size() && f[j] >= L'0' && f[j] <= L'9'; ++j)
            width = width * 10 + (f[j] - L'0');
        long precision = -1;
        if (j < f.size() && f[j] == L'.') {
            precision = 0;
            for (++j; j < f.size() && f[j] >= L'0' && f[j] <= L'9'; ++j)
                precision = precision * 10 + (f[j] - L'0');
        }
        while (j < f.size() && (f[j] == L'h' || f[j] == L'l' || f[j] == L'z' || f[j] == L'j')) ++j;
        // A format that ends inside a conversion drops the unfinished spec and stops there.
        if (j >= f.size()) break;
        wchar_t conv = f[j];
        i = j;
        // Every conversion takes the next argument, even when it is missing, so later conversions
        // stay matched to their own arguments.
        const FormatArg* a = next < args.size() ? &args[next] : nullptr;
        ++next;
        std::wstring body;
        // Text that is missing or of another kind prints as an empty string padded to width; a
        // precision cuts the text to that many code units.
        if (conv == L's') {
            if (a && a->kind() == FormatArg::kText)
                body = std::wstring(a->text());
            else if (a && a->kind() == FormatArg::kNarrow)
                body = Widen(a->narrow());
            if (precision >= 0 && body.size() > static_cast<size_t>(precision))
                body.resize(precision);
            out += Pad(body, width, left, L' ');
            continue;
        }
        if (conv == L'c') {
            if (a) body = std::wstring(1, static_cast<wchar_t>(a->asUnsigned()));
            out += Pad(body, width, left, L' ');
            continue;
        }
        // A number with no argument prints nothing, not even its padding.
        if (!a) continue;
        char conversion[16];
        char buf[80];
        int k = 0;
        conversion[k++] = '%';
        if (plus) conversion[k++] = '+';
        if (space) conversion[k++] = ' ';
        if (alt) conversion[k++] = '#';
        // Width is left out of the snprintf conversion because Pad applies it afterward. Length
        // modifiers in the format were skipped, since every value is passed as a long long.
        if (precision >= 0) {
            k += std::snprintf(conversion + k, sizeof conversion - k, ".%ld", precision);
        }
        conversion[k++] = 'l';
        conversion[k++] = 'l';
        switch (conv) {
            case L'd':
            case L'i':
                conversion[k++] = 'd';
                conversion[k] = 0;
                std::snprintf(buf, sizeof buf, conversion, static_cast<long long>(a->asSigned()));
                break;
            case L'u':
            case L'x':
            case L'X':
            case L'o': {
                conversion[k++] = static_cast<char>(conv);
                conversion[k] = 0;
                std::uint64_t v = a->asUnsigned();
                // A negative int printed with %u or %X shows as its 32-bit pattern, as in C.
                if (a->kind() == FormatArg::kSigned && a->asSigned() < 0 &&
                    a->asSigned() >= INT32_MIN)
                    v &= 0xFFFFFFFFu;
                std::snprintf(buf, sizeof buf, conversion, static_cast<unsigned long long>(v));
                break;
            }
            // Any other conversion, such as f, produces an empty body that is still padded to
            // width.
            default:
                buf[0] = 0;
                break;
        }
        body = Widen(buf);
        // Zero fill is ignored when a precision is given, as in C: %5d of 42 gives "   42", and
        // %05d of -42 gives "-0042".
        out += Pad(body, width, left, zero && precision < 0 ? L'0' : L' ');
    }
    return out;
}

// Encodes to UTF-8. Where wchar_t is 16 bits, a high surrogate followed by a low one is combined
// first, so D83D DE00 becomes 0x1F600 and then F0 9F 98 80; an unpaired surrogate is encoded on
// its own as three bytes.
std::string ToUtf8(std::wstring_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(text[i]);
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            std::uint32_t lo = static_cast<std::uint32_t>(text[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Decodes UTF-8 by its lead byte. A bad lead or a missing continuation byte yields U+FFFD and
// skips only that one byte, so decoding resumes at the next byte. For example, C3 A9 gives (3 <<
// 6) | 0x29 = 0xE9.
std::wstring FromUtf8(std::string_view s) {
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        std::uint32_t c;
        int extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (!ok) {
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        i += extra + 1;
        if (sizeof(wchar_t) == 2)
            AppendUtf16(out, c);
        else
            out += static_cast<wchar_t>(c);
    }
    return out;
}

// Keeps only the low 8 bits of each code unit, so 0x20AC becomes 0xAC; Widen undoes this only for
// units up to 0xFF.
std::string LowBytes(std::wstring_view text) {
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(static_cast<std::uint32_t>(text[i]) & 0xFF);
    return out;
}

// Each byte becomes the code unit of the same value, 0 to 255, with no decoding.
std::wstring Widen(std::string_view bytes) {
    std::wstring out(bytes.size(), L'\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        out[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
    return out;
}

// C0 controls, DEL and the C1 range are shown as escapes, so a tab appears as \x09.
std::wstring Printable(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            out += Format(L"\\x%02X", code);
        else
            out += c;
    }
    return out;
}

}  // namespace tw
