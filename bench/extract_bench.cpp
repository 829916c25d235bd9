// Extractor benchmarks (make bench). Each figure is a ratio against a
// baseline measured in the same run, so that the machine's speed cancels out:
//
//  1. Extraction rate of a package of 64 MiB of compressible data, against a
//     plain zlib inflate of the same streams into files written in 64 KiB
//     pieces. Target: at least 0.9.
//  2. Finding a session whose trailer is followed by 4 MiB of other bytes
//     (the backward scan), against reading those 4 MiB once. Target: at
//     most 3.
//  3. Peak memory (resident set) of a process that extracts a 16 MiB and a
//     256 MiB package. Target: the same within 1 MiB.
//  4. Extraction on the extractor's threads: a package of three large files
//     extracted with 1, 2 and its own choice of threads, each against zlib inflating the
//     same streams on one thread into memory (nothing written). Target, on a
//     machine of two cores or more: its own choice at least 1.7 times as
//     fast as that zlib. Then a one-file and a small package: with threads at least
//     0.95 times as fast as on one thread (no slower).
//
// Benchmarks 1 to 3 run the extractor on one thread (Workers 1), so that
// they keep measuring its own overhead. The program exits with status 1
// when a target is missed. With --smoke it runs each case once on small
// packages and holds no target: the test run's check that every benchmark
// still runs.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <thread>

#include "package/ExtractPool.h"
#include "package/FileAccess.h"
#include "package/LumoExeApp.h"
#include "package/PackageReader.h"
#include "package/PackageWriter.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t MiB = 1u << 20;
constexpr size_t Piece = 65536;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// --smoke: every case once, on small packages, no target held.
bool Smoke = false;
int Rounds(int full) { return Smoke ? 1 : full; }
size_t Sized(size_t full) { return Smoke ? std::max<size_t>(full / 16, 1) : full; }

// Text-like bytes that deflate shrinks about four times, different for each seed.
std::string CompressibleBytes(size_t size, uint32_t seed) {
    static const char* const words[] = {"movie ", "frame ", "stage ", "sound ", "button ", "layer ", "tween ",
                                        "symbol ", "\r\n", "script ", "alpha ", "bitmap ", "12 ", "340 ", "5 ", "x "};
    std::string out;
    out.reserve(size + 16);
    uint32_t s = seed;
    while (out.size() < size) {
        s = s * 1103515245u + 12345u;
        out += words[(s >> 16) % 16];
        if (((s >> 8) & 15) == 0) out += std::to_string(s % 100000);
    }
    out.resize(size);
    return out;
}

void WriteWhole(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) throw std::runtime_error("write " + path);
    std::fclose(f);
}

void RemoveAll(const std::string& dir) {
    std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot remove " + dir);
}

// A package of `files` files of `fileSize` bytes each, written from disk so
// that the benchmark itself never holds a whole package.
SessionLayout MakePackage(const std::string& work, const std::string& package, size_t files, size_t fileSize,
                          int level) {
    std::vector<PackEntry> entries;
    for (size_t i = 0; i < files; ++i) {
        PackEntry e;
        e.Name = "file" + std::to_string(i) + ".swf";
        e.SourcePath = work + "/" + e.Name + ".src";
        e.FileTime = 132000000000000000ull;
        WriteWhole(e.SourcePath, CompressibleBytes(fileSize, static_cast<uint32_t>(i + 1)));
        entries.push_back(e);
    }
    WriteWhole(package, "MZ engine stand-in");
    SessionOptions options;
    options.CompressionLevel = level;
    SessionLayout layout = AppendSession(package, entries, options);
    for (const PackEntry& e : entries) ::unlink(e.SourcePath.c_str());
    return layout;
}

