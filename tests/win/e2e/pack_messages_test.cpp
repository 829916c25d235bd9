// What tumblet-pack.exe says when a pack cannot be done as asked: every
// message names what is wrong, the reason, and what to change, before the
// work is done, and nothing is left behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/win/e2e/MovieSupport.h"
#include "tools/demo-projector/DemoProjector.h"

namespace {

using namespace e2e;

// A movie playing from the output: Windows does not let its file be
// replaced, so the packer says so before it packs, and the movie plays on.
TEST(PackMessages, AnOutputThatAPlayingMovieHoldsIsToldBeforePacking) {
    Movie movie("pack-held", PlainSettings);
    ASSERT_TRUE(movie.Packed());
    ASSERT_TRUE(movie.Start({{DemoProjector::LifetimeVariable, std::to_string(Scaled(20000))}}));
    ASSERT_TRUE(movie.WaitPlaying()) << movie.Log();
    const std::string before = ReadFile(movie.Exe());

    std::string output;
    const long code = RunCapturing(ProductPath("tumblet-pack.exe"),
                                   "pack --output \"" + movie.Exe() + "\" \"" + ProductPath("demo-projector.exe") +
                                       "\" \"" + ProductPath("vellorun.dll") + "\"",
                                   output);
    EXPECT_EQ(code, 1) << output;
    EXPECT_NE(output.find("Cannot write " + movie.Exe() + ": "), std::string::npos) << output;
    EXPECT_NE(output.find("is the movie playing from it?"), std::string::npos) << output;
    EXPECT_EQ(output.find("packing"), std::string::npos) << "refused before the work: " << output;
    EXPECT_FALSE(FileExists(movie.Exe() + ".partial"));
    EXPECT_TRUE(ReadFile(movie.Exe()) == before) << "the playing movie's file is as it was";
    EXPECT_TRUE(movie.Engine().Running());
}

// A project whose file is not where its line says: the message names the
// project's line and what to change.
TEST(PackMessages, AProjectsMissingFileIsToldWithItsLine) {
    const std::string dir = ScratchDir("pack-project-missing");
    WriteFile(dir + "movie.tumblet",
              "[Project]\r\nFormat=1\r\nOutput=movie.exe\r\nEngine=" + ProductPath("tumblet.exe") +
                  "\r\n[Files]\r\nprojector=gone/movie-projector.exe\r\nhook library=" +
                  ProductPath("vellorun.dll") + "\r\n[Settings]\r\nPassword=0\r\n");
    std::string output;
    const long code =
        RunCapturing(ProductPath("tumblet-pack.exe"), "pack --project \"" + dir + "movie.tumblet\"", output);
    EXPECT_EQ(code, 1) << output;
    EXPECT_NE(output.find("line 6 (projector=gone/movie-projector.exe)"), std::string::npos) << output;
    EXPECT_NE(output.find("correct the path in that line"), std::string::npos) << output;
    EXPECT_FALSE(FileExists(dir + "movie.exe"));
}

}  // namespace
