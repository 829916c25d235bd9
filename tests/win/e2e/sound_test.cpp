// Sound while a packaged movie plays, with Wine's own mixer and MCI. Wine's
// mixers store nothing for a wave-out source's Mute and no MIDI device
// exists here, so what shows from outside is that the sound steps run
// through without disturbing the movie: it plays, ends when the projector
// ends, shows no message, and leaves no workspace behind. (The mute and
// restore logic and the looping are shown in-process against stand-ins.)
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/win/e2e/MovieSupport.h"
#include "tools/demo-projector/DemoProjector.h"

namespace {

using namespace e2e;

constexpr DWORD Lifetime = 6000;  // ms the projector plays before it closes itself (scaled)
constexpr DWORD Listen = 1500;    // ms the movie is watched after it was shown

std::string Fixture(const std::string& name) {
    return std::string(TUMBLET_FIXTURES) + "/" + name;
}

// Plays the movie until the projector closes itself and checks that it
// played, ended by itself with the engine's normal exit, without a message,
// and left no workspace.
void PlayThrough(Movie& movie) {
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start({{DemoProjector::LifetimeVariable, std::to_string(Scaled(Lifetime))}}));
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    const std::string workspace = movie.Workspace();
    ASSERT_FALSE(workspace.empty());

    Sleep(Listen);
    EXPECT_TRUE(movie.Engine().Running());
    EXPECT_NE(movie.ProjectorWindow(), nullptr);
    EXPECT_TRUE(MessageBoxes(movie.Engine().Id()).empty());
    EXPECT_FALSE(movie.LogHas("close")) << "the movie was closed before its end";

    EXPECT_TRUE(movie.EndsCleanly());
    for (const SeenBox& box : movie.Boxes()) ADD_FAILURE() << "message box: " << box.Caption << ": " << box.Text;
    EXPECT_TRUE(movie.LogHas("shown"));
    EXPECT_FALSE(DirExists(workspace));
}

TEST(Sound, ASessionWithTheSoundMuteInForceRunsAndEndsNormally) {
    Movie movie("sound-mute", std::string(PlainSettings) + "Sound=0\r\nMidi=1\r\n");
    PlayThrough(movie);
}

TEST(Sound, AMidiFileThatCannotBePlayedLeavesTheMovieInSilence) {
    // The tune is a valid file that this Wine cannot play for want of a MIDI
    // device; the other is no MIDI file at all.
    struct Case {
        const char* Fixture;
        const char* PackedName;
    };
    const Case cases[] = {
        {"sound/tune.mid", "tune.mid"},
        {"sound/not-a-tune.txt", "broken.mid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.PackedName);
        const std::string name = std::string("sound-midi-") + (c.PackedName[0] == 't' ? "tune" : "broken");
        const std::string staged = ScratchDir(name + "-files") + c.PackedName;
        ASSERT_TRUE(CopyFileA(Fixture(c.Fixture).c_str(), staged.c_str(), FALSE));
        std::vector<PackedFile> files = ProjectorAndLibrary();
        files.push_back({staged, ""});
        Movie movie(name, std::string(PlainSettings) + "Sound=1\r\nMidi=0\r\nMidiLoop=1\r\nMidiLoopTimes=3\r\n",
                    files);
        PlayThrough(movie);
    }
}

}  // namespace
