// The Windows side of the package file seam: sharing modes, the exclusive
// destination, restored file times and the removal of incomplete files; and
// the extractor writing through it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "package/FileAccess.h"
#include "package/LumoExeApp.h"
#include "package/PackageWriter.h"
#include "tests/win/unit/FileTestSupport.h"

namespace {

using filetest::FileExists;
using filetest::ReadFile;
using filetest::RunningOnWine;
using filetest::WriteFile;

class FileAccessTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_ + "\\" + name; }
    static uint64_t Ticks(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

    const filetest::ScratchDir scratch_{std::string("seam-") +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const std::string dir_ = scratch_.NoSlash();
};

}  // namespace

// The engine reads its own executable while it runs: the source is opened
// even though another handle writes it, and others may still open it for
// writing meanwhile.
TEST_F(FileAccessTest, SourceAllowsOtherReadersAndWriters) {
    const std::string path = Path("source.bin");
    ASSERT_TRUE(WriteFile(path, "0123456789"));
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    InputFile source;
    ASSERT_TRUE(source.Open(path));
    EXPECT_EQ(source.Size(), 10);
    HANDLE another = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(another, INVALID_HANDLE_VALUE) << GetLastError();
    if (another != INVALID_HANDLE_VALUE) CloseHandle(another);
    CloseHandle(writer);

    char buffer[16];
    ASSERT_TRUE(source.Seek(6));
    EXPECT_EQ(source.Read(buffer, sizeof buffer), 4u);  // short only at the end
    EXPECT_EQ(std::string(buffer, 4), "6789");
    ASSERT_TRUE(source.Seek(100));  // past the end is a position too
    EXPECT_EQ(source.Read(buffer, 1), 0u);
    EXPECT_FALSE(InputFile().Open(Path("missing.bin")));
}

TEST_F(FileAccessTest, DestinationIsExclusiveTruncatesAndKeepsItsTime) {
    const std::string path = Path("dest.bin");
    ASSERT_TRUE(WriteFile(path, std::string(1000, 'o')));
    FILETIME created{};
    {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        GetFileTime(h, &created, nullptr, nullptr);
        CloseHandle(h);
    }
    const uint64_t stamp = 131000000012345678ull;  // 2016-02-17, with 100-ns digits
    {
        OutputFile out;
        ASSERT_TRUE(out.Create(path));
        // Nobody else may open the file while it is written.
        HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
        ASSERT_TRUE(out.Write("short", 5));
        ASSERT_TRUE(out.SetLastWriteTime(stamp));
        out.MarkComplete();
        out.Close();
    }
    EXPECT_EQ(ReadFile(path), "short");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME creation{}, written{};
    ASSERT_TRUE(GetFileTime(h, &creation, nullptr, &written));
    CloseHandle(h);
    EXPECT_EQ(Ticks(written), stamp);
    // The creation time is left alone. Wine keeps no creation time on Unix
    // file systems and reports the earlier of the change and modification
    // times instead, so there it follows the restored time.
    if (!RunningOnWine()) {
        EXPECT_EQ(Ticks(creation), Ticks(created));
    }
}

TEST_F(FileAccessTest, IncompleteFileIsDeletedOnClose) {
    const std::string path = Path("partial.bin");
    {
        OutputFile out;
        ASSERT_TRUE(out.Create(path));
        ASSERT_TRUE(out.Write("part", 4));
    }
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(OutputFile().Create(Path("no-such-dir\\x.bin")));
}

TEST_F(FileAccessTest, OwnExecutablePathIsTheModulesFullPath) {
    char module[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, module, sizeof module);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(OwnExecutablePath(), std::string(module, n));
}

TEST_F(FileAccessTest, ExtractorWritesThroughTheWindowsSide) {
    const std::string package = Path("movie.exe");
    ASSERT_TRUE(WriteFile(package, "MZ engine stand-in"));
    PackEntry big;
    big.Name = "stage.swf";
    for (int i = 0; i < 20000; ++i) big.Data += "frame " + std::to_string(i % 97) + "\r\n";
    big.FileTime = 130000000000000000ull;
    PackEntry small;
    small.Name = "movie.ini";
    small.Data = "[Settings]\r\n";
    small.FileTime = 130000000100000000ull;
    AppendSession(package, {big, small});

    TLumoExeAppender extractor;
    extractor.ReadOwnExe = false;
    extractor.SourceFile = package;
    extractor.DestDir = dir_;  // no trailing backslash: the extractor adds it
    extractor.Extract("Session1");
    EXPECT_EQ(ReadFile(Path("stage.swf")), big.Data);
    EXPECT_EQ(ReadFile(Path("movie.ini")), small.Data);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(Path("stage.swf").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(Ticks(data.ftLastWriteTime), big.FileTime);

    // The own executable carries no package.
    TLumoExeAppender own;
    own.DestDir = dir_;
    try {
        own.Extract("Session1");
        FAIL() << "the test program carries no package";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Session not found on extract from " + OwnExecutablePath());
    }
}
