#include "serial/usb_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text_format.h"
#include "serial/port_selector.h"
#include "serial/st_port_rule.h"

namespace tw {
namespace {

TEST(UsbIdentityTest, WindowsInstanceIds) {
    const struct {
        const wchar_t* id;
        bool usb;
        std::uint16_t vendor, product;
        const wchar_t* serial;
        int interfaceNumber;
    } cases[] = {
        {L"USB\\VID_0483&PID_5740\\6D8A18875052", true, 0x0483, 0x5740, L"6D8A18875052", -1},
        {L"usb\\vid_0403&pid_6010\\ft99", true, 0x0403, 0x6010, L"ft99", -1},
        // One interface of a composite device: the last part is made up by Windows.
        {L"USB\\VID_0403&PID_6010&MI_01\\7&2F3C&0&0001", true, 0x0403, 0x6010, L"", 1},
        // A device without a serial number.
        {L"USB\\VID_1A86&PID_7523\\5&1E2B4A&0&3", true, 0x1a86, 0x7523, L"", -1},
        {L"ACPI\\PNP0501\\1", false, 0, 0, L"", -1},
        {L"USB\\VID_0483\\A1", false, 0, 0, L"", -1},
        {L"USB\\VID_04G3&PID_5740\\A1", false, 0, 0, L"", -1},
        {L"USB\\VID_10483&PID_5740\\A1", false, 0, 0, L"", -1},
        {L"USB\\VID_0483&PID_5740", false, 0, 0, L"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.id));
        UsbIdentity usb;
        ASSERT_EQ(ParseUsbInstanceId(c.id, &usb), c.usb);
        if (!c.usb) continue;
        EXPECT_EQ(usb.vendorId, c.vendor);
        EXPECT_EQ(usb.productId, c.product);
        EXPECT_EQ(usb.serial, c.serial);
        EXPECT_EQ(usb.interfaceNumber, c.interfaceNumber);
    }
}

TEST(UsbIdentityTest, LocationPathOfTheDevice) {
    const wchar_t* hub = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)";
    EXPECT_EQ(DeviceLocationPath(hub), hub);
    EXPECT_EQ(DeviceLocationPath(std::wstring(hub) + L"#USBMI(2)"), hub);
    EXPECT_EQ(DeviceLocationPath(L""), L"");
}

TEST(UsbIdentityTest, ControllerRule) {
    const struct {
        std::uint16_t vendor, product;
        const wchar_t* productName;
        bool controller;
    } cases[] = {
        {0x0483, 0x5740, L"STM32 Virtual ComPort", true},
        {0x0483, 0xdf11, L"STM32 BOOTLOADER", false},
        {0x0403, 0x5740, L"", false},
        // A driver that renamed the device keeps the name the ST driver gives its ports.
        {0x1234, 0xabcd, L"STMicroelectronics Virtual COM Port (COM7)", true},
    };
    for (const auto& c : cases) {
        UsbIdentity usb;
        usb.vendorId = c.vendor;
        usb.productId = c.product;
        usb.productName = c.productName;
        EXPECT_EQ(IsControllerPort(usb), c.controller) << ToUtf8(UsbIdsText(usb));
    }
}

PortListing Usb(const wchar_t* name, std::uint16_t vendor, const wchar_t* serial,
                const wchar_t* path) {
    UsbIdentity usb;
    usb.vendorId = vendor;
    usb.productId = 0x5740;
    usb.serial = serial;
    usb.physicalPath = path;
    return {name, usb};
}

// Two controllers, a dual-port adapter (one serial number, two ports), a USB device without a
// serial number and a built-in UART.
std::vector<PortListing> Station() {
    return {Usb(L"/dev/ttyACM0", 0x0483, L"A1", L"1-1"),
            Usb(L"/dev/ttyACM1", 0x0483, L"b2", L"1-2.3"),
            Usb(L"/dev/ttyUSB0", 0x0403, L"FT99", L"1-4"),
            Usb(L"/dev/ttyUSB1", 0x0403, L"FT99", L"1-4"),
            Usb(L"/dev/ttyACM2", 0x0483, L"", L"2-1"),
            {L"/dev/ttyS0", {}}};
}

std::wstring Names(const std::vector<PortListing>& ports) {
    std::wstring names;
    for (const PortListing& port : ports) names += port.name + L" ";
    return names;
}

TEST(PortSelectorTest, ResolvesAgainstThePortsListed) {
    using Outcome = PortResolution::Outcome;
    const std::wstring withIdentity =
        L"/dev/ttyACM0 /dev/ttyACM1 /dev/ttyUSB0 /dev/ttyUSB1 /dev/ttyACM2 ";
    const struct {
        const wchar_t* text;
        Outcome outcome;
        std::wstring port;  // Found
        std::wstring seen;
    } cases[] = {
        {L"usb:A1", Outcome::Found, L"/dev/ttyACM0", L""},
        {L"usb:B2", Outcome::Found, L"/dev/ttyACM1", L""},  // serial numbers ignore case
        {L"path:1-2.3", Outcome::Found, L"/dev/ttyACM1", L""},
        {L"path:2-1", Outcome::Found, L"/dev/ttyACM2", L""},
        {L"path:1-2", Outcome::NoMatch, L"", withIdentity},  // a path matches exactly
        {L"usb:Z9", Outcome::NoMatch, L"", withIdentity},
        // "usb:" alone must not pick the device without a serial number.
        {L"usb:", Outcome::NoMatch, L"", withIdentity},
        {L"usb:FT99", Outcome::Several, L"", L"/dev/ttyUSB0 /dev/ttyUSB1 "},
        {L"path:1-4", Outcome::Several, L"", L"/dev/ttyUSB0 /dev/ttyUSB1 "},
        // A name is taken as given, listed or not: the open tells whether it is there.
        {L"/dev/ttyS0", Outcome::Found, L"/dev/ttyS0", L""},
        {L"/dev/serial/by-id/usb-STM_A1-if00", Outcome::Found, L"/dev/serial/by-id/usb-STM_A1-if00",
         L""},
        {L"COM5", Outcome::Found, L"COM5", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        const PortResolution r = ResolvePort(c.text, Station());
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.port.name, c.port);
        EXPECT_EQ(Names(r.seen), c.seen);
    }
    EXPECT_EQ(DescribePort(ResolvePort(L"usb:A1", Station()).port),
              L"/dev/ttyACM0 (0483:5740 usb:A1 path:1-1)");
}

// A controller that restarts comes back under the lowest free name: asked again, the same
// text finds it there.
TEST(PortSelectorTest, FollowsTheDeviceUnderItsNewName) {
    std::vector<PortListing> ports = Station();
    ASSERT_EQ(ResolvePort(L"usb:b2", ports).port.name, L"/dev/ttyACM1");
    std::swap(ports[0].name, ports[1].name);
    EXPECT_EQ(ResolvePort(L"usb:b2", ports).port.name, L"/dev/ttyACM0");
    EXPECT_EQ(ResolvePort(L"path:1-1", ports).port.name, L"/dev/ttyACM1");
}

}  // namespace
}  // namespace tw
