// Shared pieces of the backup and restore procedure tests: a contract for the simulator's
// default controller (platform 21, model 163, database revision 3) and run helpers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "backup/contract.h"
#include "sim_fixture.h"
#include "ui/category_list.h"
#include "ui/config_panel.h"

namespace tw::test {

// Four points the simulator holds (0x2100 = 1, 0x2101 = 4166, 0x2103 = 65531, 0x2105 = 30) in
// two categories, and one (0x2140) of another model that the controller must never see.
inline constexpr char kSimContract[] = R"({
    "contract_version" : "2.0",
    "firmware_revision" : "",
    "tarnwick_revision" : "",
    "languages" : [
        { "name" : "English",
          "categories" : [
              { "name" : "Setpoints", "group" : "setpoints" },
              { "name" : "Display", "group" : "display" } ] }
    ],
    "device" : {
        "model" : "",
        "db_rev" : "",
        "db_points" : [
            { "id" : "0x2100", "name" : { "English" : "Display units" }, "type" : "ENUM8",
              "model_numbers" : [ "163" ], "platforms" : [ "21" ],
              "category_groups" : [ "display" ], "added_in_db_rev" : "1" },
            { "id" : "0x2101", "name" : { "English" : "Heating setpoint" }, "type" : "INT16",
              "model_numbers" : [ "163" ], "platforms" : [ "21" ],
              "category_groups" : [ "setpoints" ], "added_in_db_rev" : "1" },
            { "id" : "0x2103", "name" : { "English" : "Setpoint offset" }, "type" : "INT16",
              "model_numbers" : [ "163" ], "platforms" : [ "21" ],
              "category_groups" : [ "setpoints" ], "added_in_db_rev" : "1" },
            { "id" : "0x2105", "name" : { "English" : "Backlight timeout" }, "type" : "UINT8",
              "model_numbers" : [ "163" ], "platforms" : [ "21" ],
              "category_groups" : [ "display" ], "added_in_db_rev" : "1" },
            { "id" : "0x2140", "name" : { "English" : "Other model" }, "type" : "UINT8",
              "model_numbers" : [ "162" ], "platforms" : [ "21" ],
              "category_groups" : [ "display" ], "added_in_db_rev" : "1" }
        ]
    }
})";

// The default simulated controller with the configuration points of the demo device.
inline sim::Profile SimProfile() {
    sim::Profile p;
    p.points = {{0x2100, 1},     {0x2101, 4166}, {0x2102, 220},
                {0x2103, 65531}, {0x2104, 0},    {0x2105, 30}};
    return p;
}

// A restore document of model 163 whose points (id, value) all lie in one category "All".
inline ContractDocument RestoreDoc(
    const std::vector<std::pair<std::uint16_t, std::uint16_t>>& points) {
    ContractDocument doc;
    doc.model = 163;
    doc.databaseRevision = 3;
    LanguageRecord english;
    english.name = L"English";
    english.categories[L"all"] = CategoryRecord{L"all", L"All"};
    doc.languages[L"English"] = english;
    for (const auto& [id, value] : points) {
        PointRecord p;
        p.id = id;
        p.name = Format(L"Point %04X", id);
        p.hasValue = true;
        p.type = PointType::UInt16;
        p.value = value;
        p.categoryGroups = {L"all"};
        doc.points[id] = p;
    }
    return doc;
}

// Connects to the simulated controller and waits for its identification.
inline bool ConnectAndIdentify(SimFixture& f, const sim::Profile& profile) {
    f.Start(profile);
    if (!f.wnd->Session().Connect(L"SIM")) return false;
    return f.loop.RunUntil(
        [&] { return f.wnd->Session().Known().device.firmwareVersion == L"4.2.0"; }, 30000);
}

inline std::size_t Count(const std::wstring& text, const std::wstring& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// (address, status) of every write the controller answered.
inline std::vector<std::pair<std::uint16_t, int>> Writes(const sim::Summary& s) {
    std::vector<std::pair<std::uint16_t, int>> out;
    for (const auto& w : s.pointWrites) out.emplace_back(w.address, w.status);
    return out;
}

}  // namespace tw::test
