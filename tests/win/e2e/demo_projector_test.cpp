// The stand-in projector on its own: what the engine relies on (its window
// class, thick frame and menu, the full view on the menu's command, the end
// on WM_CLOSE or WM_QUIT, starting hidden) and its log.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/win/e2e/E2eSupport.h"
#include "tests/win/e2e/ProjectorSupport.h"
#include "tools/demo-projector/DemoProjector.h"

namespace {

using e2e::HasLine;
using e2e::LaunchedProjector;

// One menu entry as ItemAt read it. Found is false when the read failed, and the other fields then
// tell nothing about the menu.
struct MenuItem {
    bool Found = false;
    UINT Type = 0;
    UINT Id = 0;
    HMENU SubMenu = nullptr;
    std::string Text;
};

// Reads one menu item by position the way the engine does.
MenuItem ItemAt(HMENU menu, int position)
{
    MenuItem item;
    // Zero-filled because GetMenuItemInfoA writes no text here when it fails or when the item is
    // not a string; Text then comes out empty instead of holding stack bytes.
    char text[100] = {};
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;
    info.dwTypeData = text;
    info.cch = sizeof text;
    item.Found = GetMenuItemInfoA(menu, position, TRUE, &info) != 0;
    item.Type = info.fType;
    item.Id = info.wID;
    item.SubMenu = info.hSubMenu;
    item.Text = text;
    return item;
}

// The command of the item "Full &Screen..." under "&View"; 0 when missing.
UINT FullScreenItem(HWND window)
{
    const HMENU bar = GetMenu(window);
    // A window without a menu gives a null bar, and a failed GetMenuItemCount gives -1; in both
    // cases the loop body never runs and the result is 0.
    for (int i = 0; bar != nullptr && i < GetMenuItemCount(bar); ++i) {
        const MenuItem top = ItemAt(bar, i);
        if (!top.Found || top.Type != MFT_STRING || top.Text != "&View")
            continue;
        for (int j = 0; j < GetMenuItemCount(top.SubMenu); ++j) {
            const MenuItem sub = ItemAt(top.SubMenu, j);
            if (sub.Found && sub.Type == MFT_STRING && sub.Text == "Full &Screen\tCtrl+F")
                return sub.Id;
        }
        // The first "&View" settles the search: when it lacks the item, later entries of the bar
        // are not tried.
        return 0;
    }
    return 0;
}

// What one test holds of its projector: the log's path, the process and its main window. Window
// stays null when Start was told to expect none.
struct Started {
    std::string Log;
    LaunchedProjector Process;
    HWND Window = nullptr;
};

// Starts the projector with a log in a scratch folder; `settings` adds
// environment variables.
void Start(Started& s, const std::string& name, std::map<std::string, std::string> settings = {},
           WORD show = SW_HIDE, bool expectWindow = true)
{
    s.Log = e2e::ScratchDir(name) + "projector.log";
    // Set after the caller's entries, so the projector always logs to the path the test reads
    // back. The map is passed by value, which keeps this entry out of the caller's copy.
    settings[DemoProjector::LogVariable] = s.Log;
    ASSERT_TRUE(s.Process.Start(settings, {}, false, show));
    WaitForInputIdle(s.Process.Info.hProcess, 5000);
    if (expectWindow) {
        // The search goes by the process's first thread, so the projector has to create its window
        // there.
        s.Window = e2e::FindProjectorWindow(s.Process.Info.dwThreadId, 5000);
        ASSERT_NE(s.Window, nullptr);
    }
}

// Reads the file anew on each call, so the result is a snapshot; lines written later, such as
// "exit 0", need another call after the process has ended.
std::vector<std::string> LogOf(const Started& s) { return e2e::Lines(e2e::ReadFile(s.Log)); }

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start)
{
    for (const std::string& l : lines) {
        if (l.compare(0, start.size(), start) == 0)
            return true;
    }
    return false;
}

