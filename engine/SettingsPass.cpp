// The settings pass (LoadSettings): the settings file of the package and the
// user's preferences.
#include <windows.h>

#include <exception>
#include <memory>

#include "engine/Main.h"
#include "engine/Waits.h"
#include "engine/Workspace.h"
#include "package/LumoExeApp.h"
#include "settings/Prefs.h"
#include "settings/ProfileFile.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsKeys.h"
#include "win32/Owners.h"
#include "win32/WideText.h"

namespace {

// Every engine extracts its settings file into the same temp directory under
// the file's own name, so two engines started from one executable at the same
// moment would write, read and delete the same file: one of them fails to
// create it while the other writes it, or reads it after the other has
// deleted it and plays with default settings. The mutex that serialises the
// choice of workspaces serialises the settings passes as well. Without it
// (no handle, or another engine holding it too long) the pass goes on as
// before. The pass also runs in the setup dialog while a movie plays, with
// the hooks in place, so the wait pumps (engine/Waits.h).
class SettingsPassLock {
public:
    SettingsPassLock()
        : mutex_(CreateMutexA(nullptr, FALSE, WorkspaceMutexName)), lock_(mutex_.get(), WorkspaceMutexWaitMs) {}

private:
    UniqueHandle mutex_;
    PumpingMutexLock lock_;  // released before the mutex handle is closed
};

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
    {
        // The lock's wait pumps, and a handler's error may come out of it.
        std::unique_ptr<SettingsPassLock> lock;
        try {
            lock = std::make_unique<SettingsPassLock>();
            TempBase = ReadTempBase(*PrefStore, ExeBaseName);
            Extractor->DestDir = TempBase;
            Extractor->OnBeforeFile = [this](TLumoExeAppender& sender, std::string& fileName, std::string& dir,
                                             bool& skip) { BeforeFile(sender, fileName, dir, skip); };
            // A package that names a device writes nothing, not even its
            // settings file; the session refuses it.
            if (Extractor->Survey(EngineSessionName).ReservedName.empty()) Extractor->Extract(EngineSessionName);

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
        // The settings file never stays on disk, whatever the reading does:
        // also when a damaged record after it ends the extraction before it
        // is read.
        if (!IniFileName.empty()) DeleteFileW(Wide(TempBase + IniFileName).c_str());
    }
    LoadingSettings = false;

    ApplyPreferences(*PrefStore, ExeBaseName, dest);
    if (failure) std::rethrow_exception(failure);
}
