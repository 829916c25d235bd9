// The sound mute of Windows 7 and later against a stand-in of the system's
// core audio library (tests/win/standin): the shipped engine, told by Wine to
// load the stand-in for this one program, mutes the projector's audio
// sessions and gives back exactly what it muted, while the tests watch the
// endpoints and sessions from outside, with the mute that the system keeps
// for each session identifier (the next session of the same program starts
// with it). The demo projector plays its sounds through the same library.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/win/e2e/MovieSupport.h"
#include "tests/win/standin/CoreAudioState.h"
#include "tools/demo-projector/DemoProjector.h"

namespace {

using namespace e2e;
using standin::AudioStateView;
using standin::Heard;

constexpr const char* StandInFile = "tumblet-standin-audio.dll";
constexpr const wchar_t* BystanderIdentifier =
    L"{0.0.0.00000000}.{standin-0}|C:\\Program Files\\Player\\player.exe%b{00000000-0000-0000-0000-000000000000}";
constexpr const wchar_t* SharedIdentifier =
    L"{0.0.0.00000000}.{standin-0}|#%b{A2C7A63B-8A55-4F8F-B75E-8EF7D1B9AF59}";
constexpr DWORD LongLife = 60000;  // ms: the projector plays until it is closed

bool SameBytes(const std::string& a, const std::string& b) {
    const std::string x = ReadFile(a);
    return !x.empty() && x == ReadFile(b);
}

// The stand-in in place of the system's library for programs of one name.
// The state's mapping is held for the object's life, so that it outlives
// every engine of a test; a new state has one active endpoint and one more
// that is not plugged in.
class StandInAudio {
public:
    explicit StandInAudio(const std::string& exeName) : wine_(exeName) {
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(standin::AudioState),
                                      standin::AudioMappingName);
        // A second object for another program shares the first one's state.
        if (GetLastError() != ERROR_ALREADY_EXISTS) Reset();
        // Wine loads the file in place of its own library for this program.
        installed_ = Install() && wine_.LoadOrder("mmdevapi", "native");
    }
    ~StandInAudio() {
        if (mapping_) CloseHandle(mapping_);
    }
    StandInAudio(const StandInAudio&) = delete;
    StandInAudio& operator=(const StandInAudio&) = delete;

    bool Installed() const { return installed_; }
    // The Windows version the engine is told.
    bool ReportVersion(const std::string& version) { return wine_.Version(version); }

    void Reset() {
        AudioStateView state;
        std::memset(&*state, 0, sizeof *state);
        state->Magic = standin::AudioStateMagic;
        state->NextSerial = 1;
        for (unsigned i = 0; i < 2; ++i)
            std::swprintf(state->Endpoints[i].Id, 64, L"{0.0.0.00000000}.{standin-%u}", i);
        state->Endpoints[0].Active = standin::EndpointActive;
    }
    // A session of another program (this test program stands for it).
    uint32_t AddBystander(const wchar_t* identifier, bool muted, bool shared = false) {
        AudioStateView state;
        standin::Session* s = state.Add(0, GetCurrentProcessId(), identifier, identifier);
        if (!s) return 0;
        s->Muted = muted ? 1 : 0;
        s->CrossProcess = shared ? 1 : 0;
        return s->Serial;
    }

    standin::Session Session(uint32_t serial) const {
        AudioStateView state;
        const standin::Session* s = state.Find(serial);
        return s ? *s : standin::Session{};
    }
    // What the system keeps for the identifier: -1 nothing, else 0 or 1.
    int Kept(const wchar_t* identifier) const {
        AudioStateView state;
        const standin::KeptMute* kept = state.KeptFor(identifier);
        return kept ? static_cast<int>(kept->Muted) : -1;
    }
    template <typename F>
    void Change(F change) {
        AudioStateView state;
        change(*state);
    }
    standin::AudioState Snapshot() const {
        AudioStateView state;
        return *state;
    }

