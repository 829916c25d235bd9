// Other programs while a packaged movie plays. The engine's hooks reach every
// program on the desktop; the hook library serves only the engine and its
// projector and must leave everything else alone: a window program beside the
// movie keeps getting its keys, clicks, moves, activation and WM_CLOSE, and
// none of them ends, drags or opens the menu of the movie; console programs
// read, write and end with their own exit codes; and the programs that keep
// the library loaded, idle, while the movie plays let go of it when the movie
// ends, so its file goes with the workspace. A user who comes back from such a
// program to a movie whose keys belong to it types into the movie at once.
//
// The window program is a second demo-projector.exe started by the test: it
// has the projector's window class, the hardest bystander to tell from the
// movie, and it logs what reaches it.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "hooklib/ControlBlock.h"
#include "tests/win/e2e/ForeignSupport.h"
#include "tests/win/e2e/MovieSupport.h"
#include "tests/win/e2e/ProjectorSupport.h"

namespace {

using e2e::CentreOf;
using e2e::ClickAt;
using e2e::Movie;
using e2e::MouseButton;

constexpr DWORD InputWait = 8000;  // for input that must arrive (generous: a loaded machine is slow)
constexpr DWORD QuietWait = 500;   // for effects that must not follow

// The movie sits in the bottom right corner of the 1024x768 screen; the
// foreign window is put in the top left corner.
constexpr const char* Placement =
    "CustomSize=1\r\nWidth=320\r\nHeight=240\r\nAlignmentH=3\r\nAlignmentV=3\r\n";
constexpr int ForeignLeft = 20;
constexpr int ForeignTop = 20;

// Presses the left button at `from`, moves to `to` in steps and releases it
// there, as a user dragging a window by its title bar does.
void DragWithMouse(POINT from, POINT to) {
    SetCursorPos(from.x, from.y);
    INPUT press = {};
    press.type = INPUT_MOUSE;
    press.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    SendInput(1, &press, sizeof(INPUT));
    Sleep(100);
    const int steps = 5;
    for (int i = 1; i <= steps; ++i) {
        SetCursorPos(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
        INPUT move = {};
        move.type = INPUT_MOUSE;
        move.mi.dwFlags = MOUSEEVENTF_MOVE;
        SendInput(1, &move, sizeof(INPUT));
        Sleep(50);
    }
    INPUT release = {};
    release.type = INPUT_MOUSE;
    release.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &release, sizeof(INPUT));
}

std::string SystemProgram(const std::string& name) {
    char dir[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(dir, sizeof dir);
    return std::string(dir, length < sizeof dir ? length : 0) + "\\" + name;
}

// Whether a module path is the hook library of the workspace `workspace`
// (other engines' libraries, left by other tests, do not count).
bool IsLibraryOf(const std::string& workspace, const std::string& module) {
    const std::string prefix = workspace + "\\vellorun";
    return module.size() > prefix.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, module.c_str(), static_cast<int>(prefix.size()),
                          prefix.c_str(), static_cast<int>(prefix.size())) == CSTR_EQUAL;
}

// The processes other than `served` that have the workspace's hook library
// loaded, as "name (id)".
std::vector<std::string> OthersWithTheLibrary(const std::string& workspace, const std::vector<DWORD>& served) {
    std::vector<std::string> found;
    for (const auto& process : e2e::RunningProcesses()) {
        bool isServed = false;
        for (DWORD id : served) isServed = isServed || id == process.first;
        if (isServed || process.first == 0) continue;
        for (const std::string& module : e2e::ModulesOf(process.first))
            if (IsLibraryOf(workspace, module)) found.push_back(process.second + " (" + std::to_string(process.first) + ")");
    }
    return found;
}

// A window program that has nothing to do with the movie, with its own log.
class ForeignWindow {
public:
    explicit ForeignWindow(const std::string& name) : log_(e2e::ScratchDir(name) + "foreign.log") {}

