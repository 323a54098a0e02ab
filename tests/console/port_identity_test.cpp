// Ports named by their USB identity, in virtual time against simulated controllers: -L lists
// them without opening any, and -c usb:/path: runs on the one port that carries the identity,
// or is refused before any port is opened.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/memory_settings.h"
#include "base/text_format.h"
#include "base/virtual_loop.h"
#include "console/controller_runs.h"
#include "console/port_listing.h"
#include "controller_sim/in_process_link.h"
#include "support/capture_log.h"

namespace tw {
namespace {

// Builds the identity a listed port carries, always on interface 0. The listing prints vendor and
// product as four hex digits each, so 0x0483 and 0x5740 show as 0483:5740, both in the table and
// in the JSON "usb" object.
UsbIdentity Usb(std::uint16_t vendor, std::uint16_t product, const wchar_t* serial,
                const wchar_t* path) {
    UsbIdentity usb;
    usb.vendorId = vendor;
    usb.productId = product;
    usb.serial = serial;
    usb.physicalPath = path;
    usb.interfaceNumber = 0;
    return usb;
}

// Controllers "A" (serial A1) and "B" (serial B2) on a hub, a dual-port adapter that is no
// controller ("U0" and "U1", one serial number) and a port without USB identity ("S0").
// Counts every open.
class Station : public SerialSystem {
  public:
    // Only A and B get a simulated link, and each is started on the loop so its controller can
    // answer. U0, U1 and S0 have no link, so opening any of them fails.
    explicit Station(VirtualLoop& loop) {
        for (const wchar_t* name : {L"A", L"B"}) {
            sim::LinkOptions options;
            options.name = name;
            links_[name] = std::make_unique<sim::InProcessLink>(loop, sim::Profile{}, options);
            links_[name]->Start();
        }
    }
    // The open is counted by path before the lookup, so failed opens are counted too. The refusal
    // test relies on this: an empty map proves no port was tried at all. Unknown paths return null
    // and set NotFound when an error slot is given.
    std::unique_ptr<SerialPort> Open(const std::wstring& path, PortOpenError* error) override {
        ++opens[path];
        const auto link = links_.find(path);
        if (link != links_.end()) return link->second->Open(path, error);
        if (error) error->failure = PortFailure::NotFound;
        return nullptr;
    }
    // A port's name is its path, so the keys in opens are the names the tests use.
    std::wstring DevicePath(const std::wstring& name) const override { return name; }
    // These are the same five names ListPorts gives, in the same order.
    std::vector<std::wstring> EnumeratePorts() override {
        return {L"A", L"B", L"U0", L"U1", L"S0"};
    }
    // Answers Other whatever it is given.
    StPortFound FindStVirtualComPort(const std::wstring*) override { return StPortFound::Other; }
    // U0 and U1 share vendor, product, serial FT99 and path 1-4, so usb:FT99 matches both and is
    // refused as ambiguous. S0 has no identity: the table shows dashes and its JSON "usb" is null.
    std::vector<PortListing> ListPorts() override {
        return {{L"A", Usb(0x0483, 0x5740, L"A1", L"1-1")},
                {L"B", Usb(0x0483, 0x5740, L"B2", L"1-2.3")},
                {L"U0", Usb(0x0403, 0x6010, L"FT99", L"1-4")},
                {L"U1", Usb(0x0403, 0x6010, L"FT99", L"1-4")},
                {L"S0", std::nullopt}};
    }
    // at() throws for any name but A or B.
    sim::InProcessLink& Link(const wchar_t* name) { return *links_.at(name); }

    // Open attempts per path.
    std::map<std::wstring, int> opens;

