// The engine window as Initialize creates it: its class, its style, extended
// style and placement for each kind of window, its title and pop-up menu, the
// start message; a second engine run in the same process; and the pump.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "engine/Main.h"
#include "engine/Waits.h"
#include "hooklib/EngineMessages.h"

namespace {

// Bits the system adds or changes on its own: visibility and maximisation
// (the session shows the window), sibling clipping of top-level windows,
// and the raised edge of windows with a caption or sizing border.
constexpr LONG_PTR StyleIgnored = WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE | WS_CLIPSIBLINGS;
constexpr LONG_PTR ExStyleIgnored = WS_EX_WINDOWEDGE;

// Apply copies these into the engine's settings; a value-initialised object has them all off.
struct Flags {
    bool FullScreen, CustomSize, AlwaysOnTop, NoTitle, NoBorder, AllowResize;
};

// The window options of the settings file a case turns on; the others are off.
enum class Option { FullScreen, CustomSize, AlwaysOnTop, NoTitle, NoBorder, AllowResize };

// Starts with all options off and turns on the named ones, so a table row lists just what it sets.
// A new option needs a case here and a line in Apply.
Flags On(std::initializer_list<Option> options)
{
    Flags f{};
    for (Option o : options) {
        switch (o) {
        case Option::FullScreen: f.FullScreen = true; break;
        case Option::CustomSize: f.CustomSize = true; break;
        case Option::AlwaysOnTop: f.AlwaysOnTop = true; break;
        case Option::NoTitle: f.NoTitle = true; break;
        case Option::NoBorder: f.NoBorder = true; break;
        case Option::AllowResize: f.AllowResize = true; break;
        }
    }
    return f;
}

// Settings means the rectangle that Apply writes. Screen and Area are checked against the same
// full-screen bounds, while Maximised is checked by window state.
enum class Placement { Settings, Screen, Area, Maximised };

// Decides the value of IsNT5 for a case; the full-screen rows differ by it in WS_EX_TOPMOST.
enum class System { Other, NT5 };

// The window the engine must create.
struct Window {
    DWORD Style;  // added to WS_POPUP | WS_SYSMENU | WS_CLIPCHILDREN
    DWORD ExStyle;  // added to WS_EX_APPWINDOW
    Placement Where;
};

// One row of the table: the options to set, the system to pretend, and the window that must
// result. Name appears in the trace of a failure.
struct KindCase {
    const char* Name;
    Flags Set;
    System Os;
    Window Expected;
};

// WS_CAPTION already contains WS_BORDER, so a titled row does not list the border separately.
constexpr DWORD Titled = WS_CAPTION | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// The rows fix how options combine. FullScreen alone gives a bare window over the screen and
// ignores frame options; together with CustomSize it is topmost without AlwaysOnTop being set, and
// maximised if it keeps its title. NoBorder wins over AllowResize: "windowed without border" sets
// both and expects no WS_THICKFRAME. NoTitle with a fixed size leaves WS_BORDER.
const KindCase KindCases[] = {
    {"full screen", On({Option::FullScreen, Option::AllowResize}), System::Other, {0, 0, Placement::Screen}},
    {"full screen on NT 5", On({Option::FullScreen, Option::AllowResize}),
     System::NT5, {0, WS_EX_TOPMOST, Placement::Screen}},
    {"full screen ignores frame options", On({Option::FullScreen, Option::AlwaysOnTop, Option::NoTitle}),
     System::Other, {0, 0, Placement::Screen}},
    {"maximised with title", On({Option::FullScreen, Option::CustomSize, Option::AllowResize}),
     System::Other, {Titled | WS_THICKFRAME, WS_EX_TOPMOST, Placement::Maximised}},
    {"maximised with title, fixed size", On({Option::FullScreen, Option::CustomSize}),
     System::Other, {Titled, WS_EX_TOPMOST, Placement::Maximised}},
    {"whole area without title", On({Option::FullScreen, Option::CustomSize, Option::NoTitle, Option::AllowResize}),
     System::Other, {WS_THICKFRAME, WS_EX_TOPMOST, Placement::Area}},
    {"whole area without border", On({Option::FullScreen, Option::CustomSize, Option::NoBorder}),
     System::Other, {0, WS_EX_TOPMOST, Placement::Area}},
    {"windowed without border", On({Option::NoBorder, Option::AllowResize}),
     System::Other, {0, 0, Placement::Settings}},
    {"windowed without border, on top",
     On({Option::CustomSize, Option::AlwaysOnTop, Option::NoTitle, Option::NoBorder, Option::AllowResize}),
     System::Other, {0, WS_EX_TOPMOST, Placement::Settings}},
    {"windowed without title, resizable", On({Option::NoTitle, Option::AllowResize}),
     System::Other, {WS_THICKFRAME, 0, Placement::Settings}},
    {"windowed without title, fixed", On({Option::AlwaysOnTop, Option::NoTitle}),
     System::Other, {WS_BORDER, WS_EX_TOPMOST, Placement::Settings}},
    {"windowed with title, resizable", On({Option::AllowResize}),
     System::Other, {Titled | WS_THICKFRAME, 0, Placement::Settings}},
    {"windowed with title, fixed, on top", On({Option::CustomSize, Option::AlwaysOnTop}),
     System::NT5, {Titled, WS_EX_TOPMOST, Placement::Settings}},
};

// An engine object with the settings of a case, as Initialize has it just
// before it creates the window; the engine reference points at it.
class EngineWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
        ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
        // Starts at the screen size, so the client size check for windowed cases passes only if
        // creating the window has changed these globals.
        ClientWidth = ScreenWidth;
        ClientHeight = ScreenHeight;
        // The tests overwrite this global, so TearDown has to put back what was found.
        savedNT5 = IsNT5;
    }
    void TearDown() override
    {
        IsNT5 = savedNT5;
        // The reference points at an engine object local to the test, which no longer exists by
        // now.
        Engine = nullptr;
        QuitFlag = false;
    }

    static void Apply(TfrmMain& e, const Flags& f)
    {
        e.FullScreen.Value = f.FullScreen;
        e.CustomSize.Value = f.CustomSize;
        e.AlwaysOnTop.Value = f.AlwaysOnTop;
        e.NoTitle.Value = f.NoTitle;
        e.NoBorder.Value = f.NoBorder;
        e.AllowResize.Value = f.AllowResize;
        // The Settings placement check expects exactly these numbers, 30, 20, 400 and 300, so both
        // places must change together.
        e.Left = 30;
        e.Top = 20;
        e.Width = 400;
        e.Height = 300;
    }

    // Takes the start message out of the queue before anything can pump it:
    // dispatched, it would start a session.
    static bool TakeStartMessage(HWND window)
    {
        MSG msg;
        bool found = false;
        // Removes the window's queued start messages until none is left. One with non-zero
        // parameters is taken out too but does not count as found.
        while (PeekMessageA(&msg, window, StartMessage, StartMessage, PM_REMOVE))
            found = found || (msg.wParam == 0 && msg.lParam == 0);
        return found;
    }

    bool savedNT5 = false;
};