TEST(DemoProjector, MenuCommandSwitchesToTheFullViewAndBack)
{
    Started s;
    Start(s, "projector-menu");
    EXPECT_FALSE(IsWindowVisible(s.Window)) << "started hidden, it stays hidden";
    // The whole style word is kept, not just the frame bits: the comparison after switching back
    // therefore also demands that WS_VISIBLE is still clear.
    const LONG normalStyle = GetWindowLongA(s.Window, GWL_STYLE);
    EXPECT_NE(normalStyle & WS_THICKFRAME, 0);
    const std::string fullScreenItem = "menu &View/Full &Screen\tCtrl+F=" + std::to_string(DemoProjector::FullScreenCommand);
    EXPECT_TRUE(HasLine(LogOf(s), fullScreenItem));
    // Wine 8 cannot read the menu of another process (GetMenuItemCount gives
    // -1), so there the menu is known only from the projector's own log.
    if (!e2e::RunningOnWine()) {
        EXPECT_EQ(FullScreenItem(s.Window), DemoProjector::FullScreenCommand);
    }
    RECT normal;
    GetWindowRect(s.Window, &normal);

    // SendMessageA returns only after the projector's window procedure has handled the command, so
    // menu, style and size can be checked without waiting.
    SendMessageA(s.Window, WM_COMMAND, DemoProjector::FullScreenCommand, 0);
    EXPECT_EQ(GetMenu(s.Window), nullptr);
    // WS_CAPTION consists of WS_BORDER and WS_DLGFRAME, so a zero result also rules out a thin
    // border.
    EXPECT_EQ(GetWindowLongA(s.Window, GWL_STYLE) & (WS_THICKFRAME | WS_CAPTION), 0);
    RECT full;
    GetWindowRect(s.Window, &full);
    EXPECT_EQ(full.right - full.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(full.bottom - full.top, GetSystemMetrics(SM_CYSCREEN));

    SendMessageA(s.Window, WM_COMMAND, DemoProjector::FullScreenCommand, 0);
    EXPECT_NE(GetMenu(s.Window), nullptr);
    EXPECT_EQ(GetWindowLongA(s.Window, GWL_STYLE), normalStyle);
    RECT back;
    GetWindowRect(s.Window, &back);
    EXPECT_TRUE(EqualRect(&back, &normal));

    PostMessageA(s.Window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(s.Process.WaitExit(5000));
    EXPECT_EQ(s.Process.ExitCode(), 0u);
    // Read after the process has ended, so the first and last lines can be tested by position.
    const auto log = LogOf(s);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().compare(0, 6, "start "), 0);
    EXPECT_TRUE(HasLineStarting(log, "cwd "));
    EXPECT_TRUE(HasLine(log, "command " + std::to_string(DemoProjector::FullScreenCommand)));
    EXPECT_TRUE(HasLine(log, "fullscreen 1"));
    EXPECT_TRUE(HasLine(log, "fullscreen 0"));
    EXPECT_TRUE(HasLine(log, "size " + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " " +
                                 std::to_string(GetSystemMetrics(SM_CYSCREEN))));
    EXPECT_TRUE(HasLine(log, "close"));
    EXPECT_EQ(log.back(), "exit 0");
}

// Taken into another window, the full view fills that window's client area.
TEST(DemoProjector, FullViewFillsItsParent)
{
    Started s;
    Start(s, "projector-parent");
    // A popup without a border has a client area as large as the window itself, which is where the
    // expected 300 by 200 below comes from.
    const HWND parent = CreateWindowExA(0, "STATIC", "parent", WS_POPUP | WS_VISIBLE, 10, 10, 300, 200, nullptr,
                                        nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    SetParent(s.Window, parent);
    SendMessageA(s.Window, WM_COMMAND, DemoProjector::FullScreenCommand, 0);
    RECT client, window;
    GetClientRect(s.Window, &client);
    GetWindowRect(s.Window, &window);
    // Treats the rectangle as two points and converts them from screen to parent coordinates: with
    // the parent at 10,10, a window at 10,10 to 310,210 becomes 0,0 to 300,200.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&window), 2);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
    EXPECT_EQ(window.left, 0);
    EXPECT_EQ(window.top, 0);
    PostMessageA(s.Window, WM_CLOSE, 0, 0);
    // The parent belongs to this thread, and closing its child in the other process can send
    // messages here. Waiting without dispatching them could block both sides, so each round
    // empties the queue and then polls for the exit.
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            return s.Process.WaitExit(0);
        },
        5000));
    DestroyWindow(parent);
}

