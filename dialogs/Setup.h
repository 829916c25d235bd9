// The setup dialog: the user's choices for the five options that the package
// leaves open (mouse interaction, right-click menu, keyboard interaction,
// sound mute, MIDI mute), stored in the registry per executable.
//
// TfrmMain::RunSetup runs it, from the engine window's Setup command while a
// movie plays or on its own in configuration mode ("/C"). While it is open,
// ActiveSetupDialog points at it; the engine window uses that to close or
// focus the dialog instead of opening a second one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <string>

#include "dialogs/DialogHost.h"
#include "settings/EngineSettings.h"
#include "win32/Owners.h"

// One option with its check box: the option record followed by the box's
// client position and window.
struct OptionBox : OptionFlag {
    int32_t BoxLeft = 0;
    int32_t BoxTop = 0;
    HWND Box = nullptr;
};

class TfrmSetup {
public:
    explicit TfrmSetup(SetupHost& host) : Host(host) {}
    ~TfrmSetup();
    TfrmSetup(const TfrmSetup&) = delete;
    TfrmSetup& operator=(const TfrmSetup&) = delete;

    SetupHost& Host;
    HWND DialogHandle = nullptr;
    OptionBox Sound;           // wave sound muted (box 13)
    OptionBox Midi;            // MIDI muted (box 14)
    OptionFlag MidiLoop;       // read with the others; no box
    OptionBox Interaction;     // mouse interaction (box 10)
    OptionBox RightClickMenu;  // right-click menu shown (box 11)
    OptionBox KeyInteraction;  // keyboard interaction (box 12)
    HICON Icon = nullptr;
    RECT IconRect{};
    UniqueBrush Brush;  // released when the dialog goes
    UniqueFont LabelFont;
    bool Changed = false;   // an option differs from its value when the dialog opened
    bool Allowed = false;   // the password check passed
    bool Loaded = false;    // the options were read (the dialog was initialised)
    std::string ScreenName;
    // Creates the modeless dialog "SETUP_DIALOG" owned by parent.
    void CreateDlg(HWND parent);
    // Shows the dialog, runs its modal loop and saves the preferences.
    void Execute();
    // Without a position: records the box's client position in BoxLeft/BoxTop.
    // With one: moves the box there and, on success, records it.
    void PlaceBox(OptionBox& box, const POINT* position = nullptr);
    // Pushes the five options into their check boxes.
    void ApplyOptions();
    // Keeps the five options as they are now: the values in effect when the
    // dialog opened, against which Changed is decided.
    void RememberOpeningValues();
    // Writes the five preferences and sets Changed.
    void SavePreferences();

private:
    struct OptionValues {
        bool Interaction = false, KeyInteraction = false, Sound = false, Midi = false, RightClickMenu = false;
    };
    OptionValues Opening;
};

// The setup dialog being run, or none.
extern TfrmSetup* ActiveSetupDialog;

INT_PTR CALLBACK SetupDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
