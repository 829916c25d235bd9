// Muting the movie's audio sessions, against stand-ins of the system's
// sessions: which sessions are muted, what is recorded before, and what is
// given back and in which order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sound/AudioSessions.h"

namespace {

// Feeds SessionMuter and UnmuteSessions a list of sessions held as plain state and checks which
// mutes change. FakeSystem owns the states and a log of successful changes; the session objects it
// hands out refer back to it. A test adds sessions, has the existing ones muted, offers later ones
// and then restores, comparing the log at both stages. Process ids decide which sessions belong to
// the movie, while identifiers name them in the record that a later recovery works from.
constexpr DWORD Projector = 100;
constexpr DWORD Child = 101;  // started by the projector
constexpr DWORD Other = 200;  // another program

// One session of the stand-in system; the session objects handed out are
// views of it, as the system's are.
struct FakeSessionState {
    DWORD Process;
    std::wstring Id;
    bool Muted = false;
    bool ProcessFails = false;
    bool GetMuteFails = false;
    bool SetMuteFails = false;
};

class FakeSystem;

class FakeSession final : public AudioSession {
public:
    // Holds an index and not a pointer, because Add may move the vector's elements; sessions are
    // not removed, so an index stays valid. The system must outlive the view.
    FakeSession(FakeSystem& system, size_t index) : system_(system), index_(index) {}
    bool ProcessId(DWORD& id) override;
    bool Identifier(std::wstring& id) override;
    bool GetMute(bool& muted) override;
    bool SetMute(bool muted) override;

private:
    FakeSystem& system_;
    size_t index_;
};

class FakeSystem final : public AudioSessionSource {
public:
    std::vector<FakeSessionState> Sessions_;
    bool ListingFails = false;
    std::vector<std::string> Log;  // "mute <id>", "unmute <id>"

    size_t Add(FakeSessionState state) {
        Sessions_.push_back(std::move(state));
        return Sessions_.size() - 1;
    }
    std::unique_ptr<AudioSession> View(size_t index) { return std::make_unique<FakeSession>(*this, index); }
    bool Sessions(AudioSessionList& sessions) override {
        if (ListingFails) return false;
        for (size_t i = 0; i < Sessions_.size(); ++i) sessions.push_back(View(i));
        return true;
    }
};

bool FakeSession::ProcessId(DWORD& id) {
    const FakeSessionState& s = system_.Sessions_[index_];
    // The id is stored even when the call reports failure, so a caller that ignored the result
    // would take the session for the projector's. GetMute fills in its value in the same way.
    id = s.Process;
    return !s.ProcessFails;
}
bool FakeSession::Identifier(std::wstring& id) {
    id = system_.Sessions_[index_].Id;
    return true;
}
bool FakeSession::GetMute(bool& muted) {
    const FakeSessionState& s = system_.Sessions_[index_];
    muted = s.Muted;
    return !s.GetMuteFails;
}
bool FakeSession::SetMute(bool muted) {
    FakeSessionState& s = system_.Sessions_[index_];
    // A failed change leaves both the state and the log as they were, so the log shows changes
    // that took place.
    if (s.SetMuteFails) return false;
    s.Muted = muted;
    system_.Log.push_back(std::string(muted ? "mute " : "unmute ") + std::string(s.Id.begin(), s.Id.end()));
    return true;
}

struct Muting {
    FakeSystem System;
    std::vector<std::wstring> Recorded;
    bool RecordFails = false;
    // Declared last, so it is destroyed before the System its sessions refer to and before the
    // members its recording callback uses.
    std::unique_ptr<SessionMuter> Muter;

