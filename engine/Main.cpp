// The program's main loop and the engine object's life: the process-wide
// flags, the message pump that every wait of the engine shares, one engine
// run from creation to teardown, and Initialize with the engine window.
#include "engine/Main.h"
#include "engine/Waits.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "hooklib/EngineMessages.h"
#include "package/FileAccess.h"
#include "package/LumoExeApp.h"
#include "settings/Prefs.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsText.h"
#include "sound/mplayer.h"
#include "win32/CallbackGuard.h"
#include "win32/WideText.h"

bool RestartFlag = true;
bool QuitFlag = false;
MessageFilterSlot MessageFilter;
TfrmMain* Engine = nullptr;
bool IsWin95 = false;
bool IsWin98 = false;
bool IsNT5 = false;
bool IsWindows7OrLater = false;
int32_t ScreenWidth = 0;
int32_t ScreenHeight = 0;
int32_t ClientWidth = 0;
int32_t ClientHeight = 0;
bool ClientSizeChanged = false;

void InitOsFlags()
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(&info);
    // GetVersion: the low byte is the major version, the next the minor.
    const DWORD version = GetVersion();
    const unsigned major = LOBYTE(LOWORD(version));
    const unsigned minor = HIBYTE(LOWORD(version));
    const bool nt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    IsWin95 = !nt && major == 4 && minor < 10;
    IsWin98 = !nt && !IsWin95;
    IsNT5 = nt && major == 5;
    IsWindows7OrLater = nt && (major > 6 || (major == 6 && minor >= 1));
}

HWND KeyedDialog = nullptr;

bool PumpOneMessage()
{
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PeekMessage may have delivered sent messages to a handler that failed.
        RethrowCallbackException();
        Sleep(0);
        return false;
    }
    if (msg.message == WM_QUIT) {
        QuitFlag = true;
        return true;
    }
    bool handled = false;
    if (KeyedDialog && IsDialogMessageW(KeyedDialog, &msg)) handled = true;
    if (!handled && MessageFilter.IsSet()) MessageFilter.Proc(MessageFilter.Object, &msg, handled);
    if (!handled) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    RethrowCallbackException();
    return true;
}

void ProcessMessages()
{
    while (PumpOneMessage()) {
    }
}

DWORD WaitPumping(HANDLE handle, DWORD ms)
{
    const DWORD start = GetTickCount();
    const DWORD count = handle ? 1 : 0;
    for (;;) {
        ProcessMessages();
        if (handle && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms) return WAIT_TIMEOUT;
        // Wakes for the handle, for a message that arrives, or at the end.
        const DWORD woken = MsgWaitForMultipleObjects(count, &handle, FALSE, ms - elapsed, QS_ALLINPUT);
        if (woken == WAIT_FAILED) return WAIT_FAILED;
        if (handle && woken == WAIT_OBJECT_0) return WAIT_OBJECT_0;
    }
}

void SleepPumping(DWORD ms)
{
    WaitPumping(nullptr, ms);
}

PumpingMutexLock::PumpingMutexLock(HANDLE mutex, DWORD ms) : mutex_(mutex)
{
    if (!mutex_) return;
    // Each successful wait on a mutex takes it once: the loop ends at the
    // first, so that one release gives it back. A free mutex is taken
    // without handling any message.
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD now = WaitForSingleObject(mutex_, 0);
        if (now == WAIT_OBJECT_0 || now == WAIT_ABANDONED) break;
        const DWORD elapsed = GetTickCount() - start;
        if (now == WAIT_FAILED || elapsed >= ms) return;
        const DWORD woken = MsgWaitForMultipleObjects(1, &mutex_, FALSE, ms - elapsed, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0 || woken == WAIT_ABANDONED_0) break;
        if (woken == WAIT_FAILED) return;
        ProcessMessages();
    }
    owned_ = true;
}

PumpingMutexLock::~PumpingMutexLock()
{
    if (owned_) ReleaseMutex(mutex_);
}

namespace {

// The waiting thread's part: it owns the wait, and with it a duplicate of the
// process handle, so that the thread may outlive the pumping wait.
struct InputIdleWait {
    UniqueHandle Process;
    DWORD Ms;
};

DWORD WINAPI WaitForInputIdleThread(void* parameter)
{
    const std::unique_ptr<InputIdleWait> wait(static_cast<InputIdleWait*>(parameter));
    WaitForInputIdle(wait->Process.get(), wait->Ms);
    return 0;
}

}  // namespace

