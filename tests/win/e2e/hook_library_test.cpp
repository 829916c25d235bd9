// The hook library in a real projector process. The test program plays the
// engine: it makes a workspace-like folder with a numbered copy of
// vellorun.dll, creates and fills the instance's control block, installs the
// library's hooks in the engine's order, starts demo-projector.exe suspended
// and hidden, captures its window into a window of its own and then gives
// the projector real input. What the library tells the engine arrives at the
// test's window; what it lets through shows in the projector's log.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hooklib/ControlBlock.h"
#include "hooklib/EngineMessages.h"
#include "hooklib/HookExports.h"
#include "tests/win/e2e/E2eSupport.h"
#include "tests/win/e2e/ForeignSupport.h"
#include "tests/win/e2e/ProjectorSupport.h"
#include "tools/demo-projector/DemoProjector.h"

namespace {

using e2e::CentreOf;
using e2e::ClickAt;
using e2e::MouseButton;

constexpr DWORD MessageWait = 8000;   // for a message that must come (generous: a loaded machine is slow)
constexpr DWORD QuietWait = 400;      // for one that must not
constexpr int EngineWidth = 640;
constexpr int EngineHeight = 480;

// ---------------------------------------------------------------------------
// The stand-in engine window: records every custom message it receives.

struct Received {
    UINT Message;
    WPARAM WParam;
};

std::vector<Received> Inbox;

LRESULT CALLBACK StandInEngineProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message > WM_USER && message <= LastCustomMessage) {
        Inbox.push_back({message, wParam});
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateStandInEngineWindow()
{
    static const char* const className = "TumbletStandInEngine";
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = StandInEngineProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        wc.lpszClassName = className;
        registered = RegisterClassA(&wc) != 0;
    }
    return CreateWindowExA(WS_EX_APPWINDOW, className, "engine", WS_POPUP | WS_VISIBLE, 0, 0, EngineWidth,
                           EngineHeight, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void PumpFor(DWORD ms)
{
    const DWORD start = GetTickCount();
    do {
        Pump();
        Sleep(10);
    } while (GetTickCount() - start < ms);
}

const Received* FindReceived(UINT message)
{
    for (const Received& r : Inbox) {
        if (r.Message == message)
            return &r;
    }
    return nullptr;
}

// Pumps until the engine window has received `message`, at most timeoutMs.
const Received* WaitForReceived(UINT message, DWORD timeoutMs = MessageWait)
{
    const DWORD start = GetTickCount();
    for (;;) {
        Pump();
        if (const Received* r = FindReceived(message))
            return r;
        if (GetTickCount() - start >= e2e::Scaled(timeoutMs))
            return nullptr;
        Sleep(10);
    }
}

const char* MessageName(UINT message)
{
    switch (message) {
    case BringToFrontMessage: return "BringToFrontMessage";
    case ReadyMessage: return "ReadyMessage";
    case FocusNoticeMessage: return "FocusNoticeMessage";
    case PopupMenuMessage: return "PopupMenuMessage";
    case EndDragMessage: return "EndDragMessage";
    case BeginDragMessage: return "BeginDragMessage";
    case CloseMovieMessage: return "CloseMovieMessage";
    default: return "another message";
    }
}

// ---------------------------------------------------------------------------
// Injected input. Under Wine, SendInput goes through the same path as the
// user's keyboard and mouse: the hooks see it in the thread whose window has
// the focus or lies under the cursor.

void DoubleClick(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    INPUT input[4] = {};
    for (int i = 0; i < 4; ++i) {
        input[i].type = INPUT_MOUSE;
        input[i].mi.dwFlags = i % 2 == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    }
    SendInput(4, input, sizeof(INPUT));
}

void MoveMouseOver(HWND window, int offset)
{
    RECT rect;
    GetWindowRect(window, &rect);
    SetCursorPos((rect.left + rect.right) / 2 + offset, (rect.top + rect.bottom) / 2 + offset);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    input.mi.dx = 1;
    SendInput(1, &input, sizeof(INPUT));
}

// ---------------------------------------------------------------------------
// One session, played the way the engine plays it.

struct SessionOptions {
    bool MouseHook = false;
    // The engine stores the projector's id before resuming it; a projector
    // that is known only by the engine id it inherited must be served too.
    bool StoreProjectorId = true;
};

class HookSession {
public:
    std::string WorkDir;      // with a trailing backslash
    std::string LibraryPath;
    std::string LogPath;
    HWND Engine = nullptr;
    HWND Projector = nullptr;
    HMODULE Library = nullptr;
    ControlBlock* Block = nullptr;
    e2e::LaunchedProjector Process;

    ~HookSession() { End(); }

    // Sets everything up to the point where the movie is shown; records a
    // test failure and returns false when a step fails.
    bool Begin(const SessionOptions& options = SessionOptions())
    {
        Inbox.clear();
        if (!MakeWorkspace())
            return false;
        const std::string tag = "_TBL_RT" + std::to_string(Number);
        Mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, MappingSize,
                                     (std::string(MappingNamePrefix) + tag).c_str());
        EXPECT_NE(Mapping, nullptr);
        if (Mapping == nullptr)
            return false;
        Block = static_cast<ControlBlock*>(MapViewOfFile(Mapping, FILE_MAP_ALL_ACCESS, 0, 0, ControlBlockViewSize));
        EXPECT_NE(Block, nullptr);
        if (Block == nullptr)
            return false;
        Engine = CreateStandInEngineWindow();
        EXPECT_NE(Engine, nullptr);

        // The engine loads the library before it fills the block.
        Library = LoadLibraryA(LibraryPath.c_str());
        EXPECT_NE(Library, nullptr) << LibraryPath << " error " << GetLastError();
        if (Library == nullptr)
            return false;
        for (const char* name : HookExportNames) {
            EXPECT_NE(GetProcAddress(Library, name), nullptr) << name;
        }

        std::memset(Block, 0, ControlBlockViewSize);
        Block->Word88 = 1;
        Block->Word100 = 1;
        KeyboardHook = Install(WH_KEYBOARD, KeyboardProcName);
        CbtHook = Install(WH_CBT, CbtProcName);
        if (options.MouseHook)
            MouseHook = Install(WH_MOUSE, MouseProcName);
        CallWndProcHook = Install(WH_CALLWNDPROC, CallWndProcName);
        if (KeyboardHook == nullptr || CbtHook == nullptr || CallWndProcHook == nullptr ||
            (options.MouseHook && MouseHook == nullptr))
            return false;
        Block->EngineWindowA = Block->EngineWindowB = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Engine));
        Block->MouseHook = Field(MouseHook);
        Block->KeyboardHook = Field(KeyboardHook);
        Block->CbtHook = Field(CbtHook);
        Block->CallWndProcHook = Field(CallWndProcHook);
        Block->Byte68 = 1;
        Block->EngineThreadId = GetCurrentThreadId();
        Block->EngineProcessId = GetCurrentProcessId();

        const std::map<std::string, std::string> environment = {
            {"TumbletEngine_ID", std::to_string(GetCurrentProcessId())},
            {DemoProjector::LogVariable, LogPath},
        };
        EXPECT_TRUE(Process.Start(environment, {}, true));
        if (Process.Info.hProcess == nullptr)
            return false;
        if (options.StoreProjectorId)
            Block->ProjectorProcessId = Process.Info.dwProcessId;
        ResumeThread(Process.Info.hThread);
        WaitForInputIdle(Process.Info.hProcess, 11111);

        Projector = e2e::FindProjectorWindow(Process.Info.dwThreadId);
        EXPECT_NE(Projector, nullptr);
        if (Projector == nullptr)
            return false;
        EXPECT_FALSE(IsWindowVisible(Projector)) << "the projector was started hidden";
        Capture();
        EXPECT_NE(WaitForReceived(ReadyMessage), nullptr) << "ReadyMessage";
        EXPECT_NE(Block->DropCallWndProc, 0) << "the call-window-proc hook is no longer needed";
        return !testing::Test::HasFailure();
    }

    // What the session's end does: the projector closes, the hooks go, the
    // library is freed and its file can be deleted.
    void End()
    {
        if (Process.Info.hProcess != nullptr && Projector != nullptr) {
            PostMessageA(Projector, WM_CLOSE, 0, 0);
            // The engine keeps pumping while it waits: the projector's
            // input is attached to this thread, and its window's end
            // moves the focus here.
            const bool ended = e2e::WaitUntil([&] { Pump(); return Process.WaitExit(0); }, 10000);
            EXPECT_TRUE(ended) << "the projector ends on WM_CLOSE";
        }
        Process.Kill();
        if (AttachedThread != 0) {
            AttachThreadInput(GetCurrentThreadId(), AttachedThread, FALSE);
            AttachedThread = 0;
        }
        for (HHOOK* hook : {&KeyboardHook, &MouseHook, &CbtHook, &CallWndProcHook}) {
            if (*hook != nullptr)
                UnhookWindowsHookEx(*hook);
            *hook = nullptr;
        }
        if (Library != nullptr) {
            FreeLibrary(Library);
            Library = nullptr;
        }
        if (Block != nullptr) {
            Block->ProjectorProcessId = 0;
            Block->ProjectorWindow = 0;
            Block->EngineWindowA = Block->EngineWindowB = 0;
            Block->AnyKeyExit = 0;
            UnmapViewOfFile(Block);
            Block = nullptr;
        }
        if (Mapping != nullptr) {
            CloseHandle(Mapping);
            Mapping = nullptr;
        }
        if (Engine != nullptr) {
            DestroyWindow(Engine);
            Engine = nullptr;
        }
        if (!LibraryPath.empty()) {
            const bool deleted =
                e2e::WaitUntil([&] { return DeleteFileA(LibraryPath.c_str()) != 0 || !e2e::FileExists(LibraryPath); },
                               5000, 100);
            EXPECT_TRUE(deleted) << "the library file can be deleted after the session, error " << GetLastError();
            e2e::RemoveTree(WorkDir.substr(0, WorkDir.size() - 1));
            LibraryPath.clear();
        }
    }

    // The projector's log from byte `from` on.
    std::vector<std::string> LogSince(std::string::size_type from) const
    {
        const std::string text = e2e::ReadFile(LogPath);
        return from <= text.size() ? e2e::Lines(text.substr(from)) : std::vector<std::string>();
    }

    std::string::size_type LogSize() const { return e2e::ReadFile(LogPath).size(); }

    // Gives the keyboard focus to the movie, as a click on it would.
    void FocusMovie()
    {
        SetForegroundWindow(Engine);
        SetFocus(Projector);
        PumpFor(50);
    }

