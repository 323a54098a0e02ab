#include "backup/json_text.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace tw {

namespace {

using json = nlohmann::json;

// Builds the value like nlohmann's own DOM parser, but counts the nesting so that a hostile
// document cannot grow without bound, and lets a repeated member name overwrite the earlier one.
class DomBuilder : public nlohmann::json_sax<json> {
  public:
    explicit DomBuilder(json& root) : root_(root) {}

    bool null() override { return Add(json(nullptr)); }
    bool boolean(bool v) override { return Add(json(v)); }
    bool number_integer(number_integer_t v) override { return Add(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Add(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Add(json(v)); }
    bool string(string_t& v) override { return Add(json(std::move(v))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return Open(json::object()); }
    bool key(string_t& name) override {
        // operator[] keeps the existing slot for a repeated name; the new value replaces it.
        pendingSlot_ = &(*stack_.back())[name];
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(json::array()); }
    bool end_array() override { return Close(); }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        failedAt = position;
        message = e.what();
        return false;
    }

    // The parser's count of bytes read when it failed (the failing byte is the last), and its
    // message; or tooDeep when the nesting limit stopped it.
    std::size_t failedAt = 0;
    std::string message;
    bool tooDeep = false;

  private:
    json* Place(json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        *pendingSlot_ = std::move(v);
        return pendingSlot_;
    }
    bool Add(json&& v) {
        if (TooDeep()) return false;
        Place(std::move(v));
        return true;
    }
    bool Open(json&& v) {
        if (TooDeep()) return false;
        stack_.push_back(Place(std::move(v)));
        return true;
    }
    bool Close() {
        stack_.pop_back();
        return true;
    }
    bool TooDeep() {
        tooDeep = stack_.size() + 1 > kJsonDepthLimit;
        return tooDeep;
    }

    json& root_;
    std::vector<json*> stack_;
    json* pendingSlot_ = nullptr;
};

void AppendHex4(std::string& out, unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xFFFF);
    out += buf;
}

constexpr unsigned kReplacement = 0xFFFD;

// The code point at `s`, decoded as the styled writer decodes it: continuation bytes are taken
// as they come, and a sequence cut short by the end of the text, an overlong form or a
// surrogate gives U+FFFD. Moves `s` to the sequence's last byte.
unsigned NextCodePoint(const unsigned char*& s, const unsigned char* end) {
    const unsigned first = *s;
    if (first < 0x80) return first;
    if (first < 0xE0) {
        if (end - s < 2) return kReplacement;
        const unsigned c = ((first & 0x1F) << 6) | (s[1] & 0x3F);
        s += 1;
        return c < 0x80 ? kReplacement : c;
    }
    if (first < 0xF0) {
        if (end - s < 3) return kReplacement;
        const unsigned c = ((first & 0x0F) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3F);
        s += 2;
        if (c >= 0xD800 && c <= 0xDFFF) return kReplacement;
        return c < 0x800 ? kReplacement : c;
    }
    if (first < 0xF8) {
        if (end - s < 4) return kReplacement;
        const unsigned c =
            ((first & 0x07) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3F);
        s += 3;
        return c < 0x10000 ? kReplacement : c;
    }
    return kReplacement;
}

// Quoted as jsoncpp's styled writer quotes: the usual short escapes, and every other control
// character and every non-ASCII character as \u with four lower-case hex digits (a surrogate
// pair above U+FFFF), so that files compare byte for byte with the original program's.
void AppendQuoted(std::string& out, const std::string& text) {
    out += '"';
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = s + text.size();
    for (; s != end; ++s) {
        switch (*s) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                unsigned c = NextCodePoint(s, end);
                if (c < 0x20) {
                    AppendHex4(out, c);
                } else if (c < 0x80) {
                    out += static_cast<char>(c);
                } else if (c < 0x10000) {
                    AppendHex4(out, c);
                } else {
                    c -= 0x10000;
                    AppendHex4(out, 0xD800 + ((c >> 10) & 0x3FF));
                    AppendHex4(out, 0xDC00 + (c & 0x3FF));
                }
            }
        }
    }
    out += '"';
}

void AppendScalar(std::string& out, const json& v) {
    switch (v.type()) {
        case json::value_t::string:
            AppendQuoted(out, v.get_ref<const std::string&>());
            break;
        case json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            break;
        case json::value_t::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            break;
        case json::value_t::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            break;
        case json::value_t::number_float: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", v.get<double>());
            std::string text = buf;
            if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
            out += text;
            break;
        }
        default:
            out += "null";
            break;
    }
}

// The styled writer keeps one flag, "indented": whether the current line already carries its
// indentation. A container always opens on a fresh line unless it is an array element, whose
// line has just been started.
class StyledWriter {
  public:
    std::string Write(const json& root) {
        indented_ = true;
        WriteValue(root);
        out_ += '\n';
        return std::move(out_);
    }

