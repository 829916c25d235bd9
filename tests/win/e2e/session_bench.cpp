// Start-up and teardown of a packaged movie against the stand-in projector
// alone, measured in the same run. Not part of the test run: the tests are
// disabled, and scripts/bench-session.sh runs them.
//
//   start-up: engine started until the engine has had ReadyMessage (the
//             control block's ReadySeen), against the projector started
//             alone until its window is visible;
//   teardown: the projector ended until the engine has exited, against the
//             projector alone closed until it has exited;
//   extraction: tumblet-pack extracting the same package, for scale;
//   a large movie's first frame: three data files of compressible text
//             (TUMBLET_BENCH_MOVIE_MB in all, 900 by default), from the
//             engine's start until ReadyMessage, against zlib inflating
//             the same streams on one thread into memory, in this process.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// A data file of text-like bytes that deflate shrinks about four times,
// written in pieces so that no file is ever held whole.
void WriteTextFile(const std::string& path, size_t size, uint32_t seed) {
    static const char* const words[] = {"movie ", "frame ", "stage ", "sound ", "button ", "layer ", "tween ",
                                        "symbol ", "\r\n", "script ", "alpha ", "bitmap ", "12 ", "340 ", "5 ", "x "};
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string piece;
    uint32_t s = seed;
    size_t written = 0;
    while (written < size) {
        piece.clear();
        while (piece.size() < (1u << 20)) {
            s = s * 1103515245u + 12345u;
            piece += words[(s >> 16) % 16];
            if (((s >> 8) & 15) == 0) piece += std::to_string(s % 100000);
        }
        const DWORD want = static_cast<DWORD>(std::min(piece.size(), size - written));
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(file, piece.data(), want, &done, nullptr) && done == want);
        written += want;
    }
    CloseHandle(file);
}

// zlib on one thread: the stored stream of each named file of the movie
// inflated into a 64 KiB buffer, again and again; nothing is written.
// Returns the milliseconds, or a negative value when a file is not found.
double InflateStreamsMs(const std::string& exe, const std::vector<std::string>& names) {
    constexpr uint32_t PackageMagic = 0x6A4A61A3;
    constexpr size_t RecordSize = 796, StoredSizeAt = 776;
    // The records lie near the end of their data; each is found by its name
    // in the last stretch of the file that holds it.
    HANDLE file = CreateFileA(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    std::vector<int64_t> records;
    {
        // Find the records by reading the file once, a block at a time.
        std::vector<char> block((8u << 20) + 1024);
        int64_t at = 0;
        size_t found = 0;
        while (at < size.QuadPart && found < names.size()) {
            LARGE_INTEGER to;
            to.QuadPart = at;
            SetFilePointerEx(file, to, nullptr, FILE_BEGIN);
            DWORD got = 0;
            if (!ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr) || got == 0) break;
            for (const std::string& name : names) {
                std::string key(4, '\0');
                std::memcpy(&key[0], &PackageMagic, 4);
                key += static_cast<char>(name.size());
                key += name;
                const auto hit = std::search(block.begin(), block.begin() + got, key.begin(), key.end());
                if (hit != block.begin() + got) {
                    records.push_back(at + (hit - block.begin()));
                    ++found;
                }
            }
            at += got > 1024 ? got - 1024 : got;
        }
    }
    if (records.size() != names.size()) {
        CloseHandle(file);
        return -1;
    }
    std::vector<unsigned char> input(65536), output(65536);
    const double start = NowMs();
    for (int64_t record : records) {
        uint32_t stored = 0;
        LARGE_INTEGER to;
        to.QuadPart = record + StoredSizeAt;
        SetFilePointerEx(file, to, nullptr, FILE_BEGIN);
        DWORD got = 0;
        ReadFile(file, &stored, 4, &got, nullptr);
        to.QuadPart = record + RecordSize;
        SetFilePointerEx(file, to, nullptr, FILE_BEGIN);
        z_stream z{};
        inflateInit(&z);
        uint32_t left = stored;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (z.avail_in == 0) {
                if (left == 0 || !ReadFile(file, input.data(), std::min<uint32_t>(65536, left), &got, nullptr) || got == 0)
                    break;
                left -= got;
                z.next_in = input.data();
                z.avail_in = got;
            }
            z.next_out = output.data();
            z.avail_out = 65536;
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) break;
        }
        inflateEnd(&z);
        if (rc != Z_STREAM_END) {
            CloseHandle(file);
            return -1;
        }
    }
    const double spent = NowMs() - start;
    CloseHandle(file);
    return spent;
}

