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
//
// The program exits with status 1 when a target is missed.
#include <fcntl.h>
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

// The baseline of 1: each stored stream inflated with zlib straight into a
// new file, input read and output written in 64 KiB pieces.
void PlainInflate(const std::string& package, const SessionLayout& layout, const std::string& outDir) {
    int in = ::open(package.c_str(), O_RDONLY);
    if (in < 0) throw std::runtime_error("open " + package);
    std::vector<unsigned char> input(Piece), output(Piece);
    uint64_t at = layout.DataStart;
    for (size_t i = 0; i < layout.StoredSizes.size(); ++i) {
        const uint64_t dataAt = at + RecordSize;
        const std::string path = outDir + "/plain" + std::to_string(i);
        int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
            if (produced && ::write(out, output.data(), produced) != static_cast<ssize_t>(produced))
                throw std::runtime_error("write");
        }
        inflateEnd(&z);
        ::close(out);
        at = dataAt + layout.StoredSizes[i];
    }
    ::close(in);
}

// withProgress: the extractor reports every block as the engine's progress
// window has it: a look at the clock, and at most every 30 ms the bar's
// update (here a counter; the engine also pumps its messages then).
void Extract(const std::string& package, const std::string& outDir, bool withProgress = false) {
    TLumoExeAppender extractor;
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
    extractor.Extract("Session1");
    if (withProgress && (updates == 0 || shown == 0)) throw std::runtime_error("no progress reported");
}

bool ThroughputBench(const std::string& work) {
    const size_t files = 4, fileSize = 16 * MiB;
    const std::string package = work + "/rate.pkg";
    const std::string outDir = work + "/rate-out";
    auto made = Clock::now();
    SessionLayout layout = MakePackage(work, package, files, fileSize, 9);
    std::printf("  package: %zu MiB in %zu files, %.1f MiB stored (made in %.1f s)\n", files * fileSize / MiB, files,
                (layout.DataSize) / double(MiB), Seconds(made));

    double bestPlain = 1e9, bestExtract = 1e9, bestProgress = 1e9;
    for (int round = 0; round < 4; ++round) {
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
    for (int round = 0; round < 30; ++round) {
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
long ChildPeakKiB(const std::string& self, const std::string& package, const std::string& outDir) {
    std::vector<std::string> args{self, "--extract-child", package, outDir};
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

bool MemoryBench(const std::string& work, const std::string& self) {
    long peaks[2];
    const size_t sizes[2] = {16, 256};
    for (int i = 0; i < 2; ++i) {
        const std::string package = work + "/mem.pkg";
        const std::string outDir = work + "/mem-out";
        // Level 1 keeps the making quick; inflate needs the same memory at any level.
        MakePackage(work, package, sizes[i] / 16, 16 * MiB, 1);
        ::mkdir(outDir.c_str(), 0755);
        peaks[i] = ChildPeakKiB(self, package, outDir);
        RemoveAll(outDir);
        ::unlink(package.c_str());
        std::printf("  peak resident set extracting %3zu MiB: %ld KiB\n", sizes[i], peaks[i]);
    }
    const long difference = std::labs(peaks[1] - peaks[0]);
    std::printf("  difference %ld KiB (target <= 1024 KiB)\n", difference);
    return difference <= 1024;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--extract-child") {
        Extract(argv[2], argv[3]);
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        RemoveAll(work);
        return 2;
    }
    RemoveAll(work);
    std::printf(ok ? "all targets met\n" : "TARGET MISSED\n");
    return ok ? 0 : 1;
}
