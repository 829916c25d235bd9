// Damaged packages run through the real engine: each fixture of
// tests/fixtures/damaged (see make-damaged.py there) is appended to a copy of
// tumblet.exe and started. The engine must end with the message the table
// gives, or silently, never crash or hang, never create anything outside its
// workspace and the temp directory's settings file, and leave nothing behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/ExitCodes.h"
#include "tests/win/e2e/E2eSupport.h"

namespace {

using namespace e2e;

constexpr DWORD RunTimeout = 30000;
constexpr const char* ScratchName = "damaged";  // a fixture aims at this folder's victim.EXE
constexpr const char* ExeName = "Damaged.exe";
constexpr const char* PromptLabel = "Please enter password:";
constexpr int PasswordCancelId = 103;

constexpr uint32_t PackageMagic = 0x6A4A61A3;
constexpr uint32_t PackageEndMagic = 0x8CF9BF0D;
constexpr size_t TrailerSize = 220;
constexpr size_t TrailerChecksumRange = 212;

uint32_t Load32(const std::string& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void Store32(std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

uint32_t Checksum(const std::string& b, size_t at, size_t length) {
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i) h = h * 3 + static_cast<uint8_t>(b[at + i]);
    return h;
}

// The fixture's offsets count from the start of the package. Every trailer
// (both magics in place) gets the engine's length added to its DataStart, and
// its checksum changes by what that changes in the checksummed bytes: a valid
// trailer stays valid, a wrong checksum stays wrong by the same amount.
std::string Relocated(std::string package, uint32_t engineLength) {
    for (size_t at = 0; at + TrailerSize <= package.size(); ++at) {
        if (Load32(package, at) != PackageMagic || Load32(package, at + TrailerSize - 4) != PackageEndMagic) continue;
        const uint32_t before = Checksum(package, at, TrailerChecksumRange);
        Store32(package, at + 4, Load32(package, at + 4) + engineLength);
        const uint32_t after = Checksum(package, at, TrailerChecksumRange);
        Store32(package, at + TrailerChecksumRange, Load32(package, at + TrailerChecksumRange) + (after - before));
    }
    return package;
}

std::string FixturePath(const std::string& name) {
    std::string path = std::string(TUMBLET_FIXTURES) + "\\damaged\\" + name + ".pkg";
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// Every file and directory under dir (recursively), with file sizes.
void ListTree(const std::string& dir, std::map<std::string, uint64_t>& out) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[path + "\\"] = 0;
            ListTree(path, out);
        } else {
            out[path] = (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// The entries directly in dir.
void ListLevel(const std::string& dir, std::map<std::string, uint64_t>& out) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") out[dir + "\\" + name] = 0;
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::string WithoutSlash(std::string dir) {
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    return dir;
}

std::string Parent(const std::string& dir) { return dir.substr(0, WithoutSlash(dir).find_last_of('\\')); }

// What exists where an engine could write: the whole temp directory (the
// scratch folder lies inside it), and the levels above it.
std::map<std::string, uint64_t> Snapshot() {
    std::map<std::string, uint64_t> all;
    const std::string temp = WithoutSlash(TempPath());
    ListTree(temp, all);
    for (std::string dir = Parent(temp); dir.size() > 2; dir = Parent(dir)) ListLevel(dir, all);
    ListLevel("C:", all);
    return all;
}

// Entries that appear where an engine could write while it runs, looked
// for again and again (the system's change notifications do not report
// other processes' files under Wine 8), so that a file the engine makes and
// deletes again is seen too.
class CreationWatch {
public:
    explicit CreationWatch(const std::map<std::string, uint64_t>& before) : before_(before) {
        thread_ = std::thread([this] {
            while (!stop_) {
                for (const auto& entry : Snapshot())
                    if (!before_.count(entry.first)) created_.insert(entry.first);
                Sleep(5);
            }
        });
    }
    ~CreationWatch() { Stop(); }
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

    // Stops watching and returns the full paths seen (directories end with
    // a backslash).
    std::set<std::string> Stop() {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
        }
        return created_;
    }

private:
    const std::map<std::string, uint64_t> before_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::set<std::string> created_;
};

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

enum class End {
    Silent,        // no message; the movie did not play
    StartError,    // the start fails: one box "Error" with the text
    SessionError,  // the session fails: one box "Error", "Exception occured: " + text
    WriteError,    // as SessionError, for a file that could not be written
    NoLibrary,     // the package extracted completely; its stand-in hook library cannot be
                   // loaded, which the session reports in a box captioned with the
                   // executable's path
    Prompt,        // the password prompt with the default label (cancelled)
    Reserved,      // a file named like a device: one box "Error" naming it, before anything is written
};

EngineExit ExitFor(End end) {
    switch (end) {
    case End::Silent: return EngineExit::NotPlayed;
    case End::StartError: return EngineExit::NotStarted;
    case End::SessionError: return EngineExit::SessionFailed;
    case End::WriteError: return EngineExit::WriteFailed;
    case End::NoLibrary: return EngineExit::SessionFailed;
    case End::Prompt: return EngineExit::PasswordRefused;
    case End::Reserved: return EngineExit::ReservedName;
    }
    return EngineExit::Played;
}

struct DamagedCase {
    const char* Fixture;
    End Expected;
    // {exe} stands for the executable's full path, {work} for the workspace
    // with its trailing backslash, {any} for any text.
    std::string Text;
};

const char* const NotFound = "Session not found on extract from {exe}";
const char* const PrefixError = "File prefix format error on extract from {exe}";
const char* const ReadError = "Stream read error";
const char* const InflateError = "error";  // the zlib wrapper's message
const char* const LibraryNotLoaded = "vellorun.dll exists but have not loaded: {any}";
std::string DeviceNamed(const std::string& name) {
    return "This movie cannot be played: its package holds a file named \"" + name +
           "\", a name that Windows reserves for a device.";
}

const DamagedCase Cases[] = {
    {"intact", End::NoLibrary, ""},

    // Truncated.
    {"cut-in-trailer", End::StartError, NotFound},
    {"cut-before-trailer-end", End::StartError, NotFound},
    {"cut-in-record", End::StartError, ReadError},
    {"cut-in-compressed-data", End::StartError, ReadError},
    // The settings text ends early and the trailer's bytes follow it: no
    // "Password" key, so the prompt is on.
    {"cut-in-settings-data", End::Prompt, ""},

    // Wrong checksums and magics.
    {"trailer-checksum", End::StartError, NotFound},
    {"trailer-description-changed", End::StartError, NotFound},
    {"record-checksum", End::StartError, PrefixError},
    {"record-end-magic", End::StartError, PrefixError},

    // Lying sizes, offsets and counts. A record read from the wrong place
    // fails its magics; a read past the end of the file fails as such.
    {"size-too-big", End::SessionError, "Extract error on {work}projector.exe"},
    {"size-too-small", End::SessionError, "Extract error on {work}projector.exe"},
    {"size-negative", End::StartError, PrefixError},
    {"size-raw-too-big", End::NoLibrary, ""},
    {"stored-too-big", End::StartError, PrefixError},
    {"stored-too-small", End::StartError, PrefixError},
    {"stored-negative", End::StartError, PrefixError},
    {"stored-past-end", End::StartError, ReadError},
    {"datastart-past-end", End::StartError, ReadError},
    {"datastart-negative", End::StartError, ReadError},
    {"datastart-too-small", End::StartError, PrefixError},
    // The settings file is written before the damage shows; it must go.
    {"datastart-too-big", End::StartError, ReadError},
    {"datastart-at-trailer", End::StartError, ReadError},
    {"count-too-big", End::StartError, ReadError},
    {"count-huge", End::StartError, ReadError},
    {"count-too-small", End::NoLibrary, ""},
    {"count-zero", End::Silent, ""},  // no hook library: the session ends quietly
    {"totalsize-zero", End::Silent, ""},
    {"totalsize-wrong", End::NoLibrary, ""},

    // Compressed data that does not inflate to the file.
    {"zlib-corrupt", End::SessionError, InflateError},
    {"zlib-bad-header", End::SessionError, InflateError},
    {"zlib-bad-check", End::SessionError, InflateError},
    {"zlib-corrupt-settings", End::StartError, InflateError},

    // Hostile names: those that lead elsewhere are damaged records; the
    // others stay in the workspace or fail to be created there (as Wine 8
    // handles device names, over-long paths and names of dots).
    {"name-absolute", End::StartError, PrefixError},
    {"name-dotdot", End::StartError, PrefixError},
    {"name-dotdot-path", End::StartError, PrefixError},
    {"name-slash", End::StartError, PrefixError},
    {"name-drive", End::StartError, PrefixError},
    {"name-stream", End::StartError, PrefixError},
    {"name-nul", End::StartError, PrefixError},
    {"name-empty", End::StartError, PrefixError},
    // Paths beyond 260 characters: the engine asks for them in the wide
    // form, which Wine creates; Windows refuses them ("Cannot create file")
    // unless long paths are enabled.
    {"name-long", End::NoLibrary, ""},
    {"name-dots-only", End::WriteError, "Cannot create file {work}...: {any}"},
    {"name-dotdot-blank", End::WriteError, "Cannot create file {work}.. : {any}"},
    {"name-trailing-dot", End::NoLibrary, ""},
    {"name-trailing-blank", End::NoLibrary, ""},
    // Names of devices, refused before anything is written.
    {"name-con", End::Reserved, DeviceNamed("CON")},
    {"name-nul-device", End::Reserved, DeviceNamed("nul.txt")},
    {"name-aux-settings", End::Reserved, DeviceNamed("aux.ini")},
    {"name-com1-library", End::Reserved, DeviceNamed("com1.dll")},
    {"name-prn-projector", End::Reserved, DeviceNamed("prn.exe")},
    {"device-aux", End::Reserved, DeviceNamed("aux")},
    {"device-nul-dat", End::Reserved, DeviceNamed("NUL.dat")},
    {"device-com1-swf", End::Reserved, DeviceNamed("com1.swf")},
    {"device-con-txt", End::Reserved, DeviceNamed("con.txt")},
    {"device-con-blank-txt", End::Reserved, DeviceNamed("con .txt")},
    {"device-lpt1", End::Reserved, DeviceNamed("lpt1")},
    // Stored in the ANSI code page (1252 here): the superscript one (0xB9).
    {"device-com-superscript", End::Reserved, DeviceNamed("com\xC2\xB9.swf")},
    {"device-conout", End::Reserved, DeviceNamed("CONOUT$")},
    {"satellite-dotdot", End::StartError, PrefixError},
    {"satellite-dot", End::NoLibrary, ""},
    // The satellite's program name holds a path to victim.EXE beside the
    // movie: it must be neither copied nor deleted.
    {"satellite-tool-path", End::NoLibrary, ""},

    // Hostile sub-directories.
    {"subdir-absolute", End::StartError, PrefixError},
    // A leading backslash stays in the workspace ("\\escape" is its folder
    // "escape").
    {"subdir-rooted", End::NoLibrary, ""},
    {"subdir-dotdot", End::StartError, PrefixError},
    {"subdir-dotdot-inside", End::StartError, PrefixError},
    {"subdir-dotdot-blank", End::StartError, PrefixError},
    {"subdir-drive", End::StartError, PrefixError},
    {"subdir-satellite-lower", End::StartError, PrefixError},
    {"subdir-long", End::NoLibrary, ""},  // as "name-long"
    {"subdir-con", End::Reserved, DeviceNamed("con")},

    // Settings.
    {"no-settings", End::NoLibrary, ""},
    {"settings-not-ini", End::Prompt, ""},
    {"settings-huge", End::NoLibrary, ""},
    {"zero-files", End::Silent, ""},

    // Sessions.
    {"session-name-case", End::StartError, NotFound},
    {"session-name-length-lies", End::StartError, NotFound},
    {"trailer-then-garbage", End::NoLibrary, ""},
    {"second-session-after", End::NoLibrary, ""},
};

// Whether seen matches pattern, with {exe} and {work} in the pattern.
bool Matches(const std::string& seen, const std::string& pattern, const std::string& exe) {
    const std::string workStart = TempPath() + "Tbl_Rt";
    size_t s = 0;
    for (size_t p = 0; p < pattern.size();) {
        if (pattern.compare(p, 5, "{exe}") == 0) {
            if (seen.compare(s, exe.size(), exe) != 0) return false;
            s += exe.size();
            p += 5;
        } else if (pattern.compare(p, 5, "{any}") == 0) {
            return p + 5 == pattern.size() || seen.find(pattern.substr(p + 5), s) != std::string::npos;
        } else if (pattern.compare(p, 6, "{work}") == 0) {
            if (seen.compare(s, workStart.size(), workStart) != 0) return false;
            s += workStart.size();
            while (s < seen.size() && seen[s] >= '0' && seen[s] <= '9') ++s;
            if (s >= seen.size() || seen[s] != '\\') return false;
            ++s;
            p += 6;
        } else {
            if (s >= seen.size() || seen[s] != pattern[p]) return false;
            ++s;
            ++p;
        }
    }
    return s == seen.size();
}

struct RunResult {
    long ExitCode = -1;  // -1: it did not end in time
    std::vector<SeenBox> Boxes;
    bool PromptSeen = false;
    std::string PromptLabel;
};

// Runs the engine to its end, answering what it shows: the password prompt
// is cancelled, any message box is closed.
RunResult RunEngine(const std::string& exe, const std::string& dir) {
    RunResult result;
    RunningProcess engine;
    if (!engine.Start(exe, "", dir)) return result;
    const DWORD start = GetTickCount();
    while (!engine.WaitExit(30)) {
        for (HWND dialog : TopWindows(engine.Id(), MessageBoxClass)) {
            if (!IsWindowVisible(dialog)) continue;
            if (HWND cancel = GetDlgItem(dialog, PasswordCancelId)) {
                if (!result.PromptSeen) result.PromptLabel = DialogText(dialog);
                result.PromptSeen = true;
                PostMessageA(cancel, BM_CLICK, 0, 0);
            } else {
                bool seen = false;
                for (const SeenBox& box : result.Boxes) seen = seen || box.Window == dialog;
                if (!seen) result.Boxes.push_back({dialog, TextOf(dialog), DialogText(dialog)});
                PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            }
        }
        if (GetTickCount() - start > Scaled(RunTimeout)) return result;  // the engine is killed on the way out
    }
    result.ExitCode = static_cast<long>(engine.ExitCode());
    return result;
}

// One fixture: run, answer, compare. The scratch folder is the caller's.
void RunFixture(const DamagedCase& c, const std::string& engine, const std::string& dir) {
    const std::string exe = dir + ExeName;
    const std::string fixture = ReadFile(FixturePath(c.Fixture));
    ASSERT_FALSE(fixture.empty()) << FixturePath(c.Fixture);
    WriteFile(exe, engine + Relocated(fixture, static_cast<uint32_t>(engine.size())));
    // Stands for a file of the user's beside the movie.
    WriteFile(dir + "victim.EXE", "a file of the user's\r\n");

    const auto before = Snapshot();
    CreationWatch watch(before);
    const RunResult run = RunEngine(exe, dir);
    const std::set<std::string> created = watch.Stop();
    const auto after = Snapshot();

    ASSERT_NE(run.ExitCode, -1) << "the engine did not end within " << RunTimeout << " ms";
    std::string shown;
    for (const SeenBox& box : run.Boxes) shown += "[" + box.Caption + "] " + box.Text + "\n";

    EXPECT_EQ(run.ExitCode, ExitCodeOf(ExitFor(c.Expected)));
    EXPECT_EQ(run.PromptSeen, c.Expected == End::Prompt);
    if (c.Expected == End::Prompt) {
        EXPECT_EQ(run.PromptLabel, PromptLabel);
    }
    if (c.Expected == End::Silent || c.Expected == End::Prompt) {
        EXPECT_TRUE(run.Boxes.empty()) << shown;
    } else {
        ASSERT_EQ(run.Boxes.size(), 1u) << shown;
        std::string caption = "Error";
        std::string pattern = c.Text;
        if (c.Expected == End::SessionError || c.Expected == End::WriteError) pattern = "Exception occured: " + pattern;
        if (c.Expected == End::NoLibrary) {
            caption = exe;
            pattern = LibraryNotLoaded;
        }
        EXPECT_EQ(run.Boxes[0].Caption, caption);
        EXPECT_TRUE(Matches(run.Boxes[0].Text, pattern, exe)) << shown << "expected: " << pattern;
    }
    // A device name is refused before the first file (the settings file
    // included) is written.
    if (c.Expected == End::Reserved) {
        EXPECT_TRUE(created.empty()) << *created.begin();
    }
    // The session shows the library's failure while its workspace exists:
    // seeing the workspace shows that the watch works.
    if (c.Expected == End::NoLibrary) {
        bool workspaceSeen = false;
        for (const std::string& name : created) workspaceSeen = workspaceSeen || Lower(name).find("tbl_rt") != std::string::npos;
        EXPECT_TRUE(workspaceSeen) << created.size() << " names seen created";
    }

    // Nothing left behind, nothing changed outside.
    for (const auto& entry : before)
        EXPECT_TRUE(after.count(entry.first) && after.at(entry.first) == entry.second) << "changed: " << entry.first;
    for (const auto& entry : after) EXPECT_TRUE(before.count(entry.first)) << "left behind: " << entry.first;

    // What was created on the way: the settings file in the temp directory,
    // the workspace and what is in it; nothing else.
    const std::string temp = Lower(TempPath());
    for (const std::string& path : created) {
        const std::string lower = Lower(path);
        const bool inTemp = lower.compare(0, temp.size(), temp) == 0;
        const std::string rest = inTemp ? lower.substr(temp.size()) : std::string();
        const bool workspace = rest.compare(0, 6, "tbl_rt") == 0;
        const bool settingsFile = rest.find('\\') == std::string::npos && rest.size() > 4 &&
                                  rest.compare(rest.size() - 4, 4, ".ini") == 0;
        EXPECT_TRUE(workspace || settingsFile) << "created outside the workspace: " << path;
    }
}

// All fixtures in one test: each would otherwise pay for a start of the test
// program under Wine.
TEST(DamagedPackage, EveryFixtureEndsAsDesignedAndLeavesNothing) {
    const std::string engine = ReadFile(ProductPath("tumblet.exe"));
    ASSERT_FALSE(engine.empty());
    const std::string dir = ScratchDir(ScratchName);
    for (const DamagedCase& c : Cases) {
        SCOPED_TRACE(c.Fixture);
        RunFixture(c, engine, dir);
        DeleteFileA((dir + ExeName).c_str());
    }
    RemoveTree(WithoutSlash(dir));
}

}  // namespace
