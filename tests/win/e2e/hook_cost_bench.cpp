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
// runs it. It prints calls per second and the slowdown against the baseline;
// it asserts only that each situation was reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/win/e2e/ForeignSupport.h"
#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::Movie;

// Milliseconds that bystander.exe spends on each kind of operation.
constexpr const char* MeasureMs = "400";

const struct {
    const char* Kind;
    const char* Hook;
} Kinds[] = {
    {"sendmessage", "WH_CALLWNDPROC"},
    {"createwindow", "WH_CBT x2"},
    {"setfocus", "WH_CBT"},
    {"key", "WH_KEYBOARD x2"},
    {"mouse", "WH_MOUSE"},
};

enum Situation { NoEngine, Playing, WindowSearch, SituationCount };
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
        ASSERT_TRUE(searching.EndsCleanly(40000));
    }

    std::printf("\nhook calls in a program the engine does not serve (bystander.exe), medians of %d rounds\n", Rounds());
    std::printf("%-13s %-15s %14s %24s %24s\n", "operation", "hooks", "no engine /s", "movie playing /s (x)",
                "window search /s (x)");
    for (size_t k = 0; k < sizeof Kinds / sizeof Kinds[0]; ++k) {
        const double base = Median(samples[NoEngine].PerKind[k]);
        std::printf("%-13s %-15s %14.0f", Kinds[k].Kind, Kinds[k].Hook, base);
        for (int s = Playing; s < SituationCount; ++s) {
            const double with = Median(samples[s].PerKind[k]);
            if (with > 0 && base > 0)
                std::printf(" %15.0f (%6.2f)", with, base / with);
            else
                std::printf(" %24s", "lost");
        }
        std::printf("\n");
    }
    for (int s = 0; s < SituationCount; ++s)
        std::printf("library loaded in the bystander after its run (%s): %d of %d runs\n", SituationNames[s],
                    samples[s].RunsWithLibraryLoaded, Rounds());
    std::printf("(x) = calls per second without the engine / with it\n");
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

// Microseconds per LoadLibrary of `path`, repeated for about `budgetMs`.
double LoadTimeUs(const std::string& path, double budgetMs) {
    int loads = 0;
    const double start = NowUs();
    double spent = 0;
    do {
        if (HMODULE module = LoadLibraryA(path.c_str())) FreeLibrary(module);
        ++loads;
        spent = NowUs() - start;
    } while (spent < budgetMs * 1000);
    return spent / loads;
}

// What one hooked event costs a program the library does not serve: the
// system loads the library there, the library reads the instance's control
// block, finds that it serves neither the engine nor the projector and
// refuses to stay. Against the load of a file that does not exist, the
// least any load costs.
TEST(HookCostBenchmark, DISABLED_RefusedLoad) {
    const std::string dir = e2e::TempPath() + "Tbl_Rt57";
    e2e::RemoveTree(dir);
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    const std::string library = dir + "\\vellorun57.dll";
    ASSERT_TRUE(CopyFileA(e2e::ProductPath("vellorun.dll").c_str(), library.c_str(), FALSE));
    const HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, MappingSize,
                                              "HalvaneRunnerMapping_TBL_RT57");
    ASSERT_NE(mapping, nullptr);
    auto* block = static_cast<ControlBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, ControlBlockViewSize));
    ASSERT_NE(block, nullptr);
    // A session in full swing, of an engine and a projector that are other
    // processes.
    block->Word88 = block->Word100 = 1;
    block->EngineProcessId = GetCurrentProcessId() + 4;
    block->ProjectorProcessId = GetCurrentProcessId() + 8;
    ASSERT_EQ(LoadLibraryA(library.c_str()), nullptr) << "the library refuses a process it does not serve";

    std::vector<double> refused, missing;
    for (int round = 0; round < 5 * Rounds(); ++round) {
        refused.push_back(LoadTimeUs(library, 200));
        missing.push_back(LoadTimeUs(dir + "\\missing.dll", 50));
    }
    std::printf("\none refused load of the library (%lu bytes): %.0f us; LoadLibrary of a missing file: %.0f us "
                "(medians)\n",
                static_cast<unsigned long>(GetCompressedFileSizeA(library.c_str(), nullptr)), Median(refused),
                Median(missing));

    UnmapViewOfFile(block);
    CloseHandle(mapping);
    EXPECT_TRUE(DeleteFileA(library.c_str()));
    e2e::RemoveTree(dir);
}

}  // namespace
