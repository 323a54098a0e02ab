#include "base/file_settings.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "base/text_format.h"
#include "base/texts.h"

namespace tw {

// Far above what the program writes: a larger file is no settings file of ours.
constexpr std::size_t kSettingsFileLimit = 16u << 20;

namespace {

std::wstring WidePath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return FromUtf8(std::string(text.begin(), text.end()));
}

std::filesystem::path WithSuffix(std::filesystem::path path, const std::string& suffix) {
    path += suffix;
    return path;
}

// "-YYYYMMDD-HHMMSS" of the local time.
std::string DateStamp() {
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    if (const std::tm* local = std::localtime(&now))
        std::strftime(text, sizeof text, "-%Y%m%d-%H%M%S", local);
    return text;
}

}  // namespace

FileSettings::FileSettings(std::filesystem::path path) : path_(std::move(path)) {
    if (Load(keys_) != Loaded::Broken) return;
    // A broken file is set aside once this process holds the lock, unless another process
    // has replaced it meanwhile.
    FileLock lock(WidePath(WithSuffix(path_, ".lock")));
    if (lock.Held() && Load(keys_) == Loaded::Broken) SetAsideBroken();
}

FileSettings::Loaded FileSettings::Load(Keys& keys) const {
    keys.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) return ec ? Loaded::Unreadable : Loaded::Missing;
    std::string text;
    ReadRefusal refusal;
    if (!ReadWholeFile(WidePath(path_), kSettingsFileLimit, text, refusal))
        return Loaded::Unreadable;
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) return Loaded::Broken;
    for (auto& [subkey, values] : doc.items()) {
        if (!values.is_object()) continue;
        auto& target = keys[FromUtf8(subkey)];
        for (auto& [name, value] : values.items())
            if (value.is_string()) target[FromUtf8(name)] = FromUtf8(value.get<std::string>());
    }
    return Loaded::Parsed;
}

bool FileSettings::SetAsideBroken() {
    const std::string stamp = ".broken" + DateStamp();
    std::filesystem::path aside = WithSuffix(path_, stamp);
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(aside, ec) && n < 100; ++n)
        aside = WithSuffix(path_, stamp + "-" + std::to_string(n));
    std::filesystem::rename(path_, aside, ec);
    if (ec) return false;
    notices_.push_back(Format(Text(TextId::SettingsSetAside), WidePath(path_), WidePath(aside)));
    return true;
}

const std::wstring* FileSettings::Find(const Keys& keys, const std::wstring& subkey,
                                       const std::wstring& name) {
    auto key = keys.find(subkey);
    if (key == keys.end()) return nullptr;
    auto value = key->second.find(name);
    return value == key->second.end() ? nullptr : &value->second;
}

std::optional<std::wstring> FileSettings::Read(const std::wstring& subkey,
                                               const std::wstring& name) const {
    if (const std::wstring* value = Find(keys_, subkey, name)) return *value;
    return std::nullopt;
}

bool FileSettings::Write(const std::wstring& subkey, const std::wstring& name,
                         const std::wstring& value) {
    std::error_code ec;
    if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
    FileLock lock(WidePath(WithSuffix(path_, ".lock")));
    if (!lock.Held()) return false;
    // Only this value changes: what other processes wrote since this one started stays.
    Keys keys;
    switch (Load(keys)) {
        case Loaded::Unreadable:
            return false;  // never replace what could not be read
        case Loaded::Broken:
            if (!SetAsideBroken()) return false;
            break;
        case Loaded::Missing:
        case Loaded::Parsed:
            break;
    }
    // A value the file already holds is not written again: the controllers of one run store
    // the same choices, and each rewrite waits for the disk while the event loop stands still.
    if (const std::wstring* stored = Find(keys, subkey, name); stored && *stored == value) {
        keys_ = std::move(keys);
        return true;
    }
    keys[subkey][name] = value;
    nlohmann::json doc = nlohmann::json::object();
    for (auto& [key, values] : keys) {
        auto& target = doc[ToUtf8(key)] = nlohmann::json::object();
        for (auto& [valueName, text] : values) target[ToUtf8(valueName)] = ToUtf8(text);
    }
    const FileTarget target = ExamineFileTarget(WidePath(path_));
    std::wstring reason;
    if (!ReplaceFileContents(target, doc.dump(4) + "\n", reason)) return false;
    keys_ = std::move(keys);
    return true;
}

std::vector<std::wstring> FileSettings::TakeNotices() {
    return std::exchange(notices_, {});
}

}  // namespace tw
