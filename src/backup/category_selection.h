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

}  // namespace tw
