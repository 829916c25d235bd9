// What the engine's hooks cost a program that they do not serve. bystander.exe
// times operations that pass through the hooks (see tests/win/bystander) in
// three situations of the same run:
//
//   no engine:          nothing installed, the baseline;
//   movie playing:      keyboard, CBT and mouse hooks (the call-window-proc
//                       hook is gone once the projector window is captured);
//   window search:      all four hooks, while the engine looks for the window
//                       of a projector that shows none.
//
// Not part of the test run: the test is disabled, and scripts/bench-hooks.sh
// runs it. It prints calls per second and the speed each operation keeps
// against the baseline of the same run (calls per second with the engine /
// without it), and whether that meets its goal: 0.9 for keys, mouse moves,
// focus changes and window creation while a movie plays, 0.5 for messages
// sent during the window search. It asserts only that each situation was
// reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ExitCodes.h"
#include "tests/win/e2e/ForeignSupport.h"
#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::Movie;

// Milliseconds that bystander.exe spends on each kind of operation.
constexpr const char* MeasureMs = "400";

enum Situation { NoEngine, Playing, WindowSearch, SituationCount };

// The least speed each operation must keep in each situation; 0 where no
// goal is set.
const struct {
    const char* Kind;
    const char* Hook;
    double Goal[SituationCount];
} Kinds[] = {
    {"sendmessage", "WH_CALLWNDPROC", {0, 0, 0.5}},
    {"createwindow", "WH_CBT x2", {0, 0.9, 0}},
    {"setfocus", "WH_CBT", {0, 0.9, 0}},
    {"key", "WH_KEYBOARD x2", {0, 0.9, 0}},
    {"mouse", "WH_MOUSE", {0, 0.9, 0}},
};
const char* const SituationNames[SituationCount] = {"no engine", "movie playing", "window search"};

struct Samples {
    std::vector<double> PerKind[sizeof Kinds / sizeof Kinds[0]];
    int RunsWithLibraryLoaded = 0;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int Rounds() {
    const char* text = std::getenv("TUMBLET_BENCH_ROUNDS");
    const int n = text ? std::atoi(text) : 3;
    return n > 0 ? n : 3;
}

// One run of bystander.exe; false when it did not end properly.
bool MeasureInto(Samples& samples) {
    const e2e::ConsoleRun run = e2e::RunConsole(e2e::BystanderPath(), std::string("measure ") + MeasureMs, "", 60000);
    EXPECT_TRUE(run.Ended && run.ExitCode == 0) << run.Output;
    if (!run.Ended || run.ExitCode != 0) return false;
    const e2e::BystanderFigures figures = e2e::ParseBystanderFigures(run.Output);
    for (size_t k = 0; k < sizeof Kinds / sizeof Kinds[0]; ++k) {
        auto found = figures.CallsPerSecond.find(Kinds[k].Kind);
        if (found != figures.CallsPerSecond.end()) samples.PerKind[k].push_back(found->second);
    }
    if (figures.LibraryLoaded == 1) ++samples.RunsWithLibraryLoaded;
    return true;
}

uint32_t BlockWord(const Movie& movie, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        const int byte = movie.ControlBlockByte(offset + i);
        if (byte < 0) return 0;
        value |= static_cast<uint32_t>(byte) << (8 * i);
    }
    return value;
}

