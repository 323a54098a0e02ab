// The base of every dialog class: binds one object to each dialog window and routes the
// window's messages to it.
#pragma once

#include <windows.h>

#include <new>

namespace tw {

template <typename T>
class DlgWnd {
  public:
    // Nonzero means handled, as for any dialog procedure.
    virtual INT_PTR HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) = 0;
    virtual ~DlgWnd() = default;

    HWND Window() const { return hwnd_; }

    // The procedure to create T's dialogs with. The object is made at the window's first
    // message (before WM_INITDIALOG) and deleted at WM_NCDESTROY. If it can't be made, the
    // message gets 0 and the next message tries again. No exception leaves the callback.
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) {
            try {
                self = new (std::nothrow) T();
            } catch (...) {
                self = nullptr;
            }
            if (!self) return 0;
            static_cast<DlgWnd*>(self)->hwnd_ = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        INT_PTR result = 0;
        try {
            result = self->HandleMessage(hwnd, msg, wparam, lparam);
        } catch (...) {
            result = 0;
        }
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            delete self;
        }
        return result;
    }

    // The object bound to a dialog of this class, or null.
    static T* FromWindow(HWND hwnd) {
        return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }

  protected:
    DlgWnd() = default;
    DlgWnd(const DlgWnd&) = delete;
    DlgWnd& operator=(const DlgWnd&) = delete;

  private:
    HWND hwnd_ = nullptr;
};

}  // namespace tw
