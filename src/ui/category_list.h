// The category list of the configuration panel (list 690, with Select All 680) and which
// points its selection takes in.
#pragma once

#include <string>
#include <vector>

#include "backup/category_selection.h"
#include "backup/contract.h"

namespace tw {

class Controls;
class Settings;

// Empties the category list and fills it with the categories of the language named
// `languageName` (compared on the 8-bit forms, case-sensitive), sorted by display name.
// The list keeps copies of the records, so it never refers back into a document.
void FillCategoryList(Controls& controls, const ContractDocument& doc,
                      const std::wstring& languageName);

// The group key of a list item; empty for an item this module did not add.
std::wstring CategoryGroupOfItem(const Controls& controls, int index);

// The groups of the selected categories.
CategorySelection SelectedCategories(const Controls& controls);
// True when one of the point's groups equals, ignoring case, the group of a selected item.
bool IsPointSelected(const Controls& controls, const PointRecord& point);

bool AnyCategorySelected(const Controls& controls);
bool AllCategoriesSelected(const Controls& controls);  // false for an empty list
// Selects or deselects every item and sets "Select All" to match.
void SelectAllCategories(Controls& controls, bool selected);
// Sets "Select All" exactly when every item is selected.
void UpdateSelectAllCheck(Controls& controls);

// The stored "Categories" value of an update entry: each selected group followed by a blank.
std::wstring CategorySelectionText(const Controls& controls);
void SaveCategorySelection(const Controls& controls, Settings& settings,
                           const std::wstring& updateLabel);
// Selects the items whose groups the stored value names (exact match), then updates "Select All".
void RestoreCategorySelection(Controls& controls, const Settings& settings,
                              const std::wstring& updateLabel);

// The -g option: "*" selects everything; otherwise each comma-separated token selects the
// first item whose display name begins with it, ignoring case. Empty tokens select nothing.
// Stores nothing.
void SelectCategoriesFromOption(Controls& controls, const std::wstring& option);

}  // namespace tw