private:
    HANDLE Mapping = nullptr;
    HHOOK KeyboardHook = nullptr;
    HHOOK MouseHook = nullptr;
    HHOOK CbtHook = nullptr;
    HHOOK CallWndProcHook = nullptr;
    DWORD AttachedThread = 0;
    int Number = 0;

    static uint32_t Field(HHOOK hook) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hook)); }

    HHOOK Install(int kind, const char* name)
    {
        const auto proc = reinterpret_cast<HOOKPROC>(GetProcAddress(Library, name));
        const HHOOK hook = proc ? SetWindowsHookExA(kind, proc, Library, 0) : nullptr;
        EXPECT_NE(hook, nullptr) << name << " error " << GetLastError();
        return hook;
    }

    // A fresh "Tbl_RtN" folder under the temp directory holding the library
    // as "vellorunN.dll", the way the engine's workspace holds it.
    bool MakeWorkspace()
    {
        for (int n = 60; n < 100; ++n) {
            const std::string dir = e2e::TempPath() + "Tbl_Rt" + std::to_string(n);
            e2e::RemoveTree(dir);
            if (!CreateDirectoryA(dir.c_str(), nullptr))
                continue;
            Number = n;
            WorkDir = dir + "\\";
            LibraryPath = WorkDir + "vellorun" + std::to_string(n) + ".dll";
            LogPath = WorkDir + "projector.log";
            const bool copied = CopyFileA(e2e::ProductPath("vellorun.dll").c_str(), LibraryPath.c_str(), FALSE) != 0;
            EXPECT_TRUE(copied) << "copy of vellorun.dll, error " << GetLastError();
            return copied;
        }
        ADD_FAILURE() << "no free workspace folder";
        return false;
    }

    // The engine's capture and layout: attach input, re-parent, switch to
    // the full view, fill the engine window, store the window in the block,
    // drop the call-window-proc hook, bring the engine to the front.
    void Capture()
    {
        AttachedThread = Process.Info.dwThreadId;
        AttachThreadInput(GetCurrentThreadId(), AttachedThread, TRUE);
        SetParent(Projector, Engine);
        Sleep(55);
        Pump();
        SetForegroundWindow(Projector);
        SetFocus(Projector);
        SendMessageA(Projector, WM_COMMAND, DemoProjector::FullScreenCommand, 0);
        Sleep(55);
        SetWindowPos(Projector, HWND_NOTOPMOST, 0, 0, EngineWidth, EngineHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(Projector, HWND_NOTOPMOST, 0, 0, EngineWidth, EngineHeight, SWP_SHOWWINDOW);
        Block->ProjectorWindow = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Projector));
        UnhookWindowsHookEx(CallWndProcHook);
        CallWndProcHook = nullptr;
        SetForegroundWindow(Engine);
        Pump();
    }
};

