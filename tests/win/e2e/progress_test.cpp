// The extraction's progress window. A movie on slow media is stood in for by
// an engine that the test keeps suspended most of the time while it
// extracts (its clock runs on, its work does not), so that the extraction
// outlasts the window's delay however fast the machine is.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/DialogIds.h"
#include "engine/ExitCodes.h"
#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::Movie;

// A movie with a data file of 64 MiB (zeros: the package stays small).
std::vector<e2e::PackedFile> LargeMovieFiles() {
    const std::string dir = e2e::ScratchDir("progress-files");
    const std::string data = dir + "video.dat";
    if (!e2e::FileExists(data)) e2e::WriteFile(data, std::string(64u * 1024 * 1024, '\0'));
    std::vector<e2e::PackedFile> files = e2e::ProjectorAndLibrary();
    files.push_back({data, ""});
    return files;
}

struct FoundDialog {
    HWND Window;
    DWORD ProcessId;
};

BOOL CALLBACK FindProgressWindow(HWND window, LPARAM param) {
    auto* found = reinterpret_cast<FoundDialog*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == found->ProcessId && IsWindowVisible(window) && GetDlgItem(window, ProgressBarId) != nullptr) {
        found->Window = window;
        return FALSE;
    }
    return TRUE;
}

// The engine's progress window, when it shows one.
HWND ProgressWindowOf(Movie& movie) {
    FoundDialog found{nullptr, movie.Engine().Id()};
    EnumWindows(FindProgressWindow, reinterpret_cast<LPARAM>(&found));
    return found.Window;
}

// Lets the engine's thread run 2 ms in every 22 until stopped.
class Throttle {
public:
    explicit Throttle(DWORD threadId) : thread_(OpenThread(THREAD_SUSPEND_RESUME, FALSE, threadId)) {
        if (thread_) worker_ = std::thread([this] { Run(); });
    }
    ~Throttle() { Stop(); }
    bool Working() const { return thread_ != nullptr; }
    void Stop() {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
        if (thread_) CloseHandle(thread_);
        thread_ = nullptr;
    }

private:
    void Run() {
        while (!stop_) {
            if (SuspendThread(thread_) == static_cast<DWORD>(-1)) return;
            Sleep(20);
            ResumeThread(thread_);
            Sleep(2);
        }
    }
    HANDLE thread_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

class ExtractionProgress : public testing::Test {
protected:
    void SetUp() override { workspacesBefore_ = e2e::Workspaces(); }
    void ExpectNothingLeft(const Movie& movie) {
        EXPECT_EQ(e2e::Workspaces(), workspacesBefore_);
        EXPECT_TRUE(e2e::ProcessesNamed("demo-projector.exe").empty());
        EXPECT_TRUE(movie.Boxes().empty()) << movie.Boxes().front().Text;
    }

private:
    std::set<std::string> workspacesBefore_;
};

// Slow extraction: the window appears with the movie's title; Cancel stops
// the extraction, removes what was written and ends quietly with its own
// exit code.
TEST_F(ExtractionProgress, CancelStopsTheExtractionAndLeavesNothing) {
    Movie movie("progress-cancel", e2e::PlainSettings, LargeMovieFiles());
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    Throttle throttle(movie.Engine().ThreadId());
    ASSERT_TRUE(throttle.Working());
    HWND window = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (window = ProgressWindowOf(movie)) != nullptr; }, 30000));
    EXPECT_EQ(e2e::TextOf(window), "progress-cancel");
    PostMessageA(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_TRUE(movie.EndsWith(EngineExit::Cancelled, 60000)) << "exit " << movie.Engine().ExitCode();
    throttle.Stop();
    EXPECT_EQ(movie.Log(), "") << "the projector never started";
    ExpectNothingLeft(movie);
}

// Esc in the window cancels too; without a cancel the movie plays.
TEST_F(ExtractionProgress, EscCancelsAndWithoutCancelTheMoviePlays) {
    Movie movie("progress-play", e2e::PlainSettings, LargeMovieFiles());
    ASSERT_TRUE(movie.Packed());
    {
        ASSERT_TRUE(movie.Start());
        Throttle throttle(movie.Engine().ThreadId());
        HWND window = nullptr;
        ASSERT_TRUE(e2e::WaitUntil([&] { return (window = ProgressWindowOf(movie)) != nullptr; }, 30000));
        PostMessageA(GetDlgItem(window, IDCANCEL), WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(movie.EndsWith(EngineExit::Cancelled, 60000)) << "exit " << movie.Engine().ExitCode();
    }
    ASSERT_TRUE(movie.Start());
    {
        Throttle throttle(movie.Engine().ThreadId());
        ASSERT_TRUE(e2e::WaitUntil([&] { return ProgressWindowOf(movie) != nullptr; }, 30000));
    }
    ASSERT_TRUE(movie.WaitPlaying(60000)) << movie.Log();
    EXPECT_EQ(ProgressWindowOf(movie), nullptr) << "the window goes when the extraction ends";
    PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
    ExpectNothingLeft(movie);
}

// An ordinary movie extracts within the delay: no window at all.
TEST_F(ExtractionProgress, AnOrdinaryMovieNeverShowsIt) {
    Movie movie("progress-none", e2e::PlainSettings);
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start());
    bool seen = false;
    const bool playing = e2e::WaitUntil(
        [&] {
            seen = seen || ProgressWindowOf(movie) != nullptr;
            return movie.ProjectorWindow() != nullptr || !movie.Engine().Running();
        },
        20000, 5);
    ASSERT_TRUE(playing) << movie.Log();
    EXPECT_FALSE(seen);
    PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(movie.EndsCleanly()) << "exit " << movie.Engine().ExitCode();
    ExpectNothingLeft(movie);
}

}  // namespace
