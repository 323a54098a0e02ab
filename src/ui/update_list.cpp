/*
 * Fills the updates combo from a package's update list, with each item's data holding its index in
 * that list. SelectedUpdate maps the combo's selection back to the record through that index. The
 * combo is enabled only when there are updates. A saved label reselects its item; without one, the
 * first item is chosen.
 */
#include "ui/update_list.h"

#include "base/text_format.h"
#include "ui/control_ids.h"

namespace tw {

using ctl::kUpdatesList;

void UpdateListView::ClearUpdates() {
    controls_.ResetContent(kUpdatesList);
}

void UpdateListView::ShowUpdates(const std::vector<UpdateRecord>& updates,
                                 const std::optional<std::wstring>& saved) {
    for (std::size_t i = 0; i < updates.size(); ++i) {
        // Updates with an unchecked platform show their label inside the PlatformNotChecked text,
        // and a saved label is matched against that shown text.
        const int index = controls_.AddString(
            kUpdatesList, updates[i].platformUnchecked
                              ? Format(Text(TextId::PlatformNotChecked), updates[i].label)
                              : updates[i].label);
        if (index >= 0) controls_.SetItemData(kUpdatesList, index, static_cast<std::intptr_t>(i));
    }
    controls_.Enable(kUpdatesList, !updates.empty());
    if (saved) {
        // The selection takes whatever FindStringExact returns for the saved text, with no fall
        // back to the first item.
        controls_.SetCurSel(kUpdatesList, controls_.FindStringExact(kUpdatesList, *saved));
    } else if (!updates.empty()) {
        controls_.SetCurSel(kUpdatesList, 0);
    }
}

void UpdateListView::ShowPackagePath(const std::wstring& path) {
    controls_.SetText(ctl::kZpkPathEdit, path);
}

const UpdateRecord* SelectedUpdate(const Controls& controls, const Package& package) {
    const int index = controls.GetCurSel(kUpdatesList);
    if (index < 0) return nullptr;
    const auto at = static_cast<std::size_t>(controls.GetItemData(kUpdatesList, index));
    // Item data outside the package's update list yields null rather than a record.
    return at < package.Updates().size() ? &package.Updates()[at] : nullptr;
}

}  // namespace tw