void WaitForInputIdlePumping(HANDLE process, DWORD ms)
{
    // WaitForInputIdle has no form that also wakes for messages, so a thread
    // of its own makes the one call while this thread pumps. (Asking it
    // again and again without waiting is no substitute: every call leaves a
    // handle behind in the caller under some systems.)
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        WaitForInputIdle(process, ms);
        return;
    }
    std::unique_ptr<InputIdleWait> wait(new InputIdleWait{UniqueHandle(duplicate), ms});
    const UniqueHandle thread(CreateThread(nullptr, 0, WaitForInputIdleThread, wait.get(), 0, nullptr));
    if (!thread) {
        wait.reset();
        WaitForInputIdle(process, ms);
        return;
    }
    wait.release();  // the thread's now
    // The call returns within ms; the margin covers the thread's start.
    constexpr DWORD ThreadMargin = 1000;
    WaitPumping(thread.get(), ms + ThreadMargin);
}

namespace {

constexpr DWORD TeardownPause = 111;  // ms, after the teardown and inside it

// A pause during which messages sent to this thread's windows are answered;
// posted messages stay queued.
void SleepAnsweringSent(DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_SENDMESSAGE);
    }
}

void ShowLoopError(const std::string& message)
{
    if (Engine) Engine->NoteFailure(EngineExit::SessionFailed);
    const std::string text = "Exception occured: " + message;
    MessageBoxW(Engine ? Engine->EngineWindow : nullptr, Wide(text).c_str(), L"Error", MB_OK);
}

// Clears the process-wide engine reference once its object is gone, so that
// nothing can reach a freed engine through it.
struct EngineReference {
    explicit EngineReference(TfrmMain* engine) { Engine = engine; }
    ~EngineReference() { Engine = nullptr; }
    EngineReference(const EngineReference&) = delete;
    EngineReference& operator=(const EngineReference&) = delete;
};

}  // namespace

EngineExit RunEngine()
{
    std::unique_ptr<TfrmMain> engine(new TfrmMain);
    EngineReference reference(engine.get());
    // An exception from Initialize ends the process (the program entry
    // reports it); it is deliberately not caught here.
    engine->Initialize();

    do {
        try {
            PumpOneMessage();
        } catch (const std::exception& e) {
            ShowLoopError(e.what());
        } catch (...) {
            ShowLoopError("unknown exception");
        }
    } while (!QuitFlag);

    try {
        engine->Teardown();
    } catch (...) {
        // An engine run ends whatever its teardown raises.
    }
    Sleep(TeardownPause);

    // HookLibName is the full path of the hook library in WorkDir only once
    // the session has come to load it; before that it is a bare name or
    // empty, and nothing is deleted. The result is of no consequence: the
    // session's own clean-up has dealt with the file already.
    const std::string& hookLib = engine->HookLibName;
    const std::string& workDir = engine->WorkDir;
    if (!workDir.empty() && hookLib.size() > workDir.size() && hookLib.compare(0, workDir.size(), workDir) == 0)
        DeleteFileW(Wide(hookLib).c_str());
    return engine->Outcome();
}

EngineExit WriteFailureExit(const ExtractWriteError& error)
{
    return IsDiskFullError(error.SystemError()) ? EngineExit::NotEnoughSpace : EngineExit::WriteFailed;
}

TfrmMain::TfrmMain() = default;
TfrmMain::~TfrmMain() = default;

void TfrmMain::Initialize()
{
    ExeFileName = FileNamePart(OwnExecutablePath());
    GlobalCloseMessage = RegisterWindowMessageA(GlobalCloseMessageName);

    Player = std::make_unique<TMediaPlayer>();
    SatelliteIniFiles = std::make_unique<StringList>();
    CreatedDirs = std::make_unique<StringList>();
    SatelliteFiles = std::make_unique<StringList>();

    PrefStore = std::make_unique<Prefs>(PrefsKeyPath);

    SetupOnly = __argc > 1 && AsciiUpper(__argv[1]) == "/C";
    ExtractedFiles = std::make_unique<StringList>();

    ExeBaseName = NameUpToExe(ExeFileName);

    // The window keeps the screen size when the package holds no settings file.
    ClientSizeChanged = false;
    ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    ClientWidth = Width = ScreenWidth;
    ClientHeight = Height = ScreenHeight;

    Extractor = std::make_unique<TLumoExeAppender>();

    // In configuration mode the setup dialog reads the settings itself.
    if (!SetupOnly) {
        LoadSettings(*this);
        if (MidiLoopTimes == 0) MidiLoopTimes = UnlimitedMidiLoops;
    }

    CreateEngineWindow();
}

