// The session: the movie played once, from the password prompt to the
// deletion of the last extracted file. It runs nested inside the handler of
// StartMessage; every wait pumps messages, so the engine window's handlers
// run between the steps. Whatever way the session ends after the session
// atom exists, the teardown below runs in its fixed order.
#include <windows.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "dialogs/ProgressDialog.h"
#include "engine/GiveBack.h"
#include "engine/HookSession.h"
#include "engine/Layout.h"
#include "engine/Main.h"
#include "engine/Waits.h"
#include "engine/Workspace.h"
#include "hooklib/ControlBlock.h"
#include "hooklib/EngineMessages.h"
#include "hooklib/SharedNames.h"
#include "package/FileAccess.h"
#include "package/LumoExeApp.h"
#include "package/ResourceNames.h"
#include "settings/Prefs.h"
#include "settings/SettingsKeys.h"
#include "sound/CoreAudio.h"
#include "sound/Volume.h"
#include "win32/CallbackGuard.h"
#include "win32/FileSystem.h"
#include "win32/WideText.h"

namespace {

// Periods and limits of the session, in ms.
constexpr DWORD InputIdleTimeout = 11111;
constexpr DWORD WindowSearchPeriod = 22;
constexpr DWORD WindowSearchTime = 11000;
constexpr DWORD WaitRound = 44;
constexpr DWORD TopmostPause = 55;
constexpr DWORD ShowPause = 111;
// How long a projector that never showed a window may take to end once it
// has been terminated.
constexpr DWORD TerminateWait = 5000;
// At the end of the Windows session: how long the projector has to close
// its window and end, and then to end once terminated; how long the audio
// sessions take to be unmuted. All of the teardown must be over well within
// the few seconds Windows gives a program at that point.
constexpr DWORD EndingCloseWait = 1500;
constexpr DWORD EndingTerminateWait = 500;
constexpr DWORD SessionUnmuteWait = 1000;
// How long the projector waits, suspended, for the muter to be ready.
constexpr DWORD MuterReadyWait = 3000;
// The longest path of the file to start, in characters.
constexpr size_t MaxProjectorPath = 260;
// The longest folder path that a program can be started in: MAX_PATH less
// the backslash and the terminator that a current directory takes.
constexpr size_t MaxCurrentDirChars = MAX_PATH - 2;

constexpr const char* SessionAtomPrefix = "aakq ";
constexpr const char* TaskBarClassName = "Shell_TrayWnd";
constexpr const char* EngineDirVariable = "TumbletLocalDir_Engine";
constexpr const char* EngineWindowVariable = "TumbletEngine_WH";

enum class TeardownState { NotStarted, Running, Done };

// What one session holds besides the engine object's members.
struct SessionValues {
    UniqueAtom SessionAtom;
    HookSession Hooks;
    // What the session changed outside the engine's process: recorded in the
    // workspace before each change, given back at the teardown.
    std::shared_ptr<GiveBackLog> Record;
    bool SoundMuted = false;
    SavedWaveVolume SavedVolume;
    uint32_t SavedMutes = 0;
    std::unique_ptr<ProjectorSessionMute> SessionMute;
    std::vector<std::wstring> GivenBack;  // the audio sessions' identifiers
    TeardownState Teardown = TeardownState::NotStarted;
    bool CloseBroadcast = false;
    std::string ProjectorPath;
    bool MidiFullPath = false;
    DWORD AttachedThread = 0;
};

// The session that is playing, for the end of the Windows session, which
// arrives in a message handled somewhere below the session's own steps.
SessionValues* PlayingSession = nullptr;

std::string CurrentDirectory() {
    wchar_t dir[MAX_PATH + 1] = {};
    DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, dir);
    return length <= MAX_PATH ? Utf8(dir, length) : std::string();
}

std::string WindowNumber(HWND window) { return std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window))); }

bool FullScreenLayout(const TfrmMain& e) { return e.FullScreen.Value && !e.CustomSize.Value; }