// ---------------------------------------------------------------------------

// The switches of the control block a case sets; all are off unless named.
struct BlockFlags {
    BlockFlags ExitOnEsc() const { return With(&BlockFlags::exitOnEsc); }
    BlockFlags AnyKeyExit() const { return With(&BlockFlags::anyKeyExit); }
    BlockFlags NoWindowsKeys() const { return With(&BlockFlags::disableWindowsKeys); }
    BlockFlags MenuActive() const { return With(&BlockFlags::menuActive); }
    BlockFlags NoScreenSaver() const { return With(&BlockFlags::disableScreenSaver); }
    BlockFlags MouseExit() const { return With(&BlockFlags::mouseExit); }
    BlockFlags NoRightClickMenu() const { return With(&BlockFlags::noRightClickMenu); }
    BlockFlags Draggable() const { return With(&BlockFlags::draggable); }

    uint8_t exitOnEsc = 0, anyKeyExit = 0, disableWindowsKeys = 0, menuActive = 0, disableScreenSaver = 0;
    uint8_t mouseExit = 0, noRightClickMenu = 0, draggable = 0;

private:
    BlockFlags With(uint8_t BlockFlags::*flag) const {
        BlockFlags f = *this;
        f.*flag = 1;
        return f;
    }
};
const BlockFlags NoFlags;

// Where a key or a click ends up: it ends the movie (the engine is asked to
// close it), it reaches the movie, or neither (it is swallowed).
enum class Outcome { EndsMovie, ReachesMovie, Swallowed };

TEST(HookLibrary, KeysEndTheMovieOrAreSwallowedAsTheBlockSays)
{
    HookSession session;
    ASSERT_TRUE(session.Begin());

    enum class Focus { Movie, Engine };
    const struct {
        const char* what;
        Focus focus;
        BlockFlags block;
        WORD key;
        Outcome outcome;
    } cases[] = {
        {"ESC with ExitOnESC", Focus::Movie, NoFlags.ExitOnEsc(), VK_ESCAPE, Outcome::EndsMovie},
        {"ESC without ExitOnESC", Focus::Movie, NoFlags, VK_ESCAPE, Outcome::ReachesMovie},
        {"a letter with AnyKeyExit", Focus::Movie, NoFlags.AnyKeyExit(), 'A', Outcome::EndsMovie},
        {"ESC with AnyKeyExit", Focus::Movie, NoFlags.AnyKeyExit(), VK_ESCAPE, Outcome::EndsMovie},
        {"a letter", Focus::Movie, NoFlags, 'A', Outcome::ReachesMovie},
        {"a letter with ExitOnESC", Focus::Movie, NoFlags.ExitOnEsc(), 'A', Outcome::ReachesMovie},
        {"left Windows key, disabled", Focus::Movie, NoFlags.NoWindowsKeys(), VK_LWIN, Outcome::Swallowed},
        {"menu key, disabled", Focus::Movie, NoFlags.NoWindowsKeys(), VK_APPS, Outcome::Swallowed},
        {"a letter, Windows keys disabled", Focus::Movie, NoFlags.NoWindowsKeys(), 'B', Outcome::ReachesMovie},
        {"left Windows key", Focus::Movie, NoFlags, VK_LWIN, Outcome::ReachesMovie},
        {"engine focused, a letter with AnyKeyExit", Focus::Engine, NoFlags.AnyKeyExit(), 'A', Outcome::EndsMovie},
        {"engine focused, a letter", Focus::Engine, NoFlags.ExitOnEsc(), 'A', Outcome::Swallowed},
        // The engine's WM_CHAR handles ESC itself.
        {"engine focused, ESC with ExitOnESC", Focus::Engine, NoFlags.ExitOnEsc(), VK_ESCAPE, Outcome::Swallowed},
        {"engine menu open, a letter with AnyKeyExit", Focus::Engine, NoFlags.AnyKeyExit().MenuActive(), 'A',
         Outcome::Swallowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        session.Block->ExitOnESC = c.block.exitOnEsc;
        session.Block->AnyKeyExit = c.block.anyKeyExit;
        session.Block->DisableW95Key = c.block.disableWindowsKeys;
        session.Block->MenuActive = c.block.menuActive;
        if (c.focus == Focus::Movie) {
            session.FocusMovie();
        } else {
            SetForegroundWindow(session.Engine);
            SetFocus(session.Engine);
            PumpFor(50);
            ASSERT_EQ(GetFocus(), session.Engine);
        }
        Inbox.clear();
        const auto logStart = session.LogSize();
        e2e::PressKey(c.key);
        const std::string keyLine = "key " + std::to_string(c.key);
        const bool closes = c.outcome == Outcome::EndsMovie;
        const bool reachesMovie = c.outcome == Outcome::ReachesMovie;
        if (closes) {
            const Received* close = WaitForReceived(CloseMovieMessage);
            ASSERT_NE(close, nullptr);
            EXPECT_EQ(close->WParam, 0u);
        }
        if (reachesMovie) {
            EXPECT_TRUE(e2e::WaitForLogLine(session.LogPath, logStart, keyLine, MessageWait));
        }
        PumpFor(QuietWait);
        if (!closes) {
            EXPECT_EQ(FindReceived(CloseMovieMessage), nullptr);
        }
        if (!reachesMovie) {
            EXPECT_FALSE(e2e::HasLine(session.LogSince(logStart), keyLine));
        }
    }
}

// A click on the movie and the engine messages it must and must not bring.
struct ClickCase {
    const char* what;
    BlockFlags block;
    MouseButton button;
    std::vector<Received> expected;   // must come; wParam checked as given
    std::vector<UINT> absent;         // must not come
    Outcome outcome;
};

// Runs click cases in one session and checks the messages and the movie.
void RunClickCases(HookSession& session, const std::vector<ClickCase>& cases)
{
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.what);
        session.Block->MouseExit = c.block.mouseExit;
        session.Block->NoRightClickMenu = c.block.noRightClickMenu;
        session.Block->Draggable = c.block.draggable;
        SetForegroundWindow(session.Engine);
        // Let the double-click time pass, so that two cases in a row on the
        // same spot give two clicks and not a double click.
        PumpFor(GetDoubleClickTime() + 100);
        Inbox.clear();
        const auto logStart = session.LogSize();
        ClickAt(CentreOf(session.Projector), c.button);
        for (const Received& e : c.expected) {
            const Received* r = WaitForReceived(e.Message);
            ASSERT_NE(r, nullptr) << MessageName(e.Message);
            EXPECT_EQ(r->WParam, e.WParam) << MessageName(e.Message);
        }
        const std::string downLine = std::string("mouse ") + (c.button == MouseButton::Left ? "left" : "right") + " down";
        const bool reachesMovie = c.outcome == Outcome::ReachesMovie;
        if (reachesMovie) {
            EXPECT_TRUE(e2e::WaitForLogLine(session.LogPath, logStart, downLine, MessageWait));
        }
        PumpFor(QuietWait);
        for (UINT message : c.absent)
            EXPECT_EQ(FindReceived(message), nullptr) << MessageName(message);
        if (!reachesMovie) {
            EXPECT_FALSE(e2e::HasLine(session.LogSince(logStart), downLine));
        }
    }
}

