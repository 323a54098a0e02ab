// The machine-readable face of a command-line run (-j): JSON Lines on standard output, one
// object per line. Every line carries "v" (the stream's version, raised only when a field
// changes meaning or goes away), "type" and "port" (null where no controller is concerned).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/log_output.h"

namespace tw {

inline constexpr int kJsonStreamVersion = 1;

class JsonEvents {
  public:
    // `write` takes one whole line (standard output by default).
    explicit JsonEvents(std::function<void(const std::string&)> write = nullptr);
    // Writes one event: `fields` (an object) after "v", "type" and "port".
    void Emit(const char* type, const std::optional<std::wstring>& port,
              const nlohmann::ordered_json& fields = nlohmann::ordered_json::object());

  private:
    std::function<void(const std::string&)> write_;
};

// An "error" event: its stable code and the message as the console says it (without escapes).
void EmitError(JsonEvents& json, const std::optional<std::wstring>& port, const std::string& code,
               const std::wstring& message);

// The stream's last line when the run failed before any controller had a part of its own.
void EmitFailedSummary(JsonEvents& json, const std::optional<std::wstring>& port);

// Passes the log on, and tells the stream (if any) of each error among it, under its code.
class ErrorTap : public LogOutput {
  public:
    ErrorTap(LogOutput& inner, JsonEvents* json, std::optional<std::wstring> port)
        : inner_(inner), json_(json), port_(std::move(port)) {}
    void Write(int level, const TextRef& text) override;
    // Whether an error has been said.
    bool Told() const { return told_; }

  private:
    LogOutput& inner_;
    JsonEvents* json_;
    std::optional<std::wstring> port_;
    bool told_ = false;
};

// A wide text as a JSON string value (UTF-8).
nlohmann::ordered_json JsonString(const std::wstring& text);
// The same, or null for an empty text (a value the controller or the system did not give).
nlohmann::ordered_json JsonStringOrNull(const std::wstring& text);

// A log or console text as an event's message: no console escapes, no line ends around it.
std::wstring PlainMessage(const std::wstring& text);

}  // namespace tw
