/*
 * Puts the session muting logic over the Windows core audio interfaces and runs it on threads of
 * its own. ProjectorSessionMute starts a thread that mutes the sessions of a process and its
 * descendants, then waits for notices of new sessions until it is told to stop, and finally
 * unmutes what it muted. System threads only queue new sessions; the muter's thread does the rest.
 * UnmuteAudioSessions runs a single unmuting pass on a short-lived thread. In both cases the
 * thread and its caller share data through a shared_ptr, because the caller may stop waiting
 * before the thread ends.
 */
#include "sound/CoreAudio.h"

#include <objbase.h>
#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>
#include <tlhelp32.h>

#include <map>
#include <mutex>
#include <utility>

#include "sound/AudioSessions.h"
#include "win32/Owners.h"

namespace {

// The system's enumerator of audio endpoint devices.
constexpr CLSID MMDeviceEnumeratorClass = {0xbcde0395, 0xe52f, 0x467c, {0x8e, 0x3d, 0xc4, 0x57, 0x92, 0x91, 0x69, 0x2e}};

// Generations of processes followed up from a session's process to the
// projector; a longer chain is not the movie's.
constexpr int MaxProcessGenerations = 32;

// One reference to a COM interface, released at the end of its scope.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    // Takes over the caller's reference without adding one.
    explicit ComRef(T* p) : p_(p) {}
    ~ComRef() { reset(); }
    ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComRef& operator=(ComRef&& o) noexcept {
        // Without this test a move onto itself would release the pointer and leave the object
        // empty.
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For calls that return an interface through an out parameter. The old reference is released
    // first, since the call would overwrite it.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

class CoreSession final : public AudioSession {
public:
    // Gives null when the control is null or lacks either interface. QueryInterface adds
    // references of its own, so the caller keeps its reference to control and must still release
    // it.
    static std::unique_ptr<AudioSession> From(IAudioSessionControl* control) {
        if (!control) return nullptr;
        auto session = std::make_unique<CoreSession>();
        if (FAILED(control->QueryInterface(__uuidof(IAudioSessionControl2), session->control_.put_void())) ||
            FAILED(control->QueryInterface(__uuidof(ISimpleAudioVolume), session->volume_.put_void())))
            return nullptr;
        return session;
    }

    bool ProcessId(DWORD& id) override {
        // A session shared by several processes answers with a success code
        // other than S_OK: it is no one process's.
        return control_->GetProcessId(&id) == S_OK;
    }
    bool Identifier(std::wstring& id) override {
        LPWSTR text = nullptr;
        if (FAILED(control_->GetSessionIdentifier(&text)) || !text) return false;
        id = text;
        // The system allocates the text with the COM task allocator and leaves freeing it to the
        // caller.
        CoTaskMemFree(text);
        return true;
    }
    bool GetMute(bool& muted) override {
        BOOL value = FALSE;
        if (FAILED(volume_->GetMute(&value))) return false;
        muted = value != FALSE;
        return true;
    }
    bool SetMute(bool muted) override { return SUCCEEDED(volume_->SetMute(muted ? TRUE : FALSE, nullptr)); }

private:
    ComRef<IAudioSessionControl2> control_;
    ComRef<ISimpleAudioVolume> volume_;
};

// The session managers of the active render endpoints.
class EndpointSessions final : public AudioSessionSource {
public:
    // False when there is no endpoint whose sessions can be had.
    bool Open() {
        ComRef<IMMDeviceEnumerator> devices;
        if (FAILED(CoCreateInstance(MMDeviceEnumeratorClass, nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                    devices.put_void())))
            return false;
        ComRef<IMMDeviceCollection> endpoints;
        UINT count = 0;
        if (FAILED(devices->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, endpoints.put())) ||
            FAILED(endpoints->GetCount(&count)))
            return false;
        for (UINT i = 0; i < count; ++i) {
            ComRef<IMMDevice> endpoint;
            ComRef<IAudioSessionManager2> manager;
            // An endpoint that cannot be opened is skipped, so one failing device does not keep
            // the others from being handled.
            if (SUCCEEDED(endpoints->Item(i, endpoint.put())) &&
                SUCCEEDED(endpoint->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr, manager.put_void())))
                Managers.push_back(std::move(manager));
        }
        return !Managers.empty();
    }

