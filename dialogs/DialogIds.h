// The dialog templates of the password prompt, the setup dialog and the
// extraction's progress window, their control ids, and the icon they show.
// Shared by the resource script and the dialogs' code.
#pragma once

// "PW_DIALOG"
#define PW_EDIT_ID 101
#define PW_LABEL_ID 4
#define PW_OK_ID 102
#define PW_CANCEL_ID 103

// "SETUP_DIALOG"
#define SETUP_KEYBOARD_BOX_ID 12
#define SETUP_RIGHTCLICK_BOX_ID 11
#define SETUP_MOUSE_BOX_ID 10
#define SETUP_TITLE_ID 3
#define SETUP_SOUND_BOX_ID 13
#define SETUP_MIDI_BOX_ID 14
#define SETUP_ICON_ID 1
#define SETUP_SEPARATOR_ID 2

// "PROGRESS_DIALOG" (its Cancel button is IDCANCEL)
#define PROGRESS_TEXT_ID 201
#define PROGRESS_BAR_ID 202

#ifndef RC_INVOKED
constexpr const char* PasswordDialogTemplate = "PW_DIALOG";
constexpr const char* SetupDialogTemplate = "SETUP_DIALOG";
constexpr const char* ProgressDialogTemplate = "PROGRESS_DIALOG";

constexpr int PasswordEditId = PW_EDIT_ID;
constexpr int PasswordLabelId = PW_LABEL_ID;
constexpr int PasswordOkId = PW_OK_ID;
constexpr int PasswordCancelId = PW_CANCEL_ID;

constexpr int SetupKeyboardBoxId = SETUP_KEYBOARD_BOX_ID;
constexpr int SetupRightClickBoxId = SETUP_RIGHTCLICK_BOX_ID;
constexpr int SetupMouseBoxId = SETUP_MOUSE_BOX_ID;
constexpr int SetupTitleId = SETUP_TITLE_ID;
constexpr int SetupSoundBoxId = SETUP_SOUND_BOX_ID;
constexpr int SetupMidiBoxId = SETUP_MIDI_BOX_ID;
constexpr int SetupIconId = SETUP_ICON_ID;
constexpr int SetupSeparatorId = SETUP_SEPARATOR_ID;

constexpr int ProgressTextId = PROGRESS_TEXT_ID;
constexpr int ProgressBarId = PROGRESS_BAR_ID;
#endif
