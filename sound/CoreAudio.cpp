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

// Lists the sessions of one endpoint's manager; false when they cannot be.
bool ListSessions(IAudioSessionManager2* manager, AudioSessionList& sessions) {
    ComRef<IAudioSessionEnumerator> list;
    int count = 0;
    if (FAILED(manager->GetSessionEnumerator(list.put())) || FAILED(list->GetCount(&count))) return false;
    for (int i = 0; i < count; ++i) {
        ComRef<IAudioSessionControl> control;
        if (FAILED(list->GetSession(i, control.put()))) continue;
        if (auto session = CoreSession::From(control.get())) sessions.push_back(std::move(session));
    }
    return true;
}

// The sessions of one endpoint.
class OneEndpoint final : public AudioSessionSource {
public:
    explicit OneEndpoint(IAudioSessionManager2* manager) : manager_(manager) {}
    bool Sessions(AudioSessionList& sessions) override { return ListSessions(manager_, sessions); }

private:
    IAudioSessionManager2* manager_;
};

// The session manager of one active render endpoint.
struct Endpoint {
    std::wstring Id;
    ComRef<IAudioSessionManager2> Manager;
    bool Watched = false;  // its notices of new sessions are registered
};

// The session managers of the active render endpoints: those active at the
// start and those that become active later.
class EndpointSessions final : public AudioSessionSource {
public:
    // False when the system's endpoints cannot be had at all.
    bool Open() {
        if (FAILED(CoCreateInstance(MMDeviceEnumeratorClass, nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                    Devices.put_void())))
            return false;
        ComRef<IMMDeviceCollection> endpoints;
        UINT count = 0;
        if (FAILED(Devices->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, endpoints.put())) ||
            FAILED(endpoints->GetCount(&count)))
            return false;
        for (UINT i = 0; i < count; ++i) {
            ComRef<IMMDevice> device;
            if (SUCCEEDED(endpoints->Item(i, device.put()))) Add(device.get());
        }
        return true;
    }

    // The endpoint of that id, when it is an active render endpoint; an
    // endpoint met again (unplugged and plugged in) gets a new manager.
    // Returns the endpoint, or null.
    Endpoint* AddById(const std::wstring& id) {
        ComRef<IMMDevice> device;
        if (!Devices || FAILED(Devices->GetDevice(id.c_str(), device.put()))) return nullptr;
        ComRef<IMMEndpoint> endpoint;
        EDataFlow flow = eCapture;
        DWORD state = 0;
        if (FAILED(device->QueryInterface(__uuidof(IMMEndpoint), endpoint.put_void())) ||
            FAILED(endpoint->GetDataFlow(&flow)) || flow != eRender || FAILED(device->GetState(&state)) ||
            state != DEVICE_STATE_ACTIVE)
            return nullptr;
        return Add(device.get());
    }

    bool Sessions(AudioSessionList& sessions) override {
        bool listed = false;
        for (const auto& endpoint : Endpoints)
            if (ListSessions(endpoint->Manager.get(), sessions)) listed = true;
        return listed;
    }

    ComRef<IMMDeviceEnumerator> Devices;
    std::vector<std::unique_ptr<Endpoint>> Endpoints;
    // Managers replaced by newer ones, whose notices end with the others.
    std::vector<std::unique_ptr<Endpoint>> Replaced;

private:
    Endpoint* Add(IMMDevice* device) {
        auto endpoint = std::make_unique<Endpoint>();
        LPWSTR id = nullptr;
        if (SUCCEEDED(device->GetId(&id)) && id) {
            endpoint->Id = id;
            CoTaskMemFree(id);
        }
        if (FAILED(device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr,
                                    endpoint->Manager.put_void())))
            return nullptr;
        for (auto it = Endpoints.begin(); it != Endpoints.end(); ++it) {
            if (!endpoint->Id.empty() && (*it)->Id == endpoint->Id) {
                Replaced.push_back(std::move(*it));
                Endpoints.erase(it);
                break;
            }
        }
        Endpoints.push_back(std::move(endpoint));
        return Endpoints.back().get();
    }
};

