// The in-memory model of the dialog's controls.
#pragma once

#include <map>
#include <vector>

#include "ui/controls.h"

namespace tw {

// A Controls with no window behind it: every control's state lives in a map keyed by id, so tests
// can set and inspect it directly.
class MemoryControls : public Controls {
  public:
    // Getters read through Find and never create entries. Setters go through At, which creates the
    // control on first use.
    std::wstring GetText(int id) const override { return Find(id).text; }
    void SetText(int id, const std::wstring& text) override { At(id).text = text; }
    bool IsChecked(int id) const override { return Find(id).checked; }
    void SetChecked(int id, bool checked) override { At(id).checked = checked; }
    bool IsEnabled(int id) const override { return Find(id).enabled; }
    void Enable(int id, bool enabled) override { At(id).enabled = enabled; }
    bool IsVisible(int id) const override { return Find(id).visible; }
    void Show(int id, bool visible) override { At(id).visible = visible; }

    void ResetContent(int id) override;
    int AddString(int id, const std::wstring& text) override { return InsertString(id, -1, text); }
    int InsertString(int id, int index, const std::wstring& text) override;
    void DeleteString(int id, int index) override;
    int GetCount(int id) const override { return static_cast<int>(Find(id).items.size()); }
    std::wstring GetItemText(int id, int index) const override;
    void SetItemData(int id, int index, std::intptr_t data) override;
    std::intptr_t GetItemData(int id, int index) const override;
    int GetCurSel(int id) const override { return Find(id).selection; }
    void SetCurSel(int id, int index) override;
    int FindStringExact(int id, const std::wstring& text) const override;
    bool IsSelected(int id, int index) const override;
    void SetSelected(int id, int index, bool selected) override;

    void SetIcon(int id, int iconId) override { At(id).icon = iconId; }
    int GetIcon(int id) const override { return Find(id).icon; }

    void SetProgressRange(int id, std::uint32_t low, std::uint32_t high) override;
    void SetProgressPos(int id, std::uint32_t pos) override { At(id).pos = pos; }
    std::uint32_t GetProgressPos(int id) const override { return Find(id).pos; }
    // Whether the bar draws empty: at the start of a non-empty range.
    bool ProgressEmpty(int id) const {
        const Control& c = Find(id);
        // For range 0–100 with pos 0 this is true. With pos 1, or with an empty range such as 0–0,
        // it is false.
        return c.high > c.low && c.pos == c.low;
    }

  private:
    // `selected` is the multi-selection flag, independent of Control::selection. `data` reads as 0
    // until it is set.
    struct Item {
        std::wstring text;
        std::intptr_t data = 0;
        bool selected = false;
    };
    // A control first touched through At starts enabled, visible and unchecked, with a 0–100
    // progress range at position 0.
    struct Control {
        std::wstring text;
        bool checked = false;
        bool enabled = true;
        bool visible = true;
        std::vector<Item> items;
        // -1 means nothing is selected.
        int selection = -1;
        int icon = 0;
        std::uint32_t low = 0, high = 100, pos = 0;
    };
    // operator[] inserts a default Control for an unseen id.
    Control& At(int id) { return controls_[id]; }
    const Control& Find(int id) const;
    // std::map keeps element references valid across inserts, so a reference taken from At stays
    // usable.
    std::map<int, Control> controls_;
};

}  // namespace tw