    // The projector's sounds: each "DELAY@ENDPOINT".
    std::pair<std::string, std::string> Sounds(const std::string& sounds) const {
        return {DemoProjector::AudioVariable, ProductPath(StandInFile) + "|" + sounds};
    }

private:
    // The library goes into the system folder (for a 32-bit program in a
    // 64-bit prefix, the one that Windows shows it as its system folder),
    // where the system's class registration names it. A copy of the same
    // bytes is left alone: other tests may have it loaded.
    static bool Install() {
        char system[MAX_PATH] = {};
        const UINT length = GetSystemDirectoryA(system, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return false;
        const std::string target = std::string(system) + "\\mmdevapi.dll";
        const std::string source = ProductPath(StandInFile);
        if (SameBytes(source, target)) return true;
        return CopyFileA(source.c_str(), target.c_str(), FALSE) && SameBytes(source, target);
    }
    WineProgramSettings wine_;
    HANDLE mapping_ = nullptr;
    bool installed_ = false;
};

// The serials of the sounds the projector played, in the order of its log.
std::vector<uint32_t> PlayedSounds(const Movie& movie) {
    std::vector<uint32_t> serials;
    const std::string log = "\n" + movie.Log();
    for (size_t at = log.find("\nsound "); at != std::string::npos; at = log.find("\nsound ", at + 1)) {
        unsigned endpoint = 0, serial = 0;
        if (std::sscanf(log.c_str() + at + 7, "%u %u", &endpoint, &serial) == 2) serials.push_back(serial);
    }
    return serials;
}

bool WaitSounds(const Movie& movie, size_t count, DWORD timeoutMs = 10000) {
    return WaitUntil([&] { return PlayedSounds(movie).size() >= count; }, timeoutMs);
}

std::string Describe(const standin::Session& s) {
    char text[200];
    std::snprintf(text, sizeof text, "serial %u endpoint %u muted %u (mutes %u, unmutes %u, after exit %u, heard %u)",
                  s.Serial, s.Endpoint, s.Muted, s.MuteCalls, s.UnmuteCalls, s.ChangedAfterExit,
                  static_cast<unsigned>(s.FirstSound));
    return text;
}

class AudioSessions : public testing::Test {
protected:
    // Packs a movie and puts the stand-in in place for it.
    std::unique_ptr<Movie> Pack(const std::string& name, const std::string& settings) {
        auto movie = std::make_unique<Movie>(name, std::string(PlainSettings) + settings);
        EXPECT_TRUE(movie->Packed());
        audio_.reset();  // a fresh state
        audio_ = std::make_unique<StandInAudio>(movie->ExeName());
        EXPECT_TRUE(audio_->Installed()) << "the stand-in could not be put in place of the system's library";
        return movie;
    }
    void ExpectTidy(const Movie& movie, const std::string& workspace) {
        const standin::AudioState state = audio_->Snapshot();
        EXPECT_EQ(state.Faults, 0u) << "the engine handled a notice object as COM does not allow";
        EXPECT_EQ(state.LeakedObjects, 0u) << "the engine ended holding session objects";
        EXPECT_FALSE(DirExists(workspace)) << workspace;
        for (const SeenBox& box : movie.Boxes()) ADD_FAILURE() << "message box: " << box.Caption << ": " << box.Text;
    }
    // The engine ends the movie, as its close, Escape or menu do.
    static bool CloseFromTheEngine(Movie& movie) {
        PostMessageA(movie.EngineWindow(), WM_CLOSE, 0, 0);
        return movie.EndsCleanly();
    }

