// Shared fixtures of the backup tests and of others that save, restore or want a scratch folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/log_output.h"
#include "base/memory_settings.h"
#include "base/settings.h"
#include "protocol/types.h"
#include "recording_log.h"

namespace tw::test {

// Two languages, two categories each, and two points for platform 21: 0x2101 (models 162 and
// 163, since revision 1) and 0x2140 (model 163, since revision 4).
inline constexpr char kSampleContract[] = R"({
    "contract_version" : "1.4",
    "firmware_revision" : "",
    "tarnwick_revision" : "",
    "languages" : [
        { "name" : "English",
          "categories" : [
              { "name" : "Setpoints", "group" : "setpoints" },
              { "name" : "Display", "group" : "display" } ] },
        { "name" : "Français",
          "categories" : [
              { "name" : "Consignes", "group" : "setpoints" },
              { "name" : "Affichage", "group" : "display" } ] }
    ],
    "device" : {
        "model" : "",
        "db_rev" : "",
        "db_points" : [
            { "id" : "0x2101", "name" : { "English" : "Occupied heating setpoint" },
              "type" : "INT16", "model_numbers" : [ "162", "163" ], "platforms" : [ "21" ],
              "category_groups" : [ "setpoints" ], "added_in_db_rev" : "1" },
            { "id" : "0x2140", "name" : { "English" : "Backlight level" },
              "type" : "UINT8", "model_numbers" : [ "163" ], "platforms" : [ "21" ],
              "category_groups" : [ "display" ], "added_in_db_rev" : "4" }
        ]
    }
})";

inline DeviceInfo ControllerInfo(std::uint32_t platform, std::uint32_t model, std::uint32_t db,
                                 std::uint32_t password = 0) {
    DeviceInfo d;
    d.platform = platform;
    d.model = model;
    d.databaseVersion = db;
    d.password = password;
    d.firmwareVersion = L"4.2.17";
    return d;
}

using FakeSettings = MemorySettings;

// A fresh folder under the system's temporary folder, removed at the end of the test.
// The whole of a file, byte for byte; empty when it cannot be read.
inline std::string ReadBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class TempFolder {
  public:
    TempFolder() {
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() / ("tw-backup-" + std::to_string(stamp));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::wstring File(const char* name) const { return (path_ / name).wstring(); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        return names;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace tw::test
