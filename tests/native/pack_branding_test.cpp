// tumblet-pack on the real engine: its icon and version information replaced
// in the copy, the copy signed afterwards, verify and info on packages sound
// and damaged, and the progress line.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "TumbletVersion.h"
#include "package/PackageFormat.h"
#include "package/PeResources.h"
#include "tests/native/PackageTestSupport.h"

using namespace packagetest;

namespace {

const std::string Engine = std::string(TUMBLET_OUT_DIR) + "/tumblet.exe";
const std::string Fixtures = std::string(TUMBLET_SOURCE_DIR) + "/tests/fixtures";
const std::string BrandIcon = Fixtures + "/branding/brand.ico";

class PackBrandingTest : public PackToolTestBase {
protected:
    void SetUp() override {
        PackToolTestBase::SetUp();
        ASSERT_TRUE(FileExists(Engine)) << "the engine is built first";
        WriteFileBytes(Path("projector.exe"), CompressibleBytes(200000));
        WriteFileBytes(Path("movie.ini"), "[Settings]\r\nFullScreen=1\r\n");
    }

    ToolResult PackBranded(const std::string& output, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"pack", "--engine", Engine, "--output", output};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(Path("projector.exe"));
        args.push_back("--ini");
        args.push_back(Path("movie.ini"));
        return Tool(args);
    }
};

// The resources that branding must leave alone: all but the main icon group,
// its images and the version information.
std::map<std::string, std::string> UntouchedResources(const PeSummary& pe) {
    std::map<std::string, std::string> kept;
    for (const auto& r : pe.Resources)
        if (r.first.compare(0, 2, "3/") != 0 && r.first.compare(0, 3, "14/") != 0 && r.first.compare(0, 3, "16/") != 0)
            kept.insert(r);
    return kept;
}

}  // namespace

TEST_F(PackBrandingTest, IconAndVersionGoIntoTheCopyAndEverythingElseStays) {
    const std::string movie = Path("movie.exe");
    const std::string product = "Fl\xC3\xB6te \xE5\xBD\xB1\xE7\x89\x87";  // "Flöte 影片": Unicode is kept
    ToolResult packed = PackBranded(movie, {"--icon", BrandIcon, "--version-info", "ProductName=" + product,
                                            "--version-info", "FileVersion=2.3.4.5", "--version-info",
                                            "ProductVersion=7.1 beta", "--version-info", "CompanyName=Acme",
                                            "--version-info", "Comments=first", "--version-info", "Comments=second"});
    ASSERT_EQ(packed.Status, 0) << packed.Err;

    const std::string engine = ReadFileBytes(Engine);
    const std::string output = ReadFileBytes(movie);
    const PeSummary before = ReadPeSummary(engine);
    const PeSummary after = ReadPeSummary(output);

    // Every size of the .ico, the PNG-compressed 256-pixel image included,
    // byte for byte.
    const std::vector<IconImage> icon = ParseIconFile(ReadFileBytes(BrandIcon));
    ASSERT_EQ(after.MainIcon.size(), 4u);
    for (size_t k = 0; k < icon.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(after.MainIcon[k].Width, icon[k].Width);
        EXPECT_EQ(after.MainIcon[k].BitCount, 32);
        EXPECT_EQ(after.MainIcon[k].Bytes, icon[k].Bytes);
    }
    EXPECT_EQ(after.MainIcon[3].Width, 0);  // 256 pixels
    EXPECT_TRUE(after.MainIcon[3].IsPng);

    EXPECT_EQ(after.Strings.at("ProductName"), product);
    EXPECT_EQ(after.Strings.at("CompanyName"), "Acme");
    EXPECT_EQ(after.Strings.at("Comments"), "second");  // the last value given wins
    EXPECT_EQ(after.Strings.at("ProductVersion"), "7.1 beta");
    EXPECT_EQ(after.Strings.at("InternalName"), before.Strings.at("InternalName"));  // not given: kept
    EXPECT_EQ(DottedVersion(after.FileVersionMS, after.FileVersionLS), "2.3.4.5");
    EXPECT_EQ(DottedVersion(after.ProductVersionMS, after.ProductVersionLS), "7.1.0.0");

    // The manifest, the dialog templates and every other resource are as
    // they were; the header checksum covers the whole file, package included.
    EXPECT_EQ(UntouchedResources(after), UntouchedResources(before));
    EXPECT_FALSE(UntouchedResources(after).empty());
    EXPECT_EQ(after.Checksum, PeChecksum(output));

    // The package follows the edited engine and plays back whole.
    ToolResult verified = Tool({"verify", movie});
    EXPECT_EQ(verified.Status, 0) << verified.Err;
    const std::string out = MakeDir("out");
    ASSERT_EQ(Tool({"extract", movie, out}).Status, 0);
    EXPECT_EQ(ReadFileBytes(out + "/projector.exe"), ReadFileBytes(Path("projector.exe")));

    // Only the icon, or only version strings: the other part stays.
    ASSERT_EQ(PackBranded(Path("icon-only.exe"), {"--icon", BrandIcon}).Status, 0);
    const PeSummary iconOnly = ReadPeSummary(ReadFileBytes(Path("icon-only.exe")));
    EXPECT_EQ(iconOnly.Strings, before.Strings);
    EXPECT_EQ(iconOnly.MainIcon.size(), 4u);
    ASSERT_EQ(PackBranded(Path("version-only.exe"), {"--version-info", "FileDescription=A movie"}).Status, 0);
    const PeSummary versionOnly = ReadPeSummary(ReadFileBytes(Path("version-only.exe")));
    EXPECT_EQ(versionOnly.MainIcon.size(), before.MainIcon.size());
    EXPECT_EQ(versionOnly.MainIcon[0].Bytes, before.MainIcon[0].Bytes);
    EXPECT_EQ(versionOnly.Strings.at("FileDescription"), "A movie");
    EXPECT_EQ(versionOnly.FileVersionMS, before.FileVersionMS);
}