// The environment that the projector and everything started from it
// inherit: where the engine is, who it is, and its window, also under the
// executable's own name (how an engine started from this movie recognises
// this engine's close broadcast).
void SetEngineEnvironment(const TfrmMain& e) {
    const std::string window = WindowNumber(e.EngineWindow);
    SetEnvironmentVariableW(Wide(EngineDirVariable).c_str(), Wide(OwnExecutablePath()).c_str());
    SetEnvironmentVariableW(Wide(EngineIdVariable).c_str(), Wide(std::to_string(GetCurrentProcessId())).c_str());
    SetEnvironmentVariableW(Wide(EngineWindowVariable).c_str(), Wide(window).c_str());
    SetEnvironmentVariableW(Wide(e.ExeFileName).c_str(), Wide(window).c_str());
}

void ShowRefusal(const TfrmMain& e, const std::string& text) {
    MessageBoxW(e.EngineWindow, Wide(text).c_str(), L"Error", MB_OK | MB_ICONERROR);
}

// A package that names a device is refused before anything else of the
// session (the settings pass has written nothing of it either).
bool RefusesReservedName(TfrmMain& e) {
    e.Extractor->ReadOwnExe = true;
    const SessionSurvey survey = e.Extractor->Survey(EngineSessionName);
    if (survey.ReservedName.empty()) return false;
    ShowRefusal(e, "This movie cannot be played: its package holds a file named \"" + survey.ReservedName +
                       "\", a name that Windows reserves for a device.");
    e.NoteFailure(EngineExit::ReservedName);
    return true;
}

// Before the session writes its first file, the movie's files must fit on
// the temp folder's volume (all of them are counted, also those that go
// elsewhere). False, with the reason told and noted, when they do not.
bool FitsBeforeWriting(TfrmMain& e, uint64_t& totalBytes) {
    const SessionSurvey survey = e.Extractor->Survey(EngineSessionName);
    totalBytes = survey.TotalBytes;
    const std::string folder = ReadTempBase(*e.PrefStore, e.ExeBaseName);
    ULARGE_INTEGER available{};
    if (survey.TotalBytes == 0 || !GetDiskFreeSpaceExW(Wide(folder).c_str(), &available, nullptr, nullptr) ||
        available.QuadPart >= survey.TotalBytes)
        return true;
    std::string needed = FormatByteSize(survey.TotalBytes);
    std::string free = FormatByteSize(available.QuadPart);
    if (needed == free) {
        needed = FormatByteCount(survey.TotalBytes);
        free = FormatByteCount(available.QuadPart);
    }
    ShowRefusal(e, "There is not enough free disk space to play this movie.\n\nFolder: " + folder +
                       "\nNeeded: " + needed + "\nFree: " + free);
    e.NoteFailure(EngineExit::NotEnoughSpace);
    return false;
}

// The progress window of the session's extraction. It appears only when
// the extraction is still running ProgressDelay after it began, so that
// ordinary movies never show it; between blocks it is brought up to date and
// the engine's messages are pumped (at most every PumpPeriod), and a
// cancelled window stops the extraction.
class ExtractionProgress {
public:
    static constexpr DWORD ProgressDelay = 500;
    static constexpr DWORD PumpPeriod = 30;

    ExtractionProgress(TfrmMain& e, uint64_t totalBytes) : e_(e), total_(totalBytes), start_(GetTickCount()) {
        e.Extractor->OnFileProgress = [this](TLumoExeAppender& x, const std::string&, int32_t, bool& abort) {
            abort = Step(Bytes(x.SessionDone) + Bytes(x.FileDone));
        };
        // Before and after each file; FileDone still holds the last file's.
        e.Extractor->OnSessionProgress = [this](TLumoExeAppender& x, const std::string&, int32_t, bool& abort) {
            abort = Step(Bytes(x.SessionDone));
        };
    }
    ~ExtractionProgress() {
        e_.Extractor->OnFileProgress = nullptr;
        e_.Extractor->OnSessionProgress = nullptr;
        if (KeyedDialog == dialog_.Window()) KeyedDialog = nullptr;
    }
    ExtractionProgress(const ExtractionProgress&) = delete;
    ExtractionProgress& operator=(const ExtractionProgress&) = delete;

    bool Cancelled() const { return dialog_.Cancelled(); }

private:
    static uint64_t Bytes(int32_t counter) { return static_cast<uint32_t>(counter); }

