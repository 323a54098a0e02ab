#include "backup/category_selection.h"

#include "base/text_case.h"

namespace tw {

bool CategorySelection::Contains(const PointRecord& point) const {
    for (const std::wstring& selected : groups)
        for (const std::wstring& group : point.categoryGroups)
            if (EqualIgnoringCase(selected, group)) return true;
    return false;
}

unsigned CategorySelection::CountIn(const ContractDocument& document) const {
    unsigned n = 0;
    for (const auto& [id, point] : document.points) n += Contains(point) ? 1 : 0;
    return n;
}

}  // namespace tw
