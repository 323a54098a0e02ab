// JSON text as contracts and backup files use it: a lenient reader and the styled writer.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tw {

// Deepest nesting a document may have; the root value is level 1.
inline constexpr std::size_t kJsonDepthLimit = 1000;

// Where a text stops being JSON: the line and column (from 1, counted in bytes of the text as
// given) of the byte the parser stopped at, and what it found there in the parser's words
// ("unexpected end of input; expected string literal"), never with the file's own bytes.
struct JsonSyntaxError {
    unsigned line = 0;
    unsigned column = 0;
    std::string detail;
    bool trailingText = false;  // the value is whole, but text follows it (line and column)
};

// What may follow the root value.
enum class JsonTail {
    Ignored,     // anything: it is left unread
    BlanksOnly,  // blanks and comments only
};

// Parses the first JSON value of `text` into `out`. Accepts what the files written by older
// releases and edited by hand contain: // and /* */ comments, any text after the root value
// (unless `tail` says otherwise),
// a leading byte-order mark, repeated member names (the later one wins), a comma before a
// closing bracket or brace, control characters and bytes that are not UTF-8 inside strings
// (such a byte reads as U+FFFD). Values nested
// deeper than kJsonDepthLimit are refused. Never throws; false leaves `out` null and, with
// `error`, says where the text failed.
bool ParseJsonText(std::string_view text, nlohmann::json& out, JsonSyntaxError* error = nullptr,
                   JsonTail tail = JsonTail::Ignored);

// The styled text form: tab indentation, " : " between name and value, every non-empty object
// or array opened on a line of its own, one array element per line, members in ascending byte
// order and a final line feed. Strings are written in ASCII: quote, backslash, control
// characters and every non-ASCII character escaped as jsoncpp's styled writer escapes them.
std::string StyledJsonText(const nlohmann::json& value);

}  // namespace tw