TEST(DemoProjector, LogsRegisteredAndCustomMessages)
{
    Started s;
    Start(s, "projector-messages");
    // Windows gives the same number for the same string in every process of a session, so the
    // projector can recognise the message, but the number is not fixed in advance. The log is
    // therefore expected to show the name.
    const UINT globalClose = RegisterWindowMessageA("VGlobalCloseMessage_s-z");
    const UINT runner = RegisterWindowMessageA("HalvaneRunnerMessage_TBL_RT");
    PostMessageA(s.Window, globalClose, 123, 456);
    // WM_USER is 1024, so this message has no registered name and is expected in the log as 1029.
    PostMessageA(s.Window, WM_USER + 5, 1, 2);
    // A message posted to a thread carries no window, so it reaches the projector's message loop
    // but no window procedure.
    PostThreadMessageA(s.Process.Info.dwThreadId, runner, 0, 0);
    for (const char* line : {"message VGlobalCloseMessage_s-z 123 456", "message 1029 1 2",
                             "message HalvaneRunnerMessage_TBL_RT 0 0"})
        EXPECT_TRUE(e2e::WaitForLogLine(s.Log, 0, line, 3000)) << line;
    PostMessageA(s.Window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(s.Process.WaitExit(5000));
}

TEST(DemoProjector, ShownOnlyWhenStartedVisible)
{
    Started s;
    Start(s, "projector-shown", {}, SW_SHOWNORMAL);
    EXPECT_TRUE(IsWindowVisible(s.Window));
    EXPECT_TRUE(e2e::WaitForLogLine(s.Log, 0, "shown", 3000));
    PostMessageA(s.Window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(s.Process.WaitExit(5000));
}

TEST(DemoProjector, PlainWindowWithoutFrameOrMenu)
{
    Started s;
    Start(s, "projector-plain", {{DemoProjector::NoFrameVariable, "1"}, {DemoProjector::SizeVariable, "320x240"}});
    EXPECT_EQ(GetWindowLongA(s.Window, GWL_STYLE) & (WS_THICKFRAME | WS_CAPTION), 0);
    EXPECT_EQ(GetMenu(s.Window), nullptr);
    RECT rect;
    GetWindowRect(s.Window, &rect);
    // The size is checked on the outer rectangle; without a frame it equals the requested 320x240.
    EXPECT_EQ(rect.right - rect.left, 320);
    EXPECT_EQ(rect.bottom - rect.top, 240);
    PostMessageA(s.Window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(s.Process.WaitExit(5000));
}

// Without a window the projector still ends: on WM_QUIT posted to its thread
// (the engine's graceful close when it never found the window), or by itself.
TEST(DemoProjector, WithoutAWindow)
{
    // The first lifetime far outlasts the 5000 ms wait, so only WM_QUIT can end that run in time.
    // Its code 7 differs from the ordinary 0 and shows that the message's wParam became the exit
    // code.
    const struct {
        const char* what;
        const char* lifetime;
        bool postQuit;
        DWORD exitCode;
    } cases[] = {
        {"WM_QUIT to the thread", "30000", true, 7},
        {"its lifetime ends", "300", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Started s;
        Start(s, "projector-nowindow",
              {{DemoProjector::NoWindowVariable, "1"}, {DemoProjector::LifetimeVariable, c.lifetime}}, SW_HIDE, false);
        if (c.postQuit) {
            EXPECT_EQ(e2e::FindProjectorWindow(s.Process.Info.dwThreadId, 500), nullptr);
            // PostThreadMessageA fails as long as the target thread has no message queue, and no
            // window shows when it has one, so the post is repeated until it succeeds.
            EXPECT_TRUE(e2e::WaitUntil(
                [&] { return PostThreadMessageA(s.Process.Info.dwThreadId, WM_QUIT, c.exitCode, 0) != 0; }, 3000));
        }
        ASSERT_TRUE(s.Process.WaitExit(5000));
        EXPECT_EQ(s.Process.ExitCode(), c.exitCode);
        const auto log = LogOf(s);
        EXPECT_FALSE(HasLineStarting(log, "window "));
        EXPECT_TRUE(HasLine(log, "quit " + std::to_string(c.exitCode)));
        EXPECT_TRUE(HasLine(log, "exit " + std::to_string(c.exitCode)));
    }
}

} // namespace
