#include "package/components.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text_format.h"
#include "console/command_line.h"
#include "package/package.h"
#include "package/profile_file.h"
#include "package_test_util.h"

namespace tw {
namespace {

bool SameText(const wchar_t* a, const wchar_t* b) {
    return a && b && std::wstring(a) == b;
}

TEST(ComponentTable, RowsNeverShareALetterKeyBoxOrSetting) {
    for (int i = 0; i < kComponentCount; ++i) {
        const ComponentDef& a = kComponents[i];
        // A package component is chosen by its check box and named in the catalog; the others
        // have neither, and the sequencer must not read a box for them.
        const bool fromPackage = a.source == ComponentSource::Package;
        EXPECT_EQ(fromPackage, a.catalogKey != nullptr) << i;
        EXPECT_EQ(fromPackage, a.checkBox != 0 && a.fileLabel != 0 && a.useSetting != nullptr) << i;
        // A caption on item 0 would replace the window title.
        EXPECT_TRUE(!a.captionText || a.checkBox != 0) << i;
        EXPECT_NE(a.boot.menuKey, 0) << i;
        EXPECT_TRUE(a.boot.bootloader == Interpreter::MiniBootloader ||
                    a.boot.bootloader == Interpreter::AutoBootloader)
            << i;
        for (int j = i + 1; j < kComponentCount; ++j) {
            const ComponentDef& b = kComponents[j];
            EXPECT_FALSE(a.optionLetter != 0 && a.optionLetter == b.optionLetter) << i << j;
            EXPECT_FALSE(SameText(a.catalogKey, b.catalogKey)) << i << j;
            EXPECT_FALSE(a.checkBox != 0 && a.checkBox == b.checkBox) << i << j;
            EXPECT_FALSE(SameText(a.useSetting, b.useSetting)) << i << j;
            EXPECT_FALSE(a.folderKind && b.folderKind && std::string(a.folderKind) == b.folderKind)
                << i << j;
            // The same key in the same bootloader would select the same component.
            EXPECT_FALSE(a.boot.bootloader == b.boot.bootloader &&
                         a.boot.menuKey == b.boot.menuKey && a.source == b.source)
                << i << j;
        }
    }
}

TEST(ComponentTable, EachOptionLetterAsksForItsOwnComponent) {
    std::wstring all;
    std::uint8_t allBits = 0;
    for (int step = 0; step < kComponentCount; ++step) {
        const wchar_t letter = kComponents[step].optionLetter;
        if (letter == 0) continue;
        const wchar_t upper = static_cast<wchar_t>(letter - (L'a' - L'A'));
        EXPECT_EQ(ParseUpdateOptions(std::wstring(1, letter)), ComponentBit(step)) << step;
        EXPECT_EQ(ParseUpdateOptions(std::wstring(1, upper)), ComponentBit(step)) << step;
        all += upper;
        allBits |= ComponentBit(step);
    }
    EXPECT_EQ(ParseUpdateOptions(L"x-" + all + L"9"), allBits);
}

TEST(ComponentTable, EachCatalogKeyFillsItsOwnFile) {
    std::string ini =
        "[Product_Lists]\nList_1=L\n[L]\nVersion_1=V\n[V]\nPlatform_Model_1=21,163\nLabel=U\n";
    for (int step = 0; step < kComponentCount; ++step)
        if (const wchar_t* key = kComponents[step].catalogKey)
            ini += LowBytes(key) + "=member" + std::to_string(step) + "\n";
    test::TestWindow window;
    Package package;
    ASSERT_TRUE(package.ParseCatalog(window.Window(), ProfileFile::Parse(ini)));
    ASSERT_EQ(package.updateList.size(), 1u);
    for (int step = 0; step < kComponentCount; ++step) {
        const std::wstring expected =
            kComponents[step].catalogKey ? L"member" + std::to_wstring(step) : L"";
        EXPECT_EQ(package.updateList[0].files[step], expected) << step;
    }
}

}  // namespace
}  // namespace tw