TEST_F(EngineWindowTest, StyleAndPlacementForEachKindOfWindow)
{
    for (const KindCase& c : KindCases) {
        SCOPED_TRACE(c.Name);
        // Set before the window is created, because the expected extended style depends on it.
        IsNT5 = c.Os == System::NT5;
        TfrmMain e;
        Engine = &e;
        Apply(e, c.Set);
        e.CreateEngineWindow();
        ASSERT_TRUE(IsWindow(e.EngineWindow));
        EXPECT_TRUE(TakeStartMessage(e.EngineWindow));

        char className[64] = {};
        GetClassNameA(e.EngineWindow, className, sizeof className);
        EXPECT_STREQ(className, "ZuZuTumbletWindow");

        const LONG_PTR style = GetWindowLongPtrA(e.EngineWindow, GWL_STYLE);
        const LONG_PTR exStyle = GetWindowLongPtrA(e.EngineWindow, GWL_EXSTYLE);
        // The ignored bits are removed from the actual style alone, so a table row must not expect
        // one of them: it could never match.
        EXPECT_EQ(style & ~StyleIgnored,
                  static_cast<LONG_PTR>(WS_POPUP | WS_SYSMENU | WS_CLIPCHILDREN | c.Expected.Style));
        EXPECT_EQ(exStyle & ~ExStyleIgnored, static_cast<LONG_PTR>(WS_EX_APPWINDOW | c.Expected.ExStyle));

        RECT r{};
        GetWindowRect(e.EngineWindow, &r);
        switch (c.Expected.Where) {
        case Placement::Settings:
            EXPECT_EQ(r.left, 30);
            EXPECT_EQ(r.top, 20);
            EXPECT_EQ(r.right - r.left, 400);
            EXPECT_EQ(r.bottom - r.top, 300);
            EXPECT_FALSE(IsWindowVisible(e.EngineWindow)) << "the session shows the window";
            break;
        // Both cover the whole display from its top left corner; they differ in the styles
        // expected above, not in their bounds.
        case Placement::Screen:
        case Placement::Area:
            EXPECT_EQ(r.left, 0);
            EXPECT_EQ(r.top, 0);
            EXPECT_EQ(r.right - r.left, ScreenWidth);
            EXPECT_EQ(r.bottom - r.top, ScreenHeight);
            EXPECT_FALSE(IsWindowVisible(e.EngineWindow));
            break;
        case Placement::Maximised:
            // The system chooses the rectangle of a maximised window, so its state is checked and
            // not its coordinates.
            EXPECT_TRUE(IsZoomed(e.EngineWindow));
            EXPECT_TRUE(IsWindowVisible(e.EngineWindow)) << "maximising shows the window";
            break;
        }
        // Holds for windowed cases too: the area follows the desktop and not the size of the
        // window.
        EXPECT_EQ(e.AreaWidth, e.DesktopWidth);
        EXPECT_EQ(e.AreaHeight, e.DesktopHeight);
        if (c.Expected.Where != Placement::Maximised) {
            EXPECT_EQ(e.WindowWidth, r.right - r.left);
            EXPECT_EQ(e.WindowHeight, r.bottom - r.top);
        }
        // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
        if (!c.Set.FullScreen) {
            RECT client{};
            GetClientRect(e.EngineWindow, &client);
            EXPECT_EQ(ClientWidth, client.right);
            EXPECT_EQ(ClientHeight, client.bottom);
        }
        // Done inside the loop, so the next case creates its window with none left from this one.
        e.Teardown();
        EXPECT_FALSE(IsWindow(e.EngineWindow));
    }
}