    bool Step(uint64_t done) {
        const DWORD now = GetTickCount();
        if (now - lastPump_ < PumpPeriod) return dialog_.Cancelled();
        lastPump_ = now;
        if (!dialog_.Window() && now - start_ >= ProgressDelay && dialog_.Show(e_.EngineWindow, Title()))
            KeyedDialog = dialog_.Window();
        dialog_.SetProgress(done, total_);
        ProcessMessages();
        return dialog_.Cancelled() || e_.EndedWithWindows;
    }

    std::string Title() const {
        wchar_t title[256] = {};
        const int length = GetWindowTextW(e_.EngineWindow, title, 256);
        return length > 0 ? Utf8(title, static_cast<size_t>(length)) : e_.ExeFileName;
    }

    TfrmMain& e_;
    uint64_t total_;
    DWORD start_;
    DWORD lastPump_ = 0;
    ProgressDialog dialog_;
};

// Waits up to ms for the handle, answering the messages that other threads
// send to this one (the projector's window, a child of the engine window,
// sends them as it closes) and leaving posted ones queued.
DWORD WaitAnsweringSent(HANDLE handle, DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        const DWORD elapsed = GetTickCount() - start;
        if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
        if (elapsed >= ms) return WAIT_TIMEOUT;
        if (MsgWaitForMultipleObjects(1, &handle, FALSE, ms - elapsed, QS_SENDMESSAGE) == WAIT_FAILED)
            return WAIT_FAILED;
    }
}

// The record of the session's changes outside the engine, in the workspace
// just chosen. The audio sessions that an earlier movie left muted and that
// the recovery could not reach go into it at once: whatever becomes of this
// session, the next engine still finds them.
void StartRecord(TfrmMain& e, SessionValues& s) {
    s.Record = std::make_shared<GiveBackLog>(e.WorkDir + GiveBackRecordName);
    std::vector<GiveBackEntry> entries;
    for (const std::wstring& id : e.LeftMutedSessions) entries.push_back({GiveBackKind::SessionMute, 0, Utf8(id)});
    if (!entries.empty()) s.Record->Add(entries);
}

// The sound mute, made before the projector runs. Where the mixer acts on
// the whole machine (up to Windows XP) its wave-out mutes and the wave
// mapper's volume silence the movie. Since Vista they would act on the
// engine's own audio session only, which carries nothing of the movie but
// the engine's MIDI music (the Midi setting rules that): there the
// projector's own audio sessions are muted instead, from a thread of their
// own. Each change is recorded in the workspace before it is made; a change
// that cannot be recorded is not made. A movie with its sound runs only the
// sessions' part, to unmute what a killed engine left muted on this path.
// The projector goes on only once the muter has listed the sessions and
// registered for new ones: a sound at its first instruction is muted too.
void MuteMovie(TfrmMain& e, SessionValues& s) {
    MixerApi& mixer = SystemMixerApi();
    if (e.Sound.Value && mixer.ActsMachineWide()) {
        const SavedWaveVolume volume = ReadWaveVolume(mixer);
        std::vector<GiveBackEntry> entries;
        if (volume.Valid) entries.push_back({GiveBackKind::WaveVolume, volume.Volume, std::string()});
        entries.push_back({GiveBackKind::WaveMutes, ReadWaveMutes(mixer), std::string()});
        if (s.Record->Add(entries)) {
            s.SavedVolume = SaveAndSetWaveVolume(0, mixer);
            s.SavedMutes = SetWaveMutes(0xFFFFFFFFu, mixer);
            s.SoundMuted = true;
        }
    }
    std::shared_ptr<GiveBackLog> record = s.Record;
    s.SessionMute = std::make_unique<ProjectorSessionMute>(
        e.ProcessInfo.get().dwProcessId,
        [record](const std::wstring& session) { return record->Add({{GiveBackKind::SessionMute, 0, Utf8(session)}}); },
        e.Sound.Value, std::exchange(e.LeftMutedSessions, {}));
    if (HANDLE ready = s.SessionMute->Ready()) WaitPumping(ready, MuterReadyWait);
}

