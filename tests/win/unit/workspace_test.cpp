// The workspace: choosing it among running and crashed engines, the file
// helpers, satellites, and the clean-up with its retries and fall-backs.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/GiveBack.h"
#include "engine/Main.h"
#include "engine/Workspace.h"
#include "settings/Prefs.h"
#include "tests/win/unit/FileTestSupport.h"

namespace {

using filetest::DirectoryExists;
using filetest::FileExists;
using filetest::HeldFile;
using filetest::ScratchDir;
using filetest::WriteFile;

constexpr const char* TestKey = "Software\\Halvane Labs";
constexpr const char* TestSection = "WorkspaceUnit";

// An engine whose preference "Vello Temp Directory" points at a scratch
// directory (given without its trailing backslash).
std::unique_ptr<TfrmMain> EngineWithTempBase(const std::string& tempBase) {
    auto engine = std::make_unique<TfrmMain>();
    engine->PrefStore = std::make_unique<Prefs>(TestKey);
    engine->ExeBaseName = TestSection;
    engine->PrefStore->WriteString(TestSection, TempDirectoryPref, tempBase);
    return engine;
}

class Workspace : public testing::Test {
protected:
    void TearDown() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(TestKey) + "\\" + TestSection).c_str());
    }
    ScratchDir base{"workspace"};
};

TEST_F(Workspace, FirstEngineTakesNumberZeroAndGuardsIt) {
    auto engine = EngineWithTempBase(base.NoSlash());
    ASSERT_TRUE(engine->ChooseWorkspace());
    EXPECT_EQ(engine->TempBase, base.Path());
    EXPECT_EQ(engine->WorkDir, base.Path() + "Tbl_Rt\\");
    EXPECT_EQ(engine->InstanceNumber, 0);
    EXPECT_EQ(engine->InstanceTag, "_TBL_RT");
    EXPECT_TRUE(DirectoryExists(engine->WorkDir));
    EXPECT_FALSE(IsDirFree(base.Path() + "Tbl_Rt")) << "a workspace being filled is in use";

    engine->ReleaseWorkspaceGuard();
    EXPECT_TRUE(IsDirFree(base.Path() + "Tbl_Rt"));
    EXPECT_TRUE(filetest::EntriesIn(engine->WorkDir).empty()) << "the guard file goes with its release";
    engine->RemoveWorkDir();
    EXPECT_FALSE(DirectoryExists(base.Path() + "Tbl_Rt"));
}