    std::unique_ptr<StandInAudio> audio_;
};

TEST_F(AudioSessions, AMutedMovieMutesItsProjectorOnlyAndGivesBackExactlyWhatItMuted) {
    struct Case {
        const char* Name;
        const char* Sound;
        bool Muted;
        const char* Version;  // what Wine tells the engine; null: its default (Windows 10)
    };
    const Case cases[] = {
        {"Sound=0", "0", true, nullptr}, {"Sound=1", "1", false, nullptr}, {"Sound=0 on Windows 7", "0", true, "win7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto movie = Pack(std::string("audio-") + (c.Version ? c.Version : c.Muted ? "muted" : "sound"),
                          std::string("Sound=") + c.Sound + "\r\n");
        if (c.Version) {
            ASSERT_TRUE(audio_->ReportVersion(c.Version));
        }
        // Endpoints that take a while to open, as real ones do.
        audio_->Change([](standin::AudioState& s) { s.ActivateDelayMs = 300; });
        const uint32_t player = audio_->AddBystander(BystanderIdentifier, false);
        const uint32_t shared = audio_->AddBystander(SharedIdentifier, false, true);
        // The first sound at the projector's first instruction.
        ASSERT_TRUE(movie->Start({audio_->Sounds("0@0"), {DemoProjector::LifetimeVariable, std::to_string(LongLife)}}));
        ASSERT_TRUE(movie->WaitPlaying()) << movie->Log();
        const std::string workspace = movie->Workspace();
        ASSERT_TRUE(WaitSounds(*movie, 1)) << movie->Log();
        const uint32_t projector = PlayedSounds(*movie)[0];
        ASSERT_NE(projector, 0u);
        Sleep(Scaled(300));
        const standin::Session playing = audio_->Session(projector);
        EXPECT_EQ(playing.Muted, c.Muted ? 1u : 0u) << Describe(playing);
        EXPECT_EQ(playing.FirstSound, c.Muted ? Heard::Silent : Heard::Aloud) << Describe(playing);

        ASSERT_TRUE(CloseFromTheEngine(*movie));
        const standin::Session ended = audio_->Session(projector);
        EXPECT_EQ(ended.Muted, 0u) << Describe(ended);
        EXPECT_EQ(ended.MuteCalls, c.Muted ? 1u : 0u) << Describe(ended);
        EXPECT_EQ(ended.ChangedAfterExit, 0u) << "given back after the projector had ended: " << Describe(ended);
        EXPECT_EQ(audio_->Kept(ended.Identifier), c.Muted ? 0 : -1) << "what the system keeps for the projector";
        for (uint32_t other : {player, shared}) {
            const standin::Session s = audio_->Session(other);
            EXPECT_EQ(s.MuteCalls + s.UnmuteCalls, 0u) << "another program's session was touched: " << Describe(s);
        }
        ExpectTidy(*movie, workspace);
    }
}

TEST_F(AudioSessions, LateSessionsAndAnEndpointThatAppearsDuringTheMovieAreMutedAndGivenBack) {
    auto movie = Pack("audio-late", "Sound=0\r\n");
    // A sound 1.5 s into the movie, and one on the second endpoint, which is
    // plugged in after 1 s (a headset), at 3 s.
    ASSERT_TRUE(movie->Start({audio_->Sounds("1500@0,3000@1"), {DemoProjector::LifetimeVariable,
                                                                 std::to_string(LongLife)}}));
    ASSERT_TRUE(movie->WaitPlaying()) << movie->Log();
    const std::string workspace = movie->Workspace();
    Sleep(1000);
    audio_->Change([](standin::AudioState& s) { s.Endpoints[1].Active = standin::EndpointActive; });
    ASSERT_TRUE(WaitSounds(*movie, 2)) << movie->Log();
    Sleep(Scaled(200));
    const std::vector<uint32_t> sounds = PlayedSounds(*movie);
    for (uint32_t serial : sounds) {
        const standin::Session s = audio_->Session(serial);
        ASSERT_NE(serial, 0u) << movie->Log();
        EXPECT_EQ(s.Muted, 1u) << Describe(s);
        EXPECT_EQ(s.FirstSound, Heard::Silent) << Describe(s);
    }
    ASSERT_TRUE(CloseFromTheEngine(*movie));
    for (uint32_t serial : sounds) {
        const standin::Session s = audio_->Session(serial);
        EXPECT_EQ(s.Muted, 0u) << Describe(s);
        EXPECT_EQ(audio_->Kept(s.Identifier), 0) << Describe(s);
    }
    ExpectTidy(*movie, workspace);
}

TEST_F(AudioSessions, ASessionTheUserHadMutedStaysMuted) {
    auto movie = Pack("audio-user", "Sound=0\r\n");
    const std::vector<std::pair<std::string, std::string>> environment = {
        audio_->Sounds("0@0"), {DemoProjector::LifetimeVariable, std::to_string(LongLife)}};
    // A first run makes the projector's session; the user mutes it in the
    // system's mixer meanwhile.
    ASSERT_TRUE(movie->Start(environment));
    ASSERT_TRUE(movie->WaitPlaying()) << movie->Log();
    ASSERT_TRUE(WaitSounds(*movie, 1)) << movie->Log();
    const std::wstring identifier = audio_->Session(PlayedSounds(*movie)[0]).Identifier;
    ASSERT_TRUE(CloseFromTheEngine(*movie));
    {
        AudioStateView state;
        state.Keep(identifier.c_str(), true);
    }
    ASSERT_TRUE(movie->Start(environment));
    ASSERT_TRUE(movie->WaitPlaying()) << movie->Log();
    const std::string workspace = movie->Workspace();
    ASSERT_TRUE(WaitSounds(*movie, 1)) << movie->Log();
    const uint32_t again = PlayedSounds(*movie)[0];
    ASSERT_EQ(std::wstring(audio_->Session(again).Identifier), identifier) << "the same program from the same path";
    ASSERT_TRUE(CloseFromTheEngine(*movie));
    const standin::Session s = audio_->Session(again);
    EXPECT_EQ(s.Muted, 1u) << Describe(s);
    EXPECT_EQ(s.MuteCalls + s.UnmuteCalls, 0u) << Describe(s);
    EXPECT_EQ(audio_->Kept(identifier.c_str()), 1);
    ExpectTidy(*movie, workspace);
}

// An unmute that fails at the end (the endpoint went away), one that takes
// longer than the engine waits (its process ends under it), and an engine
// ended from outside: what was not given back stays recorded, and the next
// engine, muted or not, gives it back.
TEST_F(AudioSessions, WhatCouldNotBeGivenBackIsGivenBackByTheNextEngine) {
    enum class Lost { Fails, Slow, Killed };
    struct Case {
        const char* Name;
        Lost How;
        const char* NextSound;
    };
    const Case cases[] = {{"an unmute fails", Lost::Fails, "1"},
                          {"an unmute takes longer than the engine waits", Lost::Slow, "1"},
                          {"the engine is killed", Lost::Killed, "1"},
                          {"the engine is killed, the next is muted", Lost::Killed, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto first = Pack("audio-lost", "Sound=0\r\n");
        ASSERT_TRUE(first->Start({audio_->Sounds("0@0"), {DemoProjector::LifetimeVariable, std::to_string(LongLife)}}));
        ASSERT_TRUE(first->WaitPlaying()) << first->Log();
        ASSERT_TRUE(WaitSounds(*first, 1)) << first->Log();
        const uint32_t projector = PlayedSounds(*first)[0];
        ASSERT_EQ(audio_->Session(projector).Muted, 1u);
        if (c.How == Lost::Killed) {
            first->Stop();
        } else {
            audio_->Change([&](standin::AudioState& s) {
                s.UnmuteDelayMs = c.How == Lost::Slow ? 30000 : 0;
                for (standin::Session& session : s.Sessions)
                    if (session.Serial == projector) session.FailSetMute = c.How == Lost::Fails ? 1 : 0;
            });
            ASSERT_TRUE(CloseFromTheEngine(*first));
            EXPECT_TRUE(first->Boxes().empty());
            audio_->Change([&](standin::AudioState& s) {
                s.UnmuteDelayMs = 0;
                for (standin::Session& session : s.Sessions)
                    if (session.Serial == projector) session.FailSetMute = 0;
            });
        }
        const std::wstring identifier = audio_->Session(projector).Identifier;
        ASSERT_EQ(audio_->Session(projector).Muted, 1u) << "still muted after the first engine";

        // Another movie, whose engine takes the workspace of the first.
        Movie next("audio-next", std::string(PlainSettings) + "Sound=" + c.NextSound + "\r\n");
        ASSERT_TRUE(next.Packed());
        const StandInAudio nextAudio(next.ExeName());
        ASSERT_TRUE(next.Start({{DemoProjector::LifetimeVariable, std::to_string(Scaled(2000))}}));
        ASSERT_TRUE(next.EndsCleanly()) << next.Log();
        const standin::Session s = audio_->Session(projector);
        EXPECT_EQ(s.Muted, 0u) << Describe(s);
        EXPECT_EQ(audio_->Kept(identifier.c_str()), 0);
        EXPECT_TRUE(Workspaces().empty());
        audio_.reset();
    }
}

// The system was restarted after an engine was killed: its session is gone,
// and only a new session of the same projector from the same path can reach
// the mute that the system keeps. A movie with a projector of another name
// in between cannot; the identifiers stay recorded in its workspace, and
// the movie after it, whose projector has the first one's path, gives the
// mute back.
TEST_F(AudioSessions, AMuteLeftAcrossARestartWaitsRecordedForTheProjectorOfItsPath) {
    auto first = Pack("audio-restart", "Sound=0\r\n");
    const auto sound = audio_->Sounds("0@0");
    ASSERT_TRUE(first->Start({sound, {DemoProjector::LifetimeVariable, std::to_string(LongLife)}}));
    ASSERT_TRUE(first->WaitPlaying()) << first->Log();
    ASSERT_TRUE(WaitSounds(*first, 1)) << first->Log();
    const uint32_t killed = PlayedSounds(*first)[0];
    first->Stop();
    const std::wstring identifier = audio_->Session(killed).Identifier;
    ASSERT_EQ(audio_->Kept(identifier.c_str()), 1);
    audio_->Change([&](standin::AudioState& s) {
        for (standin::Session& session : s.Sessions)
            if (session.Serial == killed) session.Expired = 1;
    });

    const std::string other = ScratchDir("audio-other-projector") + "other-projector.exe";
    ASSERT_TRUE(CopyFileA(ProductPath("demo-projector.exe").c_str(), other.c_str(), FALSE));
    Movie between("audio-between", std::string(PlainSettings) + "Sound=1\r\n",
                  {{other, ""}, {ProductPath("vellorun.dll"), ""}});
    ASSERT_TRUE(between.Packed());
    const StandInAudio betweenAudio(between.ExeName());
    ASSERT_TRUE(between.Start({{DemoProjector::LifetimeVariable, std::to_string(Scaled(2000))}}));
    ASSERT_TRUE(between.EndsCleanly()) << between.Log();
    EXPECT_EQ(audio_->Kept(identifier.c_str()), 1);
    const std::set<std::string> left = Workspaces();
    ASSERT_EQ(left.size(), 1u) << "the record stays where the next engine looks";
    EXPECT_EQ(FilesUnder(TempPath() + *left.begin()), std::set<std::string>{"tumblet.giveback"});

    Movie last("audio-last", std::string(PlainSettings) + "Sound=1\r\n");
    ASSERT_TRUE(last.Packed());
    const StandInAudio lastAudio(last.ExeName());
    ASSERT_TRUE(last.Start({sound, {DemoProjector::LifetimeVariable, std::to_string(Scaled(3000))}}));
    ASSERT_TRUE(last.EndsCleanly()) << last.Log();
    const std::vector<uint32_t> sounds = PlayedSounds(last);
    ASSERT_EQ(sounds.size(), 1u) << last.Log();
    const standin::Session s = audio_->Session(sounds[0]);
    EXPECT_EQ(std::wstring(s.Identifier), identifier);
    EXPECT_EQ(s.Muted, 0u) << Describe(s);
    EXPECT_EQ(audio_->Kept(identifier.c_str()), 0);
    EXPECT_TRUE(Workspaces().empty());
}

TEST_F(AudioSessions, TheEndOfTheWindowsSessionGivesTheSoundBackBeforeItIsAnswered) {
    auto movie = Pack("audio-ending", "Sound=0\r\n");
    ASSERT_TRUE(movie->Start({audio_->Sounds("0@0"), {DemoProjector::LifetimeVariable, std::to_string(LongLife)}}));
    ASSERT_TRUE(movie->WaitPlaying()) << movie->Log();
    ASSERT_TRUE(WaitSounds(*movie, 1)) << movie->Log();
    const uint32_t projector = PlayedSounds(*movie)[0];
    ASSERT_EQ(audio_->Session(projector).Muted, 1u);
    const HWND window = movie->EngineWindow();
    DWORD_PTR result = 0;
    ASSERT_TRUE(SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &result));
    ASSERT_TRUE(SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 20000, &result));
    // As Windows may: everything ends the moment the message is answered.
    movie->Stop();
    const standin::Session s = audio_->Session(projector);
    EXPECT_EQ(s.Muted, 0u) << Describe(s);
    EXPECT_EQ(s.ChangedAfterExit, 0u) << Describe(s);
    EXPECT_EQ(audio_->Kept(s.Identifier), 0);
}

