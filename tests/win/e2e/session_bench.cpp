// Start-up and teardown of a packaged movie against the stand-in projector
// alone, measured in the same run. Not part of the test run: the tests are
// disabled, and scripts/bench-session.sh runs them.
//
//   start-up: engine started until the engine has had ReadyMessage (the
//             control block's ReadySeen), against the projector started
//             alone until its window is visible;
//   teardown: the projector ended until the engine has exited, against the
//             projector alone closed until it has exited;
//   extraction: tumblet-pack extracting the same package, for scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::Movie;

double NowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Polls every millisecond; returns the time at which done() first held, or
// a negative value after timeoutMs.
template <typename Done>
double TimeWhen(Done done, double timeoutMs) {
    const double start = NowMs();
    for (;;) {
        if (done()) return NowMs();
        if (NowMs() - start > timeoutMs) return -1;
        Sleep(1);
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
    std::vector<double> Start, Close;
    std::vector<double> EngineWindow, ProjectorRuns;  // steps of the engine's start-up
};

void Report(const char* what, const std::vector<double>& alone, const std::vector<double>& engine) {
    std::printf("%-9s projector alone %6.0f ms   with the engine %6.0f ms   added %6.0f ms\n", what, Median(alone),
                Median(engine), Median(engine) - Median(alone));
}

int Rounds() {
    const char* text = std::getenv("TUMBLET_BENCH_ROUNDS");
    int n = text ? std::atoi(text) : 5;
    return n > 0 ? n : 5;
}

TEST(SessionBenchmark, DISABLED_StartupAndTeardown) {
    Movie movie("bench", std::string(e2e::PlainSettings) + "CustomSize=1\r\nWidth=640\r\nHeight=480\r\n");
    ASSERT_TRUE(movie.Packed());
    const std::string extractDir = e2e::ScratchDir("bench-extract");
    Figures alone, engine;
    std::vector<double> extraction;

    for (int round = 0; round < Rounds(); ++round) {
        // The projector alone.
        e2e::RunningProcess projector;
        double t0 = NowMs();
        ASSERT_TRUE(projector.Start(e2e::ProductPath("demo-projector.exe")));
        HWND window = nullptr;
        double shown = TimeWhen(
            [&] {
                window = e2e::WaitForWindow(projector.Id(), DemoProjector::WindowClass, 0);
                return window && IsWindowVisible(window);
            },
            20000);
        ASSERT_GT(shown, 0);
        alone.Start.push_back(shown - t0);
        Sleep(300);
        double t1 = NowMs();
        PostMessageA(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(projector.WaitExit(20000));
        alone.Close.push_back(NowMs() - t1);

        // The same projector inside a packaged movie.
        t0 = NowMs();
        ASSERT_TRUE(movie.Start());
        double windowMade = TimeWhen([&] { return movie.EngineWindow() != nullptr; }, 30000);
        double projectorRuns = TimeWhen([&] { return movie.LogHas("window "); }, 30000);
        double ready = TimeWhen([&] { return movie.Ready(); }, 30000);
        engine.EngineWindow.push_back(windowMade - t0);
        engine.ProjectorRuns.push_back(projectorRuns - t0);
        ASSERT_GT(ready, 0) << movie.Log();
        engine.Start.push_back(ready - t0);
        ASSERT_TRUE(movie.WaitPlaying());
        HWND inside = movie.ProjectorWindow();
        DWORD projectorId = 0;
        GetWindowThreadProcessId(inside, &projectorId);
        HANDLE projectorProcess = OpenProcess(SYNCHRONIZE, FALSE, projectorId);
        ASSERT_NE(projectorProcess, nullptr);
        PostMessageA(inside, WM_CLOSE, 0, 0);
        double ended = TimeWhen([&] { return WaitForSingleObject(projectorProcess, 0) == WAIT_OBJECT_0; }, 20000);
        CloseHandle(projectorProcess);
        ASSERT_GT(ended, 0);
        double exited = TimeWhen([&] { return !movie.Engine().Running(); }, 30000);
        ASSERT_GT(exited, 0);
        EXPECT_EQ(movie.Engine().ExitCode(), 0u);
        engine.Close.push_back(exited - ended);

        // Extraction of the same package, for scale.
        const std::string into = extractDir + "round" + std::to_string(round);
        CreateDirectoryA(into.c_str(), nullptr);
        t0 = NowMs();
        ASSERT_EQ(e2e::RunToEnd(e2e::ProductPath("tumblet-pack.exe"), "extract \"" + movie.Exe() + "\" \"" + into + "\""),
                  0);
        extraction.push_back(NowMs() - t0);
    }

    std::printf("\nmedians of %d rounds\n", Rounds());
    Report("start-up", alone.Start, engine.Start);
    std::printf("          with the engine: its window made after %.0f ms, the projector's window after %.0f ms\n",
                Median(engine.EngineWindow), Median(engine.ProjectorRuns));
    Report("teardown", alone.Close, engine.Close);
    std::printf("extraction of the package by tumblet-pack.exe (process start included): %.0f ms\n", Median(extraction));
    std::printf("fixed waits: start-up 187 ms (22 + 55 + 55 + 55), teardown 333 ms (111 + 111 + 111) plus at most "
                "one 44 ms wait round\n");
    e2e::RemoveTree(extractDir.substr(0, extractDir.size() - 1));
}

}  // namespace