// The baselines of 1 and 4: each stored stream inflated with zlib on one
// thread, input read and output made in 64 KiB pieces; written into a new
// file of outDir (1), or, with no outDir, nowhere (4).
void PlainInflate(const std::string& package, const SessionLayout& layout, const std::string& outDir) {
    int in = ::open(package.c_str(), O_RDONLY);
    if (in < 0) throw std::runtime_error("open " + package);
    std::vector<unsigned char> input(Piece), output(Piece);
    uint64_t at = layout.DataStart;
    for (size_t i = 0; i < layout.StoredSizes.size(); ++i) {
        const uint64_t dataAt = at + RecordSize;
        int out = -1;
        if (!outDir.empty()) {
            const std::string path = outDir + "/plain" + std::to_string(i);
            out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        z_stream z{};
        inflateInit(&z);
        uint64_t left = layout.StoredSizes[i];
        ::lseek(in, static_cast<off_t>(dataAt), SEEK_SET);
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (z.avail_in == 0) {
                ssize_t n = ::read(in, input.data(), std::min<uint64_t>(Piece, left));
                if (n <= 0) throw std::runtime_error("short stream");
                left -= static_cast<uint64_t>(n);
                z.next_in = input.data();
                z.avail_in = static_cast<uInt>(n);
            }
            z.next_out = output.data();
            z.avail_out = Piece;
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) throw std::runtime_error("inflate");
            size_t produced = Piece - z.avail_out;
            if (out >= 0 && produced && ::write(out, output.data(), produced) != static_cast<ssize_t>(produced))
                throw std::runtime_error("write");
        }
        inflateEnd(&z);
        if (out >= 0) ::close(out);
        at = dataAt + layout.StoredSizes[i];
    }
    ::close(in);
}

// withProgress: the extractor reports every block as the engine's progress
// window has it: a look at the clock, and at most every 30 ms the bar's
// update (here a counter; the engine also pumps its messages then).
void Extract(const std::string& package, const std::string& outDir, bool withProgress = false, uint32_t workers = 1) {
    TLumoExeAppender extractor;
    extractor.Workers = workers;
    extractor.ReadOwnExe = false;
    extractor.SourceFile = package;
    extractor.DestDir = outDir;
    Clock::time_point lastUpdate{};
    uint64_t updates = 0, shown = 0;
    auto step = [&](uint64_t done) {
        const Clock::time_point now = Clock::now();
        if (now - lastUpdate < std::chrono::milliseconds(30)) return;
        lastUpdate = now;
        shown = done;
        ++updates;
    };
    if (withProgress) {
        extractor.OnFileProgress = [&](TLumoExeAppender& x, const std::string&, int32_t, bool&) {
            step(static_cast<uint32_t>(x.SessionDone) + uint64_t{static_cast<uint32_t>(x.FileDone)});
        };
        extractor.OnSessionProgress = [&](TLumoExeAppender& x, const std::string&, int32_t, bool&) {
            step(static_cast<uint32_t>(x.SessionDone));
        };
    }
    const Clock::time_point start = Clock::now();
    extractor.Extract("Session1");
    // An extraction longer than a few of the window's periods reports its way.
    if (withProgress && Seconds(start) > 0.1 && (updates == 0 || shown == 0))
        throw std::runtime_error("no progress reported");
}

bool ThroughputBench(const std::string& work) {
    const size_t files = 4, fileSize = Sized(16 * MiB);
    const std::string package = work + "/rate.pkg";
    const std::string outDir = work + "/rate-out";
    auto made = Clock::now();
    SessionLayout layout = MakePackage(work, package, files, fileSize, 9);
    std::printf("  package: %zu MiB in %zu files, %.1f MiB stored (made in %.1f s)\n", files * fileSize / MiB, files,
                (layout.DataSize) / double(MiB), Seconds(made));

    double bestPlain = 1e9, bestExtract = 1e9, bestProgress = 1e9;
    for (int round = 0; round < Rounds(4); ++round) {
        RemoveAll(outDir);
        ::mkdir(outDir.c_str(), 0755);
        auto t = Clock::now();
        PlainInflate(package, layout, outDir);
        bestPlain = std::min(bestPlain, Seconds(t));
        RemoveAll(outDir);
        ::mkdir(outDir.c_str(), 0755);
        t = Clock::now();
        Extract(package, outDir);
        bestExtract = std::min(bestExtract, Seconds(t));
        RemoveAll(outDir);
        ::mkdir(outDir.c_str(), 0755);
        t = Clock::now();
        Extract(package, outDir, true);
        bestProgress = std::min(bestProgress, Seconds(t));
    }
    RemoveAll(outDir);
    ::unlink(package.c_str());
    const double mib = double(files * fileSize) / MiB;
    const double ratio = (mib / bestExtract) / (mib / bestPlain);
    const double progressRatio = (mib / bestProgress) / (mib / bestPlain);
    std::printf("  plain zlib inflate to files: %.0f MiB/s\n", mib / bestPlain);
    std::printf("  extractor:                   %.0f MiB/s\n", mib / bestExtract);
    std::printf("  extractor with progress:     %.0f MiB/s\n", mib / bestProgress);
    std::printf("  ratio %.2f, with progress %.2f (target >= 0.90)\n", ratio, progressRatio);
    return ratio >= 0.9 && progressRatio >= 0.9;
}

