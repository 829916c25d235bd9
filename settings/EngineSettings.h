// The engine's settings as read from the package's settings file and the
// user's registry preferences. Plain data, no Windows types: the setup dialog
// reads a second copy of it into its own instance.
#pragma once

#include <cstdint>
#include <string>

// One on/off setting.
struct OptionFlag {
    bool UserChoice = false;  // the package leaves the option to the user
    bool Enabled = false;     // the setup dialog enables the option's check box
    bool Value = false;       // the effective value
};

struct EngineSettings {
    // Integer settings.
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t AlignmentV = 0;
    int32_t AlignmentH = 0;
    int32_t CurrentDir = 0;
    int32_t MidiLoopTimes = 0;

    // On/off settings, one record per key.
    OptionFlag Interaction;
    OptionFlag RightClickMenu;
    OptionFlag Sound;
    OptionFlag Midi;
    OptionFlag MidiLoop;
    OptionFlag KeyInteraction;
    OptionFlag DisableW95Key;
    OptionFlag DisableClickForeground;
    OptionFlag DisableScreenSaver;
    OptionFlag FullScreen;
    OptionFlag CustomSize;
    OptionFlag MaintainRatio;
    OptionFlag AllowResize;
    OptionFlag ExitOnESC;
    OptionFlag AlwaysOnTop;
    OptionFlag NoTitle;
    OptionFlag NoBorder;
    OptionFlag Draggable;
    OptionFlag SetupMenu;
    OptionFlag CloseMenu;
    OptionFlag MinimizeMenu;

    // Password and texts.
    bool PasswordEnabled = false;
    uint32_t PasswordDigest = 0;
    std::string PWEditLabel;
    std::string PWrong;
    std::string ScreenName;
    std::string BeforeShow;
    bool HideCursor = false;
};
