// Runs -f PACKAGE -i in-process: the console text as the log holds it, and with -j the events,
// each line parsed.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/memory_settings.h"
#include "capture_log.h"
#include "console/package_inspection.h"

namespace tw::test {

struct Inspected {
    int code = 0;
    std::wstring log;  // errors as [b]...[/b]
    std::vector<nlohmann::json> events;
};

inline Inspected Inspect(const std::wstring& package, bool json,
                         const std::wstring& password = L"") {
    CommandLineOptions options;
    options.package = package;
    options.inspect = true;
    options.json = json;
    MemorySettings settings;
    if (!password.empty()) settings.Write(L"Settings", L"Package Password", password);
    CaptureLog log;
    std::vector<std::string> lines;
    JsonEvents events([&lines](const std::string& line) { lines.push_back(line); });
    Inspected out;
    out.code = InspectPackage(options, settings, log, json ? &events : nullptr);
    out.log = log.text;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.back(), '\n');
        out.events.push_back(nlohmann::json::parse(line, nullptr, false));
        EXPECT_FALSE(out.events.back().is_discarded()) << line;
    }
    if (json) {
        // One summary, last, with the exit code.
        for (std::size_t i = 0; i < out.events.size(); ++i) {
            EXPECT_EQ(out.events[i].value("type", "") == "summary", i + 1 == out.events.size());
        }
        if (out.events.empty()) {
            ADD_FAILURE() << "no events";
        } else {
            EXPECT_EQ(out.events.back()["exit"], out.code);
        }
    }
    return out;
}

}  // namespace tw::test