    bool Sessions(AudioSessionList& sessions) override {
        // Becomes true once one manager has been listed, even with no sessions in it, so an empty
        // list with a true result means that there are none at present.
        bool listed = false;
        for (const ComRef<IAudioSessionManager2>& manager : Managers) {
            ComRef<IAudioSessionEnumerator> list;
            int count = 0;
            if (FAILED(manager->GetSessionEnumerator(list.put())) || FAILED(list->GetCount(&count))) continue;
            listed = true;
            for (int i = 0; i < count; ++i) {
                ComRef<IAudioSessionControl> control;
                if (FAILED(list->GetSession(i, control.put()))) continue;
                if (auto session = CoreSession::From(control.get())) sessions.push_back(std::move(session));
            }
        }
        return listed;
    }

    // These references also keep alive the plain manager pointers that Run collects for
    // unregistering.
    std::vector<ComRef<IAudioSessionManager2>> Managers;
};

// The apartment of a muter's thread.
class ComApartment {
public:
    // A multithreaded apartment needs no message loop, so the thread can block on its events while
    // notices arrive on system threads.
    ComApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComApartment() {
        // Each successful CoInitializeEx, S_FALSE included, must be matched by one CoUninitialize,
        // and a failed one by none.
        if (ok_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool Ok() const { return ok_; }

private:
    bool ok_;
};

DWORD ParentOf(const std::map<DWORD, DWORD>& parents, DWORD id) {
    auto it = parents.find(id);
    // 0 stands for an unknown parent and ends the climb in IsProcessOrDescendant.
    return it == parents.end() ? 0 : it->second;
}

}  // namespace

// Climbs from id through the parents recorded in one snapshot. With root 100, and process 300
// started by 200, which 100 started, the first step gives 200 and the second gives 100, so the
// answer is true. A failed snapshot gives false for anything but root itself.
bool IsProcessOrDescendant(DWORD id, DWORD root) {
    if (id == root) return true;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) {
        // CreateToolhelp32Snapshot reports failure as INVALID_HANDLE_VALUE, which is not a handle
        // to close, so the owner lets go of it.
        snapshot.release();
        return false;
    }
    std::map<DWORD, DWORD> parents;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        parents[entry.th32ProcessID] = entry.th32ParentProcessID;
    // Process ids are reused, so the recorded parents could form a loop; the limit makes sure that
    // the climb ends.
    for (int generation = 0; generation < MaxProcessGenerations && id != 0; ++generation) {
        id = ParentOf(parents, id);
        if (id == root) return true;
    }
    return false;
}

// What the muter's thread and its owner share. Notices of new sessions are
// queued here by the system's threads and handled on the muter's thread.
struct ProjectorSessionMute::State : IAudioSessionNotification {
    DWORD Process = 0;
    std::function<bool(const std::wstring&)> BeforeMute;
    bool Mute = true;
    std::vector<std::wstring> LeftMuted;
    // Manual reset: once set, it stays set for the rest of the thread's life.
    UniqueHandle Stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // Auto reset: several notices may merge into one wake-up, which is why the thread takes the
    // whole queue each time.
    UniqueHandle Wake{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    UniqueHandle Thread;
    std::mutex Lock;
    std::vector<IAudioSessionControl*> Pending;  // each holds a reference

    // The notice object lives as long as the state; the system's references
    // to it end with the unregistration, before the thread ends.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IAudioSessionNotification)) {
            *object = static_cast<IAudioSessionNotification*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the shared_ptr, not COM counting, decides how long the state
    // lives.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl* control) override {
        if (!control) return S_OK;
        // The caller's reference is only good for the duration of the call, so the queue takes its
        // own; Run releases it.
        control->AddRef();
        {
            const std::lock_guard<std::mutex> guard(Lock);
            Pending.push_back(control);
        }
        SetEvent(Wake.get());
        return S_OK;
    }

    // Empties the queue in one step, so the lock is not held during the slower session calls and
    // OnSessionCreated is not kept waiting by them.
    std::vector<IAudioSessionControl*> TakePending() {
        const std::lock_guard<std::mutex> guard(Lock);
        return std::exchange(Pending, {});
    }