// Unmutes the audio sessions, once: the muter's thread gives back and ends,
// waited for as the engine's thread must wait. What it gave back is noted
// for the record.
void GiveBackSessions(TfrmMain& e, SessionValues& s) {
    if (!s.SessionMute) return;
    std::unique_ptr<ProjectorSessionMute> mute = std::move(s.SessionMute);
    if (HANDLE thread = mute->BeginGiveBack()) {
        if (e.Hurry)
            WaitAnsweringSent(thread, SessionUnmuteWait);
        else
            WaitPumping(thread, SessionUnmuteWait);
    }
    const std::vector<std::wstring> givenBack = mute->GivenBack();
    s.GivenBack.insert(s.GivenBack.end(), givenBack.begin(), givenBack.end());
}

// Gives the sound back: the audio sessions, then the mixer's mutes and the
// volume, each once; then the record goes, unless it still holds sessions
// that could not be given back: then it stays, alone in the workspace, for
// the next engine.
void GiveBackSound(TfrmMain& e, SessionValues& s) {
    GiveBackSessions(e, s);
    if (s.SoundMuted) {
        s.SoundMuted = false;
        SetWaveMutes(s.SavedMutes);
        RestoreWaveVolume(s.SavedVolume);
    }
    if (s.Record) {
        if (!s.Record->Settle(s.GivenBack)) e.KeepGiveBackRecord = true;
        s.Record.reset();
    }
}

// Extraction up to the started projector; false ends the session.
bool StartProjector(TfrmMain& e, SessionValues& s) {
    // Survey pass and the projector's current directory.
    SetCurrentDirectoryW(Wide(DirectoryPart(OwnExecutablePath())).c_str());
    e.Extractor->ReadOwnExe = true;
    uint64_t totalBytes = 0;
    if (!FitsBeforeWriting(e, totalBytes)) return false;
    e.Extractor->OnBeforeFile = [&e](TLumoExeAppender& sender, std::string& fileName, std::string& dir, bool& skip) {
        e.BeforeFile(sender, fileName, dir, skip);
    };
    switch (e.CurrentDir) {
    case 0:
        e.ProbePass = true;
        e.Extractor->Extract(EngineSessionName);
        e.RunInExeDir = !e.HasSubDirFiles;
        break;
    case 2: e.RunInExeDir = true; break;
    default: e.RunInExeDir = false; break;
    }
    // The projector is to run in the executable's folder, which it cannot
    // when that folder's path is longer than a current directory may be.
    const std::string exeDir = WithoutTrailingBackslash(DirectoryPart(OwnExecutablePath()));
    if (e.RunInExeDir && Wide(exeDir).size() > MaxCurrentDirChars) {
        ShowRefusal(e, "This movie cannot be played from this folder: its path is longer than " +
                           std::to_string(MaxCurrentDirChars) +
                           " characters, more than Windows lets a program use as its current folder.\n\nFolder: " +
                           exeDir + "\n\nMove the movie to a folder with a shorter path, for example the desktop.");
        e.NoteFailure(EngineExit::SessionFailed);
        return false;
    }

    if (!e.ChooseWorkspace()) return false;
    StartRecord(e, s);

    // Session pass.
    e.Extractor->ReadOwnExe = true;
    e.ProbePass = false;
    e.Extractor->DestDir = e.WorkDir;
    e.ProjectorExeName.clear();
    e.MidiFileName.clear();
    e.HookLibName.clear();
    e.ExtractedFiles->clear();
    e.SatelliteIniFiles->clear();
    e.CreatedDirs->clear();
    e.SatelliteFiles->clear();
    {
        ExtractionProgress progress(e, totalBytes);
        e.Extractor->Extract(EngineSessionName);
        if (e.EndedWithWindows) return false;
        if (progress.Cancelled()) {
            // Quietly: the user asked for it. The teardown removes what was written.
            e.NoteFailure(EngineExit::Cancelled);
            return false;
        }
    }
    if (e.HookLibName.empty()) return false;
    e.PrepareSatellites();
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));

    // Control block and hooks.
    if (!CreateControlBlock(e, s.Hooks)) return false;
    if (!LoadHookLibrary(e, s.Hooks)) return false;
    if (!InstallHooks(e, s.Hooks)) return false;
    e.RunnerMessage = RegisterWindowMessageA((std::string(RunnerMessagePrefix) + e.InstanceTag).c_str());
    if (e.RunnerMessage == 0) return false;

    // The projector, started suspended and hidden.
    if (e.ProjectorExeName.empty()) return false;
    s.ProjectorPath = e.WorkDir + e.ProjectorExeName;
    if (!e.MidiFileName.empty()) {
        e.MidiFileName = e.WorkDir + e.MidiFileName;
        s.MidiFullPath = true;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEOFFFEEDBACK;
    startup.wShowWindow = SW_HIDE;
    SetEngineEnvironment(e);

    const std::string projectorDir = WithoutTrailingBackslash(e.RunInExeDir ? CurrentDirectory() : e.WorkDir);
    StoreProjectorDir(e, projectorDir);
    // A byte-identical copy in the projector's directory is started in its
    // place (in the workspace the two names are the same file).
    std::string fileToStart = s.ProjectorPath;
    const std::string besideCopy = projectorDir + "\\" + e.ProjectorExeName;
    if (SameFileContents(besideCopy, s.ProjectorPath)) fileToStart = besideCopy;
    // The projector takes ANSI text: a program that reads its own command
    // line or folder (GetCommandLineA, GetCurrentDirectoryA) would get '?'
    // for the characters that the code page lacks. Where the workspace's
    // path has no form in the code page it is started by its short path, in
    // its short folder, as the control block names it.
    const std::wstring wideFile = Wide(PathWithAnsiForm(fileToStart));
    if (wideFile.size() > MaxProjectorPath) return false;

    if (!CreateProcessW(wideFile.c_str(), nullptr, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        Wide(PathWithAnsiForm(projectorDir)).c_str(), &startup, e.ProcessInfo.put()))
        return false;
    // The loaded hook library and the running projector keep the workspace
    // in use from now on.
    e.ReleaseWorkspaceGuard();
    e.ControlBlockView->ProjectorProcessId = e.ProcessInfo.get().dwProcessId;
    SetThreadPriority(e.ProcessInfo.get().hThread, THREAD_PRIORITY_HIGHEST);
    if (e.Sound.Value || !e.LeftMutedSessions.empty()) MuteMovie(e, s);
    ResumeThread(e.ProcessInfo.get().hThread);
    WaitForInputIdlePumping(e.ProcessInfo.get().hProcess, InputIdleTimeout);
    return !e.EndedWithWindows;
}