TEST(HookLibrary, ClicksThroughTheMouseHook)
{
    HookSession session;
    SessionOptions options;
    options.MouseHook = true;
    ASSERT_TRUE(session.Begin(options));
    RunClickCases(session, {
        {"left click", NoFlags, MouseButton::Left, {{BringToFrontMessage, 0}},
         {BeginDragMessage, EndDragMessage, CloseMovieMessage}, Outcome::ReachesMovie},
        {"left click, draggable", NoFlags.Draggable(), MouseButton::Left,
         {{BringToFrontMessage, 0}, {BeginDragMessage, WM_LBUTTONDOWN}, {EndDragMessage, 0}}, {CloseMovieMessage},
         Outcome::ReachesMovie},
        {"right click", NoFlags, MouseButton::Right, {{PopupMenuMessage, 0}}, {CloseMovieMessage}, Outcome::Swallowed},
        {"right click, no menu", NoFlags.NoRightClickMenu(), MouseButton::Right, {},
         {PopupMenuMessage, BringToFrontMessage}, Outcome::Swallowed},
        {"left click, mouse exit", NoFlags.MouseExit().Draggable(), MouseButton::Left, {{CloseMovieMessage, 0}},
         {BringToFrontMessage, BeginDragMessage}, Outcome::EndsMovie},
        {"right click, mouse exit", NoFlags.MouseExit().NoRightClickMenu(), MouseButton::Right,
         {{CloseMovieMessage, 0}}, {PopupMenuMessage}, Outcome::EndsMovie},
    });
}

// Without a mouse setting the engine installs no mouse hook; the movie's
// clicks still reach the engine.
TEST(HookLibrary, ClicksWithoutTheMouseHook)
{
    HookSession session;
    ASSERT_TRUE(session.Begin());
    RunClickCases(session, {
        {"left click", NoFlags, MouseButton::Left, {{BringToFrontMessage, 0}}, {BeginDragMessage, CloseMovieMessage},
         Outcome::ReachesMovie},
        {"right click", NoFlags, MouseButton::Right, {{PopupMenuMessage, 0}}, {CloseMovieMessage}, Outcome::Swallowed},
    });
}

// A double click on a draggable movie: the first press asks for a drag, the
// second reports itself as the double click it is, for which the engine
// starts none (a move after a double click must not drag the window). With
// and without the mouse hook.
TEST(HookLibrary, DoubleClickAsksForNoSecondDrag)
{
    for (const bool mouseHook : {true, false}) {
        SCOPED_TRACE(mouseHook ? "mouse hook" : "no mouse hook");
        HookSession session;
        SessionOptions options;
        options.MouseHook = mouseHook;
        ASSERT_TRUE(session.Begin(options));
        session.Block->Draggable = 1;
        SetForegroundWindow(session.Engine);
        PumpFor(GetDoubleClickTime() + 100);
        Inbox.clear();
        const auto logStart = session.LogSize();
        DoubleClick(session.Projector);
        // This thread's input is attached to the projector's: it pumps while
        // the clicks go through.
        EXPECT_TRUE(e2e::WaitUntil(
            [&] {
                Pump();
                return e2e::HasLine(session.LogSince(logStart), "mouse left dblclk");
            },
            MessageWait))
            << e2e::ReadFile(session.LogPath).substr(logStart);
        PumpFor(QuietWait);
        std::vector<WPARAM> drags;
        for (const Received& r : Inbox)
            if (r.Message == BeginDragMessage)
                drags.push_back(r.WParam);
        EXPECT_EQ(drags, (std::vector<WPARAM>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}));
    }
}

TEST(HookLibrary, FocusEnteringTheMovieIsReported)
{
    HookSession session;
    ASSERT_TRUE(session.Begin());
    SetForegroundWindow(session.Engine);
    SetFocus(session.Engine);
    PumpFor(50);
    Inbox.clear();
    // The projector takes the focus itself when it is clicked.
    ClickAt(CentreOf(session.Projector), MouseButton::Left);
    const Received* notice = WaitForReceived(FocusNoticeMessage);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(reinterpret_cast<HWND>(notice->WParam), session.Projector);
}

TEST(HookLibrary, CursorHiddenOverTheMovieOnlyWhenAsked)
{
    HookSession session;
    ASSERT_TRUE(session.Begin());
    SetForegroundWindow(session.Engine);
    // The engine's input is attached to the projector's thread, so the
    // cursor the projector sets is this thread's cursor too.
    const struct {
        uint8_t hideCursor;
        bool hidden;
    } cases[] = {{0, false}, {1, true}, {0, false}};
    int offset = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hideCursor);
        session.Block->HideCursor = c.hideCursor;
        bool hidden = !c.hidden;
        e2e::WaitUntil(
            [&] {
                MoveMouseOver(session.Projector, offset = (offset + 7) % 40);
                PumpFor(30);
                hidden = GetCursor() == nullptr;
                return hidden == c.hidden;
            },
            MessageWait, 10);
        EXPECT_EQ(hidden, c.hidden);
    }
}