bool ScanBench(const std::string& work) {
    const size_t extra = 4 * MiB;
    const std::string package = work + "/scan.pkg";
    PackEntry e;
    e.Name = "movie.ini";
    e.Data = "[Settings]\r\n";
    WriteWhole(package, std::string(4096, 'E'));
    AppendSession(package, {e});
    {
        // Other bytes after the trailer: random, as another tool's appendix would be.
        std::string tail(extra, '\0');
        uint32_t s = 99;
        for (char& c : tail) {
            s = s * 1664525u + 1013904223u;
            c = static_cast<char>(s >> 24);
        }
        FILE* f = std::fopen(package.c_str(), "ab");
        std::fwrite(tail.data(), 1, tail.size(), f);
        std::fclose(f);
    }
    const int64_t length = [&] {
        struct stat st {};
        ::stat(package.c_str(), &st);
        return static_cast<int64_t>(st.st_size);
    }();

    std::vector<char> buffer(MiB);
    double bestRead = 1e9, bestScan = 1e9;
    for (int round = 0; round < Rounds(30); ++round) {
        // Baseline: open the file and read the 4 MiB once, 1 MiB at a time.
        auto t = Clock::now();
        {
            InputFile file;
            if (!file.Open(package) || !file.Seek(length - static_cast<int64_t>(extra)))
                throw std::runtime_error("open");
            size_t total = 0;
            while (total < extra) total += file.Read(buffer.data(), std::min(buffer.size(), extra - total));
        }
        bestRead = std::min(bestRead, Seconds(t));

        t = Clock::now();
        {
            InputFile file;
            FoundSession found;
            if (!file.Open(package) || !FindSession(file, "Session1", true, found))
                throw std::runtime_error("session not found");
        }
        bestScan = std::min(bestScan, Seconds(t));
    }
    ::unlink(package.c_str());
    const double ratio = bestScan / bestRead;
    std::printf("  reading 4 MiB once:       %.3f ms\n", bestRead * 1000);
    std::printf("  backward scan over 4 MiB: %.3f ms\n", bestScan * 1000);
    std::printf("  ratio %.2f (target <= 3.00)\n", ratio);
    return ratio <= 3.0;
}

// Peak resident set of a fresh process (this program, in its child mode)
// that extracts the package.
long ChildPeakKiB(const std::string& self, const std::string& package, const std::string& outDir, bool threads) {
    std::vector<std::string> args{self, threads ? "--extract-child-threads" : "--extract-child", package, outDir};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start the child");
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the extracting child failed");
    return usage.ru_maxrss;  // KiB on Linux
}

// On one thread: a package of one 16 MiB file against one of sixteen. On
// the threads: sixteen files of 1 MiB against sixteen of 16 MiB, so that
// both keep all eight threads busy and only the files' size differs.
bool MemoryBench(const std::string& work, const std::string& self) {
    bool ok = true;
    for (const bool threads : {false, true}) {
        long peaks[2];
        const size_t counts[2][2] = {{1, 16}, {16, 16}};
        const size_t sizes[2][2] = {{16, 16}, {1, 16}};
        for (int i = 0; i < 2; ++i) {
            const std::string package = work + "/mem.pkg";
            const std::string outDir = work + "/mem-out";
            const size_t files = counts[threads][i], fileSize = Sized(sizes[threads][i] * MiB);
            // Level 1 keeps the making quick; inflate needs the same memory at any level.
            MakePackage(work, package, files, fileSize, 1);
            ::mkdir(outDir.c_str(), 0755);
            peaks[i] = ChildPeakKiB(self, package, outDir, threads);
            RemoveAll(outDir);
            ::unlink(package.c_str());
            std::printf("  peak resident set extracting %3zu MiB in %2zu files%s: %ld KiB\n", files * fileSize / MiB,
                        files, threads ? " on threads" : "", peaks[i]);
        }
        const long difference = std::labs(peaks[1] - peaks[0]);
        std::printf("  difference %ld KiB (target <= 1024 KiB)\n", difference);
        ok &= difference <= 1024;
    }
    return ok;
}