EngineWindowStyle TfrmMain::ChooseWindowStyle()
{
    EngineWindowStyle kind;
    kind.Style = WS_POPUP | WS_SYSMENU;
    kind.ExStyle = WS_EX_APPWINDOW;

    if (FullScreen.Value && !CustomSize.Value) {
        Left = 0;
        Top = 0;
        Width = ScreenWidth;
        Height = ScreenHeight;
        if (IsNT5) kind.ExStyle |= WS_EX_TOPMOST;
        return kind;
    }

    if (AlwaysOnTop.Value || FullScreen.Value) kind.ExStyle |= WS_EX_TOPMOST;
    if (NoBorder.Value) {
        // a bare pop-up
    } else if (NoTitle.Value) {
        kind.Style |= AllowResize.Value ? WS_THICKFRAME : WS_BORDER;
    } else {
        kind.Style |= WS_CAPTION | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
        if (AllowResize.Value) kind.Style |= WS_THICKFRAME;
    }

    if (FullScreen.Value && CustomSize.Value) {
        if (NoTitle.Value || NoBorder.Value) {
            Left = AreaLeft;
            Top = AreaTop;
            Width = AreaWidth;
            Height = AreaHeight;
        } else {
            kind.Maximize = true;
        }
    }
    return kind;
}

void TfrmMain::CreateEngineWindow()
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);

    // A restart registers the class anew: the previous run's registration
    // belongs to a freed engine. The class is a Unicode one: the title, and
    // every text the window is given, keeps its characters whatever the code
    // page; programs that send ANSI text (the projector's SetWindowTextA, a
    // peer's FindWindowA) are converted by the system.
    const std::wstring className = Wide(EngineWindowClassName);
    WNDCLASSW windowClass{};
    if (GetClassInfoW(instance, className.c_str(), &windowClass)) UnregisterClassW(className.c_str(), instance);
    windowClass = WNDCLASSW{};
    windowClass.style = 0;
    windowClass.lpfnWndProc = EngineWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className.c_str();
    RegisterClassW(&windowClass);

    DesktopWidth = GetSystemMetrics(SM_CXSCREEN);
    DesktopHeight = GetSystemMetrics(SM_CYSCREEN);
    AreaLeft = 0;
    AreaTop = 0;
    AreaWidth = DesktopWidth - AreaLeft;
    AreaHeight = DesktopHeight - AreaTop;

    const EngineWindowStyle kind = ChooseWindowStyle();

    // Created hidden; the session shows it.
    EngineWindow = CreateWindowExW(kind.ExStyle, className.c_str(), L"", kind.Style | WS_CLIPCHILDREN, Left, Top, Width,
                                   Height, nullptr, nullptr, instance, nullptr);
    if (!EngineWindow)
        throw std::runtime_error("Cannot create the engine window (error " + std::to_string(GetLastError()) + ")");

    WindowWidth = Width;
    WindowHeight = Height;

    // Default processing maximises the window, which also shows it.
    if (kind.Maximize) SendMessageA(EngineWindow, WM_SYSCOMMAND, SC_MAXIMIZE, 0);

    SetWindowTextW(EngineWindow, Wide(ScreenName).c_str());

    if (!FullScreen.Value) {
        RECT client{};
        GetClientRect(EngineWindow, &client);
        ClientWidth = client.right;
        ClientHeight = client.bottom;
    }

    if (SetupMenu.Value || CloseMenu.Value || MinimizeMenu.Value) PopupMenu.reset(CreatePopupMenu());
    if (const HMENU menu = PopupMenu.get(); IsMenu(menu)) {
        bool appended = true;
        if (CloseMenu.Value) appended = appended && AppendMenuA(menu, MF_STRING, CloseCommand, "Close");
        if (SetupMenu.Value) appended = appended && AppendMenuA(menu, MF_STRING, SetupCommand, "Setup");
        if (MinimizeMenu.Value) appended = appended && AppendMenuA(menu, MF_STRING, MinimizeCommand, "Minimize");
        // An engine without its menu still plays; nothing is reported.
        if (!appended) PopupMenu.reset();
    }

    PostMessageA(EngineWindow, StartMessage, 0, 0);
}

void TfrmMain::Teardown()
{
    Extractor.reset();
    SatelliteIniFiles.reset();
    // Each satellite entry's sub-directory text goes with its entry.
    SatelliteFiles.reset();
    PrefStore.reset();
    CreatedDirs.reset();
    ExtractedFiles.reset();
    Player.reset();
    // The engine object is half gone: only messages that other programs send
    // to the window are answered meanwhile (by default processing), none of
    // the engine's own posted messages is handled.
    SleepAnsweringSent(TeardownPause);
    // A full-screen engine window is minimised before it goes.
    if (FullScreen.Value && !CustomSize.Value) CloseWindow(EngineWindow);
    // Its WM_DESTROY handler destroys the pop-up menu.
    DestroyWindow(EngineWindow);
    EngineWindow = nullptr;
}