// A projector whose id the engine has not stored is recognised by the engine
// id in its environment.
TEST(HookLibrary, ServesAProjectorKnownByItsEngineId)
{
    HookSession session;
    SessionOptions options;
    options.StoreProjectorId = false;
    ASSERT_TRUE(session.Begin(options));
    session.Block->ExitOnESC = 1;
    session.FocusMovie();
    Inbox.clear();
    e2e::PressKey(VK_ESCAPE);
    EXPECT_NE(WaitForReceived(CloseMovieMessage), nullptr);
}

bool HasModule(DWORD processId, const std::string& path)
{
    for (const std::string& module : e2e::ModulesOf(processId))
        if (lstrcmpiA(module.c_str(), path.c_str()) == 0)
            return true;
    return false;
}

// Another program that gets input while the hooks are in place is left
// alone. The library stays loaded in it, idle, so that its next events load
// nothing, and lets go of it when the session ends: the file can be deleted
// while that program still runs.
TEST(HookLibrary, LeavesOtherProcessesAlone)
{
    std::string libraryPath;
    const std::string bystanderLog = e2e::ScratchDir("bystander") + "bystander.log";
    e2e::LaunchedProjector bystander;
    {
        HookSession session;
        ASSERT_TRUE(session.Begin());
        session.Block->ExitOnESC = 1;
        session.Block->AnyKeyExit = 1;
        session.Block->MouseExit = 1;
        ASSERT_TRUE(bystander.Start({{DemoProjector::LogVariable, bystanderLog}}, {"TumbletEngine_ID"}, false,
                                    SW_SHOWNORMAL));
        WaitForInputIdle(bystander.Info.hProcess, 5000);
        const HWND other = e2e::FindProjectorWindow(bystander.Info.dwThreadId, 5000);
        ASSERT_NE(other, nullptr);
        SetForegroundWindow(other);
        PumpFor(100);
        ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == other; }, 5000));
        Inbox.clear();
        e2e::PressKey(VK_ESCAPE);
        ClickAt(CentreOf(other), MouseButton::Left);
        EXPECT_TRUE(e2e::WaitForLogLine(bystanderLog, 0, "key 27", MessageWait));
        EXPECT_TRUE(e2e::WaitForLogLine(bystanderLog, 0, "mouse left down", MessageWait));
        PumpFor(QuietWait);
        EXPECT_TRUE(Inbox.empty()) << MessageName(Inbox.front().Message);
        libraryPath = session.LibraryPath;
        EXPECT_TRUE(HasModule(bystander.Info.dwProcessId, libraryPath)) << "kept idle in the other program";
        // The session's end deletes the library file and checks it.
    }
    EXPECT_TRUE(bystander.Running());
    EXPECT_FALSE(HasModule(bystander.Info.dwProcessId, libraryPath));
    PostMessageA(e2e::FindProjectorWindow(bystander.Info.dwThreadId, 1000), WM_CLOSE, 0, 0);
    EXPECT_TRUE(bystander.WaitExit(5000));
}

// A workspace-like folder "Tbl_Rt<number>" in the temp directory with a
// numbered copy of vellorun.dll in it, and the mapping of that instance's
// control block, mapped. Call through ASSERT_NO_FATAL_FAILURE.
void MakeLibraryInstance(int number, std::string& dir, std::string& library, HANDLE& mapping, ControlBlock*& block)
{
    const std::string n = std::to_string(number);
    dir = e2e::TempPath() + "Tbl_Rt" + n;
    e2e::RemoveTree(dir);
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    library = dir + "\\vellorun" + n + ".dll";
    ASSERT_TRUE(CopyFileA(e2e::ProductPath("vellorun.dll").c_str(), library.c_str(), FALSE));
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, MappingSize,
                                 (std::string(MappingNamePrefix) + "_TBL_RT" + n).c_str());
    ASSERT_NE(mapping, nullptr);
    block = static_cast<ControlBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, ControlBlockViewSize));
    ASSERT_NE(block, nullptr);
}

// The hook library loaded straight into this test process, which plays the
// engine: a copy in a workspace folder of its own, its control block and a
// stand-in engine window. Everything goes with the object.
struct LibraryInThisProcess {
    std::string Dir;
    std::string Library;
    HANDLE Mapping = nullptr;
    ControlBlock* Block = nullptr;
    HWND Engine = nullptr;
    HMODULE Module = nullptr;

    // Call through ASSERT_NO_FATAL_FAILURE.
    void Open(int number)
    {
        ASSERT_NO_FATAL_FAILURE(MakeLibraryInstance(number, Dir, Library, Mapping, Block));
        Engine = CreateStandInEngineWindow();
        Module = LoadLibraryA(Library.c_str());
        ASSERT_NE(Module, nullptr);
    }

    HOOKPROC Proc(const char* name) const { return reinterpret_cast<HOOKPROC>(GetProcAddress(Module, name)); }

    // The block of a movie of this engine, with every option off.
    void FillBlock()
    {
        std::memset(Block, 0, ControlBlockViewSize);
        Block->Word88 = Block->Word100 = 1;
        Block->Byte68 = 1;
        Block->EngineWindowA = Block->EngineWindowB = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Engine));
        Block->EngineProcessId = GetCurrentProcessId();
        Block->EngineThreadId = GetCurrentThreadId();
        Block->ProjectorProcessId = GetCurrentProcessId() + 4;
    }

    // Frees everything; true when the library file could then be deleted.
    bool Close()
    {
        if (Module != nullptr)
            FreeLibrary(Module);
        if (Engine != nullptr)
            DestroyWindow(Engine);
        if (Block != nullptr)
            UnmapViewOfFile(Block);
        if (Mapping != nullptr)
            CloseHandle(Mapping);
        Module = nullptr;
        Engine = nullptr;
        Block = nullptr;
        Mapping = nullptr;
        const bool deleted = !Library.empty() && DeleteFileA(Library.c_str());
        if (!Dir.empty())
            e2e::RemoveTree(Dir);
        Library.clear();
        Dir.clear();
        return deleted;
    }
    ~LibraryInThisProcess() { Close(); }
};