TEST_F(PackBrandingTest, BadIconsAndVersionValuesAreClearErrorsAndWriteNothing) {
    const std::string good = ReadFileBytes(BrandIcon);
    std::string outside = good;
    outside[6 + 16 * 3 + 15] = '\x7F';  // the PNG image's offset far beyond the end
    std::string notBitmap = good;
    notBitmap[6 + 16 * 4] = 'X';  // the first image's header size
    WriteFileBytes(Path("text.ico"), "not an icon at all");
    WriteFileBytes(Path("empty.ico"), std::string("\0\0\1\0\0\0", 6));
    WriteFileBytes(Path("short.ico"), good.substr(0, 40));
    WriteFileBytes(Path("outside.ico"), outside);
    WriteFileBytes(Path("not-bitmap.ico"), notBitmap);
    ASSERT_EQ(PackBranded(Path("packaged.exe"), {}).Status, 0);

    struct Case {
        const char* label;
        std::vector<std::string> extra;
        int status;
        std::string message;
    } cases[] = {
        {"text", {"--icon", Path("text.ico")}, 1, "Not a valid icon file: no icon header"},
        {"no images", {"--icon", Path("empty.ico")}, 1, "Not a valid icon file: no images"},
        {"cut directory", {"--icon", Path("short.ico")}, 1, "Not a valid icon file: the directory ends early"},
        {"image outside", {"--icon", Path("outside.ico")}, 1, "Not a valid icon file: image 4 lies outside the file"},
        {"not a bitmap", {"--icon", Path("not-bitmap.ico")}, 1, "image 1 is neither a bitmap nor a PNG"},
        {"missing icon", {"--icon", Path("none.ico")}, 1, "Cannot open file " + Path("none.ico")},
        {"unknown key", {"--version-info", "Trademark=X"}, 2, "unknown version information key Trademark"},
        {"no value", {"--version-info", "ProductName"}, 2, "--version-info takes KEY=VALUE"},
        {"version not dotted", {"--version-info", "FileVersion=beta"}, 2, "FileVersion must start with a version"},
        {"version part too big", {"--version-info", "ProductVersion=1.70000"}, 2, "ProductVersion must start"},
        {"not UTF-8", {"--version-info", "Comments=\xFF"}, 1, "Not UTF-8 text: Comments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ToolResult r = PackBranded(Path("new.exe"), c.extra);
        EXPECT_EQ(r.Status, c.status);
        EXPECT_TRUE(Contains(r.Err, c.message)) << r.Err;
        EXPECT_FALSE(FileExists(Path("new.exe")));
        EXPECT_FALSE(FileExists(Path("new.exe.partial")));
    }

    // A packaged movie as the engine: its package would move, so it is refused.
    ToolResult r = Tool({"pack", "--engine", Path("packaged.exe"), "--output", Path("new.exe"), "--icon", BrandIcon,
                         Path("projector.exe")});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(Contains(r.Err, "carries other data after its sections")) << r.Err;
    EXPECT_FALSE(FileExists(Path("new.exe")));
    EXPECT_FALSE(FileExists(Path("new.exe.partial")));
}

TEST_F(PackBrandingTest, ASignatureAddedAfterThePackageKeepsItPlayableAndIsReported) {
    const std::string movie = Path("movie.exe"), signedMovie = Path("signed.exe");
    ASSERT_EQ(PackBranded(movie, {"--icon", BrandIcon, "--version-info", "ProductName=Signed movie"}).Status, 0);
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Tumblet-test -days 2 -keyout " +
                             ShellQuote(Path("key.pem")) + " -out " + ShellQuote(Path("cert.pem")) + " 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string sign = "osslsigncode sign -certs " + ShellQuote(Path("cert.pem")) + " -key " +
                             ShellQuote(Path("key.pem")) + " -in " + ShellQuote(movie) + " -out " +
                             ShellQuote(signedMovie) + " >/dev/null";
    ASSERT_EQ(std::system(sign.c_str()), 0);
    const std::string check = "osslsigncode verify -CAfile " + ShellQuote(Path("cert.pem")) + " -in " +
                              ShellQuote(signedMovie) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);

    ToolResult info = Tool({"info", signedMovie});
    EXPECT_EQ(info.Status, 0) << info.Err;
    EXPECT_TRUE(Contains(info.Out, "signature: yes")) << info.Out;
    EXPECT_TRUE(Contains(info.Out, std::string("engine: Signed movie ") + TUMBLET_FILE_VERSION)) << info.Out;
    EXPECT_TRUE(Contains(Tool({"info", movie}).Out, "signature: none"));
    EXPECT_EQ(Tool({"verify", signedMovie}).Status, 0);
    // The extractor's backward scan finds the package before the signature.
    const std::string out = MakeDir("out");
    ASSERT_EQ(Tool({"extract", signedMovie, out}).Status, 0);
    EXPECT_EQ(ReadFileBytes(out + "/projector.exe"), ReadFileBytes(Path("projector.exe")));
}