// Creates a window for each row of menu switches and compares the menu's items by position, text
// and command. The order is Close, Setup, Minimize, with the items that are off left out.
TEST_F(EngineWindowTest, PopupMenuItemsFollowTheMenuOptions)
{
    struct MenuCase {
        bool Close, Setup, Minimize;
        std::vector<std::pair<UINT, std::string>> Items;
    };
    const MenuCase cases[] = {
        {true, false, false, {{CloseCommand, "Close"}}},
        {false, true, false, {{SetupCommand, "Setup"}}},
        {false, false, true, {{MinimizeCommand, "Minimize"}}},
        {true, true, true, {{CloseCommand, "Close"}, {SetupCommand, "Setup"}, {MinimizeCommand, "Minimize"}}},
        {false, true, true, {{SetupCommand, "Setup"}, {MinimizeCommand, "Minimize"}}},
        {false, false, false, {}},
    };
    for (const MenuCase& c : cases) {
        // The trace shows the switches as digits: "011" is the row with Setup and Minimize.
        SCOPED_TRACE(std::to_string(c.Close) + std::to_string(c.Setup) + std::to_string(c.Minimize));
        TfrmMain e;
        Engine = &e;
        Apply(e, On({Option::AllowResize}));
        e.CloseMenu.Value = c.Close;
        e.SetupMenu.Value = c.Setup;
        e.MinimizeMenu.Value = c.Minimize;
        e.CreateEngineWindow();
        TakeStartMessage(e.EngineWindow);
        // With all three switches off there must be no menu at all, not an empty one.
        if (c.Items.empty()) {
            EXPECT_EQ(e.PopupMenu.get(), nullptr);
        } else {
            ASSERT_TRUE(IsMenu(e.PopupMenu.get()));
            // An assertion, so that a wrong count ends the test before the loop asks for items by
            // position.
            ASSERT_EQ(GetMenuItemCount(e.PopupMenu.get()), static_cast<int>(c.Items.size()));
            for (size_t i = 0; i < c.Items.size(); ++i) {
                char text[32] = {};
                GetMenuStringA(e.PopupMenu.get(), static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
                EXPECT_EQ(GetMenuItemID(e.PopupMenu.get(), static_cast<int>(i)), c.Items[i].first);
                EXPECT_EQ(text, c.Items[i].second);
            }
        }
        // Kept in a local because the check after Teardown needs the old handle, whatever the
        // engine object then holds.
        const HMENU menu = e.PopupMenu.get();
        e.Teardown();
        EXPECT_FALSE(IsMenu(menu)) << "the menu goes with the window";
    }
}

TEST_F(EngineWindowTest, TitleIsTheScreenNameAndAStartMessageIsPosted)
{
    TfrmMain e;
    Engine = &e;
    Apply(e, On({Option::AllowResize}));
    // Set before creation, since the window takes its title from it.
    e.ScreenName = "Night Show";
    e.CreateEngineWindow();
    char title[64] = {};
    GetWindowTextA(e.EngineWindow, title, sizeof title);
    EXPECT_STREQ(title, "Night Show");
    EXPECT_TRUE(TakeStartMessage(e.EngineWindow));
    EXPECT_FALSE(TakeStartMessage(e.EngineWindow)) << "exactly one start message";
    e.Teardown();
}

TEST_F(EngineWindowTest, ASecondEngineRunRegistersTheClassAgain)
{
    WNDCLASSW info{};
    // Widens the name character by character, which is right as long as the name is plain ASCII.
    const std::wstring className(EngineWindowClassName, EngineWindowClassName + std::strlen(EngineWindowClassName));
    // The second and third rounds show that a new engine object in the same process can register
    // the class and create its window again.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        TfrmMain e;
        Engine = &e;
        Apply(e, On({Option::NoBorder, Option::AllowResize}));
        e.CreateEngineWindow();
        ASSERT_TRUE(IsWindow(e.EngineWindow));
        TakeStartMessage(e.EngineWindow);
        // A Unicode window of the class that peers find by its ANSI name too.
        EXPECT_TRUE(IsWindowUnicode(e.EngineWindow));
        // The search is by class alone, so it also fails if a window of an earlier round is still
        // there and is found first.
        EXPECT_EQ(FindWindowA(EngineWindowClassName, nullptr), e.EngineWindow);
        EXPECT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), className.c_str(), &info));
        EXPECT_EQ(info.lpfnWndProc, &EngineWindowProc);
        EXPECT_EQ(info.style, 0u);
        // With no brush, cursor or icon in the class, the system has none of its own to apply to
        // the window.
        EXPECT_EQ(info.hbrBackground, nullptr);
        EXPECT_EQ(info.hCursor, nullptr);
        EXPECT_EQ(info.hIcon, nullptr);
        e.Teardown();
        Engine = nullptr;
    }
}