// The procedures called directly in the engine's process: the screen saver
// and the Windows keys are refused there too (the engine window is the
// foreground window that receives the system's screen saver command), keys do
// not end the movie there, and a blank block makes every procedure a plain
// pass-through.
TEST(HookLibrary, ProceduresInTheEngineProcess)
{
    LibraryInThisProcess lib;
    ASSERT_NO_FATAL_FAILURE(lib.Open(59));
    ControlBlock* const block = lib.Block;
    const HWND engine = lib.Engine;
    const auto keyboard = lib.Proc(KeyboardProcName);
    const auto cbt = lib.Proc(CbtProcName);
    ASSERT_NE(keyboard, nullptr);
    ASSERT_NE(cbt, nullptr);
    // The engine is the foreground program, as it is while its movie plays.
    SetForegroundWindow(engine);
    PumpFor(50);
    ASSERT_EQ(GetForegroundWindow(), engine);

    // One call of a hook procedure, with its code and wParam.
    struct HookCall {
        HOOKPROC proc;
        int code;
        WPARAM wParam;
    };
    // The block as the engine filled it, with these switches; or left blank.
    enum class Blk { Blank, Filled };
    struct Block {
        Blk state;
        BlockFlags flags;
    };
    const Block blank{Blk::Blank, NoFlags};
    const auto filled = [](BlockFlags flags) { return Block{Blk::Filled, flags}; };
    enum class Answer { Passed, Refused };
    const struct {
        const char* what;
        Block block;
        HookCall call;
        Answer answer;
    } cases[] = {
        {"screen saver, blank block", blank, {cbt, HCBT_SYSCOMMAND, SC_SCREENSAVE}, Answer::Passed},
        {"Windows key, blank block", blank, {keyboard, HC_ACTION, VK_LWIN}, Answer::Passed},
        {"focus change, blank block", blank, {cbt, HCBT_SETFOCUS, 0}, Answer::Passed},
        {"screen saver refused", filled(NoFlags.NoScreenSaver()), {cbt, HCBT_SYSCOMMAND, SC_SCREENSAVE},
         Answer::Refused},
        {"monitor power-off refused", filled(NoFlags.NoScreenSaver()), {cbt, HCBT_SYSCOMMAND, SC_MONITORPOWER},
         Answer::Refused},
        {"screen saver allowed", filled(NoFlags), {cbt, HCBT_SYSCOMMAND, SC_SCREENSAVE}, Answer::Passed},
        {"minimise never refused", filled(NoFlags.NoScreenSaver()), {cbt, HCBT_SYSCOMMAND, SC_MINIMIZE},
         Answer::Passed},
        {"right Windows key refused", filled(NoFlags.NoWindowsKeys()), {keyboard, HC_ACTION, VK_RWIN},
         Answer::Refused},
        {"right Windows key allowed", filled(NoFlags), {keyboard, HC_ACTION, VK_RWIN}, Answer::Passed},
        {"a letter with Windows keys refused", filled(NoFlags.NoWindowsKeys()), {keyboard, HC_ACTION, 'A'},
         Answer::Passed},
        {"ESC is the engine's own", filled(NoFlags.ExitOnEsc()), {keyboard, HC_ACTION, VK_ESCAPE}, Answer::Passed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(block, 0, ControlBlockViewSize);
        if (c.block.state == Blk::Filled) {
            lib.FillBlock();
            block->DisableScreenSaver = c.block.flags.disableScreenSaver;
            block->DisableW95Key = c.block.flags.disableWindowsKeys;
            block->ExitOnESC = c.block.flags.exitOnEsc;
            block->AnyKeyExit = c.block.flags.anyKeyExit;
        }
        Inbox.clear();
        EXPECT_EQ(c.call.proc(c.call.code, c.call.wParam, 0) != 0, c.answer == Answer::Refused);
        PumpFor(50);
        EXPECT_TRUE(Inbox.empty());
    }

    EXPECT_TRUE(lib.Close()) << "the library file can be deleted";
}

// In the engine's process the hooks also see the input of other programs
// (Windows calls a 32-bit engine's hooks for 64-bit programs on the engine's
// thread). While another program is in the foreground, no key or click
// reaches the engine window and none is swallowed, whatever the block asks.
TEST(HookLibrary, EngineProcessLeavesOtherProgramsInputAlone)
{
    LibraryInThisProcess lib;
    ASSERT_NO_FATAL_FAILURE(lib.Open(57));
    ControlBlock* const block = lib.Block;
    const auto keyboard = lib.Proc(KeyboardProcName);
    const auto mouse = lib.Proc(MouseProcName);
    ASSERT_NE(keyboard, nullptr);
    ASSERT_NE(mouse, nullptr);

    // The engine's block of a playing movie that asks for everything.
    lib.FillBlock();
    block->ProjectorWindow = block->EngineWindowA;
    block->DisableW95Key = 1;
    block->ExitOnESC = 1;
    block->AnyKeyExit = 1;
    block->MouseExit = 1;
    block->Draggable = 1;

    const std::string otherLog = e2e::ScratchDir("foreground-other") + "other.log";
    e2e::LaunchedProjector other;
    ASSERT_TRUE(other.Start({{DemoProjector::LogVariable, otherLog}}, {"TumbletEngine_ID"}, false, SW_SHOWNORMAL));
    WaitForInputIdle(other.Info.hProcess, 5000);
    const HWND otherWindow = e2e::FindProjectorWindow(other.Info.dwThreadId, 5000);
    ASSERT_NE(otherWindow, nullptr);
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            SetForegroundWindow(otherWindow);
            PumpFor(20);
            return GetForegroundWindow() == otherWindow;
        },
        MessageWait));

    for (const WORD key : {WORD(VK_LWIN), WORD(VK_RWIN), WORD(VK_APPS), WORD(VK_ESCAPE), WORD('A')}) {
        SCOPED_TRACE(key);
        Inbox.clear();
        EXPECT_EQ(keyboard(HC_ACTION, key, 1), 0) << "swallowed";
        PumpFor(50);
        EXPECT_TRUE(Inbox.empty()) << MessageName(Inbox.front().Message);
    }
    for (const WPARAM click : {WPARAM(WM_LBUTTONDOWN), WPARAM(WM_LBUTTONDBLCLK), WPARAM(WM_RBUTTONUP)}) {
        SCOPED_TRACE(click);
        MOUSEHOOKSTRUCT event = {};
        event.hwnd = otherWindow;
        GetCursorPos(&event.pt);
        Inbox.clear();
        EXPECT_EQ(mouse(HC_ACTION, click, reinterpret_cast<LPARAM>(&event)), 0) << "swallowed";
        PumpFor(50);
        EXPECT_TRUE(Inbox.empty()) << MessageName(Inbox.front().Message);
    }

    PostMessageA(otherWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(other.WaitExit(5000));
    EXPECT_TRUE(lib.Close()) << "the library file can be deleted";
}

