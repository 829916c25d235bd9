// The engine object: one per engine run. It owns the engine window, the
// settings, the package extractor, the MIDI player, the registry preference
// store, the session's handles and the lists of extracted files.
//
// Its operations are spread over the engine's source files by subsystem:
//   Main.cpp          Initialize, Teardown, the program entry's engine run and
//                     the message pump that every wait shares (Waits.h)
//   Entry.cpp         the program entry
//   SettingsPass.cpp  LoadSettings: the package's settings file and the
//                     user's preferences
//   FileRules.cpp     BeforeFile, the per-file rules of each extraction pass
//   CommandChannel.cpp  title commands, RunBeforeShow, engine identity
//   Workspace.cpp     ChooseWorkspace and the clean-up operations
//   Session.cpp       RunSession: from the password to the last deleted file
//   HookSession.cpp   the control block and the hook library
//   Layout.cpp        projector window capture, layout, drag, close filter
//   WindowProc.cpp    EngineWindowProc and its handlers
//   Prompts.cpp       the password prompt and the setup dialog as the engine
//                     runs them (the dialogs themselves are in dialogs/)
//   MidiPlayback.cpp  PlayMidi, MidiLooped, StopMidi (the player is in sound/)
//   GuardedCall.cpp   the guarded call into a package's BeforeShow library
// Below the engine, lowest first: base/ (platform-free text), win32/ (wide
// text, handle owners, the callback guard), package/, settings/, sound/,
// dialogs/, hooklib/ (the names and layouts shared with the hook library). A
// lower folder never includes a higher one nor calls into one; the build
// checks both (on Windows each folder is a library that links only the ones
// below it).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ExitCodes.h"
#include "settings/EngineSettings.h"
#include "win32/Owners.h"

class ExtractWriteError;
class TLumoExeAppender;
class TMediaPlayer;
class Prefs;
struct ControlBlock;

// A list of strings; an entry may carry a tag (the satellite files carry
// their package sub-directory text).
struct StringEntry {
    std::string Text;
    std::string Tag;
};
using StringList = std::vector<StringEntry>;

// Process-wide state of the program entry and main loop.
class TfrmMain;
using MessageFilterProc = void (*)(TfrmMain* self, MSG* msg, bool& handled);
struct MessageFilterSlot {
    TfrmMain* Object = nullptr;
    MessageFilterProc Proc = nullptr;
    bool IsSet() const { return Proc != nullptr; }
};

extern bool RestartFlag;
extern bool QuitFlag;
extern MessageFilterSlot MessageFilter;
extern TfrmMain* Engine;
extern bool IsWin95;
extern bool IsWin98;
extern bool IsNT5;
// Windows 7 or later: the lowest version the engine plays on.
extern bool IsWindows7OrLater;
extern int32_t ScreenWidth;
extern int32_t ScreenHeight;
extern int32_t ClientWidth;
extern int32_t ClientHeight;
extern bool ClientSizeChanged;

// Computes IsWin95, IsWin98, IsNT5 and IsWindows7OrLater; the program entry
// calls it once.
void InitOsFlags();
// One engine run: create the engine object, initialise it, pump until
// QuitFlag, tear it down and free it; returns how the run ended. Raises what
// Initialize raises.
EngineExit RunEngine();
// How a run ends when a file of the movie could not be written: a full
// volume is the lack of space, any other reason a failed write.
EngineExit WriteFailureExit(const ExtractWriteError& error);
bool PumpOneMessage();
void ProcessMessages();
// A modeless dialog whose keys (Tab, Esc, Enter) the pump hands to it while
// it is open; null when there is none.
extern HWND KeyedDialog;

// The engine window's class.
constexpr const char* EngineWindowClassName = "ZuZuTumbletWindow";

// The engine window's styles as the settings choose them.
struct EngineWindowStyle {
    DWORD Style = 0;
    DWORD ExStyle = 0;
    bool Maximize = false;  // maximised after creation (full screen with a custom size and a title bar)
};

