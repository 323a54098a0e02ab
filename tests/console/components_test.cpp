/*
 * Checks that the component tables agree with each other and with the parsers built on them.
 * kComponents gives each update step a source, an optional catalog key, a folder kind and a boot
 * menu key. Two further tables add to each step: kComponentBoxes holds the window's check boxes,
 * and kComponentNames holds the option letters and JSON names. The tests require that package
 * components, and only they, have a catalog key, a box and a letter. They also check that
 * ParseUpdateOptions and Package::ParseCatalog place each component at its own step.
 */
#include "package/components.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/text_format.h"
#include "console/command_line.h"
#include "console/component_names.h"
#include "console/run_events.h"
#include "package/package.h"
#include "package/profile_file.h"
#include "package_test_util.h"
#include "ui/component_boxes.h"

namespace tw {
namespace {

// Returns false when either pointer is null, so two rows without a catalog key never count as
// duplicates.
bool SameText(const wchar_t* a, const wchar_t* b) {
    return a && b && std::wstring(a) == b;
}

// Compares every pair of rows once, with j starting after i, and streams the indexes so a failure
// names the offending rows.
TEST(ComponentTable, RowsNeverShareAKeyOrAMenuKey) {
    for (int i = 0; i < kComponentCount; ++i) {
        const ComponentDef& a = kComponents[i];
        // A package component is named in the catalog; the others are not, and the sequencer
        // must not look for them there.
        EXPECT_EQ(a.source == ComponentSource::Package, a.catalogKey != nullptr) << i;
        EXPECT_NE(a.boot.menuKey, 0) << i;
        // Only these two bootloaders are accepted.
        EXPECT_TRUE(a.boot.bootloader == Interpreter::MiniBootloader ||
                    a.boot.bootloader == Interpreter::AutoBootloader)
            << i;
        for (int j = i + 1; j < kComponentCount; ++j) {
            const ComponentDef& b = kComponents[j];
            EXPECT_FALSE(SameText(a.catalogKey, b.catalogKey)) << i << j;
            // Folder kinds may be absent on any number of rows, but a present one must be unique.
            EXPECT_FALSE(a.folderKind && b.folderKind && std::string(a.folderKind) == b.folderKind)
                << i << j;
            // The same key in the same bootloader would select the same component.
            EXPECT_FALSE(a.boot.bootloader == b.boot.bootloader &&
                         a.boot.menuKey == b.boot.menuKey && a.source == b.source)
                << i << j;
        }
    }
}

// Each face names the components in a table of its own, keyed by the update step.
TEST(ComponentTable, EachFaceHasItsRowsForThePackageComponents) {
    // Check box and file label ids go into one set, so no id may repeat across boxes or serve as
    // both a check box and a label.
    std::set<int> boxSteps, items;
    std::set<std::wstring> settings;
    int lastStep = -1;
    for (const ComponentBox& box : kComponentBoxes) {
        // A package component is chosen by its box; the others have none, and the sequencer
        // must not read a box for them.
        ASSERT_NE(ComponentAt(box.step), nullptr);
        EXPECT_EQ(kComponents[box.step].source, ComponentSource::Package) << box.step;
        // Steps must rise strictly, which also rules out two boxes for one step.
        EXPECT_GT(box.step, lastStep) << "the window sets its boxes in update order";
        lastStep = box.step;
        boxSteps.insert(box.step);
        // A caption on item 0 would replace the window title.
        EXPECT_NE(box.checkBox, 0) << box.step;
        EXPECT_TRUE(items.insert(box.checkBox).second) << box.step;
        EXPECT_TRUE(items.insert(box.fileLabel).second) << box.step;
        EXPECT_TRUE(settings.insert(box.useSetting).second) << box.step;
        // Lookup by id finds a box only through its check box; a label id yields null.
        EXPECT_EQ(ComponentBoxById(box.checkBox), &box);
        EXPECT_EQ(ComponentBoxById(box.fileLabel), nullptr);
    }
    std::set<int> nameSteps;
    std::set<wchar_t> letters;
    std::set<std::string> jsonNames;
    for (const ComponentNames& name : kComponentNames) {
        ASSERT_NE(ComponentAt(name.step), nullptr);
        EXPECT_TRUE(nameSteps.insert(name.step).second) << name.step;
        // -o asks for what the package carries.
        EXPECT_EQ(name.letter != 0, kComponents[name.step].source == ComponentSource::Package)
            << name.step;
        if (name.letter) {
            EXPECT_TRUE(letters.insert(name.letter).second) << name.step;
        }
        EXPECT_TRUE(name.json && *name.json) << name.step;
        EXPECT_TRUE(jsonNames.insert(name.json).second) << name.step;
        EXPECT_EQ(ComponentName(name.step), name.json);
    }
    // Every step needs exactly one name row, but a box only if it comes from the package.
    for (int step = 0; step < kComponentCount; ++step) {
        const bool fromPackage = kComponents[step].source == ComponentSource::Package;
        EXPECT_EQ(boxSteps.count(step) == 1, fromPackage) << step;
        EXPECT_EQ(nameSteps.count(step), 1u) << step;
    }
}

TEST(ComponentTable, EachOptionLetterAsksForItsOwnComponent) {
    std::wstring all;
    std::uint8_t allBits = 0;
    for (const ComponentNames& name : kComponentNames) {
        const wchar_t letter = name.letter;
        if (letter == 0) continue;
        // Assumes each letter is lowercase ASCII, so subtracting the case offset turns 'a' into
        // 'A'.
        const wchar_t upper = static_cast<wchar_t>(letter - (L'a' - L'A'));
        EXPECT_EQ(ParseUpdateOptions(std::wstring(1, letter)), ComponentBit(name.step))
            << name.step;
        EXPECT_EQ(ParseUpdateOptions(std::wstring(1, upper)), ComponentBit(name.step)) << name.step;
        all += upper;
        allBits |= ComponentBit(name.step);
    }
    // The 'x', '-' and '9' characters must add no bit, while the uppercase letters together must
    // yield the union of every component's bit.
    EXPECT_EQ(ParseUpdateOptions(L"x-" + all + L"9"), allBits);
}

// Builds a catalog with one product list, one version and one platform-model rule. It then adds a
// line for each catalog key that names that step's member, for example "member3" for step 3.
TEST(ComponentTable, EachCatalogKeyFillsItsOwnFile) {
    std::string ini =
        "[Product_Lists]\nList_1=L\n[L]\nVersion_1=V\n[V]\nPlatform_Model_1=21,163\nLabel=U\n";
    for (int step = 0; step < kComponentCount; ++step)
        if (const wchar_t* key = kComponents[step].catalogKey)
            ini += LowBytes(key) + "=member" + std::to_string(step) + "\n";
    test::TestWindow window;
    Package package;
    ASSERT_TRUE(package.ParseCatalog(window.Window(), ProfileFile::Parse(ini)));
    // The single Platform_Model rule gives exactly one update.
    ASSERT_EQ(package.Updates().size(), 1u);
    for (int step = 0; step < kComponentCount; ++step) {
        const std::wstring expected =
            kComponents[step].catalogKey ? L"member" + std::to_wstring(step) : L"";
        EXPECT_EQ(package.Updates()[0].files[step], expected) << step;
    }
}

}  // namespace
}  // namespace tw
