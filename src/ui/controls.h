// The main window's controls, addressed by dialog item id. On Windows this is the real
// dialog; elsewhere (the Linux command-line face, tests) an in-memory model of the same
// controls, so the command-line job drives exactly the logic the window runs.
#pragma once

#include <cstdint>
#include <string>

namespace tw {

// The notification codes a control sends with its command, as the window system numbers them.
namespace notify {
constexpr int kClicked = 0;          // BN_CLICKED
constexpr int kSelectionChange = 1;  // LBN_SELCHANGE, CBN_SELCHANGE
constexpr int kEditChange = 0x300;   // EN_CHANGE
}  // namespace notify

class Controls {
  public:
    virtual ~Controls() = default;

    virtual std::wstring GetText(int id) const = 0;
    virtual void SetText(int id, const std::wstring& text) = 0;
    virtual bool IsChecked(int id) const = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual bool IsEnabled(int id) const = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual bool IsVisible(int id) const = 0;
    virtual void Show(int id, bool visible) = 0;

    // Combo boxes and list boxes. Indexes are 0-based; -1 means none.
    virtual void ResetContent(int id) = 0;
    virtual int AddString(int id, const std::wstring& text) = 0;                // at the end
    virtual int InsertString(int id, int index, const std::wstring& text) = 0;  // -1: at the end
    virtual void DeleteString(int id, int index) = 0;
    virtual int GetCount(int id) const = 0;
    virtual std::wstring GetItemText(int id, int index) const = 0;
    virtual void SetItemData(int id, int index, std::intptr_t data) = 0;
    virtual std::intptr_t GetItemData(int id, int index) const = 0;
    virtual int GetCurSel(int id) const = 0;
    virtual void SetCurSel(int id, int index) = 0;
    // The first item whose whole text equals `text`, ignoring case (CB_FINDSTRINGEXACT).
    virtual int FindStringExact(int id, const std::wstring& text) const = 0;
    // Multiple-selection list boxes.
    virtual bool IsSelected(int id, int index) const = 0;
    virtual void SetSelected(int id, int index, bool selected) = 0;
    // Whether a combo box's drop-down list is open (never, in memory).
    virtual bool IsDroppedDown(int id) const {
        (void)id;
        return false;
    }

    // Static icons (the status icon) by icon resource id.
    virtual void SetIcon(int id, int iconId) {
        (void)id;
        (void)iconId;
    }
    virtual int GetIcon(int id) const {
        (void)id;
        return 0;
    }

    // Progress bars.
    virtual void SetProgressRange(int id, std::uint32_t low, std::uint32_t high) = 0;
    virtual void SetProgressPos(int id, std::uint32_t pos) = 0;
    virtual std::uint32_t GetProgressPos(int id) const = 0;
};

}  // namespace tw