// Runs a program of the host system under Wine (Z:\bin\...) with the
// given argument text, waiting for it at most 10 s; false when it could not
// start. (Its exit status is not to be relied on under Wine: the caller
// looks at what it did.)
bool RunHostProgram(const std::string& program, const std::string& arguments) {
    std::string line = "\"" + program + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    WaitForSingleObject(info.hProcess, 10000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

// Whether the path names something, asked for at most 5 s until it does
// (present) or does not.
bool BecomesPresent(const std::string& path, bool present) {
    for (int round = 0; round < 100; ++round) {
        if ((FileExists(path) || DirectoryExists(path)) == present) return true;
        Sleep(50);
    }
    return false;
}

// A directory link (a junction, a symbolic link) inside a stale workspace
// leads to files that are not the workspace's: the in-use walk does not
// follow it, so a file held open behind it does not make the workspace busy.
// Wine makes no junctions (its CreateSymbolicLink stores nothing) but shows
// a symbolic link of the host as a directory reparse point; the host's ln
// makes one.
TEST_F(Workspace, InUseWalkDoesNotFollowDirectoryLinks) {
    using UnixName = char*(CDECL*)(const WCHAR*);
    const auto unixName =
        reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
    if (!unixName) GTEST_SKIP() << "makes its link with the host's ln under Wine";
    auto unixPath = [&](const std::string& path) {
        std::wstring wide(path.begin(), path.end());
        char* name = unixName(wide.c_str());
        std::string text = name ? name : "";
        HeapFree(GetProcessHeap(), 0, name);
        return "\"" + text + "\"";
    };

    const std::string outside = base.Path() + "outside";
    ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
    HeldFile held(outside + "\\held.bin");
    ASSERT_TRUE(held.IsOpen());
    const std::string workspace = base.Path() + "Tbl_Rt";
    ASSERT_TRUE(CreateDirectoryA(workspace.c_str(), nullptr));
    WriteFile(workspace + "\\old.dat", "old");
    const std::string link = unixPath(workspace + "\\link");
    // The link goes before the scratch directory, which cannot be removed
    // through it.
    struct LinkRemoval {
        std::string Link;
        std::string Path;
        ~LinkRemoval() {
            RunHostProgram("Z:\\bin\\rm", "-f " + Link);
            EXPECT_TRUE(BecomesPresent(Path, false)) << Link;
        }
    } removal{link, workspace + "\\link"};
    ASSERT_TRUE(RunHostProgram("Z:\\bin\\ln", "-s " + unixPath(outside) + " " + link));
    ASSERT_TRUE(BecomesPresent(workspace + "\\link", true)) << link;
    const DWORD attributes = GetFileAttributesA((workspace + "\\link").c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    ASSERT_TRUE(FileExists(workspace + "\\link\\held.bin"));

    EXPECT_TRUE(IsDirFree(workspace));
    EXPECT_FALSE(IsWorkspaceInUse(workspace));
    // A file held inside the workspace itself still counts.
    HeldFile inside(workspace + "\\old.dat");
    ASSERT_TRUE(inside.IsOpen());
    EXPECT_TRUE(IsWorkspaceInUse(workspace));
}

TEST_F(Workspace, StaleWorkspaceIsReusedBusyOneIsNot) {
    // Left by a crashed engine: nothing open, not even in a sub-directory.
    CreateDirectoryA((base.Path() + "Tbl_Rt").c_str(), nullptr);
    CreateDirectoryA((base.Path() + "Tbl_Rt\\sub").c_str(), nullptr);
    WriteFile(base.Path() + "Tbl_Rt\\sub\\old.dat", "old");
    WriteFile(base.Path() + "Tbl_Rt\\movie.exe", "old");
    // A running engine: one file open, deep down.
    CreateDirectoryA((base.Path() + "Tbl_Rt1").c_str(), nullptr);
    CreateDirectoryA((base.Path() + "Tbl_Rt1\\a").c_str(), nullptr);
    CreateDirectoryA((base.Path() + "Tbl_Rt1\\a\\b").c_str(), nullptr);
    WriteFile(base.Path() + "Tbl_Rt1\\free.txt", "x");
    HeldFile busy(base.Path() + "Tbl_Rt1\\a\\b\\busy.bin");
    ASSERT_TRUE(busy.IsOpen());

    auto first = EngineWithTempBase(base.NoSlash());
    ASSERT_TRUE(first->ChooseWorkspace());
    EXPECT_EQ(first->WorkDir, base.Path() + "Tbl_Rt\\");
    EXPECT_FALSE(FileExists(base.Path() + "Tbl_Rt\\movie.exe")) << "the stale workspace was emptied";
    EXPECT_FALSE(DirectoryExists(base.Path() + "Tbl_Rt\\sub"));

    auto second = EngineWithTempBase(base.NoSlash());
    ASSERT_TRUE(second->ChooseWorkspace());
    EXPECT_EQ(second->WorkDir, base.Path() + "Tbl_Rt2\\");
    EXPECT_EQ(second->InstanceNumber, 2);
    EXPECT_EQ(second->InstanceTag, "_TBL_RT2");
    EXPECT_TRUE(FileExists(base.Path() + "Tbl_Rt1\\free.txt")) << "the busy workspace was left alone";

    first->RemoveWorkDir();
    second->RemoveWorkDir();
}

// Whatever a killed engine's record holds, whole, cut short by a power loss
// or damaged, the stale workspace is taken again and the record goes with
// it. (The entry here is a session mute of no existing session, so that
// nothing of this machine's sound is touched; which records are believed is
// shown natively, what is given back by the stand-in mixer's end-to-end
// tests.)
TEST_F(Workspace, AStaleWorkspaceIsTakenAgainWhateverItsRecordHolds) {
    const std::string whole =
        EncodeGiveBackRecord({{GiveBackKind::SessionMute, 0, "{0.0.0.00000000}.{none}|no such session"}});
    std::string damaged = whole;
    damaged[damaged.size() / 2] ^= 0x20;
    const std::vector<std::pair<const char*, std::string>> records = {
        {"whole", whole}, {"cut short", whole.substr(0, whole.size() - 3)}, {"damaged", damaged}, {"empty", ""}};
    for (const auto& record : records) {
        SCOPED_TRACE(record.first);
        CreateDirectoryA((base.Path() + "Tbl_Rt").c_str(), nullptr);
        WriteFile(base.Path() + "Tbl_Rt\\" + GiveBackRecordName, record.second);
        WriteFile(base.Path() + "Tbl_Rt\\" + GiveBackRecordName + ".new", "a write cut short");
        auto engine = EngineWithTempBase(base.NoSlash());
        ASSERT_TRUE(engine->ChooseWorkspace());
        EXPECT_EQ(engine->WorkDir, base.Path() + "Tbl_Rt\\");
        EXPECT_FALSE(FileExists(engine->WorkDir + GiveBackRecordName));
        EXPECT_FALSE(FileExists(engine->WorkDir + GiveBackRecordName + ".new"));
        engine->RemoveWorkDir();
    }
}

TEST(GiveBackLog, EveryAddLeavesAWholeRecordAndSettlingKeepsOnlyWhatIsStillToGiveBack) {
    ScratchDir dir{"give-back-log"};
    const std::string path = dir.Path() + GiveBackRecordName;
    const GiveBackEntry volume{GiveBackKind::WaveVolume, 0xFFFFu, ""};
    const GiveBackEntry session{GiveBackKind::SessionMute, 0, "id"};
    const GiveBackEntry other{GiveBackKind::SessionMute, 0, "other"};
    {
        GiveBackLog log(path);
        ASSERT_TRUE(log.Add({volume}));
        ASSERT_TRUE(log.Add({session}));
        std::vector<GiveBackEntry> read;
        ASSERT_TRUE(DecodeGiveBackRecord(ReadWholeFile(path), read));
        EXPECT_EQ(read, (std::vector<GiveBackEntry>{volume, session}));
        EXPECT_EQ(filetest::EntriesIn(dir.Path()).size(), 1u) << "no new file is left beside the record";

        EXPECT_TRUE(log.Settle({L"id"}));
        EXPECT_FALSE(FileExists(path));
        EXPECT_FALSE(log.Add({volume})) << "nothing is changed once the record is settled";
        EXPECT_FALSE(FileExists(path));
    }
    {
        // A session whose unmute failed stays recorded, once, for the next
        // engine; the mixer's states were given back.
        GiveBackLog log(path);
        ASSERT_TRUE(log.Add({volume, session, other, other}));
        EXPECT_FALSE(log.Settle({L"id"}));
        std::vector<GiveBackEntry> read;
        ASSERT_TRUE(DecodeGiveBackRecord(ReadWholeFile(path), read));
        EXPECT_EQ(read, std::vector<GiveBackEntry>{other});
        DeleteFileA(path.c_str());
    }

    GiveBackLog unwritable(dir.Path() + "missing\\" + GiveBackRecordName);
    EXPECT_FALSE(unwritable.Add({volume}));
}

// A virus scanner opens a freshly written file at once, without sharing it
// for deletion: the move of the new record over the old fails while it
// looks. The write is tried again.
TEST(GiveBackLog, ARecordThatAScannerHoldsForAMomentIsWrittenAllTheSame) {
    ScratchDir dir{"give-back-held"};
    const std::string path = dir.Path() + GiveBackRecordName;
    GiveBackLog log(path);
    ASSERT_TRUE(log.Add({{GiveBackKind::WaveVolume, 1, ""}}));
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    struct Release {
        HANDLE File;
        static DWORD WINAPI Later(void* p) {
            Sleep(80);
            CloseHandle(static_cast<Release*>(p)->File);
            return 0;
        }
    } release{held};
    HANDLE thread = CreateThread(nullptr, 0, Release::Later, &release, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(log.Add({{GiveBackKind::SessionMute, 0, "id"}}));
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    std::vector<GiveBackEntry> read;
    ASSERT_TRUE(DecodeGiveBackRecord(ReadWholeFile(path), read));
    EXPECT_EQ(read.size(), 2u);
    EXPECT_TRUE(log.Settle({L"id"}));
}

// An engine that looks for a free workspace must not open the files of one
// that another engine is filling or playing from: while it holds such a file
// exclusively for its in-use test, the other engine could not write the file
// or start its projector. Here the other engine keeps opening one of its
// files exclusively while searches run against its workspace: its projector
// while it holds its guard file, a data file once its hook library is loaded.
TEST_F(Workspace, SearchingNeverOpensTheFilesOfALiveWorkspace) {
    for (const bool guarded : {true, false}) {
        SCOPED_TRACE(guarded ? "guard file held" : "hook library loaded");
        auto owner = EngineWithTempBase(base.NoSlash());
        ASSERT_TRUE(owner->ChooseWorkspace());
        const std::string dir = base.Path() + "Tbl_Rt";
        std::unique_ptr<HeldFile> library;
        if (!guarded) {
            owner->ReleaseWorkspaceGuard();
            library = std::make_unique<HeldFile>(owner->WorkDir + "vellorun0.dll");
            ASSERT_TRUE(library->IsOpen());
        }
        const std::string file = owner->WorkDir + (guarded ? "movie.exe" : "movie.dat");
        WriteFile(file, "x");

        std::atomic<bool> stop{false};
        std::atomic<int> searches{0};
        std::thread searcher([&] {
            while (!stop) {
                EXPECT_TRUE(IsWorkspaceInUse(dir));
                ++searches;
            }
        });
        int refused = 0, opens = 0;
        for (const DWORD start = GetTickCount(); GetTickCount() - start < 400; ++opens) {
            HANDLE h = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) ++refused;
            else CloseHandle(h);
        }
        stop = true;
        searcher.join();
        EXPECT_GT(searches.load(), 0);
        EXPECT_EQ(refused, 0) << "of " << opens << " opens during " << searches.load() << " searches";

        library.reset();
        owner->ReleaseWorkspaceGuard();
        EXPECT_FALSE(IsWorkspaceInUse(dir)) << "a workspace with every file closed is free";
        owner->RemoveWorkDir();
    }
}

TEST_F(Workspace, EnginesChoosingAtOnceGetDifferentNumbers) {
    constexpr int Engines = 3;
    std::vector<std::unique_ptr<TfrmMain>> engines;
    for (int i = 0; i < Engines; ++i) engines.push_back(EngineWithTempBase(base.NoSlash()));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (auto& engine : engines) {
        threads.emplace_back([&ready, e = engine.get()] {
            ++ready;
            while (ready < Engines) Sleep(0);
            e->ChooseWorkspace();
        });
    }
    for (auto& t : threads) t.join();

    std::vector<bool> taken(Engines, false);
    for (auto& engine : engines) {
        ASSERT_GE(engine->InstanceNumber, 0);
        ASSERT_LT(engine->InstanceNumber, Engines);
        EXPECT_FALSE(taken[engine->InstanceNumber]) << "number " << engine->InstanceNumber << " chosen twice";
        taken[engine->InstanceNumber] = true;
        EXPECT_TRUE(DirectoryExists(engine->WorkDir));
    }
    for (auto& engine : engines) engine->RemoveWorkDir();
}

TEST_F(Workspace, SearchEndsAfterAThousandNumbers) {
    // Every name is taken by a file that is in use.
    std::vector<HeldFile> held;
    held.reserve(1000);
    for (int n = 0; n < 1000; ++n)
        held.emplace_back(base.Path() + "Tbl_Rt" + (n ? std::to_string(n) : std::string()));
    auto engine = EngineWithTempBase(base.NoSlash());
    try {
        engine->ChooseWorkspace();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Can't create dir " + base.Path() + "Tbl_Rt999");
    }
    EXPECT_FALSE(engine->WorkDirCreated);

    // The mutex was released: another thread can choose at once.
    held.pop_back();
    auto other = EngineWithTempBase(base.NoSlash());
    bool chosen = false;
    std::thread([&] { chosen = other->ChooseWorkspace(); }).join();
    EXPECT_TRUE(chosen);
    EXPECT_EQ(other->InstanceNumber, 999);
    other->RemoveWorkDir();
}

TEST_F(Workspace, UncreatableTempBaseRaises) {
    auto engine = EngineWithTempBase(base.Path() + "missing\\deeper");
    try {
        engine->ChooseWorkspace();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Can't create dir " + base.Path() + "missing\\deeper\\Tbl_Rt");
    }
}

TEST(WorkspaceFiles, FreeAndContents) {
    ScratchDir dir("files");
    const std::string a = dir.Path() + "a", b = dir.Path() + "b", c = dir.Path() + "c", e = dir.Path() + "empty";
    WriteFile(a, std::string("one\0two", 7));
    WriteFile(b, std::string("one\0two", 7));
    WriteFile(c, std::string("one\0twx", 7));
    WriteFile(e, "");

    EXPECT_TRUE(IsFileFree(a));
    EXPECT_FALSE(IsFileFree(dir.Path() + "missing"));
    {
        HeldFile reader(a, FILE_SHARE_READ | FILE_SHARE_WRITE);
        EXPECT_FALSE(IsFileFree(a)) << "any other open counts";
        EXPECT_EQ(ReadWholeFile(a), std::string("one\0two", 7)) << "read while another holds it open";
    }
    struct {
        std::string x, y;
        bool same;
    } cases[] = {
        {a, b, true},
        {a, c, false},
        {a, dir.Path() + "missing", false},
        {e, dir.Path() + "missing", true},
        {dir.Path() + "missing", dir.Path() + "other", true},
    };
    for (const auto& k : cases) EXPECT_EQ(SameFileContents(k.x, k.y), k.same) << k.x << " vs " << k.y;
}

class WorkspaceCleanup : public testing::Test {
protected:
    void SetUp() override {
        engine.WorkDir = work.Path();
        engine.WorkDirCreated = true;
        engine.SatelliteIniFiles = std::make_unique<StringList>();
        engine.SatelliteFiles = std::make_unique<StringList>();
        engine.CreatedDirs = std::make_unique<StringList>();
    }
    void AddSatelliteDir(const std::string& name, const std::string& ini) {
        const std::string dir = work.Path() + name + "\\";
        CreateDirectoryA(dir.c_str(), nullptr);
        WriteFile(dir + "vtools.ini", ini);
        engine.SatelliteIniFiles->push_back({dir, ""});
        engine.SatelliteIniFiles->push_back({dir + "vtools.ini", ""});
    }
    std::string Entries() const {
        std::string all;
        for (const StringEntry& e : *engine.SatelliteIniFiles) all += e.Text.substr(work.Path().size()) + ";";
        return all;
    }

    ScratchDir work{"cleanup"};
    TfrmMain engine;
};

TEST_F(WorkspaceCleanup, SatellitesArePreparedAndRemoved) {
    WriteFile(work.Path() + "vintro.exe", "tool");
    WriteFile(work.Path() + "data.bin", "data");
    WriteFile(work.Path() + "other.bin", "other");
    engine.SatelliteFiles->push_back({work.Path() + "data.bin", "VTOOL.SATELLITE:VINTRO.EXE"});
    engine.SatelliteFiles->push_back({work.Path() + "other.bin", "VTOOL.SATELLITE:VOTHER.EXE"});
    engine.SatelliteFiles->push_back({work.Path() + "vintro.exe", "VTOOL.SATELLITE:VIntro.EXE"});
    AddSatelliteDir("intro", "[Intro]\r\nmore\r\n");
    AddSatelliteDir("nobrackets", "Intro\r\n");
    AddSatelliteDir("empty", "");
    AddSatelliteDir("short", "[]\r\n");

    engine.PrepareSatellites();
    EXPECT_EQ(Entries(),
              "intro\\;intro\\vtools.ini;nobrackets\\;nobrackets\\vtools.ini;empty\\;empty\\vtools.ini;"
              "short\\;short\\vtools.ini;intro\\VIntro.EXE;intro\\data.bin;");
    EXPECT_EQ(ReadWholeFile(work.Path() + "intro\\VIntro.EXE"), "tool");
    EXPECT_EQ(ReadWholeFile(work.Path() + "intro\\data.bin"), "data");
    EXPECT_FALSE(FileExists(work.Path() + "nobrackets\\VIntro.EXE"));

    engine.DeleteSatellites();
    for (const char* gone : {"intro", "nobrackets", "empty", "short"})
        EXPECT_FALSE(DirectoryExists(work.Path() + gone)) << gone;
    for (const char* gone : {"data.bin", "other.bin", "vintro.exe"})
        EXPECT_FALSE(FileExists(work.Path() + gone)) << gone;
}

TEST_F(WorkspaceCleanup, CreatedDirsAreRemovedFromTheDeepestLevel) {
    for (const char* d : {"a", "a\\b", "a\\b\\c", "x", "keep", "keep\\y"}) CreateDirectoryA((work.Path() + d).c_str(), nullptr);
    WriteFile(work.Path() + "keep\\file", "x");
    engine.CreatedDirs->push_back({"a\\b\\c", ""});
    engine.CreatedDirs->push_back({"x\\", ""});
    engine.CreatedDirs->push_back({"keep\\y", ""});
    engine.RemoveCreatedDirs();
    EXPECT_FALSE(DirectoryExists(work.Path() + "a"));
    EXPECT_FALSE(DirectoryExists(work.Path() + "x"));
    EXPECT_FALSE(DirectoryExists(work.Path() + "keep\\y"));
    EXPECT_TRUE(DirectoryExists(work.Path() + "keep")) << "a directory that is not empty stays";
}

TEST_F(WorkspaceCleanup, HookLibraryFileIsDeleted) {
    engine.HookLibName = "vellorun0.dll";
    WriteFile(work.Path() + "vellorun0.dll", "lib");
    engine.DeleteHookLibFile();
    EXPECT_TRUE(FileExists(work.Path() + "vellorun0.dll")) << "a bare name is left to the workspace removal";

    engine.HookLibName = work.Path() + "vellorun0.dll";
    auto holder = std::make_unique<HeldFile>(engine.HookLibName, FILE_SHARE_READ);
    std::thread release([&] {
        Sleep(700);
        holder->Close();
    });
    DWORD start = GetTickCount();
    engine.DeleteHookLibFile();
    DWORD elapsed = GetTickCount() - start;
    release.join();
    EXPECT_FALSE(FileExists(engine.HookLibName));
    EXPECT_GE(elapsed, 1000u) << "deleted on the third attempt, 555 ms apart";
    EXPECT_LT(elapsed, 2000u);
}

// The value in which the system keeps the file operations due at restart.
constexpr const char* SessionManagerKey = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* PendingValue = "PendingFileRenameOperations";

bool ReadPending(std::string& raw) {
    char data[65536];
    DWORD size = sizeof data;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, SessionManagerKey, PendingValue, RRF_RT_REG_MULTI_SZ, nullptr, data,
                     &size) != ERROR_SUCCESS)
        return false;
    raw.assign(data, size);
    return true;
}

// Puts the value back as it was before the test.
class PendingDeletionsRestorer {
public:
    PendingDeletionsRestorer() { had_ = ReadPending(raw_); }
    ~PendingDeletionsRestorer() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        if (had_)
            RegSetValueExA(key, PendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(raw_.data()),
                           DWORD(raw_.size()));
        else
            RegDeleteValueA(key, PendingValue);
        RegCloseKey(key);
    }

private:
    bool had_ = false;
    std::string raw_;
};

