// A system for the driver offer: which Windows it is, which installers the build carries,
// whether extracting and starting work; it records what was extracted and started.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver_offer.h"

namespace tw::test {

struct FakeDriverHost : DriverInstallerHost {
    bool windows64 = false;
    std::map<unsigned, bool> carried{{kInstaller32, true}, {kInstaller64, true}};
    bool extractWorks = true;
    bool startWorks = true;

    std::vector<unsigned> extracted;
    std::vector<std::wstring> started;

    static std::wstring PathOf(unsigned id) {
        return L"C:\\temp\\zpx" + std::to_wstring(id) + L".tmp.exe";
    }

    bool Is64BitWindows() override { return windows64; }
    bool HasInstaller(unsigned id) override { return carried[id]; }
    std::optional<std::wstring> ExtractInstaller(unsigned id) override {
        extracted.push_back(id);
        if (!extractWorks) return std::nullopt;
        return PathOf(id);
    }
    bool StartProcess(const std::wstring& path) override {
        started.push_back(path);
        return startWorks;
    }
};

}  // namespace tw::test
