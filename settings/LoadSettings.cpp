// LoadSettings: the settings file of the package and the user's preferences.
#include <windows.h>

#include <exception>

#include "engine/Main.h"
#include "package/LumoExeApp.h"
#include "settings/Prefs.h"
#include "settings/ProfileFile.h"
#include "settings/SettingsKeys.h"

namespace {

// Option keys: 0 clears the value, 1 sets it, any other number leaves the
// record as it is.
void ReadOption(const ProfileFile& ini, const char* key, int32_t defaultValue, OptionFlag& option)
{
    const int32_t value = ini.ReadInteger(SettingsSection, key, defaultValue);
    if (value == 0) option.Value = false;
    else if (value == 1) option.Value = true;
}

// Tri-state keys: 0 and 1 fix the value (valueFor0, valueFor1) and take the
// choice from the user; anything else leaves it to the user's preference.
void ReadTriState(const ProfileFile& ini, const char* key, int32_t defaultValue, bool valueFor0, bool valueFor1,
                  OptionFlag& option)
{
    const int32_t value = ini.ReadInteger(SettingsSection, key, defaultValue);
    if (value == 0) {
        option.UserChoice = false;
        option.Value = valueFor0;
    } else if (value == 1) {
        option.UserChoice = false;
        option.Value = valueFor1;
    } else {
        option.UserChoice = true;
    }
}

// The keys in the order of the settings table.
void ReadSettingsFile(const ProfileFile& ini, const std::string& defaultScreenName, EngineSettings& dest)
{
    dest.BeforeShow = ini.ReadString(EngineCommandsSection, "BeforeShow", "");
    dest.ScreenName = ini.ReadString(SettingsSection, "Vello Screen Name", defaultScreenName);
    dest.PasswordEnabled = ini.ReadInteger(SettingsSection, "Password", 1) == 1;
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
    dest.MidiLoopTimes = ini.ReadInteger(SettingsSection, "MidiLoopTimes", 0);
    // Midi: Value = MIDI muted. Sound: Value = wave sound muted, in the
    // opposite sense of its key (1 plays sound).
    ReadTriState(ini, "Midi", 2, false, true, dest.Midi);
    ReadTriState(ini, "MidiLoop", 0, false, true, dest.MidiLoop);
    ReadTriState(ini, "Sound", 2, true, false, dest.Sound);
    ReadTriState(ini, "Interaction", 2, false, true, dest.Interaction);
    ReadTriState(ini, "RightClickMenu", 2, false, true, dest.RightClickMenu);
    ReadTriState(ini, "KeyInteraction", 2, false, true, dest.KeyInteraction);
}

// The options that the settings leave to the user take their preference.
void ApplyPreferences(const Prefs& prefs, const std::string& section, EngineSettings& dest)
{
    if (dest.Interaction.UserChoice) dest.Interaction.Value = !prefs.ReadBool(section, MouseExitPref, true);
    if (dest.Sound.UserChoice) dest.Sound.Value = prefs.ReadBool(section, MutePref, false);
    if (dest.Midi.UserChoice) dest.Midi.Value = prefs.ReadBool(section, MidiMutePref, false);
    if (dest.RightClickMenu.UserChoice)
        dest.RightClickMenu.Value = prefs.ReadBool(section, DisplayRightClickMenuPref, false);
    if (dest.KeyInteraction.UserChoice)
        dest.KeyInteraction.Value = !prefs.ReadBool(section, AnyKeyExitPref, false);
    // The right-click box is usable only while mouse interaction is on.
    dest.RightClickMenu.Enabled = dest.Interaction.Value;
}

}  // namespace

void TfrmMain::LoadSettings(EngineSettings& dest)
{
    // The preferences are applied however the settings pass ends; an
    // exception from it then goes on to the caller (one from the preferences
    // themselves takes its place).
    std::exception_ptr failure;
    LoadingSettings = true;
    try {
        TempBase = ReadTempBase(*PrefStore, ExeBaseName);
        Extractor->DestDir = TempBase;
        IniFileName.clear();
        Extractor->OnBeforeFile = [this](TLumoExeAppender& sender, std::string& fileName, std::string& dir,
                                         bool& skip) { BeforeFile(sender, fileName, dir, skip); };
        Extractor->Extract(EngineSessionName);

        if (!IniFileName.empty()) {
            dest.Sound.UserChoice = dest.Midi.UserChoice = dest.Interaction.UserChoice = true;
            dest.KeyInteraction.UserChoice = dest.RightClickMenu.UserChoice = true;
            dest.Sound.Enabled = dest.Midi.Enabled = dest.Interaction.Enabled = true;
            dest.KeyInteraction.Enabled = true;
            dest.RightClickMenu.Enabled = false;

            // The settings file never stays on disk, whatever the reading does.
            const std::string iniPath = TempBase + IniFileName;
            try {
                ReadSettingsFile(ProfileFile(iniPath), ExeBaseName, dest);
            } catch (...) {
                DeleteFileA(iniPath.c_str());
                throw;
            }
            DeleteFileA(iniPath.c_str());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    LoadingSettings = false;

    ApplyPreferences(*PrefStore, ExeBaseName, dest);
    if (failure) std::rethrow_exception(failure);
}