TEST_F(WorkspaceCleanup, LockedHookLibraryIsDeletedAtRestart) {
    PendingDeletionsRestorer restorer;
    engine.HookLibName = work.Path() + "vellorun1.dll";
    HeldFile holder(engine.HookLibName, FILE_SHARE_READ);
    ASSERT_TRUE(holder.IsOpen());
    DWORD start = GetTickCount();
    engine.DeleteHookLibFile();
    DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 5 * 555u - 50) << "six attempts, five pauses";
    EXPECT_LT(elapsed, 5000u);
    EXPECT_TRUE(FileExists(engine.HookLibName));
    std::string pending;
    ASSERT_TRUE(ReadPending(pending));
    EXPECT_NE(pending.find(engine.HookLibName), std::string::npos) << "marked for deletion at restart";
}

TEST_F(WorkspaceCleanup, WorkDirIsRemovedWithEverythingInIt) {
    WriteFile(work.Path() + "a.dat", "x");
    WriteFile(work.Path() + "b.DAT", "x");
    CreateDirectoryA((work.Path() + "left").c_str(), nullptr);
    WriteFile(work.Path() + "left\\over.txt", "x");
    engine.RemoveWorkDir();
    EXPECT_FALSE(DirectoryExists(work.NoSlash()));
    EXPECT_EQ(engine.WorkDir, work.NoSlash());

    CreateDirectoryA(work.Path().c_str(), nullptr);
    engine.RemoveWorkDir();
    EXPECT_TRUE(DirectoryExists(work.NoSlash())) << "only a workspace this session created is removed";
}

TEST_F(WorkspaceCleanup, LockedWorkDirIsRetriedThenGivenUp) {
    WriteFile(work.Path() + "a.dat", "x");
    HeldFile locked(work.Path() + "locked.bin");
    ASSERT_TRUE(locked.IsOpen());
    DWORD start = GetTickCount();
    engine.RemoveWorkDir();
    DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 2222u);
    EXPECT_LT(elapsed, 6000u);
    EXPECT_FALSE(FileExists(work.Path() + "a.dat"));
    // What happens to the open file on the last, undoable deletion differs:
    // Windows leaves it, Wine moves it to its trash all the same.
}

}  // namespace
