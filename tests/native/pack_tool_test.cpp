// tumblet-pack, run as a program: pack, list, extract and digest, and its
// failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "dialogs/Digest.h"
#include "package/FileAccess.h"
#include "settings/SettingsText.h"
#include "tests/native/PackageTestSupport.h"

using namespace packagetest;

namespace {

// 2021-03-04T05:06:07Z as Unix seconds and as a FILETIME.
constexpr time_t KnownUnixTime = 1614834367;
// A FILETIME counts ticks of 100 nanoseconds, ten million to a second, and FileTimeUnixEpoch moves
// the count from the Unix epoch to the FILETIME one. The cast comes before the product because
// 1614834367 * 10000000 is about 1.6e16, far past 32 bits.
constexpr uint64_t KnownFileTime = static_cast<uint64_t>(KnownUnixTime) * 10000000u + FileTimeUnixEpoch;

// Sets the access time and the modification time to one whole second. The nanoseconds are written
// as zero because the array starts uninitialised and because KnownFileTime has no fraction to
// match. An ASSERT needs a function that returns void, and when it fails it leaves this helper,
// not the test that called it.
void SetModifiedTime(const std::string& path, time_t seconds) {
    timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Maps an extracted path back to its input, which lies flat in the test folder: "data/small.dat"
// gives "small.dat". With no slash find_last_of returns npos, and npos + 1 wraps to 0, so
// "movie.ini" comes back whole.
std::string BaseNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

class PackToolTest : public PackToolTestBase {
protected:
    // An engine, two data files and a settings file with a known time.
    void MakeInputs() {
        // 3002 bytes that begin like an executable. This is enough where a test needs an engine
        // that is copied unchanged; the project test below writes the real engine over it, because
        // setting a version string needs one.
        WriteFileBytes(Path("engine.exe"), "MZ" + RandomBytes(3000, 21));
        WriteFileBytes(Path("projector.exe"), CompressibleBytes(40000));
        // This text is 37 bytes long and the settings text below is 26. The listing in the round
        // trip test expects these very numbers, so a change to either text has to be made there
        // too.
        WriteFileBytes(Path("small.dat"), "108 bytes at most: stored as they are");
        WriteFileBytes(Path("movie.ini"), "[Settings]\r\nFullScreen=1\r\n");
        // The engine gets no fixed time: it is copied as bytes at the front of the package, while
        // these three become records that carry their modification time.
        for (const char* name : {"projector.exe", "small.dat", "movie.ini"}) SetModifiedTime(Path(name), KnownUnixTime);
    }
};

}  // namespace

TEST_F(PackToolTest, PackListAndExtractRoundTrip) {
    MakeInputs();
    // --subdir belongs to the file named just before it, so small.dat gets "data" and
    // projector.exe stays at the top. The listing further down shows both.
    ToolResult packed = Tool({"pack", "--engine", Path("engine.exe"), "--output", Path("movie.exe"),
                              Path("projector.exe"), Path("small.dat"), "--subdir", "data", "--ini", Path("movie.ini")});
    ASSERT_EQ(packed.Status, 0) << packed.Err;

    // The engine comes first, unchanged; the session follows it.
    const std::string engine = ReadFileBytes(Path("engine.exe"));
    const std::string package = ReadFileBytes(Path("movie.exe"));
    // This must hold before the trailer is read: the offset below is package.size() - TrailerSize,
    // which would wrap around if the package were shorter than a trailer.
    ASSERT_GT(package.size(), engine.size() + TrailerSize);
    EXPECT_EQ(package.substr(0, engine.size()), engine);
    SessionTrailer trailer;
    // The trailer is the last TrailerSize bytes of the file. It is copied out rather than read
    // through a cast pointer, since its place in the string need not be aligned for the struct.
    std::memcpy(&trailer, package.data() + package.size() - TrailerSize, TrailerSize);
    ASSERT_TRUE(IsValidTrailer(trailer));
    // With the engine of 3002 bytes the data starts at 3002. The next check has the data end
    // exactly where the trailer begins, so the two together leave no gap and no overlap between
    // engine, session and trailer.
    EXPECT_EQ(trailer.DataStart, engine.size());
    EXPECT_EQ(trailer.DataStart + trailer.DataSize, package.size() - TrailerSize);
    EXPECT_EQ(FieldText(trailer.SessionName), "Session1");
    // Compares just the 13 characters of the tool's name and the blank after it; the rest of the
    // description is left open so that this test does not depend on it.
    EXPECT_EQ(FieldText(trailer.Description).compare(0, 13, "tumblet-pack "), 0);
    FileRecord first;
    // The session's data opens with a file record, so the first one lies directly behind the
    // engine's last byte.
    std::memcpy(&first, package.data() + engine.size(), RecordSize);
    EXPECT_EQ(FieldText(first.TargetDir), "") << "no folder of the packing machine";
    // Searches the whole package, not just the record's folder field, for the path of the test
    // folder. The inputs were given by absolute paths, so a path kept anywhere as plain text would
    // show up here.
    EXPECT_EQ(package.find(dir_), std::string::npos);

    ToolResult listed = Tool({"list", Path("movie.exe")});
    ASSERT_EQ(listed.Status, 0) << listed.Err;
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < listed.Out.size()) {
        size_t nl = listed.Out.find('\n', pos);
        lines.push_back(listed.Out.substr(pos, nl - pos));
        pos = nl + 1;
    }
    // Stops the test here if the count is off, because the checks below index lines[0] to
    // lines[2].
    ASSERT_EQ(lines.size(), 3u) << listed.Out;
    // name, SubDir, Size, StoredSize, time; the settings file comes last.
    EXPECT_EQ(lines[0].compare(0, 20, "projector.exe\t\t40000"), 0) << lines[0];
    // Both size columns are equal for the two small files, which are stored as they are. The check
    // on projector.exe ends after its Size of 40000, since its stored size depends on how well it
    // compresses.
    EXPECT_EQ(lines[1], "small.dat\tdata\t37\t37\t2021-03-04T05:06:07Z");
    EXPECT_EQ(lines[2], "movie.ini\t\t26\t26\t2021-03-04T05:06:07Z");