    // The body of the muter's thread. If COM or the endpoints cannot be had, it ends before muting
    // anything, so there is nothing to give back.
    void Run() {
        // Declared first so that it is destroyed last, after the objects below have released their
        // COM interfaces.
        const ComApartment apartment;
        if (!apartment.Ok()) return;
        EndpointSessions endpoints;
        if (!endpoints.Open()) return;
        const DWORD projector = Process;
        SessionMuter muter([projector](DWORD id) { return IsProcessOrDescendant(id, projector); }, BeforeMute, Mute,
                           LeftMuted);
        // Notices come only once the sessions have been listed.
        muter.MuteExisting(endpoints);
        // Holds only the managers whose registration succeeded, so that exactly those are
        // unregistered. The pointers are borrowed from endpoints.
        std::vector<IAudioSessionManager2*> watched;
        for (const auto& manager : endpoints.Managers)
            if (SUCCEEDED(manager->RegisterSessionNotification(this))) watched.push_back(manager.get());
        // Sessions made before the notices were registered.
        muter.MuteExisting(endpoints);

        const HANDLE handles[] = {Stop.get(), Wake.get()};
        // When both events are set, the wait reports the lower index, so Stop wins over Wake. A
        // failed wait also ends the loop and leads to the restore.
        while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            for (IAudioSessionControl* control : TakePending()) {
                muter.Offer(CoreSession::From(control));
                control->Release();
            }
        }
        // Unregistering comes first, so that the queue is emptied after the notices have been
        // ended.
        for (IAudioSessionManager2* manager : watched) manager->UnregisterSessionNotification(this);
        // Sessions still queued were never muted here, so they only need their references
        // released.
        for (IAudioSessionControl* control : TakePending()) control->Release();
        muter.Restore();
    }
};

namespace {

// Shared by the unmuting thread and its caller, who may stop waiting first.
struct UnmuteJob {
    std::vector<std::wstring> Ids;
    // Starts as a copy of Ids, so it still names everything if the thread cannot reach the
    // sessions.
    std::vector<std::wstring> Missing;
};

DWORD WINAPI UnmuteThread(void* parameter) {
    // Takes over the heap copy of the shared_ptr made by the caller; its reference to the job is
    // dropped when the thread returns.
    std::unique_ptr<std::shared_ptr<UnmuteJob>> job(static_cast<std::shared_ptr<UnmuteJob>*>(parameter));
    const ComApartment apartment;
    EndpointSessions endpoints;
    if (apartment.Ok() && endpoints.Open()) (*job)->Missing = UnmuteSessions(endpoints, (*job)->Ids);
    return 0;
}

DWORD WINAPI MuterThread(void* parameter) {
    std::unique_ptr<std::shared_ptr<ProjectorSessionMute::State>> state(
        static_cast<std::shared_ptr<ProjectorSessionMute::State>*>(parameter));
    (*state)->Run();
    return 0;
}

}  // namespace

ProjectorSessionMute::ProjectorSessionMute(DWORD processId, std::function<bool(const std::wstring&)> beforeMute,
                                           bool mute, std::vector<std::wstring> leftMuted)
    : state_(std::make_shared<State>()) {
    state_->Process = processId;
    state_->BeforeMute = std::move(beforeMute);
    state_->Mute = mute;
    state_->LeftMuted = std::move(leftMuted);
    // Without both events the thread could be neither woken nor stopped, so it is not started and
    // GiveBack then does nothing.
    if (!state_->Stop || !state_->Wake) return;
    // All fields are filled in before the thread starts, so it can read them without the lock. The
    // heap copy gives the thread a share of its own.
    auto* shared = new std::shared_ptr<State>(state_);
    state_->Thread.reset(CreateThread(nullptr, 0, MuterThread, shared, 0, nullptr));
    // No thread took the copy over, so it is deleted here.
    if (!state_->Thread) delete shared;
}

ProjectorSessionMute::~ProjectorSessionMute() {
    constexpr DWORD LastWait = 2000;
    // Returns at once if GiveBack was called before, since the thread handle is then empty.
    GiveBack(LastWait);
}

void ProjectorSessionMute::GiveBack(DWORD timeoutMs) {
    if (!state_->Thread) return;
    SetEvent(state_->Stop.get());
    WaitForSingleObject(state_->Thread.get(), timeoutMs);
    // Closing the handle does not end the thread. If the wait timed out, the thread carries on
    // with its restore using its own share of the state.
    state_->Thread.reset();
}

std::vector<std::wstring> UnmuteAudioSessions(const std::vector<std::wstring>& ids, DWORD timeoutMs) {
    if (ids.empty()) return ids;
    auto job = std::make_shared<UnmuteJob>();
    job->Ids = ids;
    job->Missing = ids;
    auto* shared = new std::shared_ptr<UnmuteJob>(job);
    UniqueHandle thread(CreateThread(nullptr, 0, UnmuteThread, shared, 0, nullptr));
    if (!thread) {
        delete shared;
        return ids;
    }
    // A thread that does not end in time has reached nothing that counts.
    if (WaitForSingleObject(thread.get(), timeoutMs) != WAIT_OBJECT_0) return ids;
    return job->Missing;
}
