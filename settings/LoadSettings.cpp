// LoadSettings: the settings file of the package and the user's preferences.
#include <windows.h>

#include <exception>

#include "engine/Main.h"
#include "package/LumoExeApp.h"
#include "settings/Prefs.h"
#include "settings/ProfileFile.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsKeys.h"

namespace {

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
    IniFileName.clear();
    try {
        TempBase = ReadTempBase(*PrefStore, ExeBaseName);
        Extractor->DestDir = TempBase;
        Extractor->OnBeforeFile = [this](TLumoExeAppender& sender, std::string& fileName, std::string& dir,
                                         bool& skip) { BeforeFile(sender, fileName, dir, skip); };
        Extractor->Extract(EngineSessionName);

        if (!IniFileName.empty()) {
            dest.Sound.UserChoice = dest.Midi.UserChoice = dest.Interaction.UserChoice = true;
            dest.KeyInteraction.UserChoice = dest.RightClickMenu.UserChoice = true;
            dest.Sound.Enabled = dest.Midi.Enabled = dest.Interaction.Enabled = true;
            dest.KeyInteraction.Enabled = true;
            dest.RightClickMenu.Enabled = false;
            ReadSettingsFile(ProfileFile(TempBase + IniFileName), ExeBaseName, dest);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The settings file never stays on disk, whatever the reading does: also
    // when a damaged record after it ends the extraction before it is read.
    if (!IniFileName.empty()) DeleteFileA((TempBase + IniFileName).c_str());
    LoadingSettings = false;

    ApplyPreferences(*PrefStore, ExeBaseName, dest);
    if (failure) std::rethrow_exception(failure);
}
