// The password prompt: a modeless dialog run by its own polling loop, three
// attempts, the typed text compared only by its digest.
//
// TfrmMain::CheckPassword is the check the session runner and the setup
// dialog call; TfrmMain::PromptPassword runs the dialog once.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "dialogs/DialogHost.h"
#include "win32/Owners.h"

// Attempts the user has before the check refuses.
constexpr int PasswordAttempts = 3;
// Pause before the wrong-password box, in milliseconds.
constexpr DWORD WrongPasswordDelay = 333;
// The edit field is read into a buffer of this many characters.
constexpr int PasswordReadBuffer = 1024;

class TfrmPWDialog {
public:
    TfrmPWDialog(DialogHost& host, std::string labelText) : Host(host), LabelText(std::move(labelText)) {}
    ~TfrmPWDialog();
    TfrmPWDialog(const TfrmPWDialog&) = delete;
    TfrmPWDialog& operator=(const TfrmPWDialog&) = delete;

    DialogHost& Host;
    std::string LabelText;  // the settings' "PWEditLabel"
    HWND DialogHandle = nullptr;
    HWND EditHandle = nullptr;
    HICON Icon = nullptr;
    int16_t DialogWidth = 0;
    int16_t DialogHeight = 0;
    UniqueFont LabelFont;  // released when the dialog goes
    std::string TypedText;  // a secret: wiped by whoever takes it
    int32_t Accepted = 0;   // 1 after OK or Enter

    // Creates the modeless dialog "PW_DIALOG" owned by parent.
    void CreateDlg(HWND parent);
    // Shows the dialog and runs its modal loop; returns Accepted.
    int32_t Execute();
    // Takes the edit field's text into TypedText, accepts and closes.
    void Accept();
};

// The prompt being shown, or none. The dialog and edit procedures reach the
// object only through it.
extern TfrmPWDialog* ActivePasswordDialog;
// The edit field's own procedure before it was subclassed.
extern WNDPROC SavedEditProc;

// What PromptPassword returns when the user did not accept.
extern const std::string CancelSentinel;

// Overwrites a string's bytes before it is released.
void WipeString(std::string& text);

// The bold label font of both dialogs: 12 high, weight 700, ANSI_CHARSET,
// "MS Sans Serif". The caller deletes it.
HFONT CreateLabelFont();

INT_PTR CALLBACK PasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK PasswordEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);