// Windows minimised on this thread, as a CBT hook sees them.
struct Seen {
    static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam)
    {
        // For HCBT_MINMAX, wParam is the window and the low word of lParam is the show command.
        // SW_MINIMIZE is the one recorded, so minimising through another show command would not be
        // seen.
        if (code == HCBT_MINMAX && LOWORD(lParam) == SW_MINIMIZE) Minimised.push_back(reinterpret_cast<HWND>(wParam));
        // The call is passed on and its result returned, so recording does not block the
        // operation.
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static std::vector<HWND> Minimised;
};
std::vector<HWND> Seen::Minimised;

TEST_F(EngineWindowTest, TeardownMinimisesAFullScreenWindowBeforeItGoes)
{
    // The window is destroyed either way; a full-screen one is minimised first.
    Seen::Minimised.clear();
    // Limited to the current thread, which is enough because the test creates and tears down the
    // engine window on it.
    HHOOK hook = SetWindowsHookExA(WH_CBT, Seen::Proc, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    for (bool fullScreen : {true, false}) {
        TfrmMain e;
        Engine = &e;
        Apply(e, fullScreen ? On({Option::FullScreen, Option::AllowResize})
                            : On({Option::AllowResize}));
        e.CreateEngineWindow();
        TakeStartMessage(e.EngineWindow);
        const HWND window = e.EngineWindow;
        // Cleared again after creation, so that what is counted below comes from Teardown.
        Seen::Minimised.clear();
        e.Teardown();
        EXPECT_EQ(Seen::Minimised.size(), fullScreen ? 1u : 0u) << "full screen " << fullScreen;
        EXPECT_FALSE(IsWindow(window));
    }
    UnhookWindowsHookEx(hook);
}

// --- The pump -----------------------------------------------------------------

struct PumpLog {
    static std::vector<UINT> Dispatched;
    static std::vector<UINT> Filtered;
    static bool Swallow;
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        // Only messages from WM_APP up are recorded; the system's own would make the exact
        // comparisons in the tests unpredictable.
        if (m >= WM_APP) Dispatched.push_back(m);
        return DefWindowProcA(w, m, wp, lp);
    }
    // Records whatever the pump shows it, and marks WM_APP + 1 as handled while Swallow is on.
    // Otherwise it leaves handled as it came.
    static void Filter(TfrmMain*, MSG* msg, bool& handled)
    {
        Filtered.push_back(msg->message);
        if (Swallow && msg->message == WM_APP + 1) handled = true;
    }
};
std::vector<UINT> PumpLog::Dispatched;
std::vector<UINT> PumpLog::Filtered;
bool PumpLog::Swallow = false;