// A library that finds no control block for its folder refuses to load.
TEST(HookLibrary, RefusesToLoadWithoutItsControlBlock)
{
    const std::string dir = e2e::TempPath() + "Tbl_Rt58";
    e2e::RemoveTree(dir);
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    const std::string library = dir + "\\vellorun58.dll";
    ASSERT_TRUE(CopyFileA(e2e::ProductPath("vellorun.dll").c_str(), library.c_str(), FALSE));
    const HMODULE module = LoadLibraryA(library.c_str());
    EXPECT_EQ(module, nullptr);
    if (module != nullptr)
        FreeLibrary(module);
    EXPECT_TRUE(DeleteFileA(library.c_str()));
    e2e::RemoveTree(dir);
}

// ---------------------------------------------------------------------------
// An idle copy lets go of the library only when no thread has any of its
// instructions left to run. A hook call whose CallNextHookEx returns just as
// the session ends is followed instruction by instruction (the trap flag);
// before every instruction it still has to run inside the library, the test
// holds it and gives the release thread time to act: the library must still
// be mapped. (That an idle copy lets go once no call is under way is shown
// by the test after this one and by LeavesOtherProcessesAlone.)

struct StepWatch {
    DWORD Thread = 0;
    uintptr_t LibraryBegin = 0, LibraryEnd = 0;
    uintptr_t TestBegin = 0, TestEnd = 0;
    bool EnteredLibrary = false;
    uintptr_t HeldAt = 0;
    HANDLE Held = nullptr;     // set by the stepped thread before an instruction of the library
    HANDLE Go = nullptr;       // set by the test to let it run that instruction
};
StepWatch Watch;

constexpr DWORD TrapFlag = 0x100;

uintptr_t InstructionPointer(const CONTEXT& context)
{
#if defined(_WIN64)
    return static_cast<uintptr_t>(context.Rip);
#else
    return static_cast<uintptr_t>(context.Eip);
#endif
}

