/*
 * Keeps the configuration panel's category list in step with a copy of a contract's category
 * records. FillCategoryList refills one module-wide record store, and each list item's data points
 * back into it. Every later query reads an item's group through that data, and the list control
 * holds the selection itself. The selection can be saved as blank-separated group keys under an
 * update entry, restored from them, or set from the -g option. The "Select All" box is kept
 * checked only while the whole non-empty list is selected.
 */
#include "ui/category_list.h"

#include <cstdint>

#include "base/settings_keys.h"
#include "base/text_case.h"
#include "base/text_format.h"
#include "ui/control_ids.h"
#include "ui/controls.h"

namespace tw {

namespace {

// The records behind the list's items. The list shows one set at a time, so one store serves
// it; an item's data is its record's position plus one (0 marks an item not added here).
std::vector<CategoryRecord>& ListRecords() {
    static std::vector<CategoryRecord> records;
    return records;
}

// Data 0 or negative, or beyond the store, gives null. With three records, data 2 gives
// records[1].
const CategoryRecord* RecordOfItem(const Controls& controls, int index) {
    std::intptr_t data = controls.GetItemData(ctl::kConfigCategories, index);
    const auto& records = ListRecords();
    if (data <= 0 || static_cast<std::size_t>(data) > records.size()) return nullptr;
    return &records[static_cast<std::size_t>(data) - 1];
}

}  // namespace

void FillCategoryList(Controls& controls, const ContractDocument& doc,
                      const std::wstring& languageName) {
    // The list is emptied before the store is replaced, so no item keeps data that indexes the new
    // records.
    controls.ResetContent(ctl::kConfigCategories);
    auto& records = ListRecords();
    // Items go in at the places of the shared order, so every face shows the same list (and -g
    // prefixes pick the same item) whether the control sorts or not.
    records = CategoriesInLanguage(doc, languageName);
    // An insertion that fails (a negative index) leaves that record without an item. The record
    // stays in the store.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int index =
            controls.InsertString(ctl::kConfigCategories, static_cast<int>(i), records[i].name);
        if (index >= 0)
            controls.SetItemData(ctl::kConfigCategories, index, static_cast<std::intptr_t>(i + 1));
    }
}

// An item with no valid data gives an empty group.
std::wstring CategoryGroupOfItem(const Controls& controls, int index) {
    const CategoryRecord* record = RecordOfItem(controls, index);
    return record ? record->group : std::wstring();
}

// Selected items with no record are skipped, so the selection can hold fewer groups than there are
// selected items.
CategorySelection SelectedCategories(const Controls& controls) {
    CategorySelection selection;
    const int count = controls.GetCount(ctl::kConfigCategories);
    for (int i = 0; i < count; ++i) {
        if (!controls.IsSelected(ctl::kConfigCategories, i)) continue;
        if (const CategoryRecord* record = RecordOfItem(controls, i))
            selection.groups.push_back(record->group);
    }
    return selection;
}

// Rebuilds the selection from the list on every call.
bool IsPointSelected(const Controls& controls, const PointRecord& point) {
    return SelectedCategories(controls).Contains(point);
}

bool AnyCategorySelected(const Controls& controls) {
    int count = controls.GetCount(ctl::kConfigCategories);
    for (int i = 0; i < count; ++i)
        if (controls.IsSelected(ctl::kConfigCategories, i)) return true;
    return false;
}

bool AllCategoriesSelected(const Controls& controls) {
    int count = controls.GetCount(ctl::kConfigCategories);
    for (int i = 0; i < count; ++i)
        if (!controls.IsSelected(ctl::kConfigCategories, i)) return false;
    // An empty list counts as not all selected.
    return count > 0;
}

void SelectAllCategories(Controls& controls, bool selected) {
    int count = controls.GetCount(ctl::kConfigCategories);
    for (int i = 0; i < count; ++i) controls.SetSelected(ctl::kConfigCategories, i, selected);
    // An empty list leaves the box unchecked even when selecting.
    controls.SetChecked(ctl::kConfigSelectAll, selected && count > 0);
}

void UpdateSelectAllCheck(Controls& controls) {
    controls.SetChecked(ctl::kConfigSelectAll, AllCategoriesSelected(controls));
}

// Every selected item adds its group and a blank. An item without a record adds only a blank,
// which restoring skips as an empty token.
std::wstring CategorySelectionText(const Controls& controls) {
    std::wstring text;
    int count = controls.GetCount(ctl::kConfigCategories);
    for (int i = 0; i < count; ++i)
        if (controls.IsSelected(ctl::kConfigCategories, i))
            text += CategoryGroupOfItem(controls, i) + L" ";
    return text;
}

void SaveCategorySelection(const Controls& controls, Settings& settings,
                           const std::wstring& updateLabel) {
    settings.Write(updateLabel, keys::kCategories, CategorySelectionText(controls));
}

void RestoreCategorySelection(Controls& controls, const Settings& settings,
                              const std::wstring& updateLabel) {
    const std::wstring stored = ReadCategories(settings, updateLabel).value_or(L"");
    int count = controls.GetCount(ctl::kConfigCategories);
    // Starts from nothing selected, so only the stored groups end up selected.
    for (int i = 0; i < count; ++i) controls.SetSelected(ctl::kConfigCategories, i, false);
    std::size_t pos = 0;
    // Splits on single blanks. "A B " gives "A" and "B", and then pos reaches the end. Two blanks
    // in a row give an empty token, which is skipped.
    while (pos < stored.size()) {
        std::size_t end = stored.find(L' ', pos);
        if (end == std::wstring::npos) end = stored.size();
        std::wstring token = stored.substr(pos, end - pos);
        pos = end + 1;
        if (token.empty()) continue;
        // Every item whose group equals the token is selected, so duplicate groups are all
        // selected.
        for (int i = 0; i < count; ++i)
            if (CategoryGroupOfItem(controls, i) == token)
                controls.SetSelected(ctl::kConfigCategories, i, true);
    }
    UpdateSelectAllCheck(controls);
}

// Each index is used directly as a list position. This holds because FillCategoryList inserted
// record i at position i.
void SelectCategoriesFromOption(Controls& controls, const std::wstring& option) {
    for (std::size_t i : CategoriesForOption(ListRecords(), option))
        controls.SetSelected(ctl::kConfigCategories, static_cast<int>(i), true);
    UpdateSelectAllCheck(controls);
}

}  // namespace tw