// Gives each test a window of its own, an empty queue and cleared logs. The logs are static
// because a window procedure has no object to write to.
class PumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = PumpLog::Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TumbletPumpTestWindow";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        // Messages left from creating the window are pumped first and the logs cleared after, so a
        // test sees just what it posts itself.
        ProcessMessages();
        PumpLog::Dispatched.clear();
        PumpLog::Filtered.clear();
        PumpLog::Swallow = false;
        QuitFlag = false;
    }
    void TearDown() override
    {
        // Removed before the window is destroyed, so the recorder neither sees that traffic nor
        // stays active for the next test.
        MessageFilter = MessageFilterSlot{};
        DestroyWindow(window);
        // Empties the queue, which belongs to the thread and would otherwise pass leftovers on to
        // the next test.
        ProcessMessages();
        QuitFlag = false;
    }
    HWND window = nullptr;
};

TEST_F(PumpTest, AnEmptyQueueReturnsFalse)
{
    // With nothing queued the pump has to return at once and not wait for a message.
    EXPECT_FALSE(PumpOneMessage());
    ProcessMessages();
    EXPECT_TRUE(PumpLog::Dispatched.empty());
}

TEST_F(PumpTest, WithoutFilterEveryMessageIsDispatchedInOrder)
{
    PostMessageA(window, WM_APP + 1, 0, 0);
    PostMessageA(window, WM_APP + 2, 0, 0);
    ProcessMessages();
    EXPECT_EQ(PumpLog::Dispatched, (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));
    // ProcessMessages must have emptied the queue, so a further single step finds nothing.
    EXPECT_FALSE(PumpOneMessage());
}

TEST_F(PumpTest, TheFilterSeesEachMessageAndMaySwallowIt)
{
    MessageFilter.Proc = PumpLog::Filter;  // the object part may stay empty
    PumpLog::Swallow = true;
    PostMessageA(window, WM_APP + 1, 0, 0);
    PostMessageA(window, WM_APP + 2, 0, 0);
    // A swallowed message still counts as pumped: two posted messages give true twice, then false.
    EXPECT_TRUE(PumpOneMessage());
    EXPECT_TRUE(PumpOneMessage());
    EXPECT_FALSE(PumpOneMessage());
    EXPECT_EQ(PumpLog::Filtered, (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));
    EXPECT_EQ(PumpLog::Dispatched, (std::vector<UINT>{WM_APP + 2}));
}

TEST_F(PumpTest, QuitSetsTheQuitFlagAndIsNeitherFilteredNorDispatched)
{
    MessageFilter.Proc = PumpLog::Filter;
    // The system hands out WM_QUIT once no posted message is left, so WM_APP + 3 arrives first
    // although it is posted later. The logs show it and no quit message.
    PostQuitMessage(0);
    PostMessageA(window, WM_APP + 3, 0, 0);
    ProcessMessages();
    EXPECT_TRUE(QuitFlag);
    EXPECT_EQ(PumpLog::Filtered, (std::vector<UINT>{WM_APP + 3}));
    EXPECT_EQ(PumpLog::Dispatched, (std::vector<UINT>{WM_APP + 3}));
}