    bool Start() {
        if (!process_.Start({{DemoProjector::LogVariable, log_}}, {"TumbletEngine_ID"}, false, SW_SHOWNORMAL))
            return false;
        WaitForInputIdle(process_.Info.hProcess, 10000);
        window_ = e2e::FindProjectorWindow(process_.Info.dwThreadId, 10000);
        if (window_ == nullptr) return false;
        // Above everything, so that a click on it cannot land on the movie.
        SetWindowPos(window_, HWND_TOPMOST, ForeignLeft, ForeignTop, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        return true;
    }

    HWND Window() const { return window_; }
    e2e::LaunchedProjector& Process() { return process_; }
    std::string Log() const { return e2e::ReadFile(log_); }
    std::string::size_type Mark() const { return Log().size(); }
    bool WaitForLine(std::string::size_type from, const std::string& line) const {
        return e2e::WaitForLogLine(log_, from, line, InputWait);
    }

private:
    std::string log_;
    e2e::LaunchedProjector process_;
    HWND window_ = nullptr;
};

// A movie configuration, and what proves that its hooks were at work in the
// projector all along: the same kind of input on the movie has its effect.
struct MovieCase {
    const char* Name;
    const char* Settings;
    void (*ProveHooksWork)(Movie&);
};

void PrintTo(const MovieCase& c, std::ostream* os) { *os << c.Name; }

// A click on the movie ends it.
void ClickEndsTheMovie(Movie& movie) {
    ClickAt(CentreOf(movie.ProjectorWindow()), MouseButton::Left);
    EXPECT_TRUE(movie.EndsCleanly()) << "a click on the movie ends it; exit " << movie.Engine().ExitCode();
}

// A right click on the movie opens the engine's menu.
void RightClickOpensTheMenu(Movie& movie) {
    ClickAt(CentreOf(movie.ProjectorWindow()), MouseButton::Right);
    const size_t menuActive = offsetof(ControlBlock, MenuActive);
    EXPECT_TRUE(e2e::WaitUntil([&] { return movie.ControlBlockByte(menuActive) == 1; }, InputWait))
        << "a right click on the movie opens the menu";
    // The engine sets MenuActive just before it starts tracking the menu, so
    // a cancel may come too early: it is repeated until the menu has closed.
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            DWORD_PTR result = 0;
            SendMessageTimeoutA(movie.EngineWindow(), WM_CANCELMODE, 0, 0, SMTO_ABORTIFHUNG, 2000, &result);
            return movie.ControlBlockByte(menuActive) == 0;
        },
        InputWait, 100))
        << "the menu closes";
    PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
}

const MovieCase MovieCases[] = {
    // Any key, ESC and any click end this movie; the Windows keys are
    // refused inside it.
    {"EndsOnAnyInput", "ExitOnESC=1\r\nKeyInteraction=0\r\nInteraction=0\r\nDisableW95Key=1\r\n", ClickEndsTheMovie},
    // This movie drags its window and opens the engine's menu on a right
    // click.
    {"DragsAndOpensTheMenu",
     "ExitOnESC=1\r\nKeyInteraction=1\r\nInteraction=1\r\nRightClickMenu=1\r\nDraggable=1\r\nDisableW95Key=1\r\n",
     RightClickOpensTheMenu},
};

class ForeignProgram : public testing::TestWithParam<MovieCase> {};

