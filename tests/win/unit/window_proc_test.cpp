// The engine window's message tables, driven in-process: an engine object
// with a window of the engine's procedure, a control block in plain memory
// and a window of this thread standing in for the projector, which records
// what reaches it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "engine/Layout.h"
#include "engine/Main.h"
#include "hooklib/ControlBlock.h"
#include "hooklib/EngineMessages.h"

namespace {

// The two windows need separate classes because the procedure belongs to the class: this one runs
// EngineWindowProc, the other StandInProc.
constexpr const char* TestEngineClass = "WindowProcTestEngine";
constexpr const char* StandInClass = "WindowProcTestProjector";

struct Seen {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
};
// At namespace scope because a window procedure gets no pointer to the fixture. It holds only what
// was delivered to StandInProc, in order of arrival; a message still waiting in the queue is not
// in it.
std::vector<Seen> ProjectorSaw;

// Messages from WM_USER up include the registered ones, whose numbers start at 0xC000. The rest,
// such as those of showing and hiding, go to default processing unrecorded.
LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE || message == WM_COMMAND || message >= WM_USER) {
        ProjectorSaw.push_back({message, wParam, lParam});
        // Default processing would answer WM_CLOSE by destroying the window, and later steps and
        // TearDown still use its handle.
        return 0;  // a projector that only notes its close
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class WindowProcTest : public ::testing::Test {
protected:
    void SetUp() override {
        const HINSTANCE instance = GetModuleHandleA(nullptr);
        // Zeroed, so the class has no background brush; GrayBackgroundAfterAResize relies on that
        // when it expects an erase to paint nothing.
        WNDCLASSA engineClass{};
        engineClass.lpfnWndProc = EngineWindowProc;
        engineClass.hInstance = instance;
        engineClass.lpszClassName = TestEngineClass;
        // The classes are not unregistered, so from the second test of a process on this call
        // fails and the first registration goes on serving. The result is therefore not looked at;
        // a class that is really missing shows up in the assertions on the windows below.
        RegisterClassA(&engineClass);
        WNDCLASSA standIn{};
        standIn.lpfnWndProc = StandInProc;
        standIn.hInstance = instance;
        standIn.lpszClassName = StandInClass;
        RegisterClassA(&standIn);

        // Set before the window is made, since CreateWindowExA already sends messages to
        // EngineWindowProc and is given no engine pointer to pass along.
        Engine = &e;
        e.ExeFileName = "movie.exe";
        e.GlobalCloseMessage = RegisterWindowMessageA(GlobalCloseMessageName);
        e.EngineWindow = CreateWindowExA(0, TestEngineClass, "", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 100, 100, 400,
                                         300, nullptr, nullptr, instance, nullptr);
        ASSERT_NE(e.EngineWindow, nullptr);
        projector = CreateWindowExA(0, StandInClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                    instance, nullptr);
        ASSERT_NE(projector, nullptr);
        // The vector outlives each test, so what an earlier test left in it goes here.
        ProjectorSaw.clear();
    }
    // DestroyWindow still sends messages to EngineWindowProc, so Engine is cleared only once both
    // windows are gone. The filter and the two flags are globals that would otherwise carry over
    // into the next test. The last loop empties the thread's queue, a left-over WM_QUIT included.
    void TearDown() override {
        e.ControlBlockView = nullptr;
        DestroyWindow(projector);
        DestroyWindow(e.EngineWindow);
        Engine = nullptr;
        MessageFilter = MessageFilterSlot{};
        QuitFlag = false;
        RestartFlag = false;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Within one thread SendMessageA calls the procedure directly, so its effects are complete on
    // return. What the engine posts in answer stays in the queue until a test takes it out.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessageA(e.EngineWindow, message, wParam, lParam);
    }
    // Posted messages of this thread for that window, taken out of the queue.
    std::vector<MSG> Posted(HWND window, UINT message) {
        // The filter is a single message number, so other messages stay queued. Taking the matches
        // out makes the next call count afresh, which the case loops depend on.
        std::vector<MSG> found;
        MSG msg;
        while (PeekMessageA(&msg, window, message, message, PM_REMOVE)) found.push_back(msg);
        return found;
    }
    // The closes are removed without being dispatched, so StandInProc does not see them and
    // ProjectorSaw does not grow.
    size_t ClosesPostedToProjector() { return Posted(projector, WM_CLOSE).size(); }

    TfrmMain e;
    ControlBlock block{};
    HWND projector = nullptr;
};

// A message sent to the engine window, by default with the projector
// running, no control block and no ExitOnESC; the engine passes no close on.
struct CloseCase {
    CloseCase(const char* name, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0)
        : Name(name), Msg(msg), WParam(wParam), LParam(lParam) {}
    // Each modifier returns a changed copy and leaves its object as it was, so they chain in any
    // order on a temporary within the table.
    CloseCase WithoutProjector() const {
        CloseCase c = *this;
        c.WithProjector = false;
        return c;
    }
    CloseCase WithControlBlock() const {
        CloseCase c = *this;
        c.WithBlock = true;
        return c;
    }
    CloseCase WithExitOnEsc() const {
        CloseCase c = *this;
        c.ExitOnEsc = 1;
        return c;
    }
    // The engine posts WM_CLOSE to the projector once.
    CloseCase ClosesTheProjector() const {
        CloseCase c = *this;
        c.Closes = 1;
        return c;
    }

    const char* Name;
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    bool WithProjector = true;
    bool WithBlock = false;
    uint8_t ExitOnEsc = 0;
    // The number of closes expected, not an input; a case that does not call ClosesTheProjector
    // states that none may be posted.
    size_t Closes = 0;
};

TEST_F(WindowProcTest, CloseRequestsReachTheProjectorOnly) {
    using Case = CloseCase;
    // The cases that post nothing mark the limits: a close command counts only with lParam 0 and
    // an empty high word in wParam, and CloseMovieMessage only with wParam 0. ESC needs both the
    // control block and its ExitOnESC.
    const Case cases[] = {
        Case("WM_CLOSE", WM_CLOSE).ClosesTheProjector(),
        Case("WM_CLOSE without projector", WM_CLOSE).WithoutProjector(),
        Case("CloseMovieMessage 0", CloseMovieMessage, 0).ClosesTheProjector(),
        Case("CloseMovieMessage 1", CloseMovieMessage, 1),
        Case("Close command", WM_COMMAND, CloseCommand).ClosesTheProjector(),
        Case("Close command from a control", WM_COMMAND, CloseCommand, 1),
        Case("Close command with a notification code", WM_COMMAND, MAKEWPARAM(CloseCommand, 1)),
        Case("Close command without projector", WM_COMMAND, CloseCommand).WithoutProjector(),
        Case("ESC with ExitOnESC", WM_CHAR, VK_ESCAPE).WithControlBlock().WithExitOnEsc().ClosesTheProjector(),
        Case("ESC without ExitOnESC", WM_CHAR, VK_ESCAPE).WithControlBlock(),
        Case("ESC without control block", WM_CHAR, VK_ESCAPE).WithExitOnEsc(),
        Case("another key", WM_CHAR, 'x').WithControlBlock().WithExitOnEsc(),
        Case("end of the Windows session asked", WM_QUERYENDSESSION).ClosesTheProjector(),
        Case("end of the Windows session", WM_ENDSESSION, TRUE).ClosesTheProjector(),
        Case("end of the Windows session called off", WM_ENDSESSION, FALSE).ClosesTheProjector(),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // All three inputs are set anew in each round, because every case runs on the same engine,
        // block and windows.
        e.ProjectorWindow = c.WithProjector ? projector : nullptr;
        block.ExitOnESC = c.ExitOnEsc;
        e.ControlBlockView = c.WithBlock ? &block : nullptr;
        const LRESULT result = Send(c.Msg, c.WParam, c.LParam);
        if (c.Msg == WM_CLOSE) {
            EXPECT_EQ(result, 0);
        }
        EXPECT_EQ(ClosesPostedToProjector(), c.Closes);
        EXPECT_TRUE(IsWindow(e.EngineWindow));  // WM_CLOSE never destroys it
    }
}

// Only the end itself tears the movie down inside the message (with no
// session playing here, only the marks of it remain).
TEST_F(WindowProcTest, OnlyTheEndOfTheWindowsSessionEndsTheMovieInsideTheMessage) {
    e.ProjectorWindow = projector;
    EXPECT_NE(Send(WM_QUERYENDSESSION), 0) << "the engine lets the Windows session end";
    // The called-off end comes before the real one: both marks start out false, and once TRUE has
    // set them a check that FALSE leaves them alone would prove nothing.
    Send(WM_ENDSESSION, FALSE);
    EXPECT_FALSE(e.EndedWithWindows);
    EXPECT_FALSE(e.Hurry);
    Send(WM_ENDSESSION, TRUE);
    EXPECT_TRUE(e.EndedWithWindows);
    EXPECT_TRUE(e.Hurry);
}

TEST_F(WindowProcTest, MinimizeCommandAndCustomRange) {
    e.ProjectorWindow = projector;
    Send(WM_COMMAND, MinimizeCommand, 0);
    // The engine posts the system command to itself; taken from the queue here, it is never
    // carried out and the window is not minimized.
    std::vector<MSG> minimize = Posted(e.EngineWindow, WM_SYSCOMMAND);
    ASSERT_EQ(minimize.size(), 1u);
    EXPECT_EQ(minimize[0].wParam, static_cast<WPARAM>(SC_MINIMIZE));

    // Numbers without a handler return 0 and post nothing.
    for (UINT m : {SpareMessage2, SpareMessage5, UINT(WM_USER + 20), LastCustomMessage}) EXPECT_EQ(Send(m, 1, 2), 0);
    EXPECT_EQ(ClosesPostedToProjector(), 0u);
}

TEST_F(WindowProcTest, ReadyMessage) {
    Send(ReadyMessage);
    EXPECT_TRUE(e.ShowRequested);
    // Reset so that the second message has to set it again, this time with a control block to mark
    // as well.
    e.ShowRequested = false;
    e.ControlBlockView = &block;
    Send(ReadyMessage);
    EXPECT_TRUE(e.ShowRequested);
    EXPECT_EQ(block.ReadySeen, 1);
}

TEST_F(WindowProcTest, CloseBroadcastByName) {
    e.ProjectorWindow = projector;
    const UINT message = e.GlobalCloseMessage;
    ATOM other = GlobalAddAtomA("other.exe");
    Send(message, 0, other);
    EXPECT_EQ(ClosesPostedToProjector(), 0u);
    // Deaf from now on, also to its own name.
    EXPECT_EQ(e.GlobalCloseMessage, static_cast<UINT>(-1));
    // The atom differs from ExeFileName in directory and case, yet it must match once the engine
    // listens again below.
    ATOM own = GlobalAddAtomA("C:\\Some Dir\\MOVIE.EXE");
    Send(message, 0, own);
    EXPECT_EQ(ClosesPostedToProjector(), 0u);

    // Listening again with the same atom shows that the silence above came from the changed
    // message number and not from the name.
    e.GlobalCloseMessage = message;
    Send(message, 0, own);
    EXPECT_EQ(ClosesPostedToProjector(), 1u);
    // Global atoms belong to the whole system and are not freed when the process ends.
    GlobalDeleteAtom(other);
    GlobalDeleteAtom(own);
}

TEST_F(WindowProcTest, CloseBroadcastFromTheAncestorIsPassedToTheMovie) {
    e.ProjectorWindow = projector;
    ATOM ancestor = GlobalAddAtomA("parent.exe");
    // The environment variable named after the ancestor holds the number that wParam must carry:
    // 4243 is ignored, 4242 is passed on. The first broadcast must not deafen the engine either,
    // or the second would not be forwarded.
    SetEnvironmentVariableA("parent.exe", "4242");
    Send(e.GlobalCloseMessage, 4243, ancestor);  // another engine of that name
    Send(e.GlobalCloseMessage, 4242, ancestor);
    std::vector<MSG> forwarded = Posted(projector, e.GlobalCloseMessage);
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0].wParam, 4242u);
    EXPECT_EQ(forwarded[0].lParam, static_cast<LPARAM>(ancestor));
    EXPECT_EQ(ClosesPostedToProjector(), 0u);  // the engine itself plays on
    EXPECT_NE(e.GlobalCloseMessage, static_cast<UINT>(-1));
    // The environment is shared by the whole process, so the variable would still name an ancestor
    // in later tests.
    SetEnvironmentVariableA("parent.exe", nullptr);
    GlobalDeleteAtom(ancestor);
}

