// A packaged movie saved into a folder where another program has left a
// library under the name of a system library that is not one of the
// system's known libraries (winmm.dll): the movie plays with its sound steps
// and MIDI music, and the planted library is never loaded, neither from the
// movie's folder nor from the current directory (the same folder here).
// Wine is told to search as Windows does for this one program: a library
// beside the program is taken before the system's own. Wine reads that from
// its own registry key for the program's name; a WINEDLLOVERRIDES variable
// set by a Windows process does not reach the processes it starts.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/win/e2e/MovieSupport.h"
#include "tools/demo-projector/DemoProjector.h"

namespace {

using namespace e2e;

constexpr DWORD Lifetime = 5000;  // ms the projector plays before it closes itself (scaled)
constexpr const char* PlantedMark = "planted-library-loaded.txt";

TEST(PlantedLibrary, AWinmmBesideTheMovieIsNeverLoadedAndTheMoviePlays) {
    const std::string tune = std::string(TUMBLET_FIXTURES) + "/sound/tune.mid";
    std::vector<PackedFile> files = ProjectorAndLibrary();
    files.push_back({tune, ""});
    // The wave sound muted and the MIDI file played: both go through winmm.
    Movie movie("planted-winmm", std::string(PlainSettings) + "Sound=0\r\nMidi=0\r\n", files);
    ASSERT_TRUE(movie.Packed());
    const std::string mark = movie.Dir() + PlantedMark;
    ASSERT_TRUE(CopyFileA(ProductPath("planted-winmm.dll").c_str(), (movie.Dir() + "winmm.dll").c_str(), FALSE));
    DeleteFileA(mark.c_str());

    // Wine searches as Windows does for this program: winmm from a native
    // file first, found as Windows finds a library that is not a known one.
    WineProgramSettings searchAsWindows(movie.ExeName());
    ASSERT_TRUE(searchAsWindows.LoadOrder("winmm", "native,builtin"));
    ASSERT_TRUE(movie.Start({{DemoProjector::LifetimeVariable, std::to_string(Scaled(Lifetime))}}));
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    const std::string workspace = movie.Workspace();
    EXPECT_TRUE(movie.EndsCleanly());
    for (const SeenBox& box : movie.Boxes()) ADD_FAILURE() << "message box: " << box.Caption << ": " << box.Text;
    EXPECT_TRUE(movie.LogHas("shown"));
    EXPECT_FALSE(DirExists(workspace));
    EXPECT_FALSE(FileExists(mark)) << "the engine loaded the winmm.dll planted beside it";
    RemoveTree(movie.Dir());
}

}  // namespace
