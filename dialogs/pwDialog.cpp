#include "dialogs/pwDialog.h"

#include <memory>

#include "dialogs/DialogIds.h"
#include "dialogs/Digest.h"
#include "package/ResourceNames.h"
#include "win32/CallbackGuard.h"
#include "win32/WideText.h"

TfrmPWDialog* ActivePasswordDialog = nullptr;
WNDPROC SavedEditProc = nullptr;

// The byte 0x01, "CanCel", the byte 0x0E.
const std::string CancelSentinel("\x01"
                                 "CanCel"
                                 "\x0E",
                                 8);

void WipeString(std::string& text) {
    // Growing to the capacity never reallocates, so this covers every byte
    // the string's buffer holds, also those beyond its current length.
    text.resize(text.capacity());
    if (!text.empty()) SecureZeroMemory(&text[0], text.size());
    text.clear();
}

HFONT CreateLabelFont() {
    return CreateFontA(12, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
}

TfrmPWDialog::~TfrmPWDialog() {
    // A modal loop ended by QuitFlag leaves the window alive; it must not
    // outlive the object its procedures reach through ActivePasswordDialog.
    if (DialogHandle && IsWindow(DialogHandle)) DestroyWindow(DialogHandle);
    WipeString(TypedText);
}

void TfrmPWDialog::CreateDlg(HWND parent) {
    SetLastError(0);
    DialogHandle =
        CreateDialogParamW(GetModuleHandleW(nullptr), Wide(PasswordDialogTemplate).c_str(), parent, PasswordDlgProc, 0);
    if (!DialogHandle) MessageBoxA(nullptr, "Error creating PW dialog", "Error", MB_OK);
}

int32_t TfrmPWDialog::Execute() {
    if (!DialogHandle) return Accepted;
    ShowWindow(DialogHandle, SW_SHOWNORMAL);
    // No dialog-manager keyboard filter: only the edit field's Enter, the two
    // buttons and the close box end the dialog.
    while (IsWindow(DialogHandle) && !Host.Quitting()) Host.ProcessMessages();
    return Accepted;
}

void TfrmPWDialog::Accept() {
    Accepted = 1;
    char buffer[PasswordReadBuffer];
    // The digest is taken over the typed text in the code page, as stored
    // digests were made: the ANSI WM_GETTEXT converts it.
    // WM_GETTEXT copies at most the buffer size less one and returns the
    // number of characters copied.
    LRESULT length = SendMessageA(EditHandle, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    if (length < 0) length = 0;
    WipeString(TypedText);
    TypedText.assign(buffer, static_cast<size_t>(length));
    SecureZeroMemory(buffer, sizeof buffer);
    SendMessageA(DialogHandle, WM_CLOSE, 0, 0);
}

namespace {

void OnPasswordInitDialog(TfrmPWDialog& self, HWND dialog) {
    self.LabelFont.reset(CreateLabelFont());

    RECT outer{};
    GetWindowRect(dialog, &outer);
    self.DialogWidth = static_cast<int16_t>(outer.right - outer.left);
    self.DialogHeight = static_cast<int16_t>(outer.bottom - outer.top);

    // Centred on a rectangle of the work area's size placed at the screen
    // origin: the work area's own left and top are not added.
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const int x = (work.right - work.left) / 2 - self.DialogWidth / 2;
    const int y = (work.bottom - work.top) / 2 - self.DialogHeight / 2;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    self.DialogHandle = dialog;

    HWND label = GetDlgItem(dialog, PasswordLabelId);
    SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(self.LabelFont.get()), TRUE);
    SetWindowTextW(label, Wide(self.LabelText).c_str());

    self.EditHandle = GetDlgItem(dialog, PasswordEditId);
    SavedEditProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(self.EditHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PasswordEditProc)));
    // Without the replacement the dialog still works; only Enter in the
    // field no longer accepts.
    if (!SavedEditProc) MessageBeep(MB_ICONASTERISK);

    self.Icon = LoadIconA(GetModuleHandleA(nullptr), MainIconName);
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(self.Icon));
}

}  // namespace

namespace {

INT_PTR PasswordDialogMessage(HWND dialog, UINT message, WPARAM wParam) {
    TfrmPWDialog* self = ActivePasswordDialog;
    if (!self) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        OnPasswordInitDialog(*self, dialog);
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == PasswordOkId) {
            self->Accept();
        } else if (LOWORD(wParam) == PasswordCancelId) {
            self->Accepted = 0;
            SendMessageA(dialog, WM_CLOSE, 0, 0);
        }
        break;
    case WM_CLOSE:
        // Also the close box's path, which leaves Accepted at 0.
        DestroyWindow(dialog);
        break;
    case WM_DESTROY:
        self->LabelFont.reset();
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) SendMessageA(dialog, WM_CANCELMODE, 0, 0);
        break;
    }
    // FALSE for every message, WM_INITDIALOG included.
    return FALSE;
}

LRESULT PasswordEditMessage(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN && wParam == VK_RETURN) return 0;
    if (message == WM_CHAR && wParam == '\r') {
        if (ActivePasswordDialog) ActivePasswordDialog->Accept();
        return 0;
    }
    return CallWindowProcW(SavedEditProc, edit, message, wParam, lParam);
}

}  // namespace

INT_PTR CALLBACK PasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    return GuardCallback<INT_PTR>(FALSE, [&] { return PasswordDialogMessage(dialog, message, wParam); });
}

LRESULT CALLBACK PasswordEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    return GuardCallback<LRESULT>(0, [&] { return PasswordEditMessage(edit, message, wParam, lParam); });
}
