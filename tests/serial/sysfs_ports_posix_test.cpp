/*
 * Builds a small sysfs tree under the temp directory and checks three POSIX functions against it:
 * ListSysfsSerialPorts for port names, ListSysfsPortIdentities for USB identities and
 * FindStPortInSysfs for the ST port rule. Each test gets its own root, named after the test and
 * wiped before and after it runs. The helpers recreate the kernel's links with symlinks. The code
 * under test must therefore follow them from class/tty through a tty's device link to the
 * directories that hold vendor, product, serial and bus attributes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text_format.h"
#include "serial/serial_posix.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// A small copy of /sys as the kernel lays it out: class/tty/<name> links into devices/, each
// tty's "device" link points at the USB interface (or UART) it belongs to.
class FakeSysfs : public ::testing::Test {
  protected:
    void SetUp() override {
        // Putting the test name in the directory gives each test a tree of its own.
        root_ = fs::temp_directory_path() /
                ("tw_sysfs_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removing first clears a tree left by an earlier run that never reached TearDown.
        fs::remove_all(root_);
        fs::create_directories(root_ / "class" / "tty");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void Write(const fs::path& file, const std::string& text) {
        // Each attribute ends in a newline, as sysfs files do, so the reader has to strip it.
        std::ofstream(file) << text << "\n";
    }

    // A tty named `name` at devices/<ttyParent>/tty/<name> whose device is devices/<device>.
    void AddTty(const std::string& name, const std::string& device, const std::string& ttyParent) {
        // The tty directory sits under ttyParent, which may differ from device; every call in this
        // file passes the same path for both.
        fs::path ttyDir = root_ / "devices" / ttyParent / "tty" / name;
        fs::create_directories(ttyDir);
        // An empty device leaves out the device link, as for virtual consoles; such ttys are not
        // expected in the port list.
        if (!device.empty()) {
            fs::create_directories(root_ / "devices" / device);
            // The link is relative to the tty directory, like the kernel's own links.
            fs::create_directory_symlink(fs::relative(root_ / "devices" / device, ttyDir),
                                         ttyDir / "device");
        }
        // class/tty/<name> points back at the tty directory; this is where the listing starts
        // from.
        fs::create_directory_symlink(fs::relative(ttyDir, root_ / "class" / "tty"),
                                     root_ / "class" / "tty" / name);
    }

    void AddUsbDevice(const std::string& dir, const std::string& vendor, const std::string& product,
                      const std::string& productName) {
        fs::path d = root_ / "devices" / dir;
        fs::create_directories(d);
        Write(d / "idVendor", vendor);
        Write(d / "idProduct", product);
        Write(d / "product", productName);
    }

    // What the kernel adds for a device on a bus, and for each of its interfaces.
    void AddUsbPlace(const std::string& dir, const std::string& serial, const std::string& busnum,
                     const std::string& devpath) {
        fs::path d = root_ / "devices" / dir;
        // These attributes sit on the USB device, not on its interface. The ttyACM3 device has
        // none, so its path must come from its directory name.
        Write(d / "serial", serial);
        Write(d / "busnum", busnum);
        Write(d / "devpath", devpath);
    }
    void AddInterface(const std::string& dir, const std::string& number) {
        fs::create_directories(root_ / "devices" / dir);
        // The interface number is written as two hex digits; 02 must be read as interface 2.
        Write(root_ / "devices" / dir / "bInterfaceNumber", number);
    }

    void AddDriver(const std::string& device, const std::string& driver) {
        fs::create_directories(root_ / "bus" / driver);
        // ttyS0 and ttyS1 both get a driver link, yet only ttyS0 is expected in the list.
        fs::create_directory_symlink(root_ / "bus" / driver, root_ / "devices" / device / "driver");
    }

    // The usual machine: an ST controller, an FTDI cable, a real UART and placeholders.
    void AddTypicalMachine() {
        // Below devices/ the layout follows the bus: controller, root hub usb1, then device 1-2
        // and its interface 1-2:1.0.
        const std::string usb = "pci0000:00/0000:00:14.0/usb1/";
        AddUsbDevice(usb + "1-2", "0483", "5740", "STM32 Virtual ComPort");
        AddUsbPlace(usb + "1-2", "3A7F0B5C3131", "1", "2");
        AddInterface(usb + "1-2/1-2:1.0", "00");
        AddTty("ttyACM0", usb + "1-2/1-2:1.0", usb + "1-2/1-2:1.0");
        // usb-serial hangs the tty below a port device of its own.
        AddUsbDevice(usb + "1-3", "0403", "6001", "FT232R USB UART");
        AddUsbPlace(usb + "1-3", "A10KX9", "1", "3");
        AddInterface(usb + "1-3/1-3:1.0", "00");
        // ttyUSB0's device link points at a port directory one level below the interface, deeper
        // than ttyACM0's. Its identity must still come out as interface 0 and path 1-3.
        AddTty("ttyUSB0", usb + "1-3/1-3:1.0/ttyUSB0", usb + "1-3/1-3:1.0/ttyUSB0");
        AddTty("ttyS0", "pnp0/00:01", "pnp0/00:01");
        AddDriver("pnp0/00:01", "serial");
        AddTty("ttyS1", "platform/serial8250", "platform/serial8250");
        AddDriver("platform/serial8250", "serial8250");
        // ttyS2, tty0 and ttyprintk have no device link at all.
        AddTty("ttyS2", "", "virtual");
        AddTty("tty0", "", "virtual");
        AddTty("ttyprintk", "", "virtual");
    }

    std::string Root() const { return root_.string(); }
    StPortFound Find(const wchar_t* wanted) {
        std::wstring name = wanted ? wanted : L"";
        // As in the other fixtures, null means no port is asked for and stays distinct from an
        // empty name.
        return FindStPortInSysfs(Root(), wanted ? &name : nullptr);
    }

    fs::path root_;
};

TEST_F(FakeSysfs, ListsUsbSerialPortsAndRealUartsOnly) {
    AddTypicalMachine();
    // The names come out sorted, not in the order they were added, and without the /dev/ prefix.
    EXPECT_EQ(ListSysfsSerialPorts(Root()),
              (std::vector<std::wstring>{L"ttyACM0", L"ttyS0", L"ttyUSB0"}));
    // A root that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(ListSysfsSerialPorts(Root() + "/nowhere").empty());
}

TEST_F(FakeSysfs, IdentityOfEachPort) {
    AddTypicalMachine();
    // A device on a hub's second port, its tty on interface 2; without a serial number, and
    // without the bus attributes (the directory's name says the same).
    AddUsbDevice("usb2/2-4/2-4.2", "0483", "5740", "STM32 Virtual ComPort");
    AddInterface("usb2/2-4/2-4.2/2-4.2:1.2", "02");
    AddTty("ttyACM3", "usb2/2-4/2-4.2/2-4.2:1.2", "usb2/2-4/2-4.2/2-4.2:1.2");
    struct Expected {
        const wchar_t* name;
        bool usb;
        const wchar_t* ids;
        const wchar_t* serial;
        const wchar_t* path;
        int interfaceNumber;
    };
    // Entries are sorted by name and carry the /dev/ prefix. For ttyACM0 the path 1-2 equals both
    // its directory name and busnum-devpath. Only the ttyACM3 row, which has no bus attributes,
    // shows the path can come from the directory name alone.
    const Expected expected[] = {
        {L"/dev/ttyACM0", true, L"0483:5740", L"3A7F0B5C3131", L"1-2", 0},
        {L"/dev/ttyACM3", true, L"0483:5740", L"", L"2-4.2", 2},
        {L"/dev/ttyS0", false, L"", L"", L"", -1},
        {L"/dev/ttyUSB0", true, L"0403:6001", L"A10KX9", L"1-3", 0},
    };
    const std::vector<PortListing> ports = ListSysfsPortIdentities(Root());
    ASSERT_EQ(ports.size(), std::size(expected));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(ToUtf8(e.name));
        EXPECT_EQ(ports[i].name, e.name);
        // ASSERT ends the test on a mismatch, so the usb dereferences below are reached only when
        // an identity exists.
        ASSERT_EQ(ports[i].usb.has_value(), e.usb);
        if (!e.usb) continue;
        EXPECT_EQ(UsbIdsText(*ports[i].usb), e.ids);
        EXPECT_EQ(ports[i].usb->serial, e.serial);
        EXPECT_EQ(ports[i].usb->physicalPath, e.path);
        EXPECT_EQ(ports[i].usb->interfaceNumber, e.interfaceNumber);
    }
    // No tree gives no identities.
    EXPECT_TRUE(ListSysfsPortIdentities(Root() + "/nowhere").empty());
}

TEST_F(FakeSysfs, StRuleByUsbIds) {
    AddTypicalMachine();
    struct Case {
        const wchar_t* wanted;
        StPortFound result;
    } cases[] = {
        {nullptr, StPortFound::Other},     {L"", StPortFound::Other},
        {L"ttyACM0", StPortFound::Wanted}, {L"/dev/ttyACM0", StPortFound::Wanted},
        {L"ttyUSB0", StPortFound::Other},  {L"ttyACM", StPortFound::Other},
        {L"ttyACM01", StPortFound::Other},  // exact names only
        {L"ttyS0", StPortFound::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(c.wanted), c.result) << (c.wanted ? c.wanted : L"(none)");
}

TEST_F(FakeSysfs, StRuleByProductName) {
    // Neither id is the ST one, but the product name alone qualifies the device.
    AddUsbDevice("usb2/2-1", "1234", "abcd", "STMicroelectronics Virtual COM Port");
    AddTty("ttyACM4", "usb2/2-1/2-1:1.0", "usb2/2-1/2-1:1.0");
    EXPECT_EQ(Find(L"ttyACM4"), StPortFound::Wanted);
}

TEST_F(FakeSysfs, NoStDevice) {
    // An empty tree: class/tty exists but holds nothing.
    EXPECT_EQ(Find(nullptr), StPortFound::None);
    AddUsbDevice("usb1/1-3", "0403", "6001", "FT232R USB UART");
    AddTty("ttyUSB0", "usb1/1-3/1-3:1.0/ttyUSB0", "usb1/1-3/1-3:1.0/ttyUSB0");
    // Another ST product (the DFU bootloader) is not the virtual COM port.
    AddUsbDevice("usb1/1-4", "0483", "df11", "STM32 BOOTLOADER");
    AddTty("ttyACM1", "usb1/1-4/1-4:1.0", "usb1/1-4/1-4:1.0");
    EXPECT_EQ(Find(nullptr), StPortFound::None);
    // With no ST port present, asking for an existing non-ST port gives None, not Other.
    EXPECT_EQ(Find(L"ttyUSB0"), StPortFound::None);
    EXPECT_EQ(FindStPortInSysfs(Root() + "/nowhere", nullptr), StPortFound::None);
}

}  // namespace
}  // namespace tw