// What the system's threads hand over to the muter's thread: sessions made
// and endpoints that became active. It lives as long as the notice object
// or the muter's thread holds it; what it still holds at its end is
// released.
struct NoticeQueue {
    UniqueHandle Wake{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::mutex Lock;
    bool Closed = false;
    std::vector<IAudioSessionControl*> Sessions;  // each holds a reference
    std::vector<std::wstring> Endpoints;

    ~NoticeQueue() {
        for (IAudioSessionControl* control : Sessions) control->Release();
    }
    std::vector<IAudioSessionControl*> TakeSessions() {
        const std::lock_guard<std::mutex> guard(Lock);
        return std::exchange(Sessions, {});
    }
    std::vector<std::wstring> TakeEndpoints() {
        const std::lock_guard<std::mutex> guard(Lock);
        return std::exchange(Endpoints, {});
    }
    // From now on notices are dropped; what waits is released.
    void Close() {
        std::vector<IAudioSessionControl*> left;
        {
            const std::lock_guard<std::mutex> guard(Lock);
            Closed = true;
            left = std::exchange(Sessions, {});
        }
        for (IAudioSessionControl* control : left) control->Release();
    }
};

// The object the system calls with its notices, from its own threads. Its
// references are counted for real: the system may call it, and release it,
// after the unregistration has returned.
class Notices final : public IAudioSessionNotification, public IMMNotificationClient {
public:
    explicit Notices(std::shared_ptr<NoticeQueue> queue) : queue_(std::move(queue)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IAudioSessionNotification))
            *object = static_cast<IAudioSessionNotification*>(this);
        else if (iid == __uuidof(IMMNotificationClient))
            *object = static_cast<IMMNotificationClient*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl* control) override {
        if (!control) return S_OK;
        {
            const std::lock_guard<std::mutex> guard(queue_->Lock);
            if (queue_->Closed) return S_OK;
            control->AddRef();
            queue_->Sessions.push_back(control);
        }
        SetEvent(queue_->Wake.get());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override {
        if (state == DEVICE_STATE_ACTIVE) Endpoint(id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR id) override {
        Endpoint(id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    ~Notices() = default;

    void Endpoint(LPCWSTR id) {
        if (!id) return;
        {
            const std::lock_guard<std::mutex> guard(queue_->Lock);
            if (queue_->Closed) return;
            queue_->Endpoints.emplace_back(id);
        }
        SetEvent(queue_->Wake.get());
    }

    LONG refs_ = 1;
    std::shared_ptr<NoticeQueue> queue_;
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

// When process id was created; false when it cannot be told.
bool CreationTime(DWORD id, uint64_t& created) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (!process || !GetProcessTimes(process.get(), &creation, &exit, &kernel, &user)) return false;
    created = (static_cast<uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
    return true;
}

// The processes that exist now: their parents from a snapshot, their
// creation times asked as they are needed.
ProcessLookup ProcessesNow() {
    auto parents = std::make_shared<std::map<DWORD, DWORD>>();
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot && snapshot.get() != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
            (*parents)[entry.th32ProcessID] = entry.th32ParentProcessID;
    } else {
        snapshot.release();
    }
    return [parents](DWORD id, ProcessFacts& facts) {
        auto it = parents->find(id);
        if (it == parents->end()) return false;
        facts.Parent = it->second;
        return CreationTime(id, facts.Created);
    };
}

}  // namespace

// What the muter's thread and its owner share.
struct ProjectorSessionMute::State {
    State(DWORD process, std::function<bool(const std::wstring&)> beforeMute, bool mute,
          std::vector<std::wstring> leftMuted)
        : Process(process),
          Muter([this](DWORD id) { return BelongsToMovie(id); }, std::move(beforeMute), mute, std::move(leftMuted)) {
        // Taken while the projector, created suspended, surely exists.
        CreationTime(Process, ProcessCreated);
    }

    DWORD Process;
    uint64_t ProcessCreated = 0;
    SessionMuter Muter;
    UniqueHandle Stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle Ready{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle Thread;

    bool BelongsToMovie(DWORD id) const {
        return ProcessCreated != 0 && IsStartedBy(id, Process, ProcessCreated, ProcessesNow());
    }

    void Run() {
        struct ReadyAtLast {
            HANDLE Event;
            ~ReadyAtLast() { SetEvent(Event); }
        } readyAtLast{Ready.get()};
        const ComApartment apartment;
        if (!apartment.Ok()) return;
        auto queue = std::make_shared<NoticeQueue>();
        EndpointSessions endpoints;
        if (!queue->Wake || !endpoints.Open()) return;
        ComRef<Notices> notices(new Notices(queue));
        const bool devicesWatched = SUCCEEDED(endpoints.Devices->RegisterEndpointNotificationCallback(notices.get()));
        // Notices come only once the sessions have been listed.
        Muter.MuteExisting(endpoints);
        for (const auto& endpoint : endpoints.Endpoints) Watch(*endpoint, notices.get());
        // Sessions made before the notices were registered.
        Muter.MuteExisting(endpoints);
        SetEvent(Ready.get());

        const HANDLE handles[] = {Stop.get(), queue->Wake.get()};
        while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            for (IAudioSessionControl* control : queue->TakeSessions()) {
                Muter.Offer(CoreSession::From(control));
                control->Release();
            }
            for (const std::wstring& id : queue->TakeEndpoints()) {
                Endpoint* endpoint = endpoints.AddById(id);
                if (!endpoint) continue;
                OneEndpoint source(endpoint->Manager.get());
                Muter.MuteExisting(source);
                Watch(*endpoint, notices.get());
                Muter.MuteExisting(source);
            }
        }
        // The sound first, while the sessions are there; then the notices end.
        Muter.Restore();
        for (auto* list : {&endpoints.Endpoints, &endpoints.Replaced})
            for (const auto& endpoint : *list)
                if (endpoint->Watched) endpoint->Manager->UnregisterSessionNotification(notices.get());
        if (devicesWatched) endpoints.Devices->UnregisterEndpointNotificationCallback(notices.get());
        queue->Close();
    }

    static void Watch(Endpoint& endpoint, Notices* notices) {
        endpoint.Watched = SUCCEEDED(endpoint.Manager->RegisterSessionNotification(notices));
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
    : state_(std::make_shared<State>(processId, std::move(beforeMute), mute, std::move(leftMuted))) {
    if (!state_->Stop || !state_->Ready) return;
    auto* shared = new std::shared_ptr<State>(state_);
    state_->Thread.reset(CreateThread(nullptr, 0, MuterThread, shared, 0, nullptr));
    if (!state_->Thread) delete shared;
}

ProjectorSessionMute::~ProjectorSessionMute() {
    if (state_->Stop) SetEvent(state_->Stop.get());
}

HANDLE ProjectorSessionMute::Ready() const { return state_->Thread ? state_->Ready.get() : nullptr; }

HANDLE ProjectorSessionMute::BeginGiveBack() {
    if (!state_->Thread) return nullptr;
    SetEvent(state_->Stop.get());
    return state_->Thread.get();
}

std::vector<std::wstring> ProjectorSessionMute::GivenBack() const { return state_->Muter.GivenBack(); }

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