TEST_P(ForeignProgram, IsLeftAloneByTheHooks) {
    const MovieCase& c = GetParam();
    const std::string name = std::string("foreign-") + c.Name;
    // A second window program that lives on after the movie: hooked events
    // reach it while the movie plays, and it must not keep the library after.
    ForeignWindow witness(name + "-witness");
    ASSERT_TRUE(witness.Start());
    ForeignWindow foreign(name + "-window");
    ASSERT_TRUE(foreign.Start()) << "the foreign window program starts before the movie";
    Movie movie(name, std::string("[Settings]\r\nPassword=0\r\n") + Placement + c.Settings);
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    const HWND engineWindow = movie.EngineWindow();
    ASSERT_NE(movie.ProjectorWindow(), nullptr);
    const e2e::WindowShape engineBefore = e2e::ShapeOf(engineWindow);
    const std::string workspace = movie.Workspace();

    // Activation: the foreign program becomes the foreground window and
    // stays it; the engine does not take it back.
    auto mark = witness.Mark();
    SetForegroundWindow(witness.Window());
    EXPECT_TRUE(witness.WaitForLine(mark, "activate 1"));
    mark = foreign.Mark();
    SetForegroundWindow(foreign.Window());
    EXPECT_TRUE(foreign.WaitForLine(mark, "activate 1"));
    Sleep(QuietWait);
    EXPECT_EQ(GetForegroundWindow(), foreign.Window());

    // Keys reach the foreign program: ESC, which ends both movies, a letter,
    // which ends the first, and the Windows key, which both refuse.
    for (WORD key : {WORD(VK_ESCAPE), WORD('A'), WORD(VK_LWIN)}) {
        mark = foreign.Mark();
        e2e::PressKey(key);
        EXPECT_TRUE(foreign.WaitForLine(mark, "key " + std::to_string(key))) << "key " << key << "\n" << foreign.Log();
    }

    // Clicks reach it: a left click, which ends the first movie and drags the
    // second, and a right click, which ends the first and opens the engine's
    // menu over the second.
    const struct {
        MouseButton Pressed;
        const char* Down;
        const char* Up;
    } clicks[] = {{MouseButton::Left, "mouse left down", "mouse left up"},
                  {MouseButton::Right, "mouse right down", "mouse right up"}};
    for (const auto& click : clicks) {
        Sleep(GetDoubleClickTime() + 50);  // two clicks, not a double click
        mark = foreign.Mark();
        ClickAt(CentreOf(foreign.Window()), click.Pressed);
        EXPECT_TRUE(foreign.WaitForLine(mark, click.Down)) << click.Down;
        EXPECT_TRUE(foreign.WaitForLine(mark, click.Up)) << click.Up;
    }

    // A move by its title bar, the way a user drags a window.
    RECT before;
    GetWindowRect(foreign.Window(), &before);
    const POINT caption = {before.left + 80,
                           before.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
    DWORD_PTR hit = 0;
    SendMessageTimeoutA(foreign.Window(), WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y), SMTO_ABORTIFHUNG, 5000, &hit);
    ASSERT_EQ(hit, static_cast<DWORD_PTR>(HTCAPTION)) << "the point lies on the title bar";
    mark = foreign.Mark();
    DragWithMouse(caption, {caption.x + 60, caption.y + 40});
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            RECT now;
            GetWindowRect(foreign.Window(), &now);
            return now.left == before.left + 60 && now.top == before.top + 40;
        },
        InputWait))
        << "the foreign window follows its title bar\n" << foreign.Log().substr(mark);
    EXPECT_NE(foreign.Log().find("\nmove ", mark == 0 ? 0 : mark - 1), std::string::npos);

    // None of it reached the movie: it still plays, in the same place, with
    // no menu open.
    Sleep(QuietWait);
    EXPECT_TRUE(movie.Engine().Running());
    EXPECT_FALSE(movie.LogHas("close")) << movie.Log();
    EXPECT_EQ(movie.ControlBlockByte(offsetof(ControlBlock, MenuActive)), 0);
    const e2e::WindowShape engineAfter = e2e::ShapeOf(engineWindow);
    EXPECT_TRUE(EqualRect(&engineBefore.Rect, &engineAfter.Rect)) << "the engine window was not dragged";

    // Console programs started now read their input, write their output and
    // end with their own exit codes.
    const struct {
        std::string Exe;
        std::string Args;
        std::string Input;
        std::string Output;
        DWORD ExitCode;
    } consoles[] = {
        {e2e::BystanderPath(), "echo 7", "first line\nsecond line\n", "echo first line\r\necho second line\r\n", 7},
        {SystemProgram("cmd.exe"), "/v:on /c \"set /p LINE=& echo got !LINE!& exit 3\"", "a typed line\r\n",
         "got a typed line\r\n", 3},
    };
    for (const auto& console : consoles) {
        SCOPED_TRACE(console.Exe);
        const e2e::ConsoleRun run = e2e::RunConsole(console.Exe, console.Args, console.Input);
        EXPECT_TRUE(run.Ended);
        EXPECT_EQ(run.ExitCode, console.ExitCode);
        EXPECT_EQ(run.Output, console.Output);
    }

    // The library is loaded in the engine. Other programs that have had
    // hooked events may keep it too, idle, until the movie ends.
    bool engineHasIt = false;
    for (const std::string& module : e2e::ModulesOf(movie.Engine().Id()))
        engineHasIt = engineHasIt || IsLibraryOf(workspace, module);
    EXPECT_TRUE(engineHasIt) << "the engine's own modules can be read";

    // WM_CLOSE ends the foreign program the normal way; the movie plays on.
    mark = foreign.Mark();
    PostMessageA(foreign.Window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(foreign.Process().WaitExit(InputWait));
    EXPECT_EQ(foreign.Process().ExitCode(), 0u);
    EXPECT_TRUE(foreign.WaitForLine(mark, "close"));
    Sleep(QuietWait);
    EXPECT_TRUE(movie.Engine().Running());

    // The hooks were at work in the projector all the time.
    c.ProveHooksWork(movie);

    // The library file went with the workspace, and nobody holds it, not
    // even the program that is still running.
    EXPECT_FALSE(e2e::DirExists(workspace)) << workspace;
    const std::vector<std::string> holders = OthersWithTheLibrary(workspace, {});
    EXPECT_TRUE(holders.empty()) << holders.front();
    EXPECT_TRUE(witness.Process().Running());
    PostMessageA(witness.Window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(witness.Process().WaitExit(InputWait));
}

INSTANTIATE_TEST_SUITE_P(MovieSettings, ForeignProgram, testing::ValuesIn(MovieCases),
                         [](const testing::TestParamInfo<MovieCase>& info) { return std::string(info.param.Name); });

// Keys belong to this movie (KeyInteraction on). Without a click inside it,
// they reach the projector as soon as the movie shows, go to the foreign
// program while that is in front, and reach the movie again once the user
// has come back with a click on the engine window's title bar. ESC, which
// the settings make the movie's end, then ends it.
TEST(KeysWithoutAClick, ReachTheMovieAtTheStartAndBackFromAnotherProgram) {
    Movie movie("foreign-keys", std::string("[Settings]\r\nPassword=0\r\n") + Placement +
                                    "ExitOnESC=1\r\nKeyInteraction=1\r\nInteraction=1\r\n");
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    EXPECT_TRUE(movie.TypedKeysReachTheMovie("ABC")) << "at the start\n" << movie.Log();

    ForeignWindow foreign("foreign-keys-window");
    ASSERT_TRUE(foreign.Start());
    SetForegroundWindow(foreign.Window());
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == foreign.Window(); }, InputWait));
    const auto mark = foreign.Mark();
    e2e::PressKey('G');
    EXPECT_TRUE(foreign.WaitForLine(mark, "key 71")) << foreign.Log();

    RECT engine;
    GetWindowRect(movie.EngineWindow(), &engine);
    const POINT caption = {(engine.left + engine.right) / 2,
                           engine.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
    DWORD_PTR hit = 0;
    SendMessageTimeoutA(movie.EngineWindow(), WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y), SMTO_ABORTIFHUNG,
                        5000, &hit);
    ASSERT_EQ(hit, static_cast<DWORD_PTR>(HTCAPTION)) << "the point lies on the engine window's title bar";
    e2e::ClickAt(caption, e2e::MouseButton::Left);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() != foreign.Window(); }, InputWait));
    // The user's pause between the click and the first key.
    Sleep(e2e::Scaled(QuietWait));
    EXPECT_TRUE(movie.TypedKeysReachTheMovie("DEF")) << "back from the foreign program\n" << movie.Log();

    e2e::PressKey(VK_ESCAPE);
    EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
    PostMessageA(foreign.Window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(foreign.Process().WaitExit(InputWait));
}

}  // namespace