// A library that fails every call, a machine without any endpoint, a
// damaged record in a stale workspace: the movie plays and ends as always,
// and nothing is changed.
TEST_F(AudioSessions, AFailingLibraryNoEndpointOrADamagedRecordLeavesTheMovieToPlay) {
    struct Case {
        const char* Name;
        void (*Set)(standin::AudioState&);
        const char* Record;  // left in a stale workspace; null: none
    };
    const Case cases[] = {
        {"every call fails", [](standin::AudioState& s) { s.FailEveryCall = 1; }, nullptr},
        {"no endpoint", [](standin::AudioState& s) { s.Endpoints[0].Active = 0; }, nullptr},
        {"a damaged record", [](standin::AudioState&) {}, "TBGB\x01\x00\x00\x00\x05 cut short"},
        {"a foreign file as the record", [](standin::AudioState&) {}, "MZ\x90\x00 not a record at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto movie = Pack("audio-broken", "Sound=0\r\n");
        audio_->Change(c.Set);
        if (c.Record) {
            const std::string stale = TempPath() + "Tbl_Rt";
            CreateDirectoryA(stale.c_str(), nullptr);
            WriteFile(stale + "\\tumblet.giveback", c.Record);
        }
        const uint32_t player = audio_->AddBystander(BystanderIdentifier, false);
        ASSERT_TRUE(movie->Start({{DemoProjector::LifetimeVariable, std::to_string(Scaled(3000))}}));
        ASSERT_TRUE(movie->WaitPlaying()) << movie->Log();
        const std::string workspace = movie->Workspace();
        EXPECT_TRUE(movie->EndsCleanly());
        EXPECT_TRUE(movie->LogHas("shown"));
        EXPECT_EQ(audio_->Session(player).MuteCalls, 0u);
        ExpectTidy(*movie, workspace);
    }
}

}  // namespace
