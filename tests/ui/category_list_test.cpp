/*
 * Tests the category list against in-memory controls. The cases cover filling the list for one
 * interface language sorted by display name, deciding from the selected groups which points take
 * part, selecting from an option text by display-name prefix, and saving and restoring the
 * selection per update entry. Items and Selected read the list back as display names, so each
 * check compares plain vectors. FourCategories gives every test the same document.
 */
#include "ui/category_list.h"

#include <gtest/gtest.h>

#include "backup_fixtures.h"
#include "base/text_format.h"
#include "memory_controls.h"
#include "ui/config_panel.h"

namespace tw {
namespace {

using test::ControllerInfo;

std::vector<std::wstring> Items(const Controls& c) {
    std::vector<std::wstring> out;
    for (int i = 0; i < c.GetCount(ctl::kConfigCategories); ++i)
        out.push_back(c.GetItemText(ctl::kConfigCategories, i));
    return out;
}

std::vector<std::wstring> Selected(const Controls& c) {
    std::vector<std::wstring> out;
    for (int i = 0; i < c.GetCount(ctl::kConfigCategories); ++i)
        if (c.IsSelected(ctl::kConfigCategories, i))
            out.push_back(c.GetItemText(ctl::kConfigCategories, i));
    return out;
}

// English categories "setpoints" (Setpoints), "display" (Display), "schedule" (Schedule),
// "alarms" (alarm relays): the list sorts them by display name, ignoring case.
ContractDocument FourCategories() {
    ContractDocument doc;
    // The sample contract supplies Setpoints and Display with their French names. The two added
    // English categories make four, and Deutsch names only display.
    LoadContractText(test::kSampleContract, doc, ControllerInfo(21, 163, 3));
    auto& english = doc.languages.at(L"English").categories;
    english[L"schedule"] = {L"schedule", L"Schedule"};
    english[L"alarms"] = {L"alarms", L"alarm relays"};
    doc.languages[L"Deutsch"] = {L"Deutsch", {{L"display", {L"display", L"Anzeige"}}}};
    return doc;
}

TEST(CategoryListTest, ShowsTheInterfaceLanguageSortedByName) {
    ContractDocument doc = FourCategories();
    MemoryControls c;
    // The stale item must be gone afterwards, so filling replaces the list's contents.
    c.AddString(ctl::kConfigCategories, L"stale");
    FillCategoryList(c, doc, L"English");
    EXPECT_EQ(Items(c),
              (std::vector<std::wstring>{L"alarm relays", L"Display", L"Schedule", L"Setpoints"}));
    // Index 3 is Setpoints after sorting, and the item still maps back to its group key.
    EXPECT_EQ(CategoryGroupOfItem(c, 3), L"setpoints");

    // Only the two categories the sample contract names in French appear, again sorted: Affichage
    // before Consignes.
    FillCategoryList(c, doc, L"Français");
    EXPECT_EQ(Items(c), (std::vector<std::wstring>{L"Affichage", L"Consignes"}));
    FillCategoryList(c, doc, L"english");  // names compare with case
    EXPECT_TRUE(Items(c).empty());
    FillCategoryList(c, doc, L"Español");
    EXPECT_TRUE(Items(c).empty());
}

TEST(CategoryListTest, SelectedGroupsDecideWhichPointsTakePart) {
    ContractDocument doc = FourCategories();
    MemoryControls c;
    FillCategoryList(c, doc, L"English");
    PointRecord setpoint = doc.points.at(0x2101);
    PointRecord both = setpoint;
    both.categoryGroups = {L"DISPLAY", L"schedule"};
    PointRecord none = setpoint;
    none.categoryGroups.clear();

    EXPECT_FALSE(IsPointSelected(c, setpoint));
    EXPECT_FALSE(AnyCategorySelected(c));
    c.SetSelected(ctl::kConfigCategories, 3, true);  // Setpoints
    EXPECT_TRUE(IsPointSelected(c, setpoint));
    // Neither DISPLAY nor schedule is selected yet; a point takes part only when one of its groups
    // is.
    EXPECT_FALSE(IsPointSelected(c, both));
    c.SetSelected(ctl::kConfigCategories, 1, true);  // Display, matched ignoring case
    EXPECT_TRUE(IsPointSelected(c, both));
    SelectAllCategories(c, true);
    // A point with no groups never takes part, even with every category selected.
    EXPECT_FALSE(IsPointSelected(c, none));
    EXPECT_TRUE(c.IsChecked(ctl::kConfigSelectAll));

    // Items the list did not get from a document select nothing.
    c.AddString(ctl::kConfigCategories, L"foreign");
    // The foreign item carries item data the fill never assigned, so selecting it selects no
    // group.
    c.SetItemData(ctl::kConfigCategories, 4, 999);
    SelectAllCategories(c, false);
    c.SetSelected(ctl::kConfigCategories, 4, true);
    EXPECT_FALSE(IsPointSelected(c, setpoint));
}

TEST(CategoryListTest, OptionSelectsByDisplayNamePrefix) {
    struct Case {
        const wchar_t* option;
        std::vector<std::wstring> selected;
        bool all;
    };
    // An option is a comma-separated list of display-name prefixes, matched ignoring case. Empty
    // or unmatched parts select nothing. The select-all box ends up checked only when every item
    // is selected, as with "*" and "a,d,sc,se".
    const Case cases[] = {
        {L"*", {L"alarm relays", L"Display", L"Schedule", L"Setpoints"}, true},
        {L"set", {L"Setpoints"}, false},
        {L"S", {L"Schedule"}, false},  // the first in list order
        {L"SETPOINTS,disp", {L"Display", L"Setpoints"}, false},
        {L"setpoints", {L"Setpoints"}, false},  // a display name, not a group key
        {L"alarms", {}, false},
        {L"Deutsch,,x,", {}, false},
        {L"", {}, false},
        {L"a,d,sc,se", {L"alarm relays", L"Display", L"Schedule", L"Setpoints"}, true},
    };
    ContractDocument doc = FourCategories();
    for (const Case& k : cases) {
        MemoryControls c;
        FillCategoryList(c, doc, L"English");
        SelectCategoriesFromOption(c, k.option);
        EXPECT_EQ(Selected(c), k.selected) << ToUtf8(k.option);
        EXPECT_EQ(c.IsChecked(ctl::kConfigSelectAll), k.all) << ToUtf8(k.option);
    }
}

TEST(CategoryListTest, SelectionIsStoredAndRestoredPerUpdateEntry) {
    ContractDocument doc = FourCategories();
    MemoryControls c;
    test::FakeSettings settings;
    FillCategoryList(c, doc, L"English");
    c.SetSelected(ctl::kConfigCategories, 0, true);
    c.SetSelected(ctl::kConfigCategories, 3, true);
    SaveCategorySelection(c, settings, L"Model 163");
    // The text holds the group keys of the selected items in list order, each followed by a space:
    // "alarm relays" saves as alarms.
    EXPECT_EQ(settings.Read(L"Model 163", L"Categories"), L"alarms setpoints ");

    FillCategoryList(c, doc, L"Français");  // the same groups under other names
    RestoreCategorySelection(c, settings, L"Model 163");
    // Restoring matches group keys, so setpoints selects its French name, while alarms has no
    // French item and is dropped.
    EXPECT_EQ(Selected(c), std::vector<std::wstring>{L"Consignes"});
    EXPECT_FALSE(c.IsChecked(ctl::kConfigSelectAll));

    settings.Write(L"Model 163", L"Categories", L"  display SETPOINTS setpoints");
    // SETPOINTS matches nothing, but the later setpoints does, and the leading spaces are skipped.
    // Both French items end up selected, which checks select-all.
    RestoreCategorySelection(c, settings, L"Model 163");  // tokens match exactly
    EXPECT_EQ(Selected(c), (std::vector<std::wstring>{L"Affichage", L"Consignes"}));
    EXPECT_TRUE(c.IsChecked(ctl::kConfigSelectAll));

    // An entry with no stored text clears the earlier selection and the select-all box.
    RestoreCategorySelection(c, settings, L"Other entry");
    EXPECT_TRUE(Selected(c).empty());
    EXPECT_FALSE(c.IsChecked(ctl::kConfigSelectAll));

    // A text too long for its buffer reads as missing, not as its beginning.
    settings.Write(L"Model 163", L"Categories", L"display " + std::wstring(1100, L' '));
    RestoreCategorySelection(c, settings, L"Model 163");
    EXPECT_TRUE(Selected(c).empty());
}

}  // namespace
}  // namespace tw