LONG CALLBACK HoldEachLibraryInstruction(EXCEPTION_POINTERS* info)
{
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_SINGLE_STEP || GetCurrentThreadId() != Watch.Thread)
        return EXCEPTION_CONTINUE_SEARCH;
    const uintptr_t ip = InstructionPointer(*info->ContextRecord);
    const bool inLibrary = ip >= Watch.LibraryBegin && ip < Watch.LibraryEnd;
    if (!inLibrary && Watch.EnteredLibrary && ip >= Watch.TestBegin && ip < Watch.TestEnd) {
        // Back in the caller: stepping ends. The flag is cleared here as well,
        // in case the system left it set in the context it reports.
        info->ContextRecord->EFlags &= ~TrapFlag;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (inLibrary) {
        Watch.EnteredLibrary = true;
        Watch.HeldAt = ip;
        SignalObjectAndWait(Watch.Held, Watch.Go, INFINITE, FALSE);
    }
    info->ContextRecord->EFlags |= TrapFlag;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Stands in for user32's CallNextHookEx in the library's imports: the next
// hook has returned, and from here on every instruction traps.
__attribute__((noinline)) LRESULT WINAPI NextHookReturnsNow(HHOOK, int, WPARAM, LPARAM)
{
#if defined(_WIN64)
    asm volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
#else
    asm volatile("pushfl\n\torl $0x100, (%%esp)\n\tpopfl" ::: "memory", "cc");
#endif
    return 0;
}

uintptr_t ImageEnd(HMODULE module)
{
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    return reinterpret_cast<uintptr_t>(base) + nt->OptionalHeader.SizeOfImage;
}

// The slot of `module`'s import address table that holds `function` of `dll`.
void** ImportSlot(HMODULE module, const char* dll, const char* function)
{
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + (d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

bool IsImageMapped(uintptr_t base)
{
    MEMORY_BASIC_INFORMATION info = {};
    return VirtualQuery(reinterpret_cast<const void*>(base), &info, sizeof info) == sizeof info &&
           info.State == MEM_COMMIT && info.Type == MEM_IMAGE;
}

DWORD WINAPI CallKeyboardProc(LPVOID proc)
{
    reinterpret_cast<HOOKPROC>(proc)(HC_ACTION, 'A', 0);
    return 0;
}

// The hook library loaded into this test process as into a program the movie
// does not serve, so that it stays idle. The engine of its session is a
// process of its own that is never resumed; this load stands in for the one
// the system makes at a hooked event. Everything goes with the object.
struct IdleCopyHere {
    std::string Dir, Library, MappingName;
    PROCESS_INFORMATION Engine = {};
    HANDLE Mapping = nullptr;
    ControlBlock* Block = nullptr;
    HANDLE Release = nullptr;   // the engine copy's release event
    HMODULE Module = nullptr;

    // Call through ASSERT_NO_FATAL_FAILURE.
    void Open(int number)
    {
        ASSERT_NO_FATAL_FAILURE(MakeLibraryInstance(number, Dir, Library, Mapping, Block));
        char self[MAX_PATH];
        ASSERT_NE(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessA(self, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                                   &startup, &Engine));
        MappingName = std::string(MappingNamePrefix) + "_TBL_RT" + std::to_string(number);
        std::memset(Block, 0, ControlBlockViewSize);
        Block->Word88 = Block->Word100 = 1;
        Block->EngineProcessId = Engine.dwProcessId;
        // A projector id that is neither the engine's nor this process's:
        // ids are handed out again, so the one after the engine's may be
        // this very process, which would then be served instead of idle.
        uint32_t projector = Engine.dwProcessId + 4;
        while (projector == GetCurrentProcessId() || projector == Engine.dwProcessId) projector += 4;
        Block->ProjectorProcessId = projector;
        Release = CreateEventA(nullptr, TRUE, FALSE, (MappingName + "_Release").c_str());
        ASSERT_NE(Release, nullptr);
        Module = LoadLibraryA(Library.c_str());
        ASSERT_NE(Module, nullptr);
    }

    HOOKPROC Proc(const char* name) const { return reinterpret_cast<HOOKPROC>(GetProcAddress(Module, name)); }
    uintptr_t Base() const { return reinterpret_cast<uintptr_t>(Module); }
    // Under Wine the idle copy also drops the system's load, here this
    // test's own.
    bool WaitGone(DWORD ms) const { return e2e::WaitUntil([&] { return !IsImageMapped(Base()); }, ms); }

    ~IdleCopyHere()
    {
        if (Module != nullptr && IsImageMapped(Base()))
            FreeLibrary(Module);
        if (Release != nullptr)
            CloseHandle(Release);
        if (Block != nullptr)
            UnmapViewOfFile(Block);
        if (Mapping != nullptr)
            CloseHandle(Mapping);
        if (Engine.hProcess != nullptr) {
            TerminateProcess(Engine.hProcess, 0);
            CloseHandle(Engine.hThread);
            CloseHandle(Engine.hProcess);
        }
        if (!Library.empty()) {
            EXPECT_TRUE(DeleteFileA(Library.c_str())) << "the library file can be deleted";
        }
        if (!Dir.empty())
            e2e::RemoveTree(Dir);
    }
};

TEST(HookLibrary, IdleCopyIsNotUnloadedUnderAReturningCall)
{
    IdleCopyHere lib;
    ASSERT_NO_FATAL_FAILURE(lib.Open(56));
    const HOOKPROC proc = lib.Proc(KeyboardProcName);
    ASSERT_NE(proc, nullptr);
    void** slot = ImportSlot(lib.Module, "user32.dll", "CallNextHookEx");
    ASSERT_NE(slot, nullptr);
    DWORD protection = 0;
    ASSERT_TRUE(VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection));
    *slot = reinterpret_cast<void*>(&NextHookReturnsNow);

    Watch = StepWatch();
    Watch.LibraryBegin = lib.Base();
    Watch.LibraryEnd = ImageEnd(lib.Module);
    const HMODULE test = GetModuleHandleA(nullptr);
    Watch.TestBegin = reinterpret_cast<uintptr_t>(test);
    Watch.TestEnd = ImageEnd(test);
    Watch.Held = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    Watch.Go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const PVOID handler = AddVectoredExceptionHandler(1, HoldEachLibraryInstruction);
    ASSERT_NE(handler, nullptr);

    const HANDLE caller =
        CreateThread(nullptr, 0, CallKeyboardProc, reinterpret_cast<LPVOID>(proc), CREATE_SUSPENDED, &Watch.Thread);
    ASSERT_NE(caller, nullptr);
    ResumeThread(caller);
    int held = 0;
    for (;;) {
        const HANDLE waits[2] = {Watch.Held, caller};
        const DWORD which = WaitForMultipleObjects(2, waits, FALSE, e2e::Scaled(20000));
        if (which != WAIT_OBJECT_0) {
            EXPECT_EQ(which, WAIT_OBJECT_0 + 1) << "the call did not come back";
            break;
        }
        if (++held == 1)
            SetEvent(lib.Release);  // the session ends now
        Sleep(150);                 // the release thread looks every 20 ms
        if (!IsImageMapped(lib.Base())) {
            ADD_FAILURE() << "the library went while the call had the instruction at offset 0x" << std::hex
                          << (Watch.HeldAt - lib.Base()) << " left to run";
            TerminateThread(caller, 1);  // it cannot go on in freed memory
            break;
        }
        SetEvent(Watch.Go);
    }
    WaitForSingleObject(caller, INFINITE);
    RemoveVectoredExceptionHandler(handler);
    CloseHandle(caller);
    CloseHandle(Watch.Held);
    CloseHandle(Watch.Go);
    EXPECT_GT(held, 0) << "the call was followed into the library";
    // Lets the release end before the object drops this test's own load:
    // under Wine the idle copy drops that load itself.
    lib.WaitGone(10000);
}

// A thread that had a hook call and now waits for messages with no top-level
// window (the engine's broadcast does not reach it) is woken when the idle
// copy lets go, so that Windows can drop its own load of the library.
struct WakeWatch {
    HOOKPROC Proc = nullptr;
    HANDLE Called = nullptr;
    volatile LONG GotNull = 0;
};

DWORD WINAPI CallThenWaitForMessages(LPVOID param)
{
    auto* watch = static_cast<WakeWatch*>(param);
    const HWND messageOnly = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    watch->Proc(HCBT_SETFOCUS, reinterpret_cast<WPARAM>(messageOnly), 0);
    SetEvent(watch->Called);
    MSG msg;
    const UINT_PTR timer = SetTimer(nullptr, 0, e2e::Scaled(10000), nullptr);   // the wait's bound
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == nullptr && msg.message == WM_NULL) {
            watch->GotNull = 1;
            break;
        }
        if (msg.hwnd == nullptr && msg.message == WM_TIMER)
            break;
        DispatchMessageA(&msg);
    }
    KillTimer(nullptr, timer);
    DestroyWindow(messageOnly);
    return 0;
}

TEST(HookLibrary, IdleCopyWakesTheThreadsItServedWhenItLetsGo)
{
    IdleCopyHere lib;
    ASSERT_NO_FATAL_FAILURE(lib.Open(55));
    WakeWatch watch;
    watch.Proc = lib.Proc(CbtProcName);
    ASSERT_NE(watch.Proc, nullptr);
    watch.Called = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE thread = CreateThread(nullptr, 0, CallThenWaitForMessages, &watch, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(watch.Called, e2e::Scaled(5000)), WAIT_OBJECT_0);
    Sleep(100);
    EXPECT_EQ(watch.GotNull, 0) << "nothing while the session lasts";
    SetEvent(lib.Release);
    EXPECT_EQ(WaitForSingleObject(thread, e2e::Scaled(15000)), WAIT_OBJECT_0);
    EXPECT_EQ(watch.GotNull, 1);
    EXPECT_TRUE(lib.WaitGone(5000));
    CloseHandle(thread);
    CloseHandle(watch.Called);
}

} // namespace