    ToolResult extracted = Tool({"extract", Path("movie.exe"), MakeDir("out")});
    ASSERT_EQ(extracted.Status, 0) << extracted.Err;
    // small.dat goes into its sub-directory, as the engine puts it.
    for (const char* name : {"projector.exe", "data/small.dat", "movie.ini"}) {
        const std::string source = BaseNameOf(name);
        EXPECT_EQ(ReadFileBytes(Path(std::string("out/") + name)), ReadFileBytes(Path(source))) << name;
        uint64_t time = 0;
        // The time has to survive the whole way from the input's modification time through the
        // record to the extracted file, where it is read back as a FILETIME.
        ASSERT_TRUE(GetLastWriteTime(Path(std::string("out/") + name), time));
        EXPECT_EQ(time, KnownFileTime) << name;
    }
}

// Equal bytes mean that neither the input folder nor the output's name nor the moment of packing
// gets into a package. Both runs use the same engine file, so what differs between them is the
// folder of the inputs and the name of the output.
TEST_F(PackToolTest, TheSameFilesPackedFromTwoFoldersGiveTheSameBytes) {
    MakeInputs();
    const std::string other = MakeDir("elsewhere") + "/";
    // Two levels down, so the second folder's path also differs in length from the first. The
    // parent is made first, on the line above.
    MakeDir("elsewhere/deeper");
    for (const char* name : {"projector.exe", "small.dat", "movie.ini"}) {
        const std::string copy = other + "deeper/" + name;
        WriteFileBytes(copy, ReadFileBytes(Path(name)));
        // A fresh copy would carry the current time. The record stores the modification time, so
        // without this the two packages would differ even with equal contents.
        SetModifiedTime(copy, KnownUnixTime);
    }
    auto packFrom = [&](const std::string& folder, const std::string& output) {
        return Tool({"pack", "--engine", Path("engine.exe"), "--output", output, folder + "projector.exe",
                     folder + "small.dat", "--subdir", "data", "--ini", folder + "movie.ini"});
    };
    ASSERT_EQ(packFrom(dir_ + "/", Path("here.exe")).Status, 0);
    ASSERT_EQ(packFrom(other + "deeper/", Path("there.exe")).Status, 0);
    EXPECT_EQ(ReadFileBytes(Path("here.exe")), ReadFileBytes(Path("there.exe")));
}