    explicit Muting(bool mute = true, std::vector<std::wstring> leftMuted = {})
        : Muter(std::make_unique<SessionMuter>([](DWORD id) { return id == Projector || id == Child; },
                                               [this](const std::wstring& id) {
                                                   // Returning false tells the muter that the change
                                                   // could not be recorded. The callback captures this,
                                                   // so the object has to stay where it was built.
                                                   if (RecordFails) return false;
                                                   Recorded.push_back(id);
                                                   return true;
                                               },
                                               mute, std::move(leftMuted))) {}
};

TEST(SessionMute, MutesTheMovieSessionsOnlyAndGivesBackWhatItMuted) {
    struct Case {
        const char* Name;
        std::vector<FakeSessionState> Before;  // present at the start
        std::vector<FakeSessionState> After;   // made while the movie plays
        bool RecordFails;
        std::vector<std::string> MutedLog;   // the log once the movie plays
        std::vector<bool> MutedAfterRestore; // every session's mute at the end, Before then After
        std::vector<std::string> RestoreLog; // what the restore did, in order
        bool Mute = true;                     // false: the movie plays with its sound
        std::vector<std::wstring> LeftMuted;  // left muted by a killed engine
    };
    // A restore runs backwards: where p and then c were muted, c is given back before p. For a
    // mute left by a killed movie, identifier and process must both fit, so another program's
    // session called left stays muted. When this movie is muted too, the left session gets no call
    // at the start and is given back last.
    const std::vector<Case> cases = {
        {"no sessions at all", {}, {}, false, {}, {}, {}, true, {}},
        {"the projector's session from the start and another program's",
         {{Projector, L"p"}, {Other, L"o"}},
         {},
         false,
         {"mute p"},
         {false, false},
         {"unmute p"},
         true,
         {}},
        {"sessions made after the start, the projector's child's among them",
         {},
         {{Projector, L"p"}, {Other, L"o"}, {Child, L"c"}},
         false,
         {"mute p", "mute c"},
         {false, false, false},
         {"unmute c", "unmute p"},
         true,
         {}},
        {"a session muted before the movie stays muted and is not given back",
         {{Projector, L"p", true}},
         {{Projector, L"q"}},
         false,
         {"mute q"},
         {true, false},
         {"unmute q"},
         true,
         {}},
        {"failing calls leave their session alone",
         {{Projector, L"pid fails", false, true}, {Projector, L"read fails", false, false, true},
          {Projector, L"write fails", false, false, false, true}, {Projector, L"p"}},
         {},
         false,
         {"mute p"},
         {false, false, false, false},
         {"unmute p"},
         true,
         {}},
        {"a change that cannot be recorded is not made",
         {{Projector, L"p"}},
         {{Projector, L"q"}},
         true,
         {},
         {false, false},
         {},
         true,
         {}},
        {"with its sound, a mute that a killed movie left is given back at once, and only that",
         {{Projector, L"left", true}, {Projector, L"users", true}, {Other, L"left", true}},
         {{Projector, L"q"}},
         false,
         {"unmute left"},
         {false, true, true, false},
         {},
         false,
         {L"left"}},
        {"muted, a mute that a killed movie left counts as this movie's own",
         {{Projector, L"left", true}},
         {{Projector, L"q"}},
         false,
         {"mute q"},
         {false, false},
         {"unmute q", "unmute left"},
         true,
         {L"left"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Muting m(c.Mute, c.LeftMuted);
        m.RecordFails = c.RecordFails;
        for (const FakeSessionState& s : c.Before) m.System.Add(s);
        EXPECT_TRUE(m.Muter->MuteExisting(m.System));
        // Later sessions come in one at a time through Offer, without another listing.
        for (const FakeSessionState& s : c.After) m.Muter->Offer(m.System.View(m.System.Add(s)));
        EXPECT_EQ(m.System.Log, c.MutedLog);
        // Every muted session was recorded first (a failed write is recorded
        // too: recording comes before the attempt).
        for (const std::string& line : c.MutedLog) {
            // Giving back a mute that was left needs no record here, so the unmute lines are
            // passed over.
            if (line.compare(0, 5, "mute ") != 0) continue;
            const std::wstring id(line.begin() + 5, line.end());
            EXPECT_NE(std::find(m.Recorded.begin(), m.Recorded.end(), id), m.Recorded.end());
        }
        m.System.Log.clear();
        m.Muter->Restore();
        EXPECT_EQ(m.System.Log, c.RestoreLog);
        std::vector<bool> after;
        for (const FakeSessionState& s : m.System.Sessions_) after.push_back(s.Muted);
        EXPECT_EQ(after, c.MutedAfterRestore);
    }
}

TEST(SessionMute, NothingIsMutedOnceGivenBackOrWhenSessionsCannotBeListed) {
    Muting m;
    m.System.ListingFails = true;
    m.System.Add({Projector, L"p"});
    // A failed listing is reported and mutes nothing, though p would qualify.
    EXPECT_FALSE(m.Muter->MuteExisting(m.System));
    m.Muter->Restore();
    // After Restore the muter takes no more sessions; a late one muted now would have no restore
    // left to give it back.
    m.Muter->Offer(m.System.View(m.System.Add({Projector, L"late"})));
    EXPECT_TRUE(m.System.Log.empty());
    EXPECT_EQ(m.Muter->MutedCount(), 0u);
}

TEST(SessionMute, RecoveryUnmutesTheRecordedSessionsOnly) {
    FakeSystem system;
    // Recovery goes by identifier and takes no process filter, so process 0 is no obstacle.
    system.Add({0, L"gone movie", true});
    system.Add({Other, L"muted by its user", true});
    system.Add({Other, L"gone movie", false});
    // The result lists identifiers that no session matched; gone movie is dropped because it was
    // found.
    EXPECT_EQ(UnmuteSessions(system, {L"gone movie", L"not listed"}), std::vector<std::wstring>{L"not listed"});
    EXPECT_EQ(system.Log, std::vector<std::string>{"unmute gone movie"});
    EXPECT_TRUE(system.Sessions_[1].Muted);
    EXPECT_TRUE(UnmuteSessions(system, {}).empty());
    system.ListingFails = true;
    // Without a listing nothing could be looked up, so the identifiers come back whole and the
    // caller still has them.
    EXPECT_EQ(UnmuteSessions(system, {L"gone movie"}), std::vector<std::wstring>{L"gone movie"});
}

// An endpoint unplugged during the movie, the audio service restarted: the
// unmute fails, and what was not given back is told, so that it stays
// recorded for the next engine.
TEST(SessionMute, WhatCouldNotBeUnmutedIsNotCountedAsGivenBack) {
    Muting m(true, {L"left"});
    m.System.Add({Projector, L"p"});
    m.System.Add({Projector, L"unplugged"});
    m.System.Add({Projector, L"left", true});
    ASSERT_TRUE(m.Muter->MuteExisting(m.System));
    m.System.Sessions_[1].SetMuteFails = true;
    m.Muter->Restore();
    EXPECT_EQ(m.Muter->GivenBack(), (std::vector<std::wstring>{L"left", L"p"}));
    EXPECT_TRUE(m.System.Sessions_[1].Muted);

    FakeSystem system;
    system.Add({0, L"gone movie", true, false, false, true});
    system.Add({0, L"given back", true});
    EXPECT_EQ(UnmuteSessions(system, {L"gone movie", L"given back"}), std::vector<std::wstring>{L"gone movie"});
}

// Windows gives a process id again once its process has ended: a process
// whose recorded parent id is now the projector's is the projector's child
// only when that parent was created before it.
TEST(SessionMute, OnlyProcessesTheProjectorReallyStartedBelongToTheMovie) {
    constexpr uint64_t ProjectorCreated = 1000;
    const std::map<DWORD, ProcessFacts> processes = {
        {Projector, {1, ProjectorCreated}},
        {Child, {Projector, 1100}},         // started by the projector
        {102, {Child, 1200}},               // and by its child
        {103, {Projector, 900}},            // older than the projector: its parent had the id before
        {104, {103, 1300}},                 // started by that one
        {105, {106, 1400}},                 // its parent has ended
        {Other, {1, 500}},
        {107, {107, 600}},                  // its own parent, as a broken list may say
    };
    const ProcessLookup look = [&](DWORD id, ProcessFacts& facts) {
        auto it = processes.find(id);
        if (it == processes.end()) return false;
        facts = it->second;
        return true;
    };
    const std::map<DWORD, bool> expected = {{Projector, true}, {Child, true}, {102, true}, {103, false},
                                            {104, false},      {105, false},  {Other, false}, {107, false},
                                            {0, false}};
    for (const auto& [id, belongs] : expected) {
        SCOPED_TRACE(id);
        EXPECT_EQ(IsStartedBy(id, Projector, ProjectorCreated, look), belongs);
    }
    // A new process under the projector's id after the projector has ended.
    EXPECT_FALSE(IsStartedBy(Projector, Projector, ProjectorCreated + 1, look));
}

}  // namespace