// The engine window's procedure (WindowProc.cpp). An exception raised inside
// a handler is kept (win32/CallbackGuard.h) and raised again by the pump
// right after DispatchMessage, where the main loop reports it.
LRESULT CALLBACK EngineWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class TfrmMain : public EngineSettings {
public:
    TfrmMain();
    ~TfrmMain();
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    void Initialize();
    void Teardown();
    // Initialize's window steps: registers the class, chooses style and
    // placement, creates the hidden engine window and its pop-up menu and
    // posts StartMessage. Raises when the window cannot be created.
    void CreateEngineWindow();
    // The style for the settings; sets Left, Top, Width and Height where the
    // kind of window fixes them.
    EngineWindowStyle ChooseWindowStyle();

    // Engine window.
    HWND EngineWindow = nullptr;
    int32_t WindowWidth = 0;
    int32_t WindowHeight = 0;
    UniqueMenu PopupMenu;  // destroyed with the engine window (WM_DESTROY)

    // Screen geometry.
    int32_t DesktopWidth = 0, DesktopHeight = 0;
    int32_t AreaLeft = 0, AreaTop = 0, AreaWidth = 0, AreaHeight = 0;

    // Registered messages.
    UINT GlobalCloseMessage = 0;
    UINT RunnerMessage = 0;

    // Identity and mode.
    std::string ExeFileName;
    std::string ExeBaseName;
    bool SetupOnly = false;

    // Owned objects.
    std::unique_ptr<TLumoExeAppender> Extractor;
    std::unique_ptr<TMediaPlayer> Player;
    std::unique_ptr<Prefs> PrefStore;  // the registry preference store ("Prefs")

    // Extraction passes.
    bool LoadingSettings = false;
    bool ProbePass = false;
    bool HasSubDirFiles = false;
    bool RunInExeDir = false;

    // Extracted files.
    std::string IniFileName, ProjectorExeName, MidiFileName, HookLibName;
    std::unique_ptr<StringList> ExtractedFiles, SatelliteFiles, SatelliteIniFiles, CreatedDirs;

    // Session.
    std::string TempBase;
    std::string WorkDir;
    int32_t InstanceNumber = 0;
    std::string InstanceTag;
    bool WorkDirCreated = false;
    // Audio sessions of the projector's path that a killed engine left
    // muted and the workspace choice could not reach (see GiveBack.h).
    std::vector<std::wstring> LeftMutedSessions;
    // The give-back record still holds audio sessions that could not be
    // given back: the workspace is emptied but for the record, and stays.
    bool KeepGiveBackRecord = false;
    UniqueProcessInformation ProcessInfo;
    HWND ProjectorWindow = nullptr;
    ControlBlock* ControlBlockView = nullptr;  // the mapped control block ("ControlBlock"); the session owns the view
    UniqueHook CallWndProcHook;

    // How this engine run ends (see ExitCodes.h): the first failure noted,
    // else whether the movie's window was taken in.
    bool MoviePlayed = false;
    std::optional<EngineExit> Failure;
    void NoteFailure(EngineExit failure) {
        if (!Failure) Failure = failure;
    }
    EngineExit Outcome() const {
        if (Failure) return *Failure;
        return MoviePlayed || SetupOnly ? EngineExit::Played : EngineExit::NotPlayed;
    }

    // Session state.
    bool EndSessionEarly = false;
    // The Windows session is ending (WM_ENDSESSION): the movie has been torn
    // down inside that message, and the session's steps that still run
    // below it find nothing left to do. The teardown's retries are then cut
    // short (Hurry).
    bool EndedWithWindows = false;
    bool Hurry = false;
    bool ShowRequested = false;
    bool Showing = false;
    bool GrayBackground = false;
    uint32_t FullScreenCommand = 0;
    bool Dragging = false;
    bool DragMoved = false;
    POINT DragOrigin{};
    UINT_PTR DragTimer = 0;

    // Settings (SettingsPass.cpp).
    void LoadSettings(EngineSettings& dest);

    // Per-file rules and command channel (FileRules.cpp).
    void BeforeFile(TLumoExeAppender& sender, std::string& fileName, std::string& dir, bool& skip);
    void RunBeforeShow();

    // Workspace and clean-up (Workspace.cpp).
    bool ChooseWorkspace();  // false: the workspace mutex timed out
    // A file held open exclusively in a new workspace from its creation until
    // the hook library is loaded, so that no other engine takes the
    // workspace while it is still being filled. LoadHookLibrary and
    // RemoveWorkDir release it; releasing deletes the file.
    UniqueFile WorkspaceGuard;
    void ReleaseWorkspaceGuard();
    void PrepareSatellites();
    void DeleteSatellites();
    void RemoveCreatedDirs();
    void DeleteHookLibFile();
    void RemoveWorkDir();
    void EmptyWorkDirButRecord();

    // Session (Session.cpp).
    void RunSession();
    // The whole teardown of the playing session, before WM_ENDSESSION is
    // answered: Windows may end the process at any moment after that.
    void EndWithWindowsSession();
    // Gives the sound back before the engine asks the projector to close
    // (see the session's BeforeProjectorClose).
    void GiveBackSoundBeforeClose() {
        if (BeforeProjectorClose) BeforeProjectorClose();
    }
    // Set by the playing session: what must happen before the projector is
    // asked to close.
    std::function<void()> BeforeProjectorClose;

    // Projector window capture and layout (Layout.cpp).
    static BOOL CALLBACK MatchProjectorWindow(HWND window, LPARAM engine);
    void LayOutProjector();
    static void CloseRequestFilter(TfrmMain* self, MSG* msg, bool& handled);

    // Password and setup dialogs (Prompts.cpp).
    bool CheckPassword();
    std::string PromptPassword();
    bool RunSetup();

    // MIDI (MidiPlayback.cpp).
    void PlayMidi();
    void MidiLooped();
    void StopMidi();
};