TEST_F(WindowProcTest, DragBeginsOnlyWhenAllowed) {
    struct Case {
        const char* Name;
        bool WithBlock;
        uint8_t MenuActive;
        WPARAM MouseMessage;
        bool Drags;
    };
    const Case cases[] = {
        {"left button", true, 0, WM_LBUTTONDOWN, true},
        {"right button", true, 0, WM_RBUTTONDOWN, false},
        {"menu open", true, 1, WM_LBUTTONDOWN, false},
        {"no control block", false, 0, WM_LBUTTONDOWN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        block.MenuActive = c.MenuActive;
        e.ControlBlockView = c.WithBlock ? &block : nullptr;
        Send(BeginDragMessage, c.MouseMessage);
        EXPECT_EQ(e.Dragging, c.Drags);
        // DragTimer holds the timer's id during a drag and 0 otherwise, so it is checked along
        // with Dragging.
        EXPECT_EQ(e.DragTimer, c.Drags ? DragTimerId : 0u);
        // Sent in every case, also where no drag began; both fields must be at rest afterwards.
        Send(EndDragMessage);
        EXPECT_FALSE(e.Dragging);
        EXPECT_EQ(e.DragTimer, 0u);
    }

    // WM_CANCELMODE ends a drag, and so does another program's activation.
    e.ControlBlockView = &block;
    block.MenuActive = 0;
    Send(BeginDragMessage, WM_LBUTTONDOWN);
    Send(WM_CANCELMODE);
    EXPECT_FALSE(e.Dragging);
    EXPECT_EQ(e.DragTimer, 0u);
    Send(BeginDragMessage, WM_LBUTTONDOWN);
    e.ProcessInfo.ThreadId() = 777;
    // With FALSE, lParam is the thread that owns the window being activated. 777 is the
    // projector's, so the drag survives; 778 is foreign and ends it.
    Send(WM_ACTIVATEAPP, FALSE, 777);  // the projector's thread: the drag goes on
    EXPECT_TRUE(e.Dragging);
    Send(WM_ACTIVATEAPP, FALSE, 778);
    EXPECT_FALSE(e.Dragging);
    Send(EndDragMessage);
}

TEST_F(WindowProcTest, FocusElsewhereWhileTheMenuIsOpenEndsADrag) {
    e.PopupMenu.reset(CreatePopupMenu());
    AppendMenuA(e.PopupMenu.get(), MF_STRING, CloseCommand, "Close");
    e.ControlBlockView = &block;
    struct Case {
        const char* Name;
        uint8_t MenuActive;
        bool FocusOnEngine;
        bool StillDragging;
    };
    const Case cases[] = {
        {"menu open, focus elsewhere", 1, false, false},
        {"menu open, focus on the engine", 1, true, true},
        {"menu closed", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        block.MenuActive = c.MenuActive;
        // Set directly, because BeginDragMessage starts no drag while the menu is open, which is
        // the state two of the cases need.
        e.Dragging = true;
        Send(FocusNoticeMessage, reinterpret_cast<WPARAM>(c.FocusOnEngine ? e.EngineWindow : projector));
        EXPECT_EQ(e.Dragging, c.StillDragging);
    }
    e.PopupMenu.reset();
}

// A click on the movie lifts the engine window above the others; it stays
// topmost only when it is meant to be always on top.
TEST_F(WindowProcTest, BringToFront) {
    struct Case {
        const char* Name;
        bool AlwaysOnTop;
        bool DisableClickForeground;
        bool WithProjector;
        bool Topmost;
    };
    // Topmost is expected only with AlwaysOnTop set, DisableClickForeground clear and a projector
    // present; the last two cases each break one of these conditions.
    const Case cases[] = {
        {"ordinary window", false, false, true, false},
        {"always on top", true, false, true, true},
        {"clicks do not bring it forward", true, true, true, false},
        {"no projector yet", true, false, false, false},
    };
    e.Interaction.Value = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Takes off the topmost style the previous case may have left: after "always on top" the
        // next case would otherwise start out topmost and fail.
        SetWindowPos(e.EngineWindow, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        e.AlwaysOnTop.Value = c.AlwaysOnTop;
        e.DisableClickForeground.Value = c.DisableClickForeground;
        e.ProjectorWindow = c.WithProjector ? projector : nullptr;
        Send(BringToFrontMessage);
        // The style bit is read instead of the stacking order, which also depends on the windows
        // of other programs.
        const bool topmost = (GetWindowLongPtrA(e.EngineWindow, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        EXPECT_EQ(topmost, c.Topmost);
    }
}

TEST_F(WindowProcTest, ClickFreezeOnceTheMovieShows) {
    e.DisableClickForeground.Value = true;
    WINDOWPOS position{};
    position.hwnd = e.EngineWindow;
    // The handler may edit the structure in place through lParam. Before the movie shows it must
    // leave both flags out.
    Send(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
    EXPECT_EQ(position.flags & (SWP_NOZORDER | SWP_NOACTIVATE), 0u);
    e.Showing = true;
    EXPECT_EQ(Send(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position)), 0);
    EXPECT_EQ(position.flags & (SWP_NOZORDER | SWP_NOACTIVATE), static_cast<UINT>(SWP_NOZORDER | SWP_NOACTIVATE));
    e.DisableClickForeground.Value = false;
    // The call before wrote its flags into this same structure, so they are cleared to show that
    // none are added now.
    position.flags = 0;
    Send(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
    EXPECT_EQ(position.flags & (SWP_NOZORDER | SWP_NOACTIVATE), 0u);
}

TEST_F(WindowProcTest, GeometryAndAspect) {
    // MoveWindow delivers the move and size messages before it returns, so the fields can be read
    // at once. Width and Height are those of the whole window, ClientWidth and ClientHeight those
    // of the client area.
    MoveWindow(e.EngineWindow, 50, 60, 500, 400, TRUE);
    RECT client{};
    GetClientRect(e.EngineWindow, &client);
    EXPECT_EQ(e.Left, 50);
    EXPECT_EQ(e.Top, 60);
    EXPECT_EQ(e.Width, 500);
    EXPECT_EQ(e.Height, 400);
    EXPECT_EQ(ClientWidth, client.right);
    EXPECT_EQ(ClientHeight, client.bottom);
    EXPECT_TRUE(ClientSizeChanged);

    e.MaintainRatio.Value = true;
    e.WindowWidth = 640;
    e.WindowHeight = 480;
    // The right edge is dragged to a width of 900 - 100 = 800. At 640 to 480 that calls for a
    // height of 800 * 480 / 640 = 600, so the bottom moves from 200 to 700.
    RECT r{100, 100, 900, 200};
    Send(WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.bottom - r.top, 600);
    EXPECT_TRUE(e.GrayBackground);

    // A window of zero size has no proportion to keep.
    e.WindowHeight = 0;
    r = {100, 100, 900, 200};
    Send(WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.bottom, 200);

    e.MaintainRatio.Value = false;
    e.WindowHeight = 480;
    // The rectangle is still 800 by 100 from the step before, and the proportion is valid again,
    // so only the switched-off MaintainRatio keeps the bottom at 200.
    Send(WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.bottom, 200);
}

TEST_F(WindowProcTest, GrayBackgroundAfterAResize) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's context, since a new memory context holds a monochrome bitmap and one
    // compatible with it could not keep the colours. Drawing in memory also keeps the pixel
    // independent of what covers the window.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetPixel(dc, 1, 1, RGB(10, 20, 30));
    Send(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(10, 20, 30));  // no class brush: nothing painted
    e.GrayBackground = true;
    Send(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(128, 128, 128));
    // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

// The hit test is default processing's answer, whether or not the engine
// looks at it first.
TEST_F(WindowProcTest, HitTestGivesTheDefaultAnswer) {
    POINT client{0, 0};
    ClientToScreen(e.EngineWindow, &client);
    const LPARAM inClient = MAKELPARAM(client.x + 50, client.y + 50);
    // Five pixels above the client area lies in the caption, as this window has no menu bar
    // between the two.
    const LPARAM inCaption = MAKELPARAM(client.x + 50, client.y - 5);
    for (bool interaction : {false, true}) {
        SCOPED_TRACE(interaction ? "interaction" : "no interaction");
        e.Interaction.Value = interaction;
        EXPECT_EQ(Send(WM_NCHITTEST, 0, inClient), HTCLIENT);
        EXPECT_EQ(Send(WM_NCHITTEST, 0, inCaption), HTCAPTION);
    }
}

TEST_F(WindowProcTest, PopupMenuNeedsTheControlBlockAndOneAtATime) {
    e.PopupMenu.reset(CreatePopupMenu());
    AppendMenuA(e.PopupMenu.get(), MF_STRING, CloseCommand, "Close");
    // Should the menu be tracked after all, this ends it at once.
    PostMessageA(e.EngineWindow, WM_CANCELMODE, 0, 0);
    Send(PopupMenuMessage);  // no control block
    e.ControlBlockView = &block;
    block.MenuActive = 1;
    Send(PopupMenuMessage);  // already tracking
    EXPECT_EQ(block.MenuActive, 1);
    // Takes out the message posted above if no menu consumed it, so that it does not reach a later
    // step.
    Posted(e.EngineWindow, WM_CANCELMODE);

    // The raw handle is kept because PopupMenu is empty after WM_DESTROY; IsMenu then tells that
    // the menu was destroyed and not merely let go.
    HMENU menu = e.PopupMenu.get();
    Send(WM_DESTROY);
    EXPECT_EQ(e.PopupMenu.get(), nullptr);
    EXPECT_FALSE(IsMenu(menu));
}

TEST_F(WindowProcTest, GracefulCloseThroughTheFilter) {
    e.RunnerMessage = RegisterWindowMessageA("HalvaneRunnerMessage_window_proc_test");
    // Builds the record a message loop would hand to the filter. A null window makes it a thread
    // message, the form the close request has here.
    auto record = [](HWND window, UINT message, WPARAM wParam) {
        MSG m{};
        m.hwnd = window;
        m.message = message;
        m.wParam = wParam;
        return m;
    };
    MSG other = record(e.EngineWindow, WM_USER + 30, 0);
    MSG wrongParam = record(nullptr, e.RunnerMessage, 1);
    MSG request = record(nullptr, e.RunnerMessage, 0);
    bool handled = false;
    TfrmMain::CloseRequestFilter(&e, &other, handled);
    EXPECT_FALSE(handled);
    TfrmMain::CloseRequestFilter(&e, &wrongParam, handled);
    EXPECT_FALSE(handled);

    // Before the projector window is known: its thread is told to quit.
    e.ProcessInfo.ThreadId() = GetCurrentThreadId();
    TfrmMain::CloseRequestFilter(&e, &request, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(e.ProcessInfo.get().dwThreadId, 0u);
    MSG quit;
    // Removed as well as read: left in the queue, the quit would still be there when
    // ProcessMessages runs at the end.
    ASSERT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 1u);

    // With it: out of full-screen view, hidden, then closed; the engine
    // window keeps one column at the screen's right edge.
    ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    e.ProjectorWindow = projector;
    e.FullScreenCommand = DefaultFullScreenCommand;
    // Shown without activation, so that finding it hidden afterwards is the filter's doing.
    ShowWindow(projector, SW_SHOWNA);
    // The first request set the id to 0; a number other than 0 stands for a running projector
    // again.
    e.ProcessInfo.ThreadId() = 1234;
    handled = false;
    TfrmMain::CloseRequestFilter(&e, &request, handled);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(IsWindowVisible(projector));
    RECT r{};
    GetWindowRect(e.EngineWindow, &r);
    // On a screen 1920 wide the left edge is at 1919, which leaves one column in view.
    EXPECT_EQ(r.left, ScreenWidth - 1);
    // The order matters as well as the count: the full-screen command has to arrive before the
    // close. Hiding in between leaves no entry, as StandInProc does not record it.
    ASSERT_EQ(ProjectorSaw.size(), 2u);
    EXPECT_EQ(ProjectorSaw[0].Msg, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(ProjectorSaw[0].WParam, DefaultFullScreenCommand);
    EXPECT_EQ(ProjectorSaw[1].Msg, static_cast<UINT>(WM_CLOSE));

    // A second request is swallowed without effect.
    handled = false;
    TfrmMain::CloseRequestFilter(&e, &request, handled);
    EXPECT_TRUE(handled);
    // Dispatches whatever is queued, so that a second close that was posted and not sent would be
    // recorded too.
    ProcessMessages();
    EXPECT_EQ(ProjectorSaw.size(), 2u);
}

}  // namespace
