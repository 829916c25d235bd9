// A packaged movie from start to end: every way of ending it, packages that
// lack a piece, the close broadcast between engines and a restart after a
// changed preference. Each time the engine must end with the exit code of
// how the movie ended (0 once it played) and leave nothing behind: no
// workspace, no extracted file, no satellite, no settings file, no projector.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <ios>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/DialogIds.h"
#include "engine/Workspace.h"
#include "hooklib/EngineMessages.h"
#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::Movie;

std::string Decimal(HWND window) { return std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window))); }

// Nothing of a session may outlive it.
class LeavesNothing : public testing::Test {
protected:
    void SetUp() override {
        workspacesBefore_ = e2e::Workspaces();
        iniBefore_ = e2e::TempIniFiles();
    }
    void ExpectNothingLeft(const Movie& movie) {
        EXPECT_EQ(e2e::Workspaces(), workspacesBefore_);
        EXPECT_EQ(e2e::TempIniFiles(), iniBefore_);
        if (!movie.Workspace().empty()) {
            EXPECT_FALSE(e2e::DirExists(movie.Workspace())) << movie.Workspace();
        }
        EXPECT_TRUE(e2e::ProcessesNamed("demo-projector.exe").empty());
        EXPECT_TRUE(movie.Boxes().empty()) << movie.Boxes().front().Text;
    }

private:
    std::set<std::string> workspacesBefore_;
    std::set<std::string> iniBefore_;
};

// A package with a data file in a sub-directory, a file beside the projector
// and a satellite directory with its program and a file tagged for it.
std::vector<e2e::PackedFile> FullPackage(const std::string& dir) {
    e2e::WriteFile(dir + "clip.txt", "a data file of the movie\r\n");
    e2e::WriteFile(dir + "notes.dat", "beside the projector\r\n");
    e2e::WriteFile(dir + "tools.vtools.ini", "[TOOL]\r\nName=tool\r\n");
    e2e::WriteFile(dir + "vtool.exe", "stands for a helper program; never started\r\n");
    e2e::WriteFile(dir + "vtool.cfg", "the helper's own file\r\n");
    std::vector<e2e::PackedFile> files = e2e::ProjectorAndLibrary();
    files.push_back({dir + "clip.txt", "media\\clips"});
    files.push_back({dir + "notes.dat", ""});
    files.push_back({dir + "tools.vtools.ini", ""});
    files.push_back({dir + "vtool.exe", "VTOOL.SATELLITE:VTOOL.EXE"});
    files.push_back({dir + "vtool.cfg", "VTOOL.SATELLITE:VTOOL.EXE"});
    return files;
}

struct EndingCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> ProjectorEnvironment;
    std::function<void(Movie&)> End;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.Name; }

void SendEndOfSession(Movie& m) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(m.EngineWindow(), WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    SendMessageTimeoutA(m.EngineWindow(), WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

const EndingCase Endings[] = {
    {"CloseCommand", {}, [](Movie& m) { PostMessageA(m.EngineWindow(), WM_COMMAND, CloseCommand, 0); }},
    {"EscapeKey", {},
     [](Movie& m) {
         SetForegroundWindow(m.EngineWindow());
         e2e::PressKey(VK_ESCAPE);
     }},
    {"WmClose", {}, [](Movie& m) { PostMessageA(m.EngineWindow(), WM_CLOSE, 0, 0); }},
    {"CloseMovieMessage", {}, [](Movie& m) { PostMessageA(m.EngineWindow(), CloseMovieMessage, 0, 0); }},
    {"RunnerMessage", {},
     [](Movie& m) {
         UINT runner = RegisterWindowMessageA((std::string(RunnerMessagePrefix) + m.InstanceTag()).c_str());
         PostMessageA(m.EngineWindow(), runner, 0, 0);
     }},
    {"EndOfWindowsSession", {}, SendEndOfSession},
    {"QuitMessage", {}, [](Movie& m) { PostThreadMessageA(m.Engine().ThreadId(), WM_QUIT, 0, 0); }},
    {"ProjectorEndsItself", {{DemoProjector::LifetimeVariable, std::to_string(e2e::Scaled(4000))}}, [](Movie&) {}},
};

class MovieEnding : public LeavesNothing, public testing::WithParamInterface<EndingCase> {};

TEST_P(MovieEnding, EngineEndsCleanly) {
    const EndingCase& c = GetParam();
    const std::string name = std::string("end-") + c.Name;
    Movie movie(name, e2e::PlainSettings, FullPackage(e2e::ScratchDir(name + "-files")));
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start(c.ProjectorEnvironment));
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();

    // What the session made while the movie plays.
    const std::string ws = movie.Workspace() + "\\";
    EXPECT_TRUE(e2e::FileExists(ws + "media\\clips\\clip.txt"));
    EXPECT_TRUE(e2e::FileExists(ws + "notes.dat"));
    EXPECT_TRUE(e2e::FileExists(ws + "tools\\vtools.ini"));
    EXPECT_TRUE(e2e::FileExists(ws + "tools\\VTOOL.EXE"));
    EXPECT_TRUE(e2e::FileExists(ws + "tools\\vtool.cfg"));
    // A package with sub-directory files runs its projector in the workspace.
    EXPECT_EQ(movie.LogValue("cwd"), movie.Workspace());

    c.End(movie);
    EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
    EXPECT_TRUE(movie.LogHas("exit 0")) << movie.Log();
    ExpectNothingLeft(movie);
}

INSTANTIATE_TEST_SUITE_P(Ways, MovieEnding, testing::ValuesIn(Endings),
                         [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.Name); });