  private:
    void NewLine() {
        out_ += '\n';
        out_ += indent_;
    }
    void WriteWithIndent(const char* text) {
        if (!indented_) NewLine();
        out_ += text;
        indented_ = false;
    }
    void WriteValue(const json& v) {
        if (v.is_object()) {
            if (v.empty()) {
                out_ += "{}";
                return;
            }
            WriteWithIndent("{");
            indent_ += '\t';
            std::size_t left = v.size();
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!indented_) NewLine();
                AppendQuoted(out_, it.key());
                indented_ = false;
                out_ += " : ";
                WriteValue(it.value());
                if (--left) out_ += ',';
            }
            indent_.pop_back();
            WriteWithIndent("}");
        } else if (v.is_array()) {
            if (v.empty()) {
                out_ += "[]";
                return;
            }
            WriteWithIndent("[");
            indent_ += '\t';
            std::size_t left = v.size();
            for (const json& element : v) {
                if (!indented_) NewLine();
                indented_ = true;
                WriteValue(element);
                indented_ = false;
                if (--left) out_ += ',';
            }
            indent_.pop_back();
            WriteWithIndent("]");
        } else {
            AppendScalar(out_, v);
        }
    }

    std::string out_;
    std::string indent_;
    bool indented_ = false;
};

// The bytes of a valid UTF-8 sequence at `at`, or 0. Overlong forms, surrogates and values
// above U+10FFFF are not valid.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const unsigned first = static_cast<unsigned char>(text[at]);
    std::size_t length;
    unsigned c, min;
    if (first >= 0xC2 && first < 0xE0) {
        length = 2, c = first & 0x1F, min = 0x80;
    } else if (first >= 0xE0 && first < 0xF0) {
        length = 3, c = first & 0x0F, min = 0x800;
    } else if (first >= 0xF0 && first < 0xF5) {
        length = 4, c = first & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned b = static_cast<unsigned char>(text[at + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

// Position after the blanks and comments that start at `at`.
std::size_t SkipBlanksAndComments(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++at;
        } else if (text.substr(at, 2) == "//") {
            at = text.find('\n', at);
            if (at == std::string_view::npos) return text.size();
        } else if (text.substr(at, 2) == "/*") {
            at = text.find("*/", at + 2);
            if (at == std::string_view::npos) return text.size();
            at += 2;
        } else {
            break;
        }
    }
    return at;
}

// Where the strict text's offsets part from the original's: from each strict offset listed on,
// the original offset listed with it counts up alongside.
using OffsetShifts = std::vector<std::pair<std::size_t, std::size_t>>;

std::size_t OriginalOffset(const OffsetShifts& shifts, std::size_t strictOffset) {
    auto it = std::upper_bound(shifts.begin(), shifts.end(),
                               std::make_pair(strictOffset, std::size_t(-1)));
    --it;  // the first entry is (0, 0)
    return it->second + (strictOffset - it->first);
}

// The text in the strict form the JSON parser takes, for what jsoncpp's default reader accepts
// beyond it: control characters inside strings (escaped here), bytes that are not UTF-8 inside
// strings (each becomes U+FFFD, as the program's UTF-8 decoding reads them anyway) and a comma
// before a closing bracket or brace (dropped). Everything else is left for the parser.
std::string StrictJsonText(std::string_view text, OffsetShifts& shifts) {
    std::string out;
    out.reserve(text.size());
    shifts.assign(1, {0, 0});
    std::size_t at = 0;
    bool inString = false;
    while (at < text.size()) {
        const char c = text[at];
        const unsigned b = static_cast<unsigned char>(c);
        if (inString) {
            if (c == '"') {
                inString = false;
            } else if (c == '\\' && at + 1 < text.size()) {
                out += c;
                out += text[at + 1];
                at += 2;
                continue;
            } else if (b < 0x20) {
                AppendHex4(out, b);
                shifts.emplace_back(out.size(), ++at);
                continue;
            } else if (b >= 0x80) {
                if (std::size_t n = Utf8SequenceLength(text, at)) {
                    out.append(text.substr(at, n));
                    at += n;
                } else {
                    out += "\xEF\xBF\xBD";
                    shifts.emplace_back(out.size(), ++at);
                }
                continue;
            }
            out += c;
            ++at;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '/' && (text.substr(at, 2) == "//" || text.substr(at, 2) == "/*")) {
            const std::size_t next = SkipBlanksAndComments(text, at);
            out.append(text.substr(at, next - at));
            at = next;
            continue;
        } else if (c == ',') {
            const std::size_t next = SkipBlanksAndComments(text, at + 1);
            if (next < text.size() && (text[next] == ']' || text[next] == '}')) {
                shifts.emplace_back(out.size(), ++at);
                continue;
            }
        }
        out += c;
        ++at;
    }
    return out;
}

// Where the first value nested deeper than the limit starts in a strict text.
std::size_t TooDeepOffset(std::string_view text) {
    std::size_t depth = 0;
    for (std::size_t at = SkipBlanksAndComments(text, 0); at < text.size();
         at = SkipBlanksAndComments(text, at + 1)) {
        const char c = text[at];
        if (c == ']' || c == '}') {
            if (depth > 0) --depth;
        } else if (c != ',' && c != ':') {
            if (depth >= kJsonDepthLimit) return at;
            if (c == '[' || c == '{') ++depth;
            if (c != '"') continue;
            while (++at < text.size() && text[at] != '"')
                if (text[at] == '\\') ++at;
        }
    }
    return text.size();
}

bool EndsLiteral(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':' || c == '[' ||
           c == ']' || c == '{' || c == '}' || c == '"' || c == '/';
}

// Where the first value of a strict text that parses ends.
std::size_t FirstValueEnd(std::string_view text) {
    std::size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    std::size_t depth = 0;
    for (at = SkipBlanksAndComments(text, at); at < text.size();
         at = SkipBlanksAndComments(text, at)) {
        const char c = text[at];
        if (c == '"') {
            while (++at < text.size() && text[at] != '"')
                if (text[at] == '\\') ++at;
            ++at;
        } else if (c == '[' || c == '{') {
            ++depth;
            ++at;
        } else if (c == ']' || c == '}') {
            --depth;
            ++at;
        } else if (c == ',' || c == ':') {
            ++at;
        } else {
            while (at < text.size() && !EndsLiteral(text[at])) ++at;
        }
        if (depth == 0) return at;
    }
    return text.size();
}

// The parser's message without its prefixes ("[json.exception.parse_error.101] parse error at
// line 1, column 2: syntax error while parsing value - ") and without the bytes it read, which
// come from the file; printable ASCII only.
std::string ParserDetail(std::string message) {
    if (const auto close = message.find("] "); close != std::string::npos)
        message.erase(0, close + 2);
    if (message.rfind("parse error", 0) == 0)
        if (const auto colon = message.find(": "); colon != std::string::npos)
            message.erase(0, colon + 2);
    if (const auto dash = message.find(" - "); dash != std::string::npos)
        message.erase(0, dash + 3);
    if (const auto read = message.find("; last read: '"); read != std::string::npos) {
        const auto expected = message.find("; expected ", read);
        message = message.substr(0, read) +
                  (expected == std::string::npos ? std::string() : message.substr(expected));
    }
    std::string out;
    for (char c : message)
        if (c >= 0x20 && c < 0x7F) out += c;
    return out;
}

JsonSyntaxError SyntaxErrorAt(std::string_view text, std::size_t offset, std::string detail) {
    offset = std::min(offset, text.size());
    JsonSyntaxError error;
    const std::string_view before = text.substr(0, offset);
    error.line = 1 + static_cast<unsigned>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t lineStart = before.rfind('\n');
    error.column =
        static_cast<unsigned>(offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1)) +
        1;
    error.detail = std::move(detail);
    return error;
}

}  // namespace