// A project packs what the same options pack, byte for byte: its settings
// file is made from its sections, named as it says and dated by the project
// file. Its paths are relative, so the project folder can move.
TEST_F(PackToolTest, AProjectPacksWhatTheSameOptionsPack) {
    MakeInputs();
    // Each part has its match in the options used below: Engine and Output, ProductName for
    // --version-info, and "data|small.dat" for small.dat with --subdir data, the sub-directory
    // standing before the bar. The [Settings] section becomes the text of movie.ini.
    const std::string project =
        "[Project]\r\nFormat=1\r\nOutput=out/movie.exe\r\nEngine=engine.exe\r\n"
        "SettingsName=movie.ini\r\n[Version]\r\nProductName=My Movie\r\n[Files]\r\n"
        "projector=projector.exe\r\ndata=data|small.dat\r\n"
        "[Settings]\r\nPassword=0\r\nFullScreen=1\r\n";
    MakeDir("out");
    // A real engine: the version string brands it.
    WriteFileBytes(Path("engine.exe"), ReadFileBytes(std::string(TUMBLET_OUT_DIR) + "/tumblet.exe"));
    WriteFileBytes(Path("movie.tumblet"), project);
    // The settings file made from the project takes the project file's time, so this has to be the
    // same second that movie.ini is given below.
    SetModifiedTime(Path("movie.tumblet"), KnownUnixTime);
    // At this point the movie.ini on disk still holds the text from MakeInputs, without
    // Password=0. The match with options.exe below therefore shows that the settings came from the
    // project and not from that file.
    ToolResult packed = Tool({"pack", "--project", Path("movie.tumblet"), "--quiet"});
    ASSERT_EQ(packed.Status, 0) << packed.Err;

    // The same options, with a settings file of the same name, text and time.
    WriteFileBytes(Path("movie.ini"), "[Settings]\r\nPassword=0\r\nFullScreen=1\r\n");
    SetModifiedTime(Path("movie.ini"), KnownUnixTime);
    ToolResult options = Tool({"pack", "--engine", Path("engine.exe"), "--output", Path("options.exe"),
                               "--version-info", "ProductName=My Movie", Path("projector.exe"), Path("small.dat"),
                               "--subdir", "data", "--ini", Path("movie.ini")});
    ASSERT_EQ(options.Status, 0) << options.Err;
    EXPECT_EQ(ReadFileBytes(Path("out/movie.exe")), ReadFileBytes(Path("options.exe")));

    // The whole folder moved elsewhere packs the same bytes there.
    const std::string moved = MakeDir("moved");
    MakeDir("moved/out");
    // movie.ini is left out of the copy on purpose of the check: the project has to pack without a
    // settings file beside it. The project file must be dated again, as its time goes into the
    // package.
    for (const char* name : {"engine.exe", "projector.exe", "small.dat", "movie.tumblet"}) {
        WriteFileBytes(moved + "/" + name, ReadFileBytes(Path(name)));
        SetModifiedTime(moved + "/" + name, KnownUnixTime);
    }
    ASSERT_EQ(Tool({"pack", "--project", moved + "/movie.tumblet"}).Status, 0);
    EXPECT_EQ(ReadFileBytes(moved + "/out/movie.exe"), ReadFileBytes(Path("options.exe")));

    // A project that does not read, and options that --project does not take.
    WriteFileBytes(Path("bad.tumblet"), "[Project]\r\nFormat=1\r\nOutput=x.exe\r\n[Files]\r\nmusic=a.mid\r\n");
    ToolResult bad = Tool({"pack", "--project", Path("bad.tumblet")});
    EXPECT_EQ(bad.Status, 1);
    EXPECT_TRUE(Contains(bad.Err, "tumblet-pack: The project " + Path("bad.tumblet") +
                                      " cannot be read: line 5: unknown role \"music\""))
        << bad.Err;
    EXPECT_FALSE(FileExists(Path("x.exe")));
    ToolResult mixed = Tool({"pack", "--project", Path("movie.tumblet"), "--ini", Path("movie.ini")});
    // Status 2 stands for a command line the tool does not accept, status 1 for a command that was
    // understood but failed in its work, as with the unreadable project above. The table of
    // failures below keeps to the same split.
    EXPECT_EQ(mixed.Status, 2);
    EXPECT_TRUE(Contains(mixed.Err, "--project takes only --quiet, --strict and --progress-lines")) << mixed.Err;
}

// extract lays the files out as the engine does: two files of one name in
// two sub-directories stay two files; two for one place are refused rather
// than one written over the other.
TEST_F(PackToolTest, ExtractKeepsSubDirectoriesAndNeverOverwritesItsOwnFiles) {
    MakeInputs();
    MakeDir("a");
    MakeDir("b");
    WriteFileBytes(Path("a/x.txt"), "first");
    WriteFileBytes(Path("b/x.txt"), "second");
    // Packed without --subdir, this file still comes out as intro/vtools.ini: the part of the name
    // before "vtools.ini" turns into a folder. The check after the extraction relies on it.
    WriteFileBytes(Path("intro.vtools.ini"), "[Intro]\r\n");
    ASSERT_EQ(Tool({"pack", "--engine", Path("engine.exe"), "--output", Path("two.exe"), Path("a/x.txt"), "--subdir",
                    "a", Path("b/x.txt"), "--subdir", "media/b", Path("intro.vtools.ini")})
                  .Status,
              0);
    ToolResult extracted = Tool({"extract", Path("two.exe"), MakeDir("out")});
    ASSERT_EQ(extracted.Status, 0) << extracted.Err;
    EXPECT_EQ(ReadFileBytes(Path("out/a/x.txt")), "first");
    EXPECT_EQ(ReadFileBytes(Path("out/media/b/x.txt")), "second");
    EXPECT_EQ(ReadFileBytes(Path("out/intro/vtools.ini")), "[Intro]\r\n");
    // Neither x.txt may land at the top of the folder, which is where both would go if the
    // sub-directories were ignored.
    EXPECT_FALSE(FileExists(Path("out/x.txt")));

    // pack refuses two files that go to one place; a package made otherwise
    // may hold them, and extract does not write the second over the first.
    ToolResult refused = Tool({"pack", "--engine", Path("engine.exe"), "--output", Path("same.exe"), Path("a/x.txt"),
                               "--subdir", "a", Path("b/x.txt"), "--subdir", "A"});
    // "a" and "A" are one folder on Windows, so the two files collide although the texts differ.
    // The message spells the place the way the second file gives it.
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("both go to A\\x.txt in the movie's folder"), std::string::npos) << refused.Err;
    EXPECT_FALSE(FileExists(Path("same.exe")));
    WriteFileBytes(Path("same.exe"), ReadFileBytes(Path("engine.exe")));
    // AppendSession writes the records directly and so gets past the check that pack makes, which
    // is how a package with two files for one place comes about here. The engine's bytes are put
    // down first because a session follows an engine.
    AppendSession(Path("same.exe"), {MemoryEntry("x.txt", "first", "a"), MemoryEntry("x.txt", "second", "A")});
    // A package that names a device is not extracted into it either.
    ToolResult device = Tool({"extract", std::string(TUMBLET_SOURCE_DIR) + "/tests/fixtures/damaged/name-con.pkg",
                              MakeDir("device")});
    EXPECT_EQ(device.Status, 1);
    EXPECT_NE(device.Err.find("\"CON\" is a name that Windows reserves for a device"), std::string::npos) << device.Err;
    EXPECT_FALSE(FileExists(Path("device/CON")));

    ToolResult clash = Tool({"extract", Path("same.exe"), MakeDir("clash")});
    // On a file system that tells a from A the two files would fit side by side, so the refusal
    // has to come from comparing the names without regard to case. The first file has already been
    // written by then and is kept.
    EXPECT_EQ(clash.Status, 1);
    EXPECT_NE(clash.Err.find("go to the same place"), std::string::npos) << clash.Err;
    EXPECT_EQ(ReadFileBytes(Path("clash/a/x.txt")), "first") << "the first file stays as it was";
    ToolResult verified = Tool({"verify", Path("same.exe")});
    EXPECT_EQ(verified.Status, 1);
    // The finding may be on either output stream, so both are searched together.
    EXPECT_NE((verified.Out + verified.Err).find("two files go to A\\x.txt in the movie's folder"), std::string::npos)
        << verified.Out << verified.Err;
}

