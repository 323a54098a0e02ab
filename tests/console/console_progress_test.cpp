#include "console/console_progress.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(ConsoleProgressTest, ShownOnlyOnATerminalAndClearedBeforeTheNextLine) {
    std::uint64_t now = 0;
    std::wstring out;
    auto write = [&](const std::wstring& t) { out += t; };
    ConsoleProgress quiet([&] { return now; }, false, write);
    quiet.Start(2048);
    quiet.Update(1024);
    quiet.Clear();
    EXPECT_EQ(out, L"");  // scripts and logs see no extra bytes

    ConsoleProgress shown([&] { return now; }, true, write);
    shown.Start(2048);
    now = 1000;
    shown.Update(1024);
    EXPECT_EQ(out, L"\r  sending:  50%  1024 of 2048 bytes  1.0 KiB/s\x1b[K");
    now = 1010;
    shown.Update(1500);  // too soon to redraw
    shown.Update(2048);  // the end is always drawn
    EXPECT_NE(out.find(L"100%  2048 of 2048"), std::wstring::npos);
    out.clear();
    shown.Clear();
    shown.Clear();
    EXPECT_EQ(out, L"\r\x1b[K");
}

}  // namespace
}  // namespace tw
