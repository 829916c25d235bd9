/*
 * Fills an EngineSettings record from the texts that a SettingsSource supplies. A numeric key goes
 * through ReadInteger and the parser in settings/SettingsText.cpp, then either straight into a
 * field or through one of two rules that write an OptionFlag. A missing, empty or malformed number
 * ends as the default passed in ReadSettingsFile, so the defaults written there are the ones that
 * take effect. The reads do not depend on one another's results.
 */
#include "settings/SettingsFile.h"

#include "settings/SettingsKeys.h"
#include "settings/SettingsText.h"

int32_t SettingsSource::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const
{
    // Asking with an empty default folds a missing key into the empty text, which never parses, so
    // both give defaultValue.
    return ParseSettingInteger(ReadString(section, key, std::string()), defaultValue);
}

// UserChoice is not touched here. With a number such as 2, Value keeps what the caller's record
// held before the read.
void ApplyOptionValue(int32_t value, OptionFlag& option)
{
    if (value == 0) option.Value = false;
    else if (value == 1) option.Value = true;
}

void ApplyTriStateValue(int32_t value, bool valueFor0, bool valueFor1, OptionFlag& option)
{
    if (value == 0) {
        option.UserChoice = false;
        option.Value = valueFor0;
    } else if (value == 1) {
        option.UserChoice = false;
        option.Value = valueFor1;
    } else {
        // Value is deliberately left alone, so it still holds what was in the record beforehand.
        option.UserChoice = true;
    }
}

namespace {

void ReadOption(const SettingsSource& ini, const char* key, int32_t defaultValue, OptionFlag& option)
{
    ApplyOptionValue(ini.ReadInteger(SettingsSection, key, defaultValue), option);
}

void ReadTriState(const SettingsSource& ini, const char* key, int32_t defaultValue, bool valueFor0, bool valueFor1,
                  OptionFlag& option)
{
    ApplyTriStateValue(ini.ReadInteger(SettingsSection, key, defaultValue), valueFor0, valueFor1, option);
}

}  // namespace

void ReadSettingsFile(const SettingsSource& ini, const std::string& defaultScreenName, EngineSettings& dest)
{
    dest.BeforeShow = ini.ReadString(EngineCommandsSection, "BeforeShow", "");
    dest.ScreenName = ini.ReadString(SettingsSection, ScreenNameKey, defaultScreenName);
    // Only exactly 1 turns this on, so 2 turns it off, while HideCursor below takes any nonzero
    // number as on.
    dest.PasswordEnabled = ini.ReadInteger(SettingsSection, "Password", 1) == 1;
    // The digest uses all 32 bits, so it passes through the signed reader and is cast back:
    // "$FFFFFFFF" reads as -1 and becomes 0xFFFFFFFF again.
    dest.PasswordDigest = static_cast<uint32_t>(ini.ReadInteger(SettingsSection, "AlignmentX", 0));
    dest.PWEditLabel = ini.ReadString(SettingsSection, "PWEditLabel", DefaultPWEditLabel);
    dest.PWrong = ini.ReadString(SettingsSection, "PWrong", DefaultPWrong);
    dest.HideCursor = ini.ReadInteger(SettingsSection, "HideCursor", 0) != 0;
    dest.CurrentDir = ini.ReadInteger(SettingsSection, "CurrentDir", 0);
    ReadOption(ini, "DisableW95Key", 1, dest.DisableW95Key);
    ReadOption(ini, "DisableClickForeground", 0, dest.DisableClickForeground);
    ReadOption(ini, "DisableScreenSaver", 1, dest.DisableScreenSaver);
    ReadOption(ini, "FullScreen", 0, dest.FullScreen);
    ReadOption(ini, "CustomSize", 0, dest.CustomSize);
    ReadOption(ini, "MaintainRatio", 1, dest.MaintainRatio);
    ReadOption(ini, "AllowResize", 1, dest.AllowResize);
    ReadOption(ini, "ExitOnESC", 1, dest.ExitOnESC);
    ReadOption(ini, "AlwaysOnTop", 0, dest.AlwaysOnTop);
    ReadOption(ini, "NoTitle", 0, dest.NoTitle);
    ReadOption(ini, "NoBorder", 0, dest.NoBorder);
    ReadOption(ini, "Draggable", 0, dest.Draggable);
    ReadOption(ini, "SetupMenu", 0, dest.SetupMenu);
    ReadOption(ini, "CloseMenu", 1, dest.CloseMenu);
    ReadOption(ini, "MinimizeMenu", 0, dest.MinimizeMenu);
    dest.Left = ini.ReadInteger(SettingsSection, "Left", 0);
    dest.Top = ini.ReadInteger(SettingsSection, "Top", 0);
    dest.Width = ini.ReadInteger(SettingsSection, "Width", 640);
    dest.Height = ini.ReadInteger(SettingsSection, "Height", 480);
    dest.AlignmentV = ini.ReadInteger(SettingsSection, "AlignmentV", 2);
    dest.AlignmentH = ini.ReadInteger(SettingsSection, "AlignmentH", 2);
    // Zero is stored as it stands; it is not turned into UnlimitedMidiLoops here.
    dest.MidiLoopTimes = ini.ReadInteger(SettingsSection, "MidiLoopTimes", 0);
    // Midi: Value = MIDI muted. Sound: Value = wave sound muted, in the
    // opposite sense of its key (1 plays sound).
    ReadTriState(ini, "Midi", 2, false, true, dest.Midi);
    // The default is 0 where the other tri-state keys have 2: without the key, Value becomes false
    // and UserChoice is cleared.
    ReadTriState(ini, "MidiLoop", 0, false, true, dest.MidiLoop);
    // The swapped arguments carry the inversion: "Sound" = 1 gives Value false, so wave sound is
    // not muted.
    ReadTriState(ini, "Sound", 2, true, false, dest.Sound);
    ReadTriState(ini, "Interaction", 2, false, true, dest.Interaction);
    ReadTriState(ini, "RightClickMenu", 2, false, true, dest.RightClickMenu);
    ReadTriState(ini, "KeyInteraction", 2, false, true, dest.KeyInteraction);
}
