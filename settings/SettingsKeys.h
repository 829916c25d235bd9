// The package's settings file: its sections, keys and default texts.
#pragma once

#include <cstdint>

// The session of the package that the engine reads, in every pass.
constexpr const char* EngineSessionName = "Session1";

// The extension that marks the settings file among the package's files.
constexpr const char* SettingsFileExtension = ".ini";

constexpr const char* SettingsSection = "Settings";
constexpr const char* EngineCommandsSection = "EngineCommands";

// The engine window's title; without it, the executable's name up to ".exe".
constexpr const char* ScreenNameKey = "Vello Screen Name";

constexpr const char* DefaultPWEditLabel = "Please enter password:";
constexpr const char* DefaultPWrong = "Wrong password!";

// A "MidiLoopTimes" of 0 means no limit.
constexpr int32_t UnlimitedMidiLoops = 2147483647;