// Requests that must not end the movie.
TEST_F(LeavesNothing, IgnoredRequestsLeaveTheMoviePlaying) {
    Movie movie("ignored", e2e::PlainSettings);
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    // Without sub-directory files the projector runs beside the executable.
    EXPECT_EQ(movie.LogValue("cwd") + "\\", movie.Dir());

    HWND engine = movie.EngineWindow();
    UINT runner = RegisterWindowMessageA((std::string(RunnerMessagePrefix) + movie.InstanceTag()).c_str());
    PostMessageA(engine, CloseMovieMessage, 1, 0);
    PostMessageA(engine, WM_COMMAND, CloseCommand, reinterpret_cast<LPARAM>(engine));  // from a control, not the menu
    PostMessageA(engine, WM_COMMAND, MAKEWPARAM(CloseCommand, 1), 0);                  // not a plain command
    PostMessageA(engine, runner, 1, 0);
    PostMessageA(engine, WM_CHAR, 'q', 0);
    Sleep(1500);
    EXPECT_TRUE(movie.Engine().Running());
    EXPECT_FALSE(movie.LogHas("close")) << movie.Log();

    PostMessageA(engine, WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly());
    ExpectNothingLeft(movie);
}

TEST_F(LeavesNothing, PackageWithoutHookLibrary) {
    Movie movie("no-library", e2e::PlainSettings, {{e2e::ProductPath("demo-projector.exe"), ""}});
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    EXPECT_TRUE(movie.EndsWith(EngineExit::NotPlayed, 15000)) << "exit " << movie.Engine().ExitCode();
    EXPECT_EQ(movie.Log(), "");  // the projector never started
    ExpectNothingLeft(movie);
}

TEST_F(LeavesNothing, PackageWithoutProjector) {
    Movie movie("no-projector", e2e::PlainSettings, {{e2e::ProductPath("vellorun.dll"), ""}});
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    EXPECT_TRUE(movie.EndsWith(EngineExit::NotPlayed, 20000)) << "exit " << movie.Engine().ExitCode();
    ExpectNothingLeft(movie);
}

// A projector whose window never appears is ended after the 11 s search,
// so that its workspace can go too.
TEST_F(LeavesNothing, ProjectorWithoutWindow) {
    Movie movie("no-window", e2e::PlainSettings);
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start({{DemoProjector::NoWindowVariable, "1"}}));
    ASSERT_TRUE(e2e::WaitUntil([&] { return movie.LogHas("start"); }, 10000));
    EXPECT_TRUE(movie.EndsWith(EngineExit::NotPlayed, 25000)) << "exit " << movie.Engine().ExitCode();
    const DWORD elapsed = GetTickCount() - movie.StartTick();
    EXPECT_GE(elapsed, 11000u);
    // The search, plus the start and the teardown, which a slow machine
    // stretches.
    EXPECT_LT(elapsed, 11000u + e2e::Scaled(5000));
    ExpectNothingLeft(movie);
}

// A close broadcast by name ends the engine started from that executable,
// in any letter case and from any directory; any such broadcast makes every
// other engine deaf to later ones.
TEST_F(LeavesNothing, CloseBroadcastByName) {
    Movie a("bcast-a", e2e::PlainSettings);
    Movie b("bcast-b", e2e::PlainSettings);
    ASSERT_TRUE(a.Packed() && b.Packed());
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(a.WaitPlaying()) << a.Log();
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.WaitPlaying()) << b.Log();
    // Two engines, two workspaces, two instance tags.
    EXPECT_NE(a.Workspace(), b.Workspace());
    EXPECT_NE(a.InstanceTag(), b.InstanceTag());

    const UINT closeMessage = RegisterWindowMessageA(GlobalCloseMessageName);
    ATOM named = GlobalAddAtomA("C:\\somewhere\\else\\BCAST-A.EXE");
    PostMessageA(HWND_BROADCAST, closeMessage, 0, named);
    EXPECT_TRUE(a.EndsCleanly());
    EXPECT_TRUE(a.LogHas("close"));
    Sleep(1000);
    EXPECT_TRUE(b.Engine().Running());

    ATOM other = GlobalAddAtomA("bcast-b.exe");
    PostMessageA(HWND_BROADCAST, closeMessage, 0, other);
    Sleep(1500);
    EXPECT_TRUE(b.Engine().Running()) << "a second broadcast was heard";

    PostMessageA(b.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(b.EndsCleanly());
    GlobalDeleteAtom(named);
    GlobalDeleteAtom(other);
    ExpectNothingLeft(a);
    ExpectNothingLeft(b);
}