TEST(SessionBenchmark, DISABLED_LargeMovieFirstFrame) {
    const char* text = std::getenv("TUMBLET_BENCH_MOVIE_MB");
    const size_t totalMb = text && std::atoi(text) > 0 ? static_cast<size_t>(std::atoi(text)) : 900;
    const std::string dataDir = e2e::ScratchDir("bench-large-data");
    const std::vector<std::string> names = {"scene1.dat", "scene2.dat", "scene3.dat"};
    std::vector<e2e::PackedFile> files = e2e::ProjectorAndLibrary();
    double made = NowMs();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string path = dataDir + names[i];
        WriteTextFile(path, totalMb * 1024 * 1024 / names.size(), static_cast<uint32_t>(i + 1));
        files.push_back({path, ""});
    }
    Movie movie("bench-large", std::string(e2e::PlainSettings) + "CustomSize=1\r\nWidth=640\r\nHeight=480\r\n", files);
    ASSERT_TRUE(movie.Packed());
    std::printf("\na movie of %zu MiB in three data files, made and packed in %.0f s\n", totalMb,
                (NowMs() - made) / 1000);
    e2e::RemoveTree(dataDir.substr(0, dataDir.size() - 1));

    // Where the time goes: the extraction alone (tumblet-pack.exe runs the
    // same extractor), and the start-up of a movie without the data files.
    Movie small("bench-large-small",
                std::string(e2e::PlainSettings) + "CustomSize=1\r\nWidth=640\r\nHeight=480\r\n");
    ASSERT_TRUE(small.Packed());
    const std::string extractDir = e2e::ScratchDir("bench-large-extract");
    std::vector<double> zlib, firstFrame, extraction, smallStart;
    for (int round = 0; round < Rounds(); ++round) {
        const double inflated = InflateStreamsMs(movie.Exe(), names);
        ASSERT_GT(inflated, 0) << "the data files' streams were not found in the movie";
        zlib.push_back(inflated);

        const std::string into = extractDir + "round" + std::to_string(round);
        double t = NowMs();
        ASSERT_EQ(e2e::RunToEnd(e2e::ProductPath("tumblet-pack.exe"), "extract \"" + movie.Exe() + "\" \"" + into + "\" --quiet",
                                600000),
                  0);
        extraction.push_back(NowMs() - t);
        e2e::RemoveTree(into);

        t = NowMs();
        ASSERT_TRUE(small.Start());
        const double smallReady = TimeWhen([&] { return small.Ready() || !small.Engine().Running(); }, 60000);
        ASSERT_TRUE(smallReady > 0 && small.Ready());
        smallStart.push_back(smallReady - t);
        ASSERT_TRUE(small.WaitPlaying(60000));
        PostMessageA(small.EngineWindow(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(small.EndsCleanly());
        const double t0 = NowMs();
        ASSERT_TRUE(movie.Start());
        const double ready = TimeWhen([&] { return movie.Ready() || !movie.Engine().Running(); }, 600000);
        ASSERT_TRUE(ready > 0 && movie.Ready()) << "exit " << movie.Engine().ExitCode();
        firstFrame.push_back(ready - t0);
        ASSERT_TRUE(movie.WaitPlaying(60000));
        PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(movie.EndsCleanly(120000)) << "exit " << movie.Engine().ExitCode();
    }
    std::printf("medians of %d rounds\n", Rounds());
    std::printf("zlib on one thread, the same streams into memory: %6.0f ms\n", Median(zlib));
    std::printf("the engine started until its first frame:         %6.0f ms, %.2f times that zlib (target <= 0.55)\n",
                Median(firstFrame), Median(firstFrame) / Median(zlib));
    std::printf("  of which, apart: the extraction by tumblet-pack.exe %.0f ms (%.2f times that zlib), a movie without "
                "the data files %.0f ms\n",
                Median(extraction), Median(extraction) / Median(zlib), Median(smallStart));
}

}  // namespace