TEST_F(PackToolTest, PackingOntoAPackageAddsASessionAfterTheLast) {
    MakeInputs();
    // No --session is given, so this session gets the default name. The two packs that follow give
    // names of their own, which lets each session be asked for separately.
    ASSERT_EQ(Tool({"pack", "--engine", Path("engine.exe"), "--output", Path("one.exe"), Path("small.dat")}).Status, 0);
    // Onto another file, and onto itself.
    ASSERT_EQ(Tool({"pack", "--engine", Path("one.exe"), "--output", Path("two.exe"), "--session", "Second",
                    Path("projector.exe")})
                  .Status,
              0);
    const int64_t before = FileLength(Path("two.exe"));
    // Engine and output are the same path here, so the tool has to read all of the old package and
    // still end up with it extended in place. The .partial name checked below must not outlive a
    // successful run.
    ASSERT_EQ(Tool({"pack", "--engine", Path("two.exe"), "--output", Path("two.exe"), "--session", "Third",
                    Path("movie.ini")})
                  .Status,
              0);
    EXPECT_GT(FileLength(Path("two.exe")), before);
    EXPECT_FALSE(FileExists(Path("two.exe.partial")));

    // An empty session list means plain "list", which shows the first session and not the latest
    // one. Each firstName includes the tab after it, so a longer name that merely begins the same
    // way would not pass.
    struct Case {
        std::vector<std::string> session;
        std::string firstName;
    } cases[] = {{{}, "small.dat\t"}, {{"--session", "Second"}, "projector.exe\t"}, {{"--session", "Third"}, "movie.ini\t"}};
    for (const Case& c : cases) {
        std::vector<std::string> args{"list", Path("two.exe")};
        args.insert(args.end(), c.session.begin(), c.session.end());
        ToolResult listed = Tool(args);
        EXPECT_EQ(listed.Status, 0) << listed.Err;
        EXPECT_EQ(listed.Out.compare(0, c.firstName.size(), c.firstName), 0) << listed.Out;
        // One line for each session: packing onto a package must not carry the files of earlier
        // sessions into the new one's listing.
        EXPECT_EQ(std::count(listed.Out.begin(), listed.Out.end(), '\n'), 1) << listed.Out;
    }
}