// An engine that ends tells the movies of the engines its session started
// (they carry its window under its executable's name); others hear nothing.
TEST_F(LeavesNothing, CloseBroadcastReachesDescendants) {
    Movie parent("fwd-parent", e2e::PlainSettings);
    Movie child("fwd-child", e2e::PlainSettings);
    Movie stranger("fwd-stranger", e2e::PlainSettings);
    ASSERT_TRUE(parent.Packed() && child.Packed() && stranger.Packed());
    ASSERT_TRUE(parent.Start());
    ASSERT_TRUE(parent.WaitPlaying()) << parent.Log();
    const std::string parentWindow = Decimal(parent.EngineWindow());
    ASSERT_TRUE(child.Start({{parent.ExeName(), parentWindow}}));
    ASSERT_TRUE(child.WaitPlaying()) << child.Log();
    ASSERT_TRUE(stranger.Start({{parent.ExeName(), "12345"}}));
    ASSERT_TRUE(stranger.WaitPlaying()) << stranger.Log();

    PostMessageA(parent.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(parent.EndsCleanly());
    const std::string forwarded = std::string("message ") + GlobalCloseMessageName + " " + parentWindow + " ";
    EXPECT_TRUE(e2e::WaitUntil([&] { return child.LogHas(forwarded); }, 3000)) << child.Log();
    EXPECT_FALSE(stranger.LogHas(std::string("message ") + GlobalCloseMessageName)) << stranger.Log();
    // The engines themselves play on.
    EXPECT_TRUE(child.Engine().Running());
    EXPECT_TRUE(stranger.Engine().Running());

    PostMessageA(child.EngineWindow(), WM_CLOSE, 0, 0);
    PostMessageA(stranger.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(child.EndsCleanly());
    EXPECT_TRUE(stranger.EndsCleanly());
    ExpectNothingLeft(parent);
    ExpectNothingLeft(child);
    ExpectNothingLeft(stranger);
}

// A "BeforeShow" library (here in a sub-directory of the package) that
// fails inside its call, in each way a library can: the engine drops the
// failure, shows the movie, and at its end restores the sound it muted and
// leaves nothing behind.
TEST_F(LeavesNothing, BeforeShowLibraryThatFailsIsSurvived) {
    for (const char* kind : {"access", "raise", "throw"}) {
        SCOPED_TRACE(kind);
        const std::string name = std::string("beforeshow-") + kind;
        const std::string marker = e2e::ScratchDir(name + "-mark") + "reached";
        std::vector<e2e::PackedFile> files = e2e::ProjectorAndLibrary();
        files.push_back({e2e::ProductPath("faulting-beforeshow.dll"), "media"});
        Movie movie(name, std::string(e2e::PlainSettings) + "Sound=0\r\n[EngineCommands]\r\nBeforeShow=media\\" +
                              "faulting-beforeshow.dll " + kind + " " + marker + "\r\n",
                    files);
        ASSERT_TRUE(movie.Packed());
        ASSERT_TRUE(movie.Start());
        ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
        EXPECT_EQ(e2e::ReadFile(marker), kind) << "the library was not called";

        PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
        EXPECT_TRUE(movie.EndsCleanly()) << "exit " << std::hex << movie.Engine().ExitCode();
        EXPECT_TRUE(movie.LogHas("exit 0")) << movie.Log();
        ExpectNothingLeft(movie);
    }
}

// The engine answers messages through every wait of its run, also while
// the projector is busy before its first message loop (the engine waits up
// to 11 s for it to become idle): Windows calls a 32-bit engine's hooks for
// 64-bit programs through the engine's own messages.
TEST_F(LeavesNothing, EngineWindowAnswersThroughEveryWait) {
    Movie movie("answers", e2e::PlainSettings);
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start({{DemoProjector::BusyVariable, "3000"}}));
    const HWND engine = e2e::WaitForWindow(movie.Engine().Id(), e2e::EngineWindowClass, 15000);
    ASSERT_NE(engine, nullptr);
    // The waits begin with the projector's start (the package has been
    // extracted by then).
    ASSERT_TRUE(e2e::WaitUntil([&] { return movie.LogHas("start"); }, 15000, 5));

    // From the projector's start until the engine has ended: one WM_NULL
    // every 50 ms, each to be answered within 100 ms (scaled on a slow
    // machine).
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, late{0};
    std::thread probe([&] {
        while (!stop) {
            DWORD_PTR result = 0;
            if (SendMessageTimeoutA(engine, WM_NULL, 0, 0, SMTO_NORMAL, e2e::Scaled(100), &result))
                ++answered;
            else if (GetLastError() == ERROR_TIMEOUT)
                ++late;
            Sleep(50);
        }
    });
    const bool playing = movie.WaitPlaying();
    if (playing) PostMessageA(engine, WM_CLOSE, 0, 0);
    const bool ended = movie.EndsCleanly();
    stop = true;
    probe.join();
    ASSERT_TRUE(playing) << movie.Log();
    EXPECT_TRUE(ended);
    EXPECT_EQ(late, 0) << "answered in time: " << answered;
    EXPECT_GT(answered, 40);
    ExpectNothingLeft(movie);
}

// The setup dialog opened during the movie reads the settings again under
// the workspace mutex, inside its WM_INITDIALOG. While another engine holds
// the mutex, the engine's thread, which serves the hooks, keeps answering;
// the dialog opens once the mutex is free.
TEST_F(LeavesNothing, EngineWindowAnswersWhileTheSetupDialogWaitsForTheWorkspaceMutex) {
    Movie movie("answers-setup", std::string(e2e::PlainSettings) + "SetupMenu=1\r\n");
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    const HWND engine = movie.EngineWindow();

    const HANDLE mutex = CreateMutexA(nullptr, FALSE, WorkspaceMutexName);
    ASSERT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);
    PostMessageA(engine, WM_COMMAND, SetupCommand, 0);
    // 2 s of the engine's 5,555 ms wait: one WM_NULL every 50 ms, each to be
    // answered within 100 ms (scaled on a slow machine).
    int answered = 0, late = 0;
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 2000; Sleep(50)) {
        DWORD_PTR result = 0;
        if (SendMessageTimeoutA(engine, WM_NULL, 0, 0, SMTO_NORMAL, e2e::Scaled(100), &result))
            ++answered;
        else if (GetLastError() == ERROR_TIMEOUT)
            ++late;
    }
    const bool openedEarly = e2e::FindDialog(movie.Engine().Id(), SetupMouseBoxId, "Button") != nullptr;
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    const HWND dialog = e2e::WaitForSetup(movie.Engine().Id());
    EXPECT_FALSE(openedEarly) << "the dialog did not wait for the mutex";
    EXPECT_EQ(late, 0) << "answered in time: " << answered;
    EXPECT_GT(answered, 10);
    ASSERT_NE(dialog, nullptr);
    PostMessageA(dialog, WM_CLOSE, 0, 0);

    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::FindDialog(movie.Engine().Id(), SetupMouseBoxId, "Button") == nullptr; },
                               10000));
    PostMessageA(engine, WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly());
    ExpectNothingLeft(movie);
}

