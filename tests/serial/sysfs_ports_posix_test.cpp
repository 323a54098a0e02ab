#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serial/serial_posix.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// A small copy of /sys as the kernel lays it out: class/tty/<name> links into devices/, each
// tty's "device" link points at the USB interface (or UART) it belongs to.
class FakeSysfs : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("tw_sysfs_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "class" / "tty");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void Write(const fs::path& file, const std::string& text) {
        std::ofstream(file) << text << "\n";
    }

    // A tty named `name` at devices/<ttyParent>/tty/<name> whose device is devices/<device>.
    void AddTty(const std::string& name, const std::string& device, const std::string& ttyParent) {
        fs::path ttyDir = root_ / "devices" / ttyParent / "tty" / name;
        fs::create_directories(ttyDir);
        if (!device.empty()) {
            fs::create_directories(root_ / "devices" / device);
            fs::create_directory_symlink(fs::relative(root_ / "devices" / device, ttyDir),
                                         ttyDir / "device");
        }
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

    void AddDriver(const std::string& device, const std::string& driver) {
        fs::create_directories(root_ / "bus" / driver);
        fs::create_directory_symlink(root_ / "bus" / driver, root_ / "devices" / device / "driver");
    }

    // The usual machine: an ST controller, an FTDI cable, a real UART and placeholders.
    void AddTypicalMachine() {
        const std::string usb = "pci0000:00/0000:00:14.0/usb1/";
        AddUsbDevice(usb + "1-2", "0483", "5740", "STM32 Virtual ComPort");
        AddTty("ttyACM0", usb + "1-2/1-2:1.0", usb + "1-2/1-2:1.0");
        AddUsbDevice(usb + "1-3", "0403", "6001", "FT232R USB UART");
        AddTty("ttyUSB0", usb + "1-3/1-3:1.0/ttyUSB0", usb + "1-3/1-3:1.0/ttyUSB0");
        AddTty("ttyS0", "pnp0/00:01", "pnp0/00:01");
        AddDriver("pnp0/00:01", "serial");
        AddTty("ttyS1", "platform/serial8250", "platform/serial8250");
        AddDriver("platform/serial8250", "serial8250");
        AddTty("ttyS2", "", "virtual");
        AddTty("tty0", "", "virtual");
        AddTty("ttyprintk", "", "virtual");
    }

    std::string Root() const { return root_.string(); }
    StPortFound Find(const wchar_t* wanted) {
        std::wstring name = wanted ? wanted : L"";
        return FindStPortInSysfs(Root(), wanted ? &name : nullptr);
    }

    fs::path root_;
};

TEST_F(FakeSysfs, ListsUsbSerialPortsAndRealUartsOnly) {
    AddTypicalMachine();
    EXPECT_EQ(ListSysfsSerialPorts(Root()),
              (std::vector<std::wstring>{L"ttyACM0", L"ttyS0", L"ttyUSB0"}));
    EXPECT_TRUE(ListSysfsSerialPorts(Root() + "/nowhere").empty());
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
    AddUsbDevice("usb2/2-1", "1234", "abcd", "STMicroelectronics Virtual COM Port");
    AddTty("ttyACM4", "usb2/2-1/2-1:1.0", "usb2/2-1/2-1:1.0");
    EXPECT_EQ(Find(L"ttyACM4"), StPortFound::Wanted);
}

TEST_F(FakeSysfs, NoStDevice) {
    EXPECT_EQ(Find(nullptr), StPortFound::None);
    AddUsbDevice("usb1/1-3", "0403", "6001", "FT232R USB UART");
    AddTty("ttyUSB0", "usb1/1-3/1-3:1.0/ttyUSB0", "usb1/1-3/1-3:1.0/ttyUSB0");
    // Another ST product (the DFU bootloader) is not the virtual COM port.
    AddUsbDevice("usb1/1-4", "0483", "df11", "STM32 BOOTLOADER");
    AddTty("ttyACM1", "usb1/1-4/1-4:1.0", "usb1/1-4/1-4:1.0");
    EXPECT_EQ(Find(nullptr), StPortFound::None);
    EXPECT_EQ(Find(L"ttyUSB0"), StPortFound::None);
    EXPECT_EQ(FindStPortInSysfs(Root() + "/nowhere", nullptr), StPortFound::None);
}

}  // namespace
}  // namespace tw
