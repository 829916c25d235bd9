// What the engine's dialogs need of the engine, passed in by it: the message
// loop that every modal wait of the engine shares, and for the setup dialog
// the preference store, the settings and the password check.
#pragma once

#include <string>

class Prefs;
struct EngineSettings;

class DialogHost {
public:
    virtual ~DialogHost() = default;
    // Handles every waiting message.
    virtual void ProcessMessages() = 0;
    // Whether the program is ending (its modal loops end too).
    virtual bool Quitting() const = 0;
};

class SetupHost : public DialogHost {
public:
    virtual Prefs& PreferenceStore() = 0;
    // The preference store's section of this executable.
    virtual const std::string& PreferenceSection() const = 0;
    // Reads the settings anew into loaded; the engine takes from them what
    // the password check and the running session need.
    virtual void ReloadSettings(EngineSettings& loaded) = 0;
    // Asks for the password when the settings want one; false when refused.
    virtual bool CheckPassword() = 0;
};