// The best time of a few rounds of extracting the package into a fresh folder.
double BestExtraction(const std::string& package, const std::string& outDir, uint32_t workers, int rounds) {
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        RemoveAll(outDir);
        ::mkdir(outDir.c_str(), 0755);
        auto t = Clock::now();
        Extract(package, outDir, true, workers);
        best = std::min(best, Seconds(t));
    }
    RemoveAll(outDir);
    return best;
}

bool ThreadsBench(const std::string& work) {
    // The cores this process may run on (taskset narrows them).
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                               ? static_cast<unsigned>(CPU_COUNT(&allowed))
                               : std::thread::hardware_concurrency();
    const std::string outDir = work + "/threads-out";
    bool ok = true;
    {
        const size_t files = 3, fileSize = Sized(64 * MiB);
        const std::string package = work + "/threads.pkg";
        auto made = Clock::now();
        SessionLayout layout = MakePackage(work, package, files, fileSize, 9);
        std::printf("  package: %zu MiB in %zu files, %.1f MiB stored (made in %.1f s); %u cores\n",
                    files * fileSize / MiB, files, layout.DataSize / double(MiB), Seconds(made), cores);
        double zlibBest = 1e9;
        for (int round = 0; round < Rounds(3); ++round) {
            auto t = Clock::now();
            PlainInflate(package, layout, std::string());
            zlibBest = std::min(zlibBest, Seconds(t));
        }
        const double mib = double(files * fileSize) / MiB;
        std::printf("  zlib on one thread, into memory: %.0f MiB/s\n", mib / zlibBest);
        // Two threads for three files: what one thread a core would give
        // on two cores, for comparison with the extractor's own choice.
        struct Run {
            const char* label;
            uint32_t workers;
        } runs[] = {{"1 thread", 1}, {"2 threads", 2}, {"its own choice of threads", 0}};
        for (const Run& run : runs) {
            const double best = BestExtraction(package, outDir, run.workers, Rounds(3));
            std::printf("  extractor on %-25s %5.0f MiB/s, %.2f times that zlib%s\n", (std::string(run.label) + ":").c_str(),
                        mib / best, zlibBest / best, run.workers == 0 ? " (target >= 1.70 with 2 cores or more)" : "");
            if (run.workers == 0 && cores >= 2) ok &= zlibBest / best >= 1.7;
        }
        ::unlink(package.c_str());
    }
    // What gets no gain must lose nothing: one large file (one thread
    // writes it while the caller's thread waits) and a small package (no
    // thread at all).
    struct Case {
        const char* label;
        size_t files, fileSize;
        int rounds;
    } cases[] = {{"one file", 1, Sized(64 * MiB), Rounds(5)}, {"a small package", 8, 256 * 1024, Rounds(40)}};
    for (const Case& c : cases) {
        const std::string package = work + "/same.pkg";
        MakePackage(work, package, c.files, c.fileSize, 9);
        double one = 1e9, many = 1e9;
        // Interleaved, so that a change of the machine's pace touches both.
        for (int round = 0; round < c.rounds; ++round) {
            one = std::min(one, BestExtraction(package, outDir, 1, 1));
            many = std::min(many, BestExtraction(package, outDir, 0, 1));
        }
        std::printf("  %s (%zu KiB in %zu files): one thread %.1f ms, with threads %.1f ms: %.2f as fast "
                    "(target >= 0.95)\n",
                    c.label, c.files * c.fileSize / 1024, c.files, one * 1000, many * 1000, one / many);
        ok &= one / many >= 0.95;
        ::unlink(package.c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--smoke") Smoke = true;
    if (argc == 4 && std::string(argv[1]) == "--extract-child") {
        Extract(argv[2], argv[3]);
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--extract-child-threads") {
        Extract(argv[2], argv[3], false, 0);
        return 0;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tumblet-bench-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string work = buffer.data();
    bool ok = true;
    try {
        std::printf("1. extraction rate against plain zlib inflate\n");
        ok &= ThroughputBench(work);
        std::printf("2. backward scan against one read\n");
        ok &= ScanBench(work);
        std::printf("3. peak memory against package size\n");
        ok &= MemoryBench(work, OwnExecutablePath());
        std::printf("4. extraction on threads against zlib on one thread\n");
        ok &= ThreadsBench(work);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        RemoveAll(work);
        return 2;
    }
    RemoveAll(work);
    if (Smoke) {
        std::printf("every benchmark ran (--smoke: no target held)\n");
        return 0;
    }
    std::printf(ok ? "all targets met\n" : "TARGET MISSED\n");
    return ok ? 0 : 1;
}
