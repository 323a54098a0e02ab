/*
 * Exercises the Win32 serial backend made by MakePlatformSerial: building device paths, the
 * not-found error when opening an absent port, enumeration and listing, and FindStPortInRegistry
 * run against a key tree built under HKEY_CURRENT_USER. The registry fixture creates keys below
 * kBase and deletes the whole subtree after each test. Each registry test also clears the subtree
 * first, so keys left by an aborted earlier run cannot change its result. The echo test needs a
 * real port and runs only when TARNWICK_TEST_COM is set.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/text_format.h"
#include "serial/platform_serial.h"
#include "serial/serial_win32.h"

namespace tw {
namespace {

TEST(Win32SerialTest, MissingPortIsNotFound) {
    auto system = MakePlatformSerial();
    EXPECT_EQ(system->DevicePath(L"com199"), L"\\\\.\\COM199");
    PortOpenError error;
    // The test relies on no COM199 existing, so Open must return null, set kPortErrorNotFound and
    // leave some detail text.
    EXPECT_EQ(system->Open(system->DevicePath(L"COM199"), &error), nullptr);
    EXPECT_EQ(error.code, kPortErrorNotFound);
    EXPECT_FALSE(error.detail.empty());
}

TEST(Win32SerialTest, EnumeratedNamesAreComPorts) {
    for (const std::wstring& name : MakePlatformSerial()->EnumeratePorts()) {
        // compare(0, 3, ...) returns 0 only when the name begins with COM; on failure the
        // offending name is printed as UTF-8.
        EXPECT_EQ(name.compare(0, 3, L"COM"), 0) << ToUtf8(name);
    }
}

// A port whose device the system cannot tell (every port under Wine) is listed all the same.
TEST(Win32SerialTest, ListsTheEnumeratedPorts) {
    auto system = MakePlatformSerial();
    std::vector<std::wstring> listed;
    for (const PortListing& port : system->ListPorts()) listed.push_back(port.name);
    // The listing must hold one entry per enumerated name, in the same order.
    EXPECT_EQ(listed, system->EnumeratePorts());
}

// A device tree made in the user's registry, as the driver leaves it in the machine's.
class RegistryTreeTest : public ::testing::Test {
  protected:
    // All test keys live under this path in the current user's hive, so TearDown removes
    // everything with one RegDeleteTreeW call.
    static constexpr wchar_t kBase[] = L"Software\\Valtorin\\TarnwickSerialTest";
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kBase); }

    void AddKey(const std::wstring& path, const wchar_t* friendlyName) {
        HKEY key = nullptr;
        // RegCreateKeyExW creates every missing key along the path. An ASSERT in this void helper
        // returns only from AddKey, so the calling test keeps running.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kBase) + L"\\" + path).c_str(),
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (friendlyName != nullptr) {
            // The byte count includes the terminating NUL that REG_SZ data carries. For example, a
            // 20-character name takes (20 + 1) * 2 = 42 bytes.
            DWORD bytes = static_cast<DWORD>((wcslen(friendlyName) + 1) * sizeof(wchar_t));
            RegSetValueExW(key, L"FriendlyName", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(friendlyName), bytes);
        }
        RegCloseKey(key);
    }

    StPortFound Find(const wchar_t* wanted) {
        // A null wanted is passed as a null pointer, meaning no port is asked for. Only a non-null
        // wanted is passed as a name, so null and an empty string stay distinct.
        std::wstring name = wanted ? wanted : L"";
        return FindStPortInRegistry(HKEY_CURRENT_USER, std::wstring(kBase) + L"\\USB",
                                    wanted ? &name : nullptr);
    }
};

TEST_F(RegistryTreeTest, FindsTheStPort) {
    // Cleared first, so leftovers from an aborted earlier run cannot turn this None into something
    // else.
    RegDeleteTreeW(HKEY_CURRENT_USER, kBase);
    EXPECT_EQ(Find(nullptr), StPortFound::None);
    AddKey(L"USB\\VID_8087&PID_0024\\5&1", L"Generic USB Hub");
    AddKey(L"USB\\VID_8087&PID_0024\\5&1\\Device Parameters", nullptr);
    EXPECT_EQ(Find(nullptr), StPortFound::None);
    AddKey(L"USB\\VID_0483&PID_5740\\6&2", L"STMicroelectronics Virtual COM Port (COM12)");
    AddKey(L"USB\\VID_0483&PID_5740\\6&2\\Device Parameters", nullptr);
    // Once an ST device is present and no name is asked for, the result is Other rather than
    // Wanted.
    EXPECT_EQ(Find(nullptr), StPortFound::Other);
    EXPECT_EQ(Find(L"COM12"), StPortFound::Wanted);
    // COM1 is Wanted because it occurs inside "(COM12)": the name is matched as a substring, not
    // as a whole.
    EXPECT_EQ(Find(L"COM1"), StPortFound::Wanted);
    // COM3 does not occur in the friendly name, so the ST port that was found is reported as
    // Other.
    EXPECT_EQ(Find(L"COM3"), StPortFound::Other);
}

TEST_F(RegistryTreeTest, FriendlyNameLongerThan128BytesIsNotRead) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kBase);
    // The prefix has 43 characters and 40 more follow. That makes 83 characters, or 168 bytes with
    // the NUL, which is over the 128-byte limit the test name gives.
    std::wstring longName = L"STMicroelectronics Virtual COM Port (COM4) " + std::wstring(40, L'x');
    AddKey(L"USB\\VID_0483&PID_5740\\6&2", longName.c_str());
    AddKey(L"USB\\VID_0483&PID_5740\\6&2\\Device Parameters", nullptr);
    EXPECT_EQ(Find(nullptr), StPortFound::None);
}

// Needs a peer that echoes what it receives, e.g. a Wine prefix whose dosdevices/com7 links to
// the pty of `socat pty,raw,echo=0,link=/tmp/twcom exec:cat`; run with TARNWICK_TEST_COM=COM7.
TEST(Win32SerialTest, EchoOverARealPort) {
    const char* name = std::getenv("TARNWICK_TEST_COM");
    // An unset or empty variable skips the test instead of failing it.
    if (name == nullptr || *name == '\0') GTEST_SKIP() << "TARNWICK_TEST_COM not set";
    auto system = MakePlatformSerial();
    PortOpenError error;
    auto port = system->Open(system->DevicePath(FromUtf8(name)), &error);
    ASSERT_NE(port, nullptr) << error.code << " " << ToUtf8(error.detail);
    // Mixes control bytes, CR LF and a byte above 0x7F, so the echo shows that non-text bytes come
    // back unchanged.
    const std::string sent = "\x01RD\r\nNIMRA\xFF";
    ASSERT_TRUE(port->Write(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size()));
    std::string received;
    // The loop ends once as many bytes have arrived as were sent, or after 3 s of real time; a
    // short echo then fails the comparison below.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (received.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
        std::uint32_t in = 0, out = 0;
        // Only the success of QueryQueues is checked; its counts are not used.
        ASSERT_TRUE(port->QueryQueues(&in, &out));
        std::uint8_t buffer[64];
        std::size_t got = 0;
        ASSERT_TRUE(port->Read(buffer, sizeof buffer, &got));
        received.append(reinterpret_cast<char*>(buffer), got);
        // Sleeping 15 ms only after an empty read keeps the loop from spinning while the peer has
        // not answered yet.
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    EXPECT_EQ(received, sent);
}

}  // namespace
}  // namespace tw
