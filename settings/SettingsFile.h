// The keys of the settings file and the rules that turn their texts into the
// engine's settings. Platform-free: the texts come through a SettingsSource,
// which on Windows is the private-profile service (ProfileFile).
#pragma once

#include <cstdint>
#include <string>

#include "settings/EngineSettings.h"

// Where the texts of the settings file come from.
class SettingsSource {
public:
    virtual ~SettingsSource() = default;

    // The key's text, or defaultValue when the section or the key is missing.
    virtual std::string ReadString(const std::string& section, const std::string& key,
                                   const std::string& defaultValue) const = 0;

    // The key's text read as a settings integer; a missing, empty or
    // malformed text gives defaultValue.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const;
};

// An option key's number: 0 clears the value, 1 sets it, any other number
// leaves the record as it is.
void ApplyOptionValue(int32_t value, OptionFlag& option);

// A tri-state key's number: 0 and 1 fix the value (valueFor0, valueFor1)
// and take the choice from the user; anything else leaves the value to the
// user's preference.
void ApplyTriStateValue(int32_t value, bool valueFor0, bool valueFor1, OptionFlag& option);

// Reads every key of the settings file into dest, in the order of the key
// table: "BeforeShow" first, "Vello Screen Name" (defaulting to
// defaultScreenName) next.
void ReadSettingsFile(const SettingsSource& ini, const std::string& defaultScreenName, EngineSettings& dest);