  private:
    // Each link is built on the loop passed to the constructor, so a Station must not outlive that
    // loop. The tests declare the loop first so it is destroyed last.
    std::map<std::wstring, std::unique_ptr<sim::InProcessLink>> links_;
};

// text is the captured log as UTF-8; events holds one parsed object per JSON line.
struct RunResult {
    int code = 0;
    std::string text;
    std::vector<nlohmann::json> events;
};

// A run of -c `ports` -m 6 with -j on the station.
RunResult SetMode(Station& station, VirtualLoop& loop, const std::wstring& ports) {
    CommandLineOptions options;
    options.port = ports;
    options.mode = 6;
    options.json = true;
    MemorySettings settings;
    test::CaptureLog log;
    RunResult run;
    // Each line is parsed as it is written, so a line that is not valid JSON throws inside the
    // test.
    JsonEvents json(
        [&](const std::string& line) { run.events.push_back(nlohmann::json::parse(line)); });
    // Quits the loop with 99 after 15*60*1000 = 900 000 ms of virtual time, so a run that never
    // finishes cannot block the test.
    loop.Schedule(15 * 60 * 1000, [&] { loop.Quit(99); });
    run.code = RunControllers(options, loop, station, settings, log, &json, false);
    run.text = log.Utf8();
    return run;
}

// How many mode writes the simulated controller recorded. 1 means it received the mode exactly
// once.
std::size_t ModeWrites(Station& station, const wchar_t* name) {
    return station.Link(name).controller().summary().modeWrites.size();
}

TEST(PortIdentity, ListingOpensNoPort) {
    VirtualLoop loop;
    Station station(loop);
    test::CaptureLog log;
    // With no JSON sink only the text table is written.
    EXPECT_EQ(ListSerialPorts(station, log, nullptr), 0);
    EXPECT_EQ(log.Utf8(),
              "Port  USB        Serial  Path   Controller\r\n"
              "A     0483:5740  A1      1-1    yes\r\n"
              "B     0483:5740  B2      1-2.3  yes\r\n"
              "U0    0403:6010  FT99    1-4    no\r\n"
              "U1    0403:6010  FT99    1-4    no\r\n"
              "S0    -          -       -      no\r\n"
              "5 serial port(s), 2 of them the controller's\r\n");

    std::vector<std::string> lines;
    JsonEvents json([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(ListSerialPorts(station, log, &json), 0);
    // Five port lines and one summary line, in ListPorts order, so index 1 is B and index 4 is S0.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(
        lines[1],
        R"({"v":1,"type":"port","port":"B","name":"B","usb":{"vendor":"0483","product":"5740",)"
        R"("serial":"B2","path":"1-2.3","interface":0},"controller":true})"
        "\n");
    EXPECT_EQ(lines[4],
              R"({"v":1,"type":"port","port":"S0","name":"S0","usb":null,"controller":false})"
              "\n");
    EXPECT_EQ(lines[5],
              R"({"v":1,"type":"summary","port":null,"exit":0,"ports":5,"controllerPorts":2})"
              "\n");
    // Neither listing, with or without JSON, opened any port.
    EXPECT_TRUE(station.opens.empty());
}

TEST(PortIdentity, RunsOnThePortThatCarriesIt) {
    VirtualLoop loop;
    Station station(loop);
    // path:1-2.3 picks B by its physical path. usb:a1 picks A by its serial A1 despite the
    // lowercase letter.
    const RunResult run = SetMode(station, loop, L"path:1-2.3,usb:a1");
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ModeWrites(station, L"A"), 1u);
    EXPECT_EQ(ModeWrites(station, L"B"), 1u);
    // Each controller port was opened once, and U0, U1 and S0 were never tried.
    EXPECT_EQ(station.opens, (std::map<std::wstring, int>{{L"A", 1}, {L"B", 1}}));
    // Each controller's lines go under the identity it was named by, and tell its port.
    EXPECT_NE(run.text.find("path:1-2.3 is B (0483:5740 usb:B2 path:1-2.3)\r\n"), std::string::npos)
        << run.text;
    // The line prefix is the identity exactly as written on the command line, lowercase kept, not
    // the resolved port name.
    EXPECT_NE(run.text.find("usb:a1: Setting test mode on Nimra..."), std::string::npos)
        << run.text;
    std::map<std::string, std::string> resolved;
    for (const nlohmann::json& e : run.events)
        if (e["type"] == "port") resolved[e["port"]] = e["name"];
    EXPECT_EQ(resolved, (std::map<std::string, std::string>{{"path:1-2.3", "B"}, {"usb:a1", "A"}}));
    // The summary lists controllers in command-line order, so the second entry is usb:a1.
    EXPECT_EQ(run.events.back()["controllers"][1]["port"], "usb:a1");
}

TEST(PortIdentity, RefusedBeforeAnyPortIsOpened) {
    const struct {
        const wchar_t* ports;
        std::vector<std::string> errors;  // code: message
    } cases[] = {
        {L"usb:Z9",
         {"port-not-found: ERROR: No serial port matches usb:Z9; ports with a USB identity: A "
          "(0483:5740 usb:A1 path:1-1), B (0483:5740 usb:B2 path:1-2.3), U0 (0403:6010 usb:FT99 "
          "path:1-4), U1 (0403:6010 usb:FT99 path:1-4)"}},
        // Every item is judged, not only the first that fails.
        {L"usb:FT99,A,path:9-9",
         {"port-ambiguous: ERROR: usb:FT99 matches several ports: U0 (0403:6010 usb:FT99 "
          "path:1-4), "
          "U1 (0403:6010 usb:FT99 path:1-4)",
          "port-not-found: ERROR: No serial port matches path:9-9; ports with a USB identity: A "
          "(0483:5740 usb:A1 path:1-1), B (0483:5740 usb:B2 path:1-2.3), U0 (0403:6010 usb:FT99 "
          "path:1-4), U1 (0403:6010 usb:FT99 path:1-4)"}},
        {L"B,usb:B2", {"options: ERROR: PORTS 'B' AND 'usb:B2' ARE THE SAME PORT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.ports));
        VirtualLoop loop;
        // A fresh station for each case, so the open counts start empty.
        Station station(loop);
        const RunResult run = SetMode(station, loop, c.ports);
        EXPECT_EQ(run.code, -1);
        // Every refusal happens before any Open call.
        EXPECT_TRUE(station.opens.empty());
        std::vector<std::string> errors;
        for (const nlohmann::json& e : run.events)
            if (e["type"] == "error")
                errors.push_back(e["code"].get<std::string>() + ": " +
                                 e["message"].get<std::string>());
        // Errors come in the order of the items, and an item that resolves, like A, adds none.
        EXPECT_EQ(errors, c.errors);
        // The summary's port is the option text as given, and no controller is listed.
        EXPECT_EQ(run.events.back(),
                  nlohmann::json::parse(R"({"v":1,"type":"summary","port":")" + ToUtf8(c.ports) +
                                        R"(","exit":-1,"controllers":[]})"));
    }
}

}  // namespace
}  // namespace tw