TEST_F(PackBrandingTest, VerifyNamesTheFirstFaultOfEachDamagedFixture) {
    const std::string dir = Fixtures + "/damaged/";
    struct Case {
        const char* fixture;
        const char* fault;
    } cases[] = {
        {"cut-in-trailer", "no session found"},
        {"cut-before-trailer-end", "no session found"},
        {"trailer-checksum", "no session found"},
        {"trailer-description-changed", "no session found"},
        {"trailer-then-garbage", "3000 bytes after the last session's trailer"},
        {"cut-in-record", "4 files do not fit"},
        {"cut-in-compressed-data", "4 files do not fit"},
        {"cut-in-settings-data", "record 4 (movie.ini): its data runs into the trailer"},
        {"record-checksum", "record 2: checksum wrong"},
        {"record-end-magic", "record 3: a magic number is wrong"},
        {"size-too-big", "record 1 (projector.exe): inflates to 602 bytes, its size says 1602"},
        {"size-too-small", "inflates to 602 bytes, its size says 502"},
        {"size-negative", "record 1 (projector.exe): a size of 2 GiB or more"},
        {"size-raw-too-big", "record 4 (movie.ini): a file of 97 bytes stored in 57"},
        {"stored-too-big", "500 stored bytes after the end of its stream"},
        {"stored-too-small", "its compressed data ends before the stream does"},
        {"stored-negative", "a size of 2 GiB or more"},
        {"stored-past-end", "its data runs into the trailer"},
        {"datastart-past-end", "lies after its trailer"},
        {"datastart-negative", "lies after its trailer"},
        {"datastart-too-small", "lies after its trailer"},
        {"datastart-too-big", "does not reach its trailer"},
        {"datastart-at-trailer", "does not reach its trailer"},
        {"count-too-big", "5 files do not fit"},
        {"count-huge", "4294967295 files do not fit"},
        {"count-too-small", "853 bytes between the last file's data and the trailer"},
        {"count-zero", "bytes between the last file's data and the trailer"},
        {"totalsize-zero", "its total size says 0, the files add up to 1109"},
        {"totalsize-wrong", "its total size says 2147483647"},
        {"zlib-corrupt", "record 1 (projector.exe): its compressed data is damaged"},
        {"zlib-bad-header", "its compressed data is damaged (incorrect header check)"},
        {"zlib-bad-check", "its compressed data is damaged (incorrect data check)"},
        {"zlib-corrupt-settings", "record 4 (movie.ini): its compressed data is damaged"},
        {"name-absolute", "record 3 (C:\\escape.txt): not a bare file name"},
        {"name-dotdot", "record 3 (..): not a bare file name"},
        {"name-dotdot-path", "not a bare file name"},
        {"name-slash", "not a bare file name"},
        {"name-drive", "not a bare file name"},
        {"name-stream", "record 3 (readme.txt:hidden): not a bare file name"},
        {"name-nul", "record 3 (escape\\x00.txt): not a bare file name"},
        {"name-empty", "record 3 (): not a bare file name"},
        {"session-name-length-lies", "its name's length byte is 200, more than 63"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        ToolResult r = Tool({"verify", dir + c.fixture + ".pkg", "--quiet"});
        EXPECT_EQ(r.Status, 1);
        EXPECT_TRUE(Contains(r.Err, c.fault)) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
    // Sound as bytes; then the session the engine plays is checked as the
    // engine will read it: what the engine refuses is an error.
    const std::vector<std::pair<const char*, const char*>> judged = {
        {"intact", nullptr},
        {"name-long", nullptr},
        {"name-trailing-dot", nullptr},
        {"settings-not-ini", nullptr},
        {"no-settings", nullptr},
        {"subdir-dotdot", "the sub-directory text \"..\\escape\" of readme.txt leads out of the movie's folder"},
        {"subdir-absolute", "the sub-directory text \"C:\\escape\" of readme.txt leads out"},
        {"satellite-dotdot", "the satellite ...vtools.ini leads out of the movie's folder"},
        {"name-con", "\"CON\" is a name that Windows reserves for a device"},
        {"session-name-case", "no session named \"Session1\""},
        {"zero-files", "the package holds no files"},
    };
    for (const auto& c : judged) {
        SCOPED_TRACE(c.first);
        ToolResult r = Tool({"verify", dir + c.first + ".pkg"});
        EXPECT_TRUE(Contains(r.Out, ": sound\n")) << r.Out;
        if (c.second) {
            EXPECT_EQ(r.Status, 1);
            EXPECT_TRUE(Contains(r.Err, std::string("tumblet-pack: error: ") + c.second)) << r.Err;
        } else {
            EXPECT_EQ(r.Status, 0) << r.Err;
            EXPECT_FALSE(Contains(r.Err, "error")) << r.Err;
        }
    }
    EXPECT_EQ(Tool({"verify", dir + "intact.pkg"}).Out, "Session1: 4 files, 1109 bytes, 385 stored (34.7%): sound\n");
    // Two sessions: one line each, in the order of the file.
    ToolResult two = Tool({"verify", dir + "second-session-after.pkg"});
    EXPECT_EQ(two.Status, 0);
    EXPECT_TRUE(Contains(two.Out, "Session1: 4 files") && Contains(two.Out, "\nOther: 1 file,")) << two.Out;
}

TEST_F(PackBrandingTest, InfoDescribesSessionsSettingsPasswordEngineAndSignature) {
    const std::string movie = Path("movie.exe");
    ASSERT_EQ(Tool({"pack", "--engine", Engine, "--output", movie, Path("projector.exe"), "--ini", Path("movie.ini"),
                    "--password", "secret"})
                  .Status,
              0);
    ASSERT_EQ(Tool({"pack", "--engine", movie, "--output", movie, "--session", "Extra", Path("projector.exe")}).Status,
              0);
    ToolResult info = Tool({"info", movie});
    ASSERT_EQ(info.Status, 0) << info.Err;
    const std::string iniSize = std::to_string(FileLength(Path("movie.ini")) + 36);  // + the password lines
    EXPECT_TRUE(Contains(info.Out, "sessions: 2\nSession1: 2 files, ")) << info.Out;
    EXPECT_TRUE(Contains(info.Out, "; settings file: movie.ini; password: yes; played by the engine\nExtra: 1 file, 200000 bytes, "))
        << info.Out;
    EXPECT_TRUE(Contains(info.Out, "; settings file: none; password: no\ntotal: 3 files, ")) << info.Out;
    EXPECT_TRUE(Contains(info.Out, std::string("engine: Tumblet ") + TUMBLET_FILE_VERSION +
                                       "\nsignature: none\ntitle: movie (the executable's name)\n"))
        << info.Out;

    // A package without an engine in front, and one whose settings turn the
    // password off.
    ToolResult fixture = Tool({"info", Fixtures + "/damaged/intact.pkg"});
    EXPECT_EQ(fixture.Status, 0);
    EXPECT_TRUE(Contains(fixture.Out, "engine: none")) << fixture.Out;
    WriteFileBytes(Path("open.ini"), "[Settings]\r\nPassword=0\r\n");
    ASSERT_EQ(Tool({"pack", "--engine", Engine, "--output", Path("open.exe"), "--ini", Path("open.ini")}).Status, 0);
    EXPECT_TRUE(Contains(Tool({"info", Path("open.exe")}).Out, "settings file: open.ini; password: no"));
}

TEST_F(PackBrandingTest, ProgressShowsOnATerminalOrAsAskedForAndNotWhenQuiet) {
    WriteFileBytes(Path("big.dat"), RandomBytes(6 << 20, 3));
    WriteFileBytes(Path("hook.dll"), "a library");
    // Packages the check has nothing to say about.
    const std::vector<std::string> program = {Path("projector.exe"), Path("hook.dll")};
    auto with = [&](std::vector<std::string> args) {
        // The data in a sub-directory, where the projector looks for it.
        const auto data = std::find(args.begin(), args.end(), Path("big.dat"));
        if (data != args.end()) args.insert(data + 1, {"--subdir", "media"});
        args.insert(args.end(), program.begin(), program.end());
        return args;
    };
    // script(1) gives the tool a terminal; its output is the terminal's.
    auto onTerminal = [&](const std::vector<std::string>& args) {
        std::string command = ShellQuote(std::string(TUMBLET_OUT_DIR) + "/tumblet-pack");
        for (const std::string& a : args) command += " " + ShellQuote(a);
        const std::string script = "script -qec " + ShellQuote(command) + " /dev/null >" + ShellQuote(Path("tty.txt"));
        EXPECT_EQ(std::system(script.c_str()), 0) << command;
        return ReadFileBytes(Path("tty.txt"));
    };
    const std::string packed = onTerminal(with({"pack", "--engine", Engine, "--output", Path("big.exe"), Path("big.dat")}));
    EXPECT_TRUE(Contains(packed, "packing 100%")) << packed;
    EXPECT_TRUE(Contains(packed, " MB/s")) << packed;
    const std::string extracted = onTerminal({"extract", Path("big.exe"), MakeDir("out")});
    EXPECT_TRUE(Contains(extracted, "extracting 100%")) << extracted;
    EXPECT_TRUE(Contains(onTerminal({"verify", Path("big.exe")}), "verifying 100%"));

    EXPECT_EQ(onTerminal(with({"pack", "--quiet", "--engine", Engine, "--output", Path("quiet.exe"), Path("big.dat")})), "");
    EXPECT_EQ(onTerminal({"extract", Path("big.exe"), MakeDir("quiet"), "--quiet"}), "");
    // A small job shows nothing either.
    EXPECT_EQ(onTerminal(with({"pack", "--engine", Engine, "--output", Path("small.exe")})), "");

    // On a pipe there is no line.
    ToolResult piped = Tool(with({"pack", "--engine", Engine, "--output", Path("piped.exe"), Path("big.dat")}));
    EXPECT_EQ(piped.Status, 0);
    EXPECT_EQ(piped.Err, "");
    EXPECT_EQ(Tool({"extract", Path("big.exe"), MakeDir("piped")}).Err, "");

    // A program that runs the packer asks for lines on the pipe: rising
    // percents up to 100, nothing else, and the same package.
    for (const char* size : {"big", "small"}) {
        std::vector<std::string> args = {"pack", "--progress-lines", "--engine", Engine, "--output", Path("lines.exe")};
        if (std::string(size) == "big") args.push_back(Path("big.dat"));
        ToolResult lines = Tool(with(args));
        ASSERT_EQ(lines.Status, 0) << lines.Err;
        EXPECT_EQ(lines.Err, "");
        int last = -1;
        size_t pos = 0;
        for (size_t end; (end = lines.Out.find('\n', pos)) != std::string::npos; pos = end + 1) {
            const std::string line = lines.Out.substr(pos, end - pos);
            ASSERT_EQ(line.rfind("progress ", 0), 0u) << lines.Out;
            const int percent = std::atoi(line.c_str() + 9);
            EXPECT_GE(percent, last) << lines.Out;
            last = percent;
        }
        EXPECT_EQ(pos, lines.Out.size()) << lines.Out;
        EXPECT_EQ(last, 100) << size << ": " << lines.Out;
        if (std::string(size) == "big") {
            EXPECT_EQ(ReadFileBytes(Path("lines.exe")), ReadFileBytes(Path("piped.exe")));
        }
    }
}
