/*
 * Tests how serial port names are ordered and turned into device paths. SortedInsertPosition
 * returns the index that keeps a list ordered by length first and then by character, or -1 when
 * the name is already there. Inserting at that index builds the same list whatever the input
 * order. WindowsDevicePath upper-cases, prefixes and bounds a name. PosixDevicePath prefixes a
 * bare name with /dev/ and keeps the names shown with a slash as given.
 */
#include "serial/port_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

TEST(SortedInsertPositionTest, LengthFirstThenCharacterOrder) {
    // COMA lands at 2: it has the length of COM9 and 'A' sorts after '9'. COM100 is the longest
    // name, so it goes last at 4.
    const std::vector<std::wstring> list = {L"COM2", L"COM9", L"COM10", L"COM12"};
    struct Case {
        const wchar_t* name;
        int position;
    } cases[] = {
        {L"COM1", 0},   {L"COM3", 1},  {L"COM11", 3}, {L"COM13", 4}, {L"COM100", 4},
        {L"COM10", -1}, {L"COM2", -1}, {L"COMA", 2},  {L"com10", 4},  // lower case sorts after
                                                                      // upper case
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SortedInsertPosition(list, c.name), c.position) << c.name;
    }
    EXPECT_EQ(SortedInsertPosition({}, L"COM1"), 0);
}

TEST(SortedInsertPositionTest, BuildsTheSameOrderWhateverTheInputOrder) {
    std::vector<std::wstring> box;
    for (const wchar_t* name : {L"COM11", L"COM2", L"COM10", L"COM1", L"COM2", L"COM11"}) {
        int at = SortedInsertPosition(box, name);
        // Duplicates get -1 and are skipped, so the repeated COM2 and COM11 appear once each.
        if (at >= 0) box.insert(box.begin() + at, name);
    }
    EXPECT_EQ(box, (std::vector<std::wstring>{L"COM1", L"COM2", L"COM10", L"COM11"}));
}

TEST(DevicePathTest, WindowsNamesAreUpperCasedAndBounded) {
    EXPECT_EQ(WindowsDevicePath(L"com5"), L"\\\\.\\COM5");
    EXPECT_EQ(WindowsDevicePath(L"COM5"), WindowsDevicePath(L"com5"));
    // 300 characters in give 128 out, so the bound counts the prefix as well.
    EXPECT_EQ(WindowsDevicePath(std::wstring(300, L'c')).size(), 128u);
}

TEST(DevicePathTest, PosixNamesKeepTheirCase) {
    EXPECT_EQ(PosixDevicePath(L"ttyACM0"), L"/dev/ttyACM0");
    EXPECT_EQ(PosixDevicePath(L"/tmp/sim/ttyNimra"), L"/tmp/sim/ttyNimra");
    EXPECT_EQ(PosixDevicePath(L"serial/by-id/usb-ST"), L"serial/by-id/usb-ST");
}

}  // namespace
}  // namespace tw
