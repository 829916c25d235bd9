// The registry preference store: the user's preferences under
// HKEY_CURRENT_USER "Software\Halvane Labs", one sub-key (section) per
// executable. Values are strings; Booleans and integers are read from their
// text and Booleans are written as "0" and "1". Section names (the
// executable's name) and values (a folder) are UTF-8 strings.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "win32/Owners.h"

constexpr const char* PrefsKeyPath = "Software\\Halvane Labs";

// Preference value names.
constexpr const char* TempDirectoryPref = "Vello Temp Directory";
constexpr const char* MouseExitPref = "MouseExit";
constexpr const char* MutePref = "Mute";
constexpr const char* MidiMutePref = "MidiMute";
constexpr const char* DisplayRightClickMenuPref = "DisplayRightClickMenu";
constexpr const char* AnyKeyExitPref = "AnyKeyExit";

class Prefs {
public:
    // Opens the key under HKEY_CURRENT_USER, creating it when missing. When it
    // can be neither created nor opened for writing, it is opened for reading
    // only, and failing that every read gives its default and every write
    // raises.
    explicit Prefs(const std::string& keyPath = PrefsKeyPath);
    ~Prefs();
    Prefs(const Prefs&) = delete;
    Prefs& operator=(const Prefs&) = delete;

    // section is a sub-key of the store's key; an empty section is the key
    // itself. A missing section or value gives the default. A value that is
    // not a string (REG_SZ or REG_EXPAND_SZ) raises "Invalid data type for
    // '<name>'".
    std::string ReadString(const std::string& section, const std::string& name, const std::string& defaultValue) const;
    // The string read as a settings integer (decimal, "0x"/"$" hexadecimal);
    // missing or malformed text gives the default.
    int32_t ReadInteger(const std::string& section, const std::string& name, int32_t defaultValue) const;
    // Any non-zero integer is true.
    bool ReadBool(const std::string& section, const std::string& name, bool defaultValue) const;

    // Creates the section when missing and stores the string value. Raises
    // "Failed to create key <path>" or "Failed to set data for '<name>'".
    void WriteString(const std::string& section, const std::string& name, const std::string& value);
    void WriteBool(const std::string& section, const std::string& name, bool value);

    const std::string& KeyPath() const { return Path; }

private:
    std::string Path;
    UniqueRegKey Key;
};

// The message when neither the preference nor the system gives a temp path.
constexpr const char* NoTempDirectoryMessage = "Cannot find the temporary directory";
// The directory into which the settings file is extracted and in which the
// workspaces are made: the preference "Vello Temp Directory" of the section,
// defaulting to the system temp path, always ending with a backslash.
// Raises NoTempDirectoryMessage when both are empty (the system's temp path
// cannot be read or does not fit its 260 characters).
std::string ReadTempBase(const Prefs& prefs, const std::string& section);
