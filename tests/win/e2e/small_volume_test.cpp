// A temp folder on a volume too small for the movie: the engine says so
// before it writes anything, names the folder, the space needed and the
// space free, and ends with its own exit code. The volume is a small tmpfs
// that the test runner mounts where it may (TUMBLET_SMALL_VOLUME names it as
// a Windows path); without one the test is skipped.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <set>
#include <string>

#include "engine/ExitCodes.h"
#include "tests/win/e2e/MovieSupport.h"

namespace {

using e2e::Movie;

TEST(SmallTempVolume, TooLittleSpaceIsToldBeforeAnythingIsWritten) {
    const char* volume = std::getenv("TUMBLET_SMALL_VOLUME");
    if (volume == nullptr || !e2e::DirExists(volume))
        GTEST_SKIP() << "no small volume: the test runner mounts one where it may (TUMBLET_SMALL_VOLUME)";
    const std::string temp = std::string(volume) + "\\";
    ULARGE_INTEGER freeBefore{};
    ASSERT_TRUE(GetDiskFreeSpaceExA(temp.c_str(), &freeBefore, nullptr, nullptr));
    ASSERT_LT(freeBefore.QuadPart, 10u * 1024 * 1024) << "a small volume";
    const std::set<std::string> before = e2e::FilesUnder(volume);

    // 12 MiB of data (it packs small: zeros) beside the projector and the library.
    const std::string dir = e2e::ScratchDir("small-volume-files");
    e2e::WriteFile(dir + "video.dat", std::string(12u * 1024 * 1024, '\0'));
    std::vector<e2e::PackedFile> files = e2e::ProjectorAndLibrary();
    files.push_back({dir + "video.dat", ""});
    Movie movie("small-volume", e2e::PlainSettings, files);
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start({{"TMP", volume}, {"TEMP", volume}}));
    EXPECT_TRUE(movie.EndsWith(EngineExit::NotEnoughSpace, 20000)) << "exit " << movie.Engine().ExitCode();

    ASSERT_EQ(movie.Boxes().size(), 1u);
    const e2e::SeenBox& box = movie.Boxes()[0];
    EXPECT_EQ(box.Caption, "Error");
    const std::string head = "There is not enough free disk space to play this movie.\n\nFolder: " + temp + "\nNeeded: ";
    EXPECT_EQ(box.Text.compare(0, head.size(), head), 0) << box.Text;
    // The sizes as people read them: over 12 MB needed (the data, the
    // projector, the library), less than 10 MB free.
    const size_t needed = box.Text.find("\nNeeded: 1");
    const size_t free = box.Text.find(" MB\nFree: ");
    EXPECT_TRUE(needed != std::string::npos && free != std::string::npos && needed < free) << box.Text;
    const std::string freeText = free == std::string::npos ? "" : box.Text.substr(free + 11);
    EXPECT_TRUE(freeText.size() > 3 && (freeText.compare(freeText.size() - 3, 3, " MB") == 0 ||
                                        freeText.compare(freeText.size() - 3, 3, " KB") == 0))
        << box.Text;
    EXPECT_TRUE(movie.Log().empty()) << "no projector ran: " << movie.Log();

    EXPECT_EQ(e2e::FilesUnder(volume), before);
    ULARGE_INTEGER freeAfter{};
    ASSERT_TRUE(GetDiskFreeSpaceExA(temp.c_str(), &freeAfter, nullptr, nullptr));
    EXPECT_EQ(freeAfter.QuadPart, freeBefore.QuadPart);
}

// A temp folder with no room left at all: the settings file, the first
// file the engine writes, cannot be written. The engine says why, ends with
// the exit code of a lack of space (not the one of a damaged package), and
// leaves no part of the file.
TEST(SmallTempVolume, AFullTempFolderEndsTheStartWithTheCodeOfSpace) {
    const char* volume = std::getenv("TUMBLET_SMALL_VOLUME");
    if (volume == nullptr || !e2e::DirExists(volume))
        GTEST_SKIP() << "no small volume: the test runner mounts one where it may (TUMBLET_SMALL_VOLUME)";
    const std::string temp = std::string(volume) + "\\";
    const std::set<std::string> before = e2e::FilesUnder(volume);
    // The volume filled up: one file as large as the free space, then small
    // ones until nothing more goes in.
    const std::string filler = temp + "filler.bin";
    {
        HANDLE file = CreateFileA(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const std::string block(64 * 1024, 'f');
        DWORD written = 1;
        for (size_t size = block.size(); size >= 1; size /= 2)
            while (WriteFile(file, block.data(), static_cast<DWORD>(size), &written, nullptr) && written == size) {
            }
        CloseHandle(file);
    }
    ULARGE_INTEGER left{};
    ASSERT_TRUE(GetDiskFreeSpaceExA(temp.c_str(), &left, nullptr, nullptr));
    EXPECT_EQ(left.QuadPart, 0u);

    Movie movie("full-volume", e2e::PlainSettings);
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start({{"TMP", volume}, {"TEMP", volume}}));
    EXPECT_TRUE(movie.EndsWith(EngineExit::NotEnoughSpace, 20000)) << "exit " << movie.Engine().ExitCode();
    ASSERT_EQ(movie.Boxes().size(), 1u);
    const std::string& text = movie.Boxes()[0].Text;
    auto startsWith = [&](const std::string& head) { return text.compare(0, head.size(), head) == 0; };
    EXPECT_TRUE(startsWith("Stream write error on " + temp) || startsWith("Cannot create file " + temp)) << text;
    EXPECT_NE(text.find(": "), std::string::npos) << "the system's reason follows: " << text;
    EXPECT_TRUE(movie.Log().empty()) << "no projector ran: " << movie.Log();

    DeleteFileA(filler.c_str());
    EXPECT_EQ(e2e::FilesUnder(volume), before);
}

}  // namespace
