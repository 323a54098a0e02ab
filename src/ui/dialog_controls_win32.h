// The controls of a real dialog, by dialog item id; id 0 is the dialog window itself.
#pragma once

#include <windows.h>

#include <map>

#include "ui/controls.h"

namespace tw {

// Holds only the dialog handle and the icon ids it has set. Every other answer is read from the
// controls when asked, so changes the user makes are seen at once.
class Win32Controls : public Controls {
  public:
    explicit Win32Controls(HWND dialog = nullptr) : dialog_(dialog) {}
    // Lets the object exist before its dialog does and be bound once the handle is known. Until
    // then every lookup uses a null dialog.
    void SetDialog(HWND dialog) { dialog_ = dialog; }
    HWND Dialog() const { return dialog_; }
    // Id 0 gives the dialog itself, so text, enable and visibility calls can address the window.
    // Any other id goes through GetDlgItem, which gives null for an id the dialog lacks.
    HWND Item(int id) const { return id == 0 ? dialog_ : GetDlgItem(dialog_, id); }

    std::wstring GetText(int id) const override;
    void SetText(int id, const std::wstring& text) override;
    bool IsChecked(int id) const override;
    void SetChecked(int id, bool checked) override;
    bool IsEnabled(int id) const override;
    void Enable(int id, bool enabled) override;
    bool IsVisible(int id) const override;
    void Show(int id, bool visible) override;

    void ResetContent(int id) override;
    int AddString(int id, const std::wstring& text) override;
    int InsertString(int id, int index, const std::wstring& text) override;
    void DeleteString(int id, int index) override;
    int GetCount(int id) const override;
    std::wstring GetItemText(int id, int index) const override;
    void SetItemData(int id, int index, std::intptr_t data) override;
    std::intptr_t GetItemData(int id, int index) const override;
    int GetCurSel(int id) const override;
    void SetCurSel(int id, int index) override;
    int FindStringExact(int id, const std::wstring& text) const override;
    bool IsSelected(int id, int index) const override;
    void SetSelected(int id, int index, bool selected) override;
    bool IsDroppedDown(int id) const override;

    // Static icons: the program's icon resource `iconId` (STM_SETICON).
    void SetIcon(int id, int iconId) override;
    // Answers from icons_, not from the control: 0 until SetIcon has succeeded for that id.
    int GetIcon(int id) const override;

    void SetProgressRange(int id, std::uint32_t low, std::uint32_t high) override;
    void SetProgressPos(int id, std::uint32_t pos) override;
    std::uint32_t GetProgressPos(int id) const override;

  private:
    // Combo boxes and list boxes take the same requests under different message numbers.
    bool IsCombo(HWND item) const;
    // Picks the message from IsCombo on each call, so the same id can hold either kind of control.
    LRESULT List(int id, UINT comboMsg, UINT listMsg, WPARAM w, LPARAM l) const;
    HWND dialog_;
    // Item id to the last icon resource id set on it. Entries are replaced but never removed.
    std::map<int, int> icons_;
};

}  // namespace tw
