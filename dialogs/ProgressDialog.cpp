/*
 * Runs a modeless progress window around one window handle. Show creates the window and hands this
 * object to DialogProc, which stores the pointer in the dialog and later records a cancel request
 * in a flag. SetProgress moves the bar and does nothing until Show has succeeded.
 */
#include "dialogs/ProgressDialog.h"

#include <commctrl.h>

#include "dialogs/DialogIds.h"
#include "win32/SystemLibrary.h"
#include "win32/WideText.h"

namespace {

// The bar counts in thousandths: fine enough for any size, and a range that
// every version of the control takes.
constexpr int ProgressRange = 1000;

// The progress bar's window class is registered by the common controls
// library, loaded from the system folder only, once.
bool RegisterProgressClass() {
    // The static runs this once, so a failure is remembered too and later calls return false
    // without a new try.
    static const bool registered = [] {
        const HMODULE library = LoadSystemLibrary(L"comctl32.dll");
        if (!library) return false;
        using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
        const auto init = reinterpret_cast<InitFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")));
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        return init != nullptr && init(&controls) != FALSE;
    }();
    return registered;
}

}  // namespace

ProgressDialog::~ProgressDialog() {
    if (window_) DestroyWindow(window_);
}

INT_PTR CALLBACK ProgressDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return TRUE;
    }
    // Still null for messages that arrive before WM_INITDIALOG, such as WM_SETFONT; those get the
    // default handling.
    auto* self = reinterpret_cast<ProgressDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (!self) return FALSE;
    switch (message) {
    case WM_COMMAND:
        // The Cancel button, and Esc through the dialog's own keys.
        if (LOWORD(wParam) == IDCANCEL) {
            self->cancelled_ = true;
            EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        // Closing counts as cancelling: it only sets the flag and does not destroy the window
        // here.
        self->cancelled_ = true;
        return TRUE;
    default:
        return FALSE;
    }
}

bool ProgressDialog::Show(HWND owner, const std::string& title) {
    if (window_) return true;
    // Must precede the creation: a dialog whose template names an unregistered control class
    // normally fails to open.
    if (!RegisterProgressClass()) return false;
    window_ = CreateDialogParamW(GetModuleHandleW(nullptr), Wide(ProgressDialogTemplate).c_str(), owner, DialogProc,
                                 reinterpret_cast<LPARAM>(this));
    if (!window_) return false;
    SetWindowTextW(window_, Wide(title).c_str());
    SendDlgItemMessageW(window_, ProgressBarId, PBM_SETRANGE32, 0, ProgressRange);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    return true;
}

void ProgressDialog::SetProgress(uint64_t done, uint64_t total) {
    if (!window_) return;
    // Capping done at total keeps the bar within its range, and an empty total counts as finished.
    // 512 of 2048 gives 250.
    const int permille =
        total == 0 ? ProgressRange : static_cast<int>((done >= total ? total : done) * ProgressRange / total);
    // Skips the message when the bar would not move, so frequent calls stay cheap.
    if (permille == shownPermille_) return;
    shownPermille_ = permille;
    SendDlgItemMessageW(window_, ProgressBarId, PBM_SETPOS, static_cast<WPARAM>(permille), 0);
}
