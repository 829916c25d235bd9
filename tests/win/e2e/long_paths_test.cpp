// A movie saved into a folder whose path is longer than 260 characters (a
// deep tree of a download manager, an archive unpacked into a long folder),
// on a system that starts programs by such paths (Windows with long paths
// enabled). Where the projector is to run in the movie's own folder it
// cannot: a current directory is at most 258 characters. The movie says so,
// with its exit code, and leaves nothing; where the projector runs in the
// workspace the movie plays.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "tests/win/e2e/MovieSupport.h"
#include "tools/demo-projector/DemoProjector.h"

namespace {

using namespace e2e;

// A folder of more than 300 characters under dir, made level by level.
std::string DeepFolder(const std::string& dir) {
    std::string path = dir.substr(0, dir.size() - 1);  // without its trailing backslash
    for (int level = 0; level < 8; ++level) {
        path += "\\a-folder-whose-name-is-rather-long-" + std::to_string(level);
        CreateDirectoryW(Wide("\\\\?\\" + path).c_str(), nullptr);
    }
    return path + "\\";
}

TEST(LongPaths, AMovieInAFolderBeyondTheLimitSaysWhyOrPlays) {
    struct Case {
        const char* Name;
        const char* CurrentDir;
        EngineExit Exit;
    };
    const Case cases[] = {
        {"the projector in the movie's folder", "0", EngineExit::SessionFailed},
        {"the projector in the workspace", "1", EngineExit::Played},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Movie movie("long-path", std::string(PlainSettings) + "CurrentDir=" + c.CurrentDir + "\r\n");
        ASSERT_TRUE(movie.Packed());
        const std::string deep = DeepFolder(movie.Dir());
        ASSERT_GT(deep.size(), 300u);
        ASSERT_TRUE(MoveFileW(Wide("\\\\?\\" + movie.Exe()).c_str(), Wide("\\\\?\\" + deep + "movie.exe").c_str()));
        const std::set<std::string> before = Workspaces();
        ScopedEnvironment lifetime(DemoProjector::LifetimeVariable, std::to_string(Scaled(3000)));
        ScopedEnvironment log(DemoProjector::LogVariable, movie.Dir() + "projector.log");
        // Without long paths enabled, Windows starts no program by a path of
        // 260 characters or more (and neither does Wine 8); where the
        // system can, the engine starts in that folder.
        if (!movie.Engine().Start(deep + "movie.exe", "", movie.Dir()))
            GTEST_SKIP() << "this system starts no program by a path of " << deep.size() + 9
                         << " characters (error " << movie.Engine().StartError() << ")";
        std::vector<SeenBox> boxes;
        ASSERT_TRUE(WaitExitDismissing(movie.Engine(), 30000, &boxes));
        EXPECT_EQ(movie.Engine().ExitCode(), static_cast<DWORD>(ExitCodeOf(c.Exit)));
        if (c.Exit == EngineExit::Played) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(movie.LogHas("shown")) << movie.Log();
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].Text.find("This movie cannot be played from this folder"), std::string::npos)
                << boxes[0].Text;
            EXPECT_NE(boxes[0].Text.find("Move the movie to a folder with a shorter path"), std::string::npos);
            EXPECT_FALSE(movie.LogHas("start")) << "no projector was started";
        }
        EXPECT_EQ(Workspaces(), before) << "nothing is left in the temp folder";
    }
}

}  // namespace