bool ParseJsonText(std::string_view text, nlohmann::json& out, JsonSyntaxError* error,
                   JsonTail tail) {
    out = nullptr;
    try {
        json result;
        DomBuilder builder(result);
        OffsetShifts shifts;
        const std::string strict = StrictJsonText(text, shifts);
        // Not strict: whatever follows the first value is left unread, and looked at here.
        if (json::sax_parse(strict.begin(), strict.end(), &builder, json::input_format_t::json,
                            false, true)) {
            if (tail == JsonTail::BlanksOnly) {
                const std::size_t after = SkipBlanksAndComments(strict, FirstValueEnd(strict));
                if (after < strict.size()) {
                    if (error) {
                        *error = SyntaxErrorAt(text, OriginalOffset(shifts, after), "");
                        error->trailingText = true;
                    }
                    return false;
                }
            }
            out = std::move(result);
            return true;
        }
        if (error) {
            const std::size_t at = builder.tooDeep ? TooDeepOffset(strict)
                                                   : std::max<std::size_t>(builder.failedAt, 1) - 1;
            *error = SyntaxErrorAt(text, OriginalOffset(shifts, at),
                                   builder.tooDeep ? "nested deeper than " +
                                                         std::to_string(kJsonDepthLimit) + " levels"
                                                   : ParserDetail(builder.message));
        }
        return false;
    } catch (const std::exception& e) {
        out = nullptr;
        if (error) *error = SyntaxErrorAt(text, 0, ParserDetail(e.what()));
        return false;
    }
}

std::string StyledJsonText(const nlohmann::json& value) {
    return StyledWriter().Write(value);
}

}  // namespace tw
