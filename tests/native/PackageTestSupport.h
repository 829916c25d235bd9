// Helpers of the package tests: a scratch directory per test, whole-file
// reads and writes, and packages made in-process.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "package/PackageFormat.h"
#include "package/PackageWriter.h"

namespace packagetest {

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline void AppendBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    ASSERT_TRUE(out.good()) << path;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

inline int64_t FileLength(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The names in a directory, sorted.
inline std::vector<std::string> DirectoryNames(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Text that deflate shrinks well, the same for the same seed.
inline std::string CompressibleBytes(size_t size, uint32_t seed = 1) {
    static const char* const words[] = {"movie ", "frame ", "stage ", "sound ", "button ", "layer ",
                                        "tween ", "symbol ", "\r\n", "script "};
    std::string out;
    out.reserve(size + 8);
    uint32_t s = seed;
    while (out.size() < size) {
        s = s * 1103515245u + 12345u;
        out += words[(s >> 16) % 10];
    }
    out.resize(size);
    return out;
}

// Bytes that deflate cannot shrink.
inline std::string RandomBytes(size_t size, uint32_t seed = 7) {
    std::string out(size, '\0');
    uint32_t s = seed;
    for (char& c : out) {
        s = s * 1664525u + 1013904223u;
        c = static_cast<char>(s >> 24);
    }
    return out;
}

inline PackEntry MemoryEntry(const std::string& name, const std::string& data, const std::string& subDir = "",
                             uint64_t fileTime = 0) {
    PackEntry entry;
    entry.Name = name;
    entry.Data = data;
    entry.SubDir = subDir;
    entry.FileTime = fileTime;
    return entry;
}

// A per-test scratch directory, removed with everything in it afterwards.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tumblet-pkg-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // A directory inside the scratch directory, created.
    std::string MakeDir(const std::string& name) const {
        std::string path = Path(name);
        ::mkdir(path.c_str(), 0755);
        return path;
    }

    std::string dir_;
};

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct ToolResult {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Runs the native tumblet-pack with its output and errors caught in files of
// the scratch directory.
class PackToolTestBase : public ScratchTest {
protected:
    // Runs the packer (the build's, or the copy that `program` names).
    ToolResult Tool(const std::vector<std::string>& args,
                    const std::string& program = std::string(TUMBLET_OUT_DIR) + "/tumblet-pack") {
        std::string command = ShellQuote(program);
        for (const std::string& a : args) command += " " + ShellQuote(a);
        command += " >" + ShellQuote(Path(".out")) + " 2>" + ShellQuote(Path(".err"));
        ToolResult result;
        int raw = std::system(command.c_str());
        result.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.Out = ReadFileBytes(Path(".out"));
        result.Err = ReadFileBytes(Path(".err"));
        ::unlink(Path(".out").c_str());
        ::unlink(Path(".err").c_str());
        return result;
    }
};

}  // namespace packagetest
