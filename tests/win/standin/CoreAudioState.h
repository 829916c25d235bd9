// The machine-wide state of the stand-in core audio library
// (CoreAudioStandIn.cpp), shared with the tests that set it up and read it
// back: a named mapping, guarded by a named mutex, that every process sees,
// also after the engine that changed it has been ended. It holds the render
// endpoints, the audio sessions on them, and the mute that the system keeps
// for each session identifier (the next session of the same program starts
// with it).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

namespace standin {

constexpr const wchar_t* AudioMappingName = L"Local\\TumbletStandInAudioState";
constexpr const wchar_t* AudioMutexName = L"Local\\TumbletStandInAudioLock";
constexpr uint32_t AudioStateMagic = 0x41534254;  // "TBSA"
constexpr unsigned MaxEndpoints = 4;
constexpr uint32_t EndpointActive = 1;  // DEVICE_STATE_ACTIVE
constexpr unsigned MaxSessions = 32;
constexpr unsigned MaxKeptMutes = 32;
constexpr unsigned IdentifierChars = 320;

// What the projector's process calls (exported by the library): opens a
// session of the calling process on the endpoint and answers its serial (0
// when none could be made), then, hearAfterMs later, notes whether its first
// sound was heard (the session was not muted by then).
constexpr const char* PlayExport = "TumbletStandInPlay";
using PlayFunction = uint32_t(WINAPI*)(uint32_t endpoint, uint32_t hearAfterMs);

enum class Heard : uint32_t { NotYet = 0, Aloud = 1, Silent = 2 };

struct Endpoint {
    uint32_t Active;  // DEVICE_STATE_ACTIVE or 0 (unplugged: not listed)
    wchar_t Id[64];
};

struct Session {
    uint32_t Serial;  // 0: the slot is free
    uint32_t Endpoint;
    uint32_t ProcessId;
    uint32_t CrossProcess;  // shared by several processes: no single process id
    uint32_t Muted;
    uint32_t FailSetMute;   // SetMute answers that the device is gone
    uint32_t Expired;       // no longer listed (the system was restarted meanwhile)
    uint32_t MuteCalls;     // SetMute(TRUE) that changed it
    uint32_t UnmuteCalls;   // SetMute(FALSE) that changed it
    uint32_t ChangedAfterExit;  // changes made after the session's process had ended
    Heard FirstSound;
    wchar_t Identifier[IdentifierChars];
    wchar_t Instance[IdentifierChars];
};

struct KeptMute {
    uint32_t Used;
    uint32_t Muted;
    wchar_t Identifier[IdentifierChars];
};

struct AudioState {
    uint32_t Magic;
    uint32_t NextSerial;
    uint32_t FailEveryCall;     // every interface call answers E_FAIL
    uint32_t ActivateDelayMs;   // an endpoint takes this long to open its session manager
    uint32_t UnmuteDelayMs;     // an unmute takes this long (a busy audio service)
    uint32_t Faults;            // what the stand-in saw its client do wrong
    uint32_t LeakedObjects;     // objects still referenced when a client process ended
    uint32_t ClientsEnded;      // client processes that ended with the library loaded
    Endpoint Endpoints[MaxEndpoints];
    Session Sessions[MaxSessions];
    KeptMute Kept[MaxKeptMutes];
};

// The state, mapped and locked for the scope of the object.
class AudioStateView {
public:
    AudioStateView() {
        mutex_ = CreateMutexW(nullptr, FALSE, AudioMutexName);
        if (mutex_) WaitForSingleObject(mutex_, 5000);
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(AudioState),
                                      AudioMappingName);
        if (!mapping_) return;
        state_ = static_cast<AudioState*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(AudioState)));
        if (state_ && state_->Magic != AudioStateMagic) {
            std::memset(state_, 0, sizeof *state_);
            state_->Magic = AudioStateMagic;
            state_->NextSerial = 1;
        }
    }
    ~AudioStateView() {
        if (state_) UnmapViewOfFile(state_);
        if (mapping_) CloseHandle(mapping_);
        if (mutex_) {
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
        }
    }
    AudioStateView(const AudioStateView&) = delete;
    AudioStateView& operator=(const AudioStateView&) = delete;

    explicit operator bool() const { return state_ != nullptr; }
    AudioState* operator->() const { return state_; }
    AudioState& operator*() const { return *state_; }

    Session* Find(uint32_t serial) const {
        for (Session& s : state_->Sessions)
            if (serial != 0 && s.Serial == serial) return &s;
        return nullptr;
    }
    KeptMute* KeptFor(const wchar_t* identifier) const {
        for (KeptMute& k : state_->Kept)
            if (k.Used && std::wcscmp(k.Identifier, identifier) == 0) return &k;
        return nullptr;
    }
    // A new session; its mute is the one kept for its identifier.
    Session* Add(uint32_t endpoint, uint32_t process, const wchar_t* identifier, const wchar_t* instance) {
        for (Session& s : state_->Sessions) {
            if (s.Serial != 0) continue;
            std::memset(&s, 0, sizeof s);
            s.Serial = state_->NextSerial++;
            s.Endpoint = endpoint;
            s.ProcessId = process;
            std::wcsncpy(s.Identifier, identifier, IdentifierChars - 1);
            std::wcsncpy(s.Instance, instance, IdentifierChars - 1);
            if (const KeptMute* kept = KeptFor(identifier)) s.Muted = kept->Muted;
            return &s;
        }
        return nullptr;
    }
    void Keep(const wchar_t* identifier, bool muted) const {
        KeptMute* kept = KeptFor(identifier);
        for (KeptMute& k : state_->Kept) {
            if (kept) break;
            if (!k.Used) {
                kept = &k;
                kept->Used = 1;
                std::wcsncpy(kept->Identifier, identifier, IdentifierChars - 1);
            }
        }
        if (kept) kept->Muted = muted ? 1 : 0;
    }

private:
    HANDLE mutex_ = nullptr;
    HANDLE mapping_ = nullptr;
    AudioState* state_ = nullptr;
};

}  // namespace standin
