// Which categories a backup or restore works on: a point belongs to the selection when one of
// its category groups is a selected group (compared ignoring case).
#pragma once

#include <string>
#include <vector>

#include "backup/contract.h"

namespace tw {

struct CategorySelection {
    std::vector<std::wstring> groups;

    bool Contains(const PointRecord& point) const;
    // The points of `document` in the selection.
    unsigned CountIn(const ContractDocument& document) const;
};

// The categories of `document` in the language named `languageName`, in the order the window's
// list shows them: by name, ignoring case, equal names in catalog order.
std::vector<CategoryRecord> CategoriesInLanguage(const ContractDocument& document,
                                                 const std::wstring& languageName);

// The -g option: "*" takes every category; otherwise each comma-separated prefix takes the
// first category, in list order, whose name starts with it (ignoring case). Returns the
// positions taken, in `categories`.
std::vector<std::size_t> CategoriesForOption(const std::vector<CategoryRecord>& categories,
                                             const std::wstring& option);

// The selection of those positions.
CategorySelection SelectionOf(const std::vector<CategoryRecord>& categories,
                              const std::vector<std::size_t>& positions);

}  // namespace tw