// A preference changed in the setup dialog during the movie ends it and
// plays it again with the new preference.
TEST_F(LeavesNothing, ChangedPreferenceRestartsTheMovie) {
    const std::string key = "Software\\Halvane Labs\\restart";
    // A preference counts as changed only against a stored value.
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    HKEY stored = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &stored, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(stored, "Mute", 0, REG_SZ, reinterpret_cast<const BYTE*>("0"), 2);
    RegCloseKey(stored);
    Movie movie("restart", std::string(e2e::PlainSettings) + "SetupMenu=1\r\n");
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();

    PostMessageA(movie.EngineWindow(), WM_COMMAND, SetupCommand, 0);
    HWND dialog = e2e::WaitForSetup(movie.Engine().Id());
    ASSERT_NE(dialog, nullptr);
    SendMessageA(GetDlgItem(dialog, SetupSoundBoxId), BM_CLICK, 0, 0);
    PostMessageA(dialog, WM_CLOSE, 0, 0);

    // The first projector closes and a second one plays.
    ASSERT_TRUE(e2e::WaitUntil([&] { return movie.LogCount("start ") == 2; }, 20000)) << movie.Log();
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    EXPECT_TRUE(movie.LogHas("close"));
    char value[16] = {};
    DWORD size = sizeof value;
    EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, key.c_str(), "Mute", RRF_RT_REG_SZ, nullptr, value, &size), ERROR_SUCCESS);
    EXPECT_STREQ(value, "1");

    PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly());
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    ExpectNothingLeft(movie);
}

}  // namespace
