// Shared pieces of the package tests: a window made of in-memory parts, and the fixtures.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backup_fixtures.h"
#include "base/memory_settings.h"
#include "base/text_format.h"
#include "memory_controls.h"
#include "package/package.h"
#include "package_fixtures.h"
#include "recording_log.h"
#include "test_paths.h"
#include "ui/control_ids.h"
#include "ui/update_list.h"

namespace tw::test {

using FakeSettings = MemorySettings;

// One window's worth of parts; Window() hands them to the package operations.
struct TestWindow {
    RecordingLog log;
    MemoryControls controls;
    UpdateListView view{controls};
    FakeSettings settings;
    DeviceInfo device;
    Interpreter interpreter = Interpreter::Application;
    std::optional<std::wstring> password = Widen(DefaultPackagePassword());
    bool everyUpdate = false;

    TestWindow(std::uint32_t platform = 21, std::uint32_t model = 163) {
        device.platform = platform;
        device.model = model;
    }
    PackageWindow Window() {
        return PackageWindow{
            log, view, settings, device, interpreter, [this] { return password; }, everyUpdate};
    }
    std::vector<std::wstring> ComboItems() const {
        std::vector<std::wstring> items;
        for (int i = 0; i < controls.GetCount(ctl::kUpdatesList); ++i)
            items.push_back(controls.GetItemText(ctl::kUpdatesList, i));
        return items;
    }
};

inline std::wstring FixturePath(const std::string& name) {
    return Widen(SourceDir() + "/tests/package/fixtures/" + name);
}

// The contents the fixture generator gives a member.
inline std::string MemberBytes(const std::string& name) {
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes += name + "\n";
    return bytes;
}

// A copy of a fixture, in the temporary folder, with a field of a member's header shifted by
// `change` (see ShiftMemberField).
inline std::wstring ShiftedFixture(const std::string& fixture, const std::string& member,
                                   ZipHeader header, std::size_t field, std::int64_t change) {
    std::string bytes = ReadBytes(FixturePath(fixture));
    ShiftMemberField(bytes, member, header, field, change);
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path() / ("tarnwick_shifted_" + fixture);
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy.wstring();
}

}  // namespace tw::test
