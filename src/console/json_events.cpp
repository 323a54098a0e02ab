/*
 * Builds the JSON Lines event stream: Emit lays out one object per line with its three leading
 * keys, and the helpers shape error and summary events and strip console escapes from messages.
 * ErrorTap sits in a log chain and turns each logged text that has an error code into an error
 * event.
 */
#include "console/json_events.h"

#include "base/exit_code.h"
#include "base/text_format.h"
#include "console/error_codes.h"

namespace tw {

// An empty function falls back to standard output, so a default-built stream still writes
// somewhere.
JsonEvents::JsonEvents(std::function<void(const std::string&)> write)
    : write_(write ? std::move(write)
                   : [](const std::string& line) { StandardOutputWrite(line); }) {}

void JsonEvents::Emit(const char* type, const std::optional<std::wstring>& port,
                      const nlohmann::ordered_json& fields) {
    // Insertion order is kept so that a reader sees "v", "type" and "port" first.
    nlohmann::ordered_json line;
    line["v"] = kJsonStreamVersion;
    line["type"] = type;
    // A missing port becomes JSON null rather than an absent key, so every line starts with the
    // same keys.
    line["port"] = port ? nlohmann::ordered_json(ToUtf8(*port)) : nlohmann::ordered_json();
    for (const auto& [name, value] : fields.items()) line[name] = value;
    // Compact on one line, with non-ASCII text kept as UTF-8; invalid UTF-8 is replaced instead of
    // throwing.
    write_(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

void EmitError(JsonEvents& json, const std::optional<std::wstring>& port, const std::string& code,
               const std::wstring& message) {
    json.Emit("error", port, {{"code", code}, {"message", JsonString(PlainMessage(message))}});
}

void EmitFailedSummary(JsonEvents& json, const std::optional<std::wstring>& port) {
    json.Emit("summary", port,
              {{"exit", static_cast<int>(ExitCode::Failure)},
               {"controllers", nlohmann::ordered_json::array()}});
}

void ErrorTap::Write(int level, const TextRef& text) {
    inner_.Write(level, text);
    const std::wstring message = PlainMessage(text.Resolve());
    // Told is set even without a stream, so a console-only run can still tell whether an error was
    // said.
    const std::optional<std::string> code = text.Id() ? ErrorCodeOf(*text.Id()) : std::nullopt;
    if (!code) return;
    told_ = true;
    if (json_) EmitError(*json_, port_, *code, message);
}

nlohmann::ordered_json JsonString(const std::wstring& text) {
    return ToUtf8(text);
}

nlohmann::ordered_json JsonStringOrNull(const std::wstring& text) {
    return text.empty() ? nlohmann::ordered_json() : JsonString(text);
}

std::wstring PlainMessage(const std::wstring& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips an escape sequence up to its final byte in @..~, so "\x1b[31mBad\x1b[0m\r\n"
        // becomes "Bad"; a sequence with no final byte drops the rest of the text.
        if (text[i] == L'\x1b' && i + 1 < text.size() && text[i + 1] == L'[') {
            std::size_t end = i + 2;
            while (end < text.size() && !(text[end] >= L'@' && text[end] <= L'~')) ++end;
            i = end;
            continue;
        }
        out += text[i];
    }
    const auto first = out.find_first_not_of(L"\r\n");
    if (first == std::wstring::npos) return {};
    const auto last = out.find_last_not_of(L"\r\n");
    return out.substr(first, last - first + 1);
}

}  // namespace tw