// Finds the projector's window among its main thread's windows; false when
// none appeared in time. Such a projector was started by this engine and
// would keep the workspace locked: it is ended here.
bool CaptureProjector(TfrmMain& e) {
    e.ProjectorWindow = nullptr;
    const DWORD start = GetTickCount();
    while (!e.ProjectorWindow && !e.EndedWithWindows && GetTickCount() - start < WindowSearchTime) {
        SleepPumping(WindowSearchPeriod);
        EnumThreadWindows(e.ProcessInfo.get().dwThreadId, TfrmMain::MatchProjectorWindow, reinterpret_cast<LPARAM>(&e));
        RethrowCallbackException();
    }
    if (e.EndedWithWindows) return false;
    if (e.ProjectorWindow) return true;
    e.EndSessionEarly = true;
    TerminateProcess(e.ProcessInfo.get().hProcess, 1);
    WaitPumping(e.ProcessInfo.get().hProcess, TerminateWait);
    return false;
}

void Present(TfrmMain& e) {
    e.ControlBlockView->ProjectorWindow = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.ProjectorWindow));
    e.CallWndProcHook.reset();  // whatever the removal returns, the hook is done with
    SetWindowPos(e.EngineWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SleepPumping(TopmostPause);
    ProcessMessages();
    SetWindowPos(e.ProjectorWindow, HWND_NOTOPMOST, 0, 0, ClientWidth, ClientHeight,
                 SWP_SHOWWINDOW | SWP_NOZORDER | (e.KeyInteraction.Value ? 0 : SWP_NOACTIVATE));
    SetForegroundWindow(e.EngineWindow);
}

