#include "base/file_settings.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "base/text_format.h"

namespace tw {

FileSettings::FileSettings(std::filesystem::path path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto doc = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (!doc.is_object()) return;
    for (auto& [subkey, values] : doc.items()) {
        if (!values.is_object()) continue;
        auto& target = keys_[FromUtf8(subkey)];
        for (auto& [name, value] : values.items())
            if (value.is_string()) target[FromUtf8(name)] = FromUtf8(value.get<std::string>());
    }
}

std::optional<std::wstring> FileSettings::Read(const std::wstring& subkey,
                                               const std::wstring& name) const {
    auto key = keys_.find(subkey);
    if (key == keys_.end()) return std::nullopt;
    auto value = key->second.find(name);
    if (value == key->second.end()) return std::nullopt;
    return value->second;
}

bool FileSettings::Write(const std::wstring& subkey, const std::wstring& name,
                         const std::wstring& value) {
    auto previous = Read(subkey, name);
    keys_[subkey][name] = value;
    if (Save()) return true;
    // The file still holds the old state; so does memory.
    if (previous) {
        keys_[subkey][name] = *previous;
    } else {
        keys_[subkey].erase(name);
        if (keys_[subkey].empty()) keys_.erase(subkey);
    }
    return false;
}

bool FileSettings::Save() const {
    nlohmann::json doc = nlohmann::json::object();
    for (auto& [subkey, values] : keys_) {
        auto& target = doc[ToUtf8(subkey)] = nlohmann::json::object();
        for (auto& [name, value] : values) target[ToUtf8(name)] = ToUtf8(value);
    }
    std::error_code ec;
    if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
    auto temp = path_;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << doc.dump(4) << '\n';
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, path_, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace tw