// The packaged copy of the settings file carries the password; the file on
// disk stays as it was.
TEST_F(PackToolTest, PasswordGoesIntoThePackagedSettingsOnly) {
    MakeInputs();
    const std::string password = "letmein";  // its digest has the high bit set
    // The digest is an unsigned 32-bit number, while the setting is written as signed decimal: a
    // digest of 0xFFFFFFFE would be written as -2. The check on the minus sign below makes sure
    // the password really exercises this case.
    const std::string d = std::to_string(static_cast<int32_t>(DigestPassword(password)));
    ASSERT_EQ(d[0], '-');
    // The cases cover where the two keys go. Keys that exist are replaced in place, found without
    // regard to case, and the file's own line ends are kept. Missing keys join the end of
    // [Settings], ahead of a blank line that closes it. A file without that section gets one at
    // its end, after a line end is added to an unfinished last line such as "k=v".
    struct Case {
        std::string ini, expected;
    } cases[] = {
        {"[Settings]\r\nFullScreen=1\r\n", "[Settings]\r\nFullScreen=1\r\nPassword=1\r\nAlignmentX=" + d + "\r\n"},
        {"[settings]\npassword = 0\nAlignmentX=5\n\n[Other]\nx=1\n",
         "[settings]\nPassword=1\nAlignmentX=" + d + "\n\n[Other]\nx=1\n"},
        {"[Other]\r\nk=v", "[Other]\r\nk=v\r\n[Settings]\r\nPassword=1\r\nAlignmentX=" + d + "\r\n"},
        {"", "[Settings]\r\nPassword=1\r\nAlignmentX=" + d + "\r\n"},
        {"; note\r\n[Settings]\r\nWidth=640\r\n\r\n[EngineCommands]\r\nBeforeShow=x.exe\r\n",
         "; note\r\n[Settings]\r\nWidth=640\r\nPassword=1\r\nAlignmentX=" + d +
             "\r\n\r\n[EngineCommands]\r\nBeforeShow=x.exe\r\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        const std::string ini = Path("movie.ini");
        WriteFileBytes(ini, c.ini);
        // Each case extracts into a new folder (out1, out2 and so on), so a movie.ini left by the
        // case before cannot be taken for this one's result.
        const std::string out = MakeDir("out" + std::to_string(++n));
        ToolResult packed = Tool({"pack", "--engine", Path("engine.exe"), "--output", Path("movie.exe"), "--ini", ini,
                                  "--password", password});
        ASSERT_EQ(packed.Status, 0) << packed.Err;
        ASSERT_EQ(Tool({"extract", Path("movie.exe"), out}).Status, 0);
        EXPECT_EQ(ReadFileBytes(out + "/movie.ini"), c.expected);
        EXPECT_EQ(ReadFileBytes(ini), c.ini);
    }
}

// The settings file as the engine's profile functions read it on every
// Windows version: a code-page file and a UTF-16 LE file byte for byte, a
// UTF-8 or big-endian UTF-16 file (each with its mark) as UTF-16 LE with its
// mark; a file that says UTF-8 and is not is refused and nothing is written.
// info shows the title as the engine will read it.
TEST_F(PackToolTest, SettingsInEveryEncodingAreStoredAsTheEngineReadsThem) {
    MakeInputs();
    const std::string title = "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C";  // "東京の夜"
    // The lengths are given because UTF-16 text holds zero bytes, at which a plain literal would
    // be cut short. Each character takes two bytes, low byte first: U+6771 is 71 67, and "[S]"
    // with its line end is 5 characters, so 10 bytes.
    const std::string utf16le = std::string("\xFF\xFE", 2) + std::string("[\0S\0]\0\r\0\n\0", 10) +
                                std::string("\x71\x67\xAC\x4E", 4);  // "[S]\r\n東京", with an unpaired tail below
    // Stored and Title matter just where Packs is true. Two of the refused or odd inputs need a
    // close look: E6 9D starts a three-byte UTF-8 character that the line end cuts off, and five
    // bytes of UTF-16 leave three after the mark, which is one and a half characters. The added 00
    // D8 is half of a surrogate pair, and it must be kept as it is. Where no Vello Screen Name is
    // set, the title falls back to the name of the executable.
    struct Case {
        const char* Name;
        std::string Ini;
        bool Packs;
        std::string Stored;  // expected bytes in the package
        std::string Title;   // info's title line
    } cases[] = {
        {"code page", "[Settings]\r\nVello Screen Name=\"Night\"\r\n", true,
         "[Settings]\r\nVello Screen Name=\"Night\"\r\n", "title: Night\n"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[Settings]\r\nVello Screen Name=" + title + "\r\n", true,
         std::string("\xFF\xFE", 2) + std::string("[\0S\0e\0t\0t\0i\0n\0g\0s\0]\0\r\0\n\0", 24) +
             std::string("V\0e\0l\0l\0o\0 \0S\0c\0r\0e\0e\0n\0 \0N\0a\0m\0e\0=\0", 36) +
             std::string("\x71\x67\xAC\x4E\x6E\x30\x1C\x59\r\0\n\0", 12),
         "title: " + title + "\n"},
        {"UTF-16 BE with its mark", std::string("\xFE\xFF", 2) + std::string("\0[\0S\0]\0\r\0\n\x67\x71\x4E\xAC", 14),
         true, std::string("\xFF\xFE", 2) + std::string("[\0S\0]\0\r\0\n\0\x71\x67\xAC\x4E", 14),
         "title: movie (the executable's name)\n"},
        {"UTF-16 LE, kept as it is", utf16le + std::string("\x00\xD8", 2), true, utf16le + std::string("\x00\xD8", 2),
         "title: movie (the executable's name)\n"},
        {"not UTF-8 after the mark", "\xEF\xBB\xBF[Settings]\r\nVello Screen Name=\xE6\x9D\r\n", false, "", ""},
        {"UTF-16 of an odd length", std::string("\xFF\xFE[\0S", 5), false, "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFileBytes(Path("movie.ini"), c.Ini);
        const std::string output = Path("movie.exe");
        // The output of the case before has to go first. A failing pack leaves an existing output
        // alone, so the check that no file was written would otherwise find the old one.
        std::remove(output.c_str());
        ToolResult packed = Tool({"pack", "--engine", Path("engine.exe"), "--output", output, Path("projector.exe"),
                                  "--ini", Path("movie.ini")});
        if (!c.Packs) {
            EXPECT_EQ(packed.Status, 1);
            EXPECT_TRUE(
                Contains(packed.Err, "tumblet-pack: The settings file " + Path("movie.ini") + " cannot be read: "))
                << packed.Err;
            EXPECT_FALSE(FileExists(output));
            EXPECT_FALSE(FileExists(output + ".partial"));
            continue;
        }
        ASSERT_EQ(packed.Status, 0) << packed.Err;
        const std::string out = MakeDir("enc" + std::to_string(++n));
        ASSERT_EQ(Tool({"extract", output, out}).Status, 0);
        EXPECT_EQ(ReadFileBytes(out + "/movie.ini"), c.Stored);
        // Conversion happens on the way into the package; the file on disk keeps its own encoding.
        EXPECT_EQ(ReadFileBytes(Path("movie.ini")), c.Ini);
        ToolResult info = Tool({"info", output});
        EXPECT_TRUE(Contains(info.Out, c.Title)) << info.Out;
        // Looks just for a complaint about the encoding, so that other notes on the error stream
        // do not fail the case.
        EXPECT_FALSE(Contains(info.Err, "UTF-8")) << info.Err;
    }

    // The password goes into a Unicode file in its own encoding.
    WriteFileBytes(Path("movie.ini"), "\xEF\xBB\xBF[Settings]\r\nVello Screen Name=" + title + "\r\n");
    // The title is checked again below because adding the keys means editing text that is
    // converted: an insertion in the wrong encoding would spoil the title or hide the password
    // from info.
    ASSERT_EQ(Tool({"pack", "--engine", Path("engine.exe"), "--output", Path("locked.exe"), Path("projector.exe"),
                    "--ini", Path("movie.ini"), "--password", "letmein"})
                  .Status,
              0);
    ToolResult info = Tool({"info", Path("locked.exe")});
    EXPECT_TRUE(Contains(info.Out, "password: yes")) << info.Out;
    EXPECT_TRUE(Contains(info.Out, "title: " + title + "\n")) << info.Out;
}

// The printed digest is what "AlignmentX" must hold: read back by the
// settings integer rules it gives the digest, also with the top bit set.
TEST_F(PackToolTest, DigestPrintsTheSettingValue) {
    // The empty text and the one with blanks and mixed case have to reach the digest as given on
    // the command line; the expected value comes from DigestPassword on the very same string.
    for (const std::string text : {"letmein", "rain", "", "  CanCel "}) {
        ToolResult r = Tool({"digest", text});
        EXPECT_EQ(r.Status, 0);
        ASSERT_FALSE(r.Out.empty());
        EXPECT_EQ(r.Out.back(), '\n');
        const std::string value = r.Out.substr(0, r.Out.size() - 1);
        // The cast back to unsigned undoes the signed printing: a value read as -1 becomes
        // 4294967295, the same 32 bits. Comparing the signed number directly would be misleading
        // for digests with the top bit set.
        EXPECT_EQ(static_cast<uint32_t>(ParseSettingInteger(value, 0)), DigestPassword(text)) << value;
    }
}

// A failing pack leaves no output file, and an existing output untouched.
TEST_F(PackToolTest, FailuresAreClearAndLeaveNoHalfWrittenOutput) {
    MakeInputs();
    WriteFileBytes(Path("old.exe"), "an earlier package");
    // An engine of 2 GiB (sparse) cannot take a package.
    {
        int fd = ::open(Path("huge.exe").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // The engine alone already has the length MaxPackageBytes, so even the 37 bytes of
        // small.dat cannot be added to it.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(MaxPackageBytes)), 0);
        ::close(fd);
    }
    WriteFileBytes(Path("con .txt"), "a name Windows takes for the console");
    WriteFileBytes(Path("LPT\xC2\xB2.txt"), "a superscript two, which Windows reads as a 2");
    MakeDir("a");
    MakeDir("b");
    WriteFileBytes(Path("a/readme.txt"), "the first readme");
    WriteFileBytes(Path("b/readme.txt"), "the second readme");
    const std::string engine = Path("engine.exe");
    // The inputs sit on the edge of each rule where there is one: a session name of 64 is the
    // shortest that is refused. "con .txt" counts as CON because Windows disregards the extension
    // and the blank before it. The case "media/aux" shows that each part of a sub-directory is
    // checked, and its message has the backslash form because the text is converted first.
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {"missing file", {"pack", "--engine", engine, "--output", Path("new.exe"), Path("nothing.bin")}, 1,
         "Cannot open file " + Path("nothing.bin")},
        {"missing engine", {"pack", "--engine", Path("none.exe"), "--output", Path("new.exe"), Path("small.dat")}, 1,
         "Cannot open file " + Path("none.exe")},
        {"session name of 64", {"pack", "--engine", engine, "--output", Path("new.exe"), "--session",
                                std::string(64, 's'), Path("small.dat")}, 2, "Session name longer than 63"},
        {"password without settings", {"pack", "--engine", engine, "--output", Path("new.exe"), "--password", "x",
                                       Path("small.dat")}, 2, "--password needs"},
        {"password beyond ASCII", {"pack", "--engine", engine, "--output", Path("new.exe"), "--ini", Path("movie.ini"),
                                   "--password", "M\xC3\xBCller", Path("small.dat")}, 2,
         "--password: A password is made of ASCII letters, digits, signs and spaces"},
        {"password of blanks", {"pack", "--engine", engine, "--output", Path("new.exe"), "--ini", Path("movie.ini"),
                                "--password", "   ", Path("small.dat")}, 2, "and not of spaces alone"},
        {"package of 2 GiB", {"pack", "--engine", Path("huge.exe"), "--output", Path("new.exe"), Path("small.dat")}, 1,
         "2 GiB"},
        {"existing output kept", {"pack", "--engine", engine, "--output", Path("old.exe"), Path("nothing.bin")}, 1,
         "Cannot open file"},
        {"device name", {"pack", "--engine", engine, "--output", Path("new.exe"), Path("small.dat"), Path("con .txt")},
         1, "\"con .txt\" is a name that Windows reserves for a device"},
        {"device name in a sub-directory",
         {"pack", "--engine", engine, "--output", Path("new.exe"), Path("small.dat"), "--subdir", "media/aux"}, 1,
         "\"aux\" is a name that Windows reserves for a device; change the sub-directory text \"media\\aux\" of " +
             Path("small.dat")},
        {"device name with a superscript digit",
         {"pack", "--engine", engine, "--output", Path("new.exe"), Path("LPT\xC2\xB2.txt")}, 1,
         "\"LPT\xC2\xB2.txt\" is a name that Windows reserves for a device"},
        {"one name twice",
         {"pack", "--engine", engine, "--output", Path("new.exe"), Path("a/readme.txt"), Path("b/readme.txt")}, 1,
         Path("a/readme.txt") + " and " + Path("b/readme.txt") + " both go to readme.txt in the movie's folder"},
        {"unknown option", {"pack", "--engine", engine, "--output", Path("new.exe"), "--level", "9"}, 2,
         "unknown option --level"},
        {"unknown command", {"repack"}, 2, "unknown command"},
        {"read-only output", {"pack", "--engine", engine, "--output", Path("old.exe"), Path("small.dat")}, 1,
         "Cannot write " + Path("old.exe") + ": the file is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ::chmod(Path("old.exe").c_str(), std::string(c.label) == "read-only output" ? 0444 : 0644);
        // The mode of old.exe is set anew before each run, so it is read-only in just the one case
        // that expects it. The case "existing output kept" uses the same file and has to fail for
        // its missing input instead.
        ToolResult r = Tool(c.args);
        EXPECT_EQ(r.Status, c.status);
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
        // Both possible outputs are checked after every case, whichever one it names, so a stray
        // file or a damaged old.exe shows up under the label of the case that caused it.
        EXPECT_FALSE(FileExists(Path("new.exe")));
        EXPECT_FALSE(FileExists(Path("new.exe.partial")));
        EXPECT_FALSE(FileExists(Path("old.exe.partial")));
        EXPECT_EQ(ReadFileBytes(Path("old.exe")), "an earlier package");
    }
}

// pack checks the package as the engine will read it before it writes
// anything: errors refuse it, warnings are printed, --strict refuses those
// too. A '/' in a sub-directory text is stored as '\\'.
TEST_F(PackToolTest, PackChecksThePackageBeforeWriting) {
    MakeInputs();
    WriteFileBytes(Path("hook.dll"), "a library");
    WriteFileBytes(Path("open.ini"), "[Settings]\r\nPassword=0\r\n");
    WriteFileBytes(Path("misspelt.ini"), "[Settings]\r\nPassword=0\r\nFulScreen=1\r\n");
    const std::vector<std::string> base = {"pack", "--engine", Path("engine.exe"), "--output", Path("new.exe"),
                                           Path("projector.exe")};
    // Takes its arguments by value and copies base, so each run starts from the same command and
    // adds its own files and options at the end.
    auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return Tool(args);
    };
    ToolResult sound = run({Path("hook.dll"), Path("small.dat"), "--subdir", "media/sounds", "--ini", Path("open.ini")});
    ASSERT_EQ(sound.Status, 0) << sound.Err;
    // An empty error stream is part of the claim: this set of files, with hook.dll among them,
    // must not raise even a warning. The runs below then each differ in a point that does.
    EXPECT_EQ(sound.Err, "");
    EXPECT_NE(Tool({"list", Path("new.exe")}).Out.find("small.dat\tmedia\\sounds\t"), std::string::npos);
    ::unlink(Path("new.exe").c_str());

    // The same command without hook.dll. A warning alone leaves the status at 0 and the package is
    // still written.
    ToolResult warned = run({Path("small.dat")});
    EXPECT_EQ(warned.Status, 0);
    EXPECT_NE(warned.Err.find("tumblet-pack: warning: no hook library"), std::string::npos) << warned.Err;
    EXPECT_TRUE(FileExists(Path("new.exe")));
    ::unlink(Path("new.exe").c_str());

    // The first case is the warned run from above with --strict added: the same finding now reads
    // "error" and stops the package. The last has no --strict, since a sub-directory that leads
    // out of the folder is an error in itself. new.exe was removed before this table, so finding
    // it here would mean that a refused run wrote it.
    struct Case {
        const char* Name;
        std::vector<std::string> More;
        const char* Message;
    } refused[] = {
        {"strict", {Path("small.dat"), "--strict"}, "tumblet-pack: error: no hook library"},
        {"a misspelt key, strict", {Path("hook.dll"), "--ini", Path("misspelt.ini"), "--strict"},
         "tumblet-pack: error: the settings file's key FulScreen in [Settings] is not one the engine reads"},
        {"leaving the folder", {Path("hook.dll"), Path("small.dat"), "--subdir", "..\\up"},
         "tumblet-pack: error: the sub-directory text \"..\\up\" of small.dat leads out"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.Name);
        ToolResult r = run(c.More);
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("the package was not written"), std::string::npos) << r.Err;
        EXPECT_FALSE(FileExists(Path("new.exe")));
        EXPECT_FALSE(FileExists(Path("new.exe.partial")));
    }
}

TEST_F(PackToolTest, EveryCommandTakesHelpAndVersion) {
    for (const char* command : {"pack", "list", "extract", "verify", "info", "digest"}) {
        SCOPED_TRACE(command);
        ToolResult help = Tool({command, "--help"});
        EXPECT_EQ(help.Status, 0) << help.Err;
        EXPECT_EQ(help.Out.compare(0, 6, "usage:"), 0) << help.Out;
        // The path names no existing file and pack gets no --output, so the version has to be
        // printed before the other arguments are judged or opened.
        ToolResult version = Tool({command, Path("anything"), "--version"});
        EXPECT_EQ(version.Status, 0) << version.Err;
        EXPECT_EQ(version.Out.compare(0, 13, "tumblet-pack "), 0) << version.Out;
    }
}

TEST_F(PackToolTest, WithoutEngineThePackerTakesTheEngineBesideIt) {
    MakeInputs();
    // The build's folder holds tumblet.exe beside tumblet-pack, as the
    // release archive does.
    const std::string engine = ReadFileBytes(std::string(TUMBLET_OUT_DIR) + "/tumblet.exe");
    ASSERT_FALSE(engine.empty()) << "the engine is built first";
    ToolResult packed = Tool({"pack", "--output", Path("movie.exe"), Path("projector.exe")});
    ASSERT_EQ(packed.Status, 0) << packed.Err;
    // Only the front of the package is compared, as the session with projector.exe follows the
    // engine.
    EXPECT_EQ(ReadFileBytes(Path("movie.exe")).compare(0, engine.size(), engine), 0);

    // A packer alone in its folder names what it misses, and writes nothing.
    const std::string alone = MakeDir("alone") + "/tumblet-pack";
    // The engine is looked for beside the program that runs, so the test needs a copy of the
    // packer in a folder of its own. Writing the bytes does not carry over the permission to
    // execute, which the chmod then sets; without it the copy could not be started.
    WriteFileBytes(alone, ReadFileBytes(std::string(TUMBLET_OUT_DIR) + "/tumblet-pack"));
    ASSERT_EQ(::chmod(alone.c_str(), 0755), 0);
    ToolResult refused = Tool({"pack", "--output", Path("none.exe"), Path("projector.exe")}, alone);
    // A missing engine counts as an incomplete command line here, hence 2; an engine that is named
    // but cannot be opened gives 1 in the table of failures.
    EXPECT_EQ(refused.Status, 2);
    EXPECT_NE(refused.Err.find("there is no tumblet.exe beside tumblet-pack in " + Path("alone")), std::string::npos)
        << refused.Err;
    EXPECT_FALSE(FileExists(Path("none.exe")));
}

TEST_F(PackToolTest, ExtractMakesItsFolderWithTheFoldersAboveIt) {
    MakeInputs();
    ASSERT_EQ(Tool({"pack", "--engine", Path("engine.exe"), "--output", Path("movie.exe"), Path("projector.exe")}).Status,
              0);
    // Neither "new" nor "deeper" exists yet, unlike in the other tests, which make the target with
    // MakeDir before they extract.
    ToolResult extracted = Tool({"extract", Path("movie.exe"), Path("new/deeper")});
    ASSERT_EQ(extracted.Status, 0) << extracted.Err;
    EXPECT_EQ(ReadFileBytes(Path("new/deeper/projector.exe")), ReadFileBytes(Path("projector.exe")));
}

TEST_F(PackToolTest, ExtractAndListReportTheExtractorsMessageAfterTheToolsName) {
    MakeInputs();
    ASSERT_EQ(Tool({"pack", "--engine", Path("engine.exe"), "--output", Path("movie.exe"), Path("projector.exe")}).Status,
              0);
    // The messages are compared whole, line end included, so nothing else may appear on the error
    // stream. engine.exe is a file without any session and movie.exe one without the session asked
    // for; both give the same wording.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"extract", Path("engine.exe"), MakeDir("a")}, "tumblet-pack: Session not found on extract from " + Path("engine.exe") + "\n"},
        {{"list", Path("movie.exe"), "--session", "Other"}, "tumblet-pack: Session not found on extract from " + Path("movie.exe") + "\n"},
        // A folder where the file should go: the path is named with this
        // machine's separator, and the system's reason follows.
        {{"extract", Path("movie.exe"), MakeDir("blocked")},
         "tumblet-pack: Cannot create file " + Path("blocked") + "/projector.exe: Is a directory\n"},
    };
    // This has to come after the table, because building the table is what makes the folder
    // "blocked". A directory with the file's name then makes creating the file fail, whatever
    // rights the user has.
    ASSERT_EQ(::mkdir(Path("blocked/projector.exe").c_str(), 0755), 0);
    for (const Case& c : cases) {
        ToolResult r = Tool(c.args);
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err, c.message);
    }
}
