// The engine's exit codes: how a program that starts a movie (a launcher, a
// kiosk shell, a script) learns whether the movie played. Every way out of
// the engine ends with one of these; the authors' guide lists the same table.
#pragma once

enum class EngineExit : int {
    Played = 0,           // the movie played and was closed; with /C, the setup dialog was closed
    NotStarted = 1,       // the engine could not start: no package in the executable, a damaged
                          // one, no engine window (a box "Error" says which)
    SessionFailed = 2,    // an error ended the session before or while the movie played (a box says which)
    NotPlayed = 3,        // the session ended before the movie's window appeared, with nothing to
                          // report: no projector or hook library in the package, a projector that
                          // could not be started or showed no window in time
    PasswordRefused = 4,  // the password prompt was cancelled, or every attempt was wrong
    NotEnoughSpace = 5,   // the temp folder's volume has too little free space for the movie's files,
                          // or filled up while they (the settings file too) were written
    WriteFailed = 6,      // a file of the movie (the settings file too) could not be written (the box
                          // gives the system's reason)
    ReservedName = 7,     // the package names a file with a name that Windows reserves for a device
    Cancelled = 8,        // the user cancelled the extraction in the progress window
};

constexpr int ExitCodeOf(EngineExit exit) { return static_cast<int>(exit); }