TEST(HookCostBenchmark, DISABLED_HookCallsInAnotherProgram) {
    // The movie sits in the bottom right corner, away from the bystander's
    // window in the top left; Draggable makes the engine install its mouse hook.
    Movie playing("hookcost-play", std::string(e2e::PlainSettings) +
                                       "Draggable=1\r\nCustomSize=1\r\nWidth=320\r\nHeight=240\r\n"
                                       "AlignmentH=3\r\nAlignmentV=3\r\n");
    Movie searching("hookcost-search", e2e::PlainSettings);
    ASSERT_TRUE(playing.Packed());
    ASSERT_TRUE(searching.Packed());
    Samples samples[SituationCount];

    for (int round = 0; round < Rounds(); ++round) {
        ASSERT_TRUE(MeasureInto(samples[NoEngine]));

        ASSERT_TRUE(playing.Start());
        ASSERT_TRUE(playing.WaitPlaying()) << playing.Log();
        ASSERT_TRUE(MeasureInto(samples[Playing]));
        EXPECT_TRUE(playing.Engine().Running()) << "the movie ended while it was measured";
        PostMessageA(playing.EngineWindow(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(playing.EndsCleanly());

        // A projector without a window: the engine keeps all four hooks for
        // the 11 s of its window search; the projector ends itself before.
        ASSERT_TRUE(searching.Start({{DemoProjector::NoWindowVariable, "1"}, {DemoProjector::LifetimeVariable, "9000"}}));
        ASSERT_TRUE(e2e::WaitUntil([&] { return BlockWord(searching, offsetof(ControlBlock, ProjectorProcessId)) != 0; },
                                   20000))
            << searching.Log();
        ASSERT_NE(BlockWord(searching, offsetof(ControlBlock, CallWndProcHook)), 0u);
        ASSERT_TRUE(MeasureInto(samples[WindowSearch]));
        EXPECT_TRUE(searching.Engine().Running());
        EXPECT_NE(BlockWord(searching, offsetof(ControlBlock, ProjectorProcessId)), 0u)
            << "the window search ended while it was measured";
        // No window appeared: the session ends as one that never showed its movie.
        ASSERT_TRUE(searching.EndsWith(EngineExit::NotPlayed, 40000)) << "exit " << searching.Engine().ExitCode();
    }

    std::printf("\nhook calls in a program the engine does not serve (bystander.exe), medians of %d rounds\n", Rounds());
    std::printf("%-13s %-15s %13s %32s %32s\n", "operation", "hooks", "no engine /s", "movie playing /s kept",
                "window search /s kept");
    int goals = 0, met = 0;
    for (size_t k = 0; k < sizeof Kinds / sizeof Kinds[0]; ++k) {
        const double base = Median(samples[NoEngine].PerKind[k]);
        std::printf("%-13s %-15s %13.0f", Kinds[k].Kind, Kinds[k].Hook, base);
        for (int s = Playing; s < SituationCount; ++s) {
            const double with = Median(samples[s].PerKind[k]);
            const double goal = Kinds[k].Goal[s];
            if (with > 0 && base > 0) {
                const double kept = with / base;
                char verdict[32] = "";
                if (goal > 0) {
                    ++goals;
                    met += kept >= goal;
                    std::snprintf(verdict, sizeof verdict, "%s %.1f", kept >= goal ? ">=" : "< ", goal);
                }
                std::printf(" %13.0f %6.3f %-10s", with, kept, verdict);
            } else {
                if (goal > 0) ++goals;
                std::printf(" %32s", "lost");
            }
        }
        std::printf("\n");
    }
    for (int s = 0; s < SituationCount; ++s)
        std::printf("library loaded in the bystander after its run (%s): %d of %d runs\n", SituationNames[s],
                    samples[s].RunsWithLibraryLoaded, Rounds());
    std::printf("kept = calls per second with the engine / without it (the time of a call without the engine / with "
                "it); goals met: %d of %d\n",
                met, goals);
}

double NowUs() {
    static const double perUs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1e6;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / perUs;
}

// Microseconds per call of `step`, repeated for about `budgetMs`.
template <typename Step>
double TimeUs(double budgetMs, Step step) {
    int calls = 0;
    const double start = NowUs();
    double spent = 0;
    do {
        step();
        ++calls;
        spent = NowUs() - start;
    } while (spent < budgetMs * 1000);
    return spent / calls;
}

// Microseconds per LoadLibraryEx of `path` with `flags` and FreeLibrary.
double LoadTimeUs(const std::string& path, DWORD flags, double budgetMs) {
    return TimeUs(budgetMs, [&] {
        if (HMODULE module = LoadLibraryExA(path.c_str(), nullptr, flags)) FreeLibrary(module);
    });
}

LRESULT CALLBACK PassOn(int code, WPARAM wParam, LPARAM lParam) {
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Microseconds per message sent to a window of this thread, with no hook in
// place and with a call-window-proc hook that only passes every call on: the
// least that any hook procedure costs a message, whatever its library does.
void TimeBareHook(double& without, double& with) {
    const HWND window = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    without = TimeUs(50, [&] { SendMessageA(window, WM_NULL, 0, 0); });
    const HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, PassOn, nullptr, GetCurrentThreadId());
    with = TimeUs(50, [&] { SendMessageA(window, WM_NULL, 0, 0); });
    UnhookWindowsHookEx(hook);
    DestroyWindow(window);
}

// A copy of the library in a workspace of its own, with the instance's control
// block, as an engine would have them.
struct Instance {
    std::string Dir, Library;
    HANDLE Mapping = nullptr;
    ControlBlock* Block = nullptr;

    explicit Instance(int number) {
        Dir = e2e::TempPath() + "Tbl_Rt" + std::to_string(number);
        e2e::RemoveTree(Dir);
        CreateDirectoryA(Dir.c_str(), nullptr);
        Library = Dir + "\\vellorun" + std::to_string(number) + ".dll";
        CopyFileA(e2e::ProductPath("vellorun.dll").c_str(), Library.c_str(), FALSE);
        Mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, MappingSize,
                                     ("HalvaneRunnerMapping_TBL_RT" + std::to_string(number)).c_str());
        if (Mapping != nullptr)
            Block = static_cast<ControlBlock*>(MapViewOfFile(Mapping, FILE_MAP_ALL_ACCESS, 0, 0, ControlBlockViewSize));
    }
    ~Instance() {
        if (Block != nullptr) UnmapViewOfFile(Block);
        if (Mapping != nullptr) CloseHandle(Mapping);
        e2e::RemoveTree(Dir);
    }
};

// What one hooked event costs a program that the library does not serve, and
// where the time goes. A refused load: the system loads the library there,
// the library reads the instance's control block, finds that it serves
// neither the engine nor the projector and refuses to stay, so the next event
// loads it again. A load that stays: the library is already there and the
// system only looks it up by name and lets go of it again (what Wine does at
// each hooked event). Against them the parts of a load: the load of a file
// that does not exist, the least any load costs; the image mapped without its
// imports and entry point; and the entry point's own work on the control
// block's mapping.
TEST(HookCostBenchmark, DISABLED_RefusedLoad) {
    Instance refusing(57);
    ASSERT_NE(refusing.Block, nullptr);
    // A session in full swing, of an engine and a projector that are other
    // processes, and no engine's event to wait for: the library refuses.
    refusing.Block->Word88 = refusing.Block->Word100 = 1;
    refusing.Block->EngineProcessId = GetCurrentProcessId() + 4;
    refusing.Block->ProjectorProcessId = GetCurrentProcessId() + 8;
    ASSERT_EQ(LoadLibraryA(refusing.Library.c_str()), nullptr) << "the library refuses a process it does not serve";

    // A block that no engine has filled yet: the library serves this process
    // as its engine and stays.
    Instance staying(58);
    ASSERT_NE(staying.Block, nullptr);
    const HMODULE stays = LoadLibraryA(staying.Library.c_str());
    ASSERT_NE(stays, nullptr);

    const std::string mappingName = "HalvaneRunnerMapping_TBL_RT57";
    std::vector<double> refused, stayed, missing, imageOnly, mappingWork, bare, bareHooked;
    for (int round = 0; round < 5 * Rounds(); ++round) {
        refused.push_back(LoadTimeUs(refusing.Library, 0, 200));
        stayed.push_back(TimeUs(50, [&] {
            HMODULE module = nullptr;
            if (GetModuleHandleExA(0, staying.Library.c_str(), &module)) FreeLibrary(module);
        }));
        missing.push_back(LoadTimeUs(refusing.Dir + "\\missing.dll", 0, 50));
        imageOnly.push_back(LoadTimeUs(refusing.Library, DONT_RESOLVE_DLL_REFERENCES, 100));
        mappingWork.push_back(TimeUs(50, [&] {
            const HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mappingName.c_str());
            if (mapping == nullptr) return;
            void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, ControlBlockViewSize);
            CloseHandle(mapping);
            if (view != nullptr) UnmapViewOfFile(view);
        }));
        double without = 0, with = 0;
        TimeBareHook(without, with);
        bare.push_back(without);
        bareHooked.push_back(with);
    }
    std::printf("\none hooked event in a program the library does not serve (library of %lu bytes), medians:\n",
                static_cast<unsigned long>(GetCompressedFileSizeA(refusing.Library.c_str(), nullptr)));
    std::printf("  refused load, loaded again at every event:       %8.1f us\n", Median(refused));
    std::printf("  load that stays, looked up at every event:       %8.1f us\n", Median(stayed));
    std::printf("parts of a load:\n");
    std::printf("  LoadLibrary of a missing file:                   %8.1f us\n", Median(missing));
    std::printf("  image mapped, no imports or entry point:         %8.1f us\n", Median(imageOnly));
    std::printf("  OpenFileMapping, MapViewOfFile and back:         %8.1f us\n", Median(mappingWork));
    std::printf("a message sent within a thread, with no hook:      %8.1f us\n", Median(bare));
    std::printf("  with a hook of the thread that only passes on:   %8.1f us\n", Median(bareHooked));

    FreeLibrary(stays);
    EXPECT_TRUE(DeleteFileA(staying.Library.c_str())) << "the library let go of its file";
    EXPECT_TRUE(DeleteFileA(refusing.Library.c_str()));
}

}  // namespace
