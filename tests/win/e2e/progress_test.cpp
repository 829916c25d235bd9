// The extraction's progress window. A movie on slow media is stood in for by
// an engine that the test keeps suspended most of the time while it
// extracts (its clock runs on, its work does not: every thread of it, the
// extractor's too), so that the extraction outlasts the window's delay
// however fast the machine is.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/DialogIds.h"
#include "engine/ExitCodes.h"
#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::Movie;

// A movie with two data files of 128 MiB each (zeros: the package stays
// small), large enough for the extractor to write them side by side.
std::vector<e2e::PackedFile> LargeMovieFiles() {
    const std::string dir = e2e::ScratchDir("progress-files");
    std::vector<e2e::PackedFile> files = e2e::ProjectorAndLibrary();
    for (const char* name : {"early.bin", "late.bin"}) {
        const std::string data = dir + name;
        if (!e2e::FileExists(data)) e2e::WriteFile(data, std::string(128u * 1024 * 1024, '\0'));
        files.push_back({data, ""});
    }
    return files;
}

// Spoils the check value at the end of a packed file's zlib stream: the
// extractor finds it only when it has inflated the whole file.
bool SpoilStreamOf(const std::string& exe, const std::string& name) {
    constexpr uint32_t PackageMagic = 0x6A4A61A3;
    constexpr size_t RecordSize = 796, StoredSizeAt = 776;
    std::string bytes = e2e::ReadFile(exe);
    std::string key(4, '\0');
    std::memcpy(&key[0], &PackageMagic, 4);
    key += static_cast<char>(name.size());
    key += name;
    const size_t record = bytes.rfind(key);
    if (record == std::string::npos || record + RecordSize > bytes.size()) return false;
    uint32_t stored = 0;
    std::memcpy(&stored, bytes.data() + record + StoredSizeAt, 4);
    const size_t last = record + RecordSize + stored - 1;
    if (stored == 0 || last >= bytes.size()) return false;
    bytes[last] = static_cast<char>(bytes[last] ^ 0x55);
    e2e::WriteFile(exe, bytes);
    return true;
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

// Lets the engine's threads run 2 ms in every 42 until stopped; threads
// that start meanwhile are caught at the next round. (Zeros inflate and
// are written at several hundred MiB a second on each thread.)
class Throttle {
public:
    explicit Throttle(DWORD processId) : processId_(processId) {
        std::vector<HANDLE> first = SuspendAll();
        if (first.empty()) return;
        working_ = true;
        worker_ = std::thread([this, first]() mutable { Run(first); });
    }
    ~Throttle() { Stop(); }
    bool Working() const { return working_; }
    void Stop() {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
    }

private:
    // Suspends every thread of the process now there; returns them, to resume.
    std::vector<HANDLE> SuspendAll() const {
        std::vector<HANDLE> held;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return held;
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
            if (entry.th32OwnerProcessID != processId_) continue;
            HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
            if (!thread) continue;
            if (SuspendThread(thread) == static_cast<DWORD>(-1))
                CloseHandle(thread);
            else
                held.push_back(thread);
        }
        CloseHandle(snapshot);
        return held;
    }
    static void ResumeAll(std::vector<HANDLE>& held) {
        for (HANDLE thread : held) {
            ResumeThread(thread);
            CloseHandle(thread);
        }
        held.clear();
    }
    void Run(std::vector<HANDLE> held) {
        for (;;) {
            Sleep(40);
            ResumeAll(held);
            if (stop_) return;
            Sleep(2);
            held = SuspendAll();
        }
    }

    DWORD processId_;
    bool working_ = false;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

class ExtractionProgress : public testing::Test {
protected:
    void SetUp() override { workspacesBefore_ = e2e::Workspaces(); }
    void ExpectNothingLeft(const Movie& movie) {
        ExpectNoWorkspaceOrProjector();
        EXPECT_TRUE(movie.Boxes().empty()) << movie.Boxes().front().Text;
    }
    void ExpectNoWorkspaceOrProjector() {
        EXPECT_EQ(e2e::Workspaces(), workspacesBefore_);
        EXPECT_TRUE(e2e::ProcessesNamed("demo-projector.exe").empty());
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
    Throttle throttle(movie.Engine().Id());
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

// A damaged later file of a large movie, written side by side with an
// earlier one: the session ends with the damage's message once the whole
// file is inflated, and nothing of the movie is left.
TEST_F(ExtractionProgress, ADamagedLaterFileEndsTheSessionAndLeavesNothing) {
    Movie movie("progress-damaged", e2e::PlainSettings, LargeMovieFiles());
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(SpoilStreamOf(movie.Exe(), "late.bin"));
    ASSERT_TRUE(movie.Start());
    EXPECT_TRUE(movie.EndsWith(EngineExit::SessionFailed, 60000)) << "exit " << movie.Engine().ExitCode();
    EXPECT_EQ(movie.Log(), "") << "the projector never started";
    ASSERT_EQ(movie.Boxes().size(), 1u);
    EXPECT_EQ(movie.Boxes().front().Text, "Exception occured: error");
    ExpectNoWorkspaceOrProjector();
}

// Esc in the window cancels too; without a cancel the movie plays.
TEST_F(ExtractionProgress, EscCancelsAndWithoutCancelTheMoviePlays) {
    Movie movie("progress-play", e2e::PlainSettings, LargeMovieFiles());
    ASSERT_TRUE(movie.Packed());
    {
        ASSERT_TRUE(movie.Start());
        Throttle throttle(movie.Engine().Id());
        HWND window = nullptr;
        ASSERT_TRUE(e2e::WaitUntil([&] { return (window = ProgressWindowOf(movie)) != nullptr; }, 30000));
        PostMessageA(GetDlgItem(window, IDCANCEL), WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(movie.EndsWith(EngineExit::Cancelled, 60000)) << "exit " << movie.Engine().ExitCode();
    }
    ASSERT_TRUE(movie.Start());
    {
        Throttle throttle(movie.Engine().Id());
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
