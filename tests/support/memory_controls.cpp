/*
 * Implements the list, selection, item-data and progress parts of the in-memory dialog controls,
 * each control keyed by id in one map. Mutating calls go through At, which creates a default
 * control for an unseen id. Const queries go through Find, which falls back to a shared default,
 * so reading never adds entries. Out-of-range indices are ignored or answered with a neutral
 * value, and inserts and deletes keep the current selection on the same item.
 */
#include "memory_controls.h"

#include <cwctype>

#include "base/text_case.h"

namespace tw {

const MemoryControls::Control& MemoryControls::Find(int id) const {
    // A default control: no items and selection -1, so an unknown id answers as an empty control.
    static const Control none;
    auto it = controls_.find(id);
    return it == controls_.end() ? none : it->second;
}

void MemoryControls::ResetContent(int id) {
    Control& c = At(id);
    c.items.clear();
    c.selection = -1;
}

int MemoryControls::InsertString(int id, int index, const std::wstring& text) {
    Control& c = At(id);
    // Any negative or past-the-end index appends, which is how AddString's -1 works.
    if (index < 0 || index > static_cast<int>(c.items.size()))
        index = static_cast<int>(c.items.size());
    c.items.insert(c.items.begin() + index, Item{text});
    // The selection moves with its item: with selection 2, inserting at 1 or 2 makes it 3.
    if (c.selection >= index) ++c.selection;
    return index;
}

void MemoryControls::DeleteString(int id, int index) {
    Control& c = At(id);
    if (index < 0 || index >= static_cast<int>(c.items.size())) return;
    c.items.erase(c.items.begin() + index);
    // Deleting the selected item clears the selection. Deleting an earlier item shifts it down,
    // for example from selection 3, deleting 1 gives 2.
    if (c.selection == index)
        c.selection = -1;
    else if (c.selection > index)
        --c.selection;
}

std::wstring MemoryControls::GetItemText(int id, int index) const {
    const Control& c = Find(id);
    return index >= 0 && index < static_cast<int>(c.items.size()) ? c.items[index].text
                                                                  : std::wstring();
}

void MemoryControls::SetItemData(int id, int index, std::intptr_t data) {
    Control& c = At(id);
    if (index >= 0 && index < static_cast<int>(c.items.size())) c.items[index].data = data;
}

std::intptr_t MemoryControls::GetItemData(int id, int index) const {
    const Control& c = Find(id);
    // Out of range gives -1, distinct from the default data of 0.
    return index >= 0 && index < static_cast<int>(c.items.size()) ? c.items[index].data : -1;
}

void MemoryControls::SetCurSel(int id, int index) {
    Control& c = At(id);
    // An out-of-range index clears the selection instead of keeping the old one.
    c.selection = index >= 0 && index < static_cast<int>(c.items.size()) ? index : -1;
}

int MemoryControls::FindStringExact(int id, const std::wstring& text) const {
    std::vector<std::wstring> texts;
    for (const auto& item : Find(id).items) texts.push_back(item.text);
    // The match rule is FindItem's. The result is the index it reports, or -1 when it finds none.
    const auto found = FindItem(texts, text);
    return found ? static_cast<int>(*found) : -1;
}

bool MemoryControls::IsSelected(int id, int index) const {
    const Control& c = Find(id);
    return index >= 0 && index < static_cast<int>(c.items.size()) && c.items[index].selected;
}

void MemoryControls::SetSelected(int id, int index, bool selected) {
    Control& c = At(id);
    // -1 sets the flag on every item. These multi-selection flags are separate from the single
    // selection.
    if (index == -1) {
        for (Item& item : c.items) item.selected = selected;
    } else if (index >= 0 && index < static_cast<int>(c.items.size())) {
        c.items[index].selected = selected;
    }
}

void MemoryControls::SetProgressRange(int id, std::uint32_t low, std::uint32_t high) {
    Control& c = At(id);
    c.low = low;
    c.high = high;
}

}  // namespace tw
