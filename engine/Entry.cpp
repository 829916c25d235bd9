// The program entry: runs the engine again for as long as a run asks for a
// restart, and ends with the last run's exit code (ExitCodes.h). An engine
// that cannot be initialised (no package, a damaged one, no engine window)
// ends the process with its error and EngineExit::NotStarted; one whose
// settings file cannot be written into the temp folder with the code of a
// write failure (a full volume: NotEnoughSpace).
#include <windows.h>

#include <exception>
#include <string>

#include "engine/Main.h"
#include "package/LumoExeApp.h"
#include "win32/SystemLibrary.h"
#include "win32/WideText.h"

namespace {

int FailedStart(const std::string& message, EngineExit exit = EngineExit::NotStarted)
{
    // The message may name a path of this machine (UTF-8).
    MessageBoxW(nullptr, Wide(message).c_str(), L"Error", MB_OK | MB_ICONERROR);
    return ExitCodeOf(exit);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Before any library is loaded: none may come from the movie's folder or
    // the current directory.
    RestrictLibrarySearch();
    InitOsFlags();
    // What the engine relies on (the audio sessions of the sound mute among
    // it) is there from Windows 7 on.
    if (!IsWindows7OrLater)
        return FailedStart("This movie needs Windows 7 or later. This computer runs an older version of Windows.");
    EngineExit outcome = EngineExit::Played;
    try {
        while (RestartFlag) {
            QuitFlag = false;
            RestartFlag = false;
            outcome = RunEngine();
        }
    } catch (const ExtractWriteError& e) {
        // The settings file could not be written into the temp folder.
        return FailedStart(e.what(), WriteFailureExit(e));
    } catch (const std::exception& e) {
        return FailedStart(e.what());
    } catch (...) {
        return FailedStart("unknown exception");
    }
    return ExitCodeOf(outcome);
}