// The first round after ReadyMessage shows the movie for real and starts
// the music; every round from then on only pumps.
void ShowWhenReady(TfrmMain& e) {
    if (!e.ShowRequested) return;
    if (!MessageFilter.IsSet()) {
        const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
        SetWindowPos(e.EngineWindow, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
        SleepPumping(ShowPause);
        const bool topmost = e.AlwaysOnTop.Value || (FullScreenLayout(e) && IsNT5);
        SetWindowPos(e.EngineWindow, topmost ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0, flags);
        ProcessMessages();
        if (e.EndedWithWindows) return;
        PostMessageA(e.EngineWindow, PlayMidiMessage, 0, 0);
        InvalidateRect(e.ProjectorWindow, nullptr, TRUE);
    } else {
        ProcessMessages();
    }
    if (e.EndedWithWindows) return;
    e.Showing = true;
    MessageFilter.Object = &e;
    MessageFilter.Proc = TfrmMain::CloseRequestFilter;
}

// Rounds of 44 ms until the projector process has ended.
void WaitForProjector(TfrmMain& e) {
    for (;;) {
        if (WaitPumping(e.ProcessInfo.get().hProcess, WaitRound) != WAIT_TIMEOUT || e.EndedWithWindows) break;
        if (e.ControlBlockView->DropCallWndProc && e.CallWndProcHook && UnhookWindowsHookEx(e.CallWndProcHook.get()))
            e.CallWndProcHook.release();  // removed
        if (ClientSizeChanged) {
            SetWindowPos(e.ProjectorWindow, HWND_NOTOPMOST, 0, 0, ClientWidth, ClientHeight,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            InvalidateRect(e.ProjectorWindow, nullptr, TRUE);
            ClientSizeChanged = false;
        }
        if (FullScreenLayout(e) && IsNT5) {
            if (HWND taskBar = FindWindowA(TaskBarClassName, nullptr))
                SetWindowPos(taskBar, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        ProcessMessages();
        if (e.EndedWithWindows) break;
        e.ControlBlockView->AnyKeyExit = !e.KeyInteraction.Value;
        ShowWhenReady(e);
        if (QuitFlag) {
            e.GiveBackSoundBeforeClose();
            PostMessageA(e.ProjectorWindow, WM_CLOSE, 0, 0);
        }
    }
    ShowWindow(e.EngineWindow, SW_HIDE);
}

// Each step pumps messages, and the end of the Windows session may tear the
// movie down in one of them: the next step then has nothing left to act on.
void PlaySession(TfrmMain& e, SessionValues& s) {
    if (e.EndedWithWindows || !StartProjector(e, s)) return;
    if (!CaptureProjector(e)) return;
    e.MoviePlayed = true;
    s.AttachedThread = e.ProcessInfo.get().dwThreadId;
    AttachThreadInput(GetCurrentThreadId(), s.AttachedThread, TRUE);
    if (!e.BeforeShow.empty()) e.RunBeforeShow();
    if (e.EndedWithWindows) return;
    e.LayOutProjector();
    if (e.EndedWithWindows) return;
    Present(e);
    if (e.EndedWithWindows) return;
    WaitForProjector(e);
}

// Runs one teardown step; the first error is kept for after the last step,
// so that an error of one step never leaves the rest of the workspace.
void Step(std::exception_ptr& failure, const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
}

// The teardown runs once to its end. The end of the Windows session may
// interrupt it in one of its pumps and run it again from the start: every
// step can be taken twice.
std::exception_ptr TearDown(TfrmMain& e, SessionValues& s) {
    std::exception_ptr failure;
    if (s.Teardown == TeardownState::Done) return failure;
    s.Teardown = TeardownState::Running;
    if (!s.CloseBroadcast) {
        s.CloseBroadcast = true;
        Step(failure, [&] {
            // Engines started from this movie learn that their ancestor ended.
            // The receivers read the atom after this engine may have gone, so it
            // is not deleted here.
            ATOM name = GlobalAddAtomW(Wide(e.ExeFileName).c_str());
            PostMessageA(HWND_BROADCAST, e.GlobalCloseMessage, reinterpret_cast<WPARAM>(e.EngineWindow), name);
        });
    }
    s.SessionAtom.reset();
    // The workspace mutex is released by ChooseWorkspace on every way out.
    if (s.AttachedThread) AttachThreadInput(GetCurrentThreadId(), std::exchange(s.AttachedThread, 0), FALSE);
    if (!e.MidiFileName.empty()) {
        Step(failure, [&] { e.StopMidi(); });
        if (s.MidiFullPath) DeleteFileW(Wide(e.MidiFileName).c_str());  // a bare name goes with the workspace
    }
    if (!s.ProjectorPath.empty()) DeleteFileW(Wide(s.ProjectorPath).c_str());
    for (const StringEntry& file : *e.ExtractedFiles) DeleteFileW(Wide(file.Text).c_str());  // failures are ignored
    Step(failure, [&] { GiveBackSound(e, s); });
    e.ProcessInfo.reset();
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    MessageFilter = MessageFilterSlot{};
    Step(failure, [&] { RemoveHooks(e, s.Hooks); });
    Step(failure, [&] { ReleaseControlBlock(e, s.Hooks); });
    PostMessageA(e.EngineWindow, WM_CLOSE, 0, 0);
    Step(failure, [&] {
        e.DeleteSatellites();
        e.RemoveCreatedDirs();
    });
    Step(failure, [&] { ProcessMessages(); });
    Step(failure, [&] { e.DeleteHookLibFile(); });
    Step(failure, [&] { e.RemoveWorkDir(); });
    s.Teardown = TeardownState::Done;
    return failure;
}

}  // namespace

void TfrmMain::RunSession() {
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), MainIconName);
    SendMessageA(EngineWindow, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    if (RefusesReservedName(*this)) return;
    if (!CheckPassword()) {
        NoteFailure(EngineExit::PasswordRefused);
        return;
    }

    CallWndProcHook.release();  // a previous session's, removed with its hooks
    ControlBlockView = nullptr;
    ProcessInfo.reset();
    SessionValues s;
    s.SessionAtom.reset(GlobalAddAtomW(Wide(SessionAtomPrefix + ExeFileName).c_str()));
    // Where the engine ends the movie itself, the sound is given back while
    // the projector still runs: Windows keeps what is set on a session of a
    // living program for the program's next run, and does not document what
    // becomes of a change made once its process has ended. A projector that
    // ends by itself has its sound given back at the teardown.
    struct Playing {
        Playing(TfrmMain& e, SessionValues& s) : e_(e) {
            PlayingSession = &s;
            e.BeforeProjectorClose = [&e, &s] { GiveBackSessions(e, s); };
        }
        ~Playing() {
            PlayingSession = nullptr;
            e_.BeforeProjectorClose = nullptr;
        }
        TfrmMain& e_;
    } playing(*this, s);

    std::exception_ptr failure;
    try {
        PlaySession(*this, s);
    } catch (const ExtractWriteError& e) {
        NoteFailure(WriteFailureExit(e));
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    std::exception_ptr teardownFailure = TearDown(*this, s);
    if (failure) std::rethrow_exception(failure);
    if (teardownFailure) std::rethrow_exception(teardownFailure);
}

void TfrmMain::EndWithWindowsSession() {
    Hurry = true;
    if (EndedWithWindows) return;
    EndedWithWindows = true;
    // Before the projector runs nothing outside the engine has changed; the
    // session's next step stops, and a workspace that Windows does not leave
    // time to delete is deleted by the next engine.
    SessionValues* s = PlayingSession;
    if (!s || !ProcessInfo.get().hProcess) return;
    HANDLE projector = ProcessInfo.get().hProcess;
    GiveBackSoundBeforeClose();
    if (ProjectorWindow) PostMessageA(ProjectorWindow, WM_CLOSE, 0, 0);
    if (WaitAnsweringSent(projector, EndingCloseWait) != WAIT_OBJECT_0) {
        TerminateProcess(projector, 1);
        WaitAnsweringSent(projector, EndingTerminateWait);
    }
    // A failed step has nowhere to be shown now; the other steps still run.
    TearDown(*this, *s);
}