// The workspace mutex is also waited for while a movie plays (the setup
// dialog's settings pass), when the engine's thread serves the hooks: the
// lock takes a free mutex at once, pumps while another holds it, and takes
// it exactly once, also when its owner ended without releasing it.
bool AnotherThreadTakes(HANDLE mutex)
{
    DWORD got = WAIT_FAILED;
    // A mutex can be taken again by the thread that owns it, so only a different thread can tell
    // whether it is free.
    std::thread other([&] {
        got = WaitForSingleObject(mutex, 0);
        // An abandoned mutex is owned after the wait as well and has to be released, though the
        // function then reports false.
        if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) ReleaseMutex(mutex);
    });
    other.join();
    return got == WAIT_OBJECT_0;
}

TEST_F(PumpTest, AMutexLockTakesAFreeMutexAtOnceAndGivesItBackOnce)
{
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    // Posted before the lock is taken, so an empty dispatch log proves that the lock did not pump.
    PostMessageA(window, WM_APP + 1, 0, 0);
    {
        const PumpingMutexLock lock(mutex, 1000);
        EXPECT_TRUE(lock.Owned());
        EXPECT_TRUE(PumpLog::Dispatched.empty()) << "a free mutex is taken without handling messages";
        EXPECT_FALSE(AnotherThreadTakes(mutex));
    }
    // Had the lock taken the mutex twice and released it once, the other thread would still be
    // refused here.
    EXPECT_TRUE(AnotherThreadTakes(mutex));
    CloseHandle(mutex);
}

TEST_F(PumpTest, AMutexLockAnswersAndHandlesMessagesWhileAnotherThreadHoldsIt)
{
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    const HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> answered{false};
    std::thread holder([&] {
        WaitForSingleObject(mutex, INFINITE);
        SetEvent(held);
        DWORD_PTR result = 0;
        // The send succeeds only if the window's thread handles messages while it waits for the
        // mutex.
        answered = SendMessageTimeoutA(window, WM_APP + 5, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
        PostMessageA(window, WM_APP + 6, 0, 0);
        // The mutex stays held a little longer, so WM_APP + 6 is dispatched during the wait and
        // not after it.
        Sleep(200);
        ReleaseMutex(mutex);
    });
    // Makes sure that the holder owns the mutex before the lock tries for it; otherwise the lock
    // could succeed without waiting.
    ASSERT_EQ(WaitForSingleObject(held, 5000), WAIT_OBJECT_0);
    {
        const PumpingMutexLock lock(mutex, 10000);
        EXPECT_TRUE(lock.Owned());
    }
    holder.join();
    EXPECT_TRUE(answered) << "a message sent meanwhile is answered";
    EXPECT_EQ(PumpLog::Dispatched, (std::vector<UINT>{WM_APP + 5, WM_APP + 6}));
    EXPECT_TRUE(AnotherThreadTakes(mutex));
    CloseHandle(held);
    CloseHandle(mutex);
}

TEST_F(PumpTest, AMutexLockTakesAnAbandonedMutexOnceAndGivesUpOnAHeldOneInTime)
{
    const HANDLE abandoned = CreateMutexA(nullptr, FALSE, nullptr);
    // The thread ends while it owns the mutex, which leaves it abandoned; the join ensures that
    // this has happened before the lock is tried.
    std::thread([&] { WaitForSingleObject(abandoned, INFINITE); }).join();
    {
        const PumpingMutexLock lock(abandoned, 1000);
        EXPECT_TRUE(lock.Owned());
    }
    // Succeeds only if the lock released the mutex: the abandoned state has been used up, so this
    // wait is an ordinary one.
    EXPECT_TRUE(AnotherThreadTakes(abandoned));
    CloseHandle(abandoned);

    const HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    const HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        WaitForSingleObject(mutex, INFINITE);
        SetEvent(held);
        // Bounded, so the holder thread ends even if the test never signals it.
        WaitForSingleObject(release, 10000);
        ReleaseMutex(mutex);
    });
    ASSERT_EQ(WaitForSingleObject(held, 5000), WAIT_OBJECT_0);
    const DWORD start = GetTickCount();
    {
        const PumpingMutexLock lock(mutex, 300);
        EXPECT_FALSE(lock.Owned());
    }
    // The lock waits for 300 ms, and 10 ms less is accepted because the tick count moves in steps.
    EXPECT_GE(GetTickCount() - start, 290u);
    SetEvent(release);
    holder.join();
    // After the holder's release the mutex must be free, so the lock that gave up has not kept a
    // claim on it.
    EXPECT_TRUE(AnotherThreadTakes(mutex));
    for (HANDLE h : {release, held, mutex}) CloseHandle(h);
}

}  // namespace
