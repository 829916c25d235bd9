// A stand-in for the system's core audio library, loaded by the engine under
// Wine in place of Wine's own (the tests set Wine's per-program load order
// and put this file in the system folder as mmdevapi.dll). It serves the
// device enumerator class and what the engine reaches from it: the render
// endpoints, their session managers, the session lists, each session's
// control and volume, and the notices of new sessions and of endpoints that
// come and go, delivered from a thread of the library's own as the system
// delivers them. Its state lives in a named mapping (CoreAudioState.h), so
// that the tests and every other process see the same endpoints and
// sessions, and what the system keeps for a session identifier.
//
// What it holds against its client: notices start only for a manager whose
// sessions were listed before the registration; a registered object's
// references are counted for real (its AddRef answers a growing count); the
// system may give up its reference to a notice object some time after the
// unregistration has returned; every object handed out is released by the
// time the client's process ends.
#include <windows.h>

#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <string>
#include <vector>

#include "tests/win/standin/CoreAudioState.h"

using namespace standin;

namespace {

constexpr CLSID EnumeratorClass = {0xbcde0395, 0xe52f, 0x467c, {0x8e, 0x3d, 0xc4, 0x57, 0x92, 0x91, 0x69, 0x2e}};
constexpr HRESULT NoSingleProcess = 0x0889000D;  // AUDCLNT_S_NO_SINGLE_PROCESS
constexpr DWORD NoticePeriod = 5;                // ms between two looks at the state
constexpr DWORD LateRelease = 60;                // ms the system may keep a notice object after its unregistration

LONG LiveObjects = 0;
bool ServedClient = false;

bool Failing() {
    AudioStateView state;
    return !state || state->FailEveryCall != 0;
}

void NoteFault() {
    AudioStateView state;
    if (state) ++state->Faults;
}

bool ProcessAlive(DWORD id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process) return false;
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

HRESULT CopyText(const wchar_t* text, LPWSTR* out) {
    if (!out) return E_POINTER;
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, text, bytes);
    return S_OK;
}

// The serials of the listed sessions of one endpoint.
std::vector<uint32_t> ListedSessions(const AudioStateView& state, uint32_t endpoint) {
    std::vector<uint32_t> serials;
    for (const Session& s : state->Sessions)
        if (s.Serial != 0 && !s.Expired && s.Endpoint == endpoint) serials.push_back(s.Serial);
    return serials;
}

// The reference count of each object handed out. The objects of the session
// side (managers, lists, sessions) are counted all together: only a client
// that mutes sessions holds them (the system's own wave functions in the
// same process hold the enumerator for as long as they like).
template <typename Base, bool Tallied = true>
class Counted : public Base {
public:
    Counted() {
        if (Tallied) InterlockedIncrement(&LiveObjects);
    }
    virtual ~Counted() {
        if (Tallied) InterlockedDecrement(&LiveObjects);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

protected:
    template <typename I>
    HRESULT Answer(REFIID iid, void** object) {
        if (!object) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(I)) {
            *object = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    LONG refs_ = 1;
};

// --- Notices ---------------------------------------------------------------

struct SessionWatch {
    IAudioSessionNotification* Client;
    uint32_t Endpoint;
    bool Deaf;  // registered before the sessions were listed: the system sends nothing
    std::vector<uint32_t> Known;
};

struct EndpointWatch {
    IMMNotificationClient* Client;
    uint32_t Seen[MaxEndpoints];
};

struct LateReference {
    IUnknown* Object;
    DWORD Due;
};

class Notices {
public:
    static Notices& Get() {
        static Notices* notices = new Notices;  // lives as long as the process
        return *notices;
    }

    void Watch(IAudioSessionNotification* client, uint32_t endpoint, bool listed) {
        // A true count grows with each reference.
        const ULONG first = client->AddRef();
        const ULONG second = client->AddRef();
        client->Release();
        if (second != first + 1) NoteFault();
        SessionWatch watch{client, endpoint, !listed, {}};
        {
            AudioStateView state;
            if (state) watch.Known = ListedSessions(state, endpoint);
        }
        EnterCriticalSection(&lock_);
        sessions_.push_back(watch);
        LeaveCriticalSection(&lock_);
        Start();
    }
    bool Unwatch(IAudioSessionNotification* client) {
        EnterCriticalSection(&lock_);
        bool found = false;
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if (it->Client != client) continue;
            late_.push_back({it->Client, GetTickCount() + LateRelease});
            sessions_.erase(it);
            found = true;
            break;
        }
        LeaveCriticalSection(&lock_);
        return found;
    }
    void Watch(IMMNotificationClient* client) {
        client->AddRef();
        EndpointWatch watch{client, {}};
        {
            AudioStateView state;
            for (unsigned i = 0; state && i < MaxEndpoints; ++i) watch.Seen[i] = state->Endpoints[i].Active;
        }
        EnterCriticalSection(&lock_);
        endpoints_.push_back(watch);
        LeaveCriticalSection(&lock_);
        Start();
    }
    bool Unwatch(IMMNotificationClient* client) {
        EnterCriticalSection(&lock_);
        bool found = false;
        for (auto it = endpoints_.begin(); it != endpoints_.end(); ++it) {
            if (it->Client != client) continue;
            late_.push_back({it->Client, GetTickCount() + LateRelease});
            endpoints_.erase(it);
            found = true;
            break;
        }
        LeaveCriticalSection(&lock_);
        return found;
    }

private:
    Notices() { InitializeCriticalSection(&lock_); }

    void Start() {
        EnterCriticalSection(&lock_);
        if (!thread_) thread_ = CreateThread(nullptr, 0, Loop, this, 0, nullptr);
        LeaveCriticalSection(&lock_);
    }
    static DWORD WINAPI Loop(void* self) {
        for (;;) {
            static_cast<Notices*>(self)->Round();
            Sleep(NoticePeriod);
        }
    }

    struct SessionNotice {
        IAudioSessionNotification* Client;
        uint32_t Serial;
    };
    struct EndpointNotice {
        IMMNotificationClient* Client;
        std::wstring Id;
        uint32_t State;
    };

    // One look at the state: what is new is told outside the lock, each
    // client held by a reference of the notice's own, so that an
    // unregistration meanwhile returns at once (as the system's does).
    void Round();

    CRITICAL_SECTION lock_;
    HANDLE thread_ = nullptr;
    std::vector<SessionWatch> sessions_;
    std::vector<EndpointWatch> endpoints_;
    std::vector<LateReference> late_;
};

// --- Sessions --------------------------------------------------------------

class SessionControl final : public IAudioSessionControl2, public ISimpleAudioVolume {
public:
    explicit SessionControl(uint32_t serial) : serial_(serial) { InterlockedIncrement(&LiveObjects); }
    ~SessionControl() { InterlockedDecrement(&LiveObjects); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IAudioSessionControl) ||
            iid == __uuidof(IAudioSessionControl2))
            *object = static_cast<IAudioSessionControl2*>(this);
        else if (iid == __uuidof(ISimpleAudioVolume))
            *object = static_cast<ISimpleAudioVolume*>(this);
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

    // IAudioSessionControl
    HRESULT STDMETHODCALLTYPE GetState(AudioSessionState* out) override {
        if (!out) return E_POINTER;
        AudioStateView state;
        const Session* s = Look(state);
        if (!s) return AUDCLNT_E_DEVICE_INVALIDATED;
        *out = s->Expired ? AudioSessionStateExpired
                          : (ProcessAlive(s->ProcessId) ? AudioSessionStateActive : AudioSessionStateInactive);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR* out) override { return Failing() ? E_FAIL : CopyText(L"", out); }
    HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR* out) override { return Failing() ? E_FAIL : CopyText(L"", out); }
    HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterAudioSessionNotification(IAudioSessionEvents*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterAudioSessionNotification(IAudioSessionEvents*) override { return E_NOTIMPL; }

    // IAudioSessionControl2
    HRESULT STDMETHODCALLTYPE GetSessionIdentifier(LPWSTR* out) override {
        AudioStateView state;
        const Session* s = Look(state);
        return s ? CopyText(s->Identifier, out) : AUDCLNT_E_DEVICE_INVALIDATED;
    }
    HRESULT STDMETHODCALLTYPE GetSessionInstanceIdentifier(LPWSTR* out) override {
        AudioStateView state;
        const Session* s = Look(state);
        return s ? CopyText(s->Instance, out) : AUDCLNT_E_DEVICE_INVALIDATED;
    }
    HRESULT STDMETHODCALLTYPE GetProcessId(DWORD* out) override {
        if (!out) return E_POINTER;
        AudioStateView state;
        const Session* s = Look(state);
        if (!s) return AUDCLNT_E_DEVICE_INVALIDATED;
        *out = s->ProcessId;
        return s->CrossProcess ? NoSingleProcess : S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsSystemSoundsSession() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDuckingPreference(BOOL) override { return E_NOTIMPL; }

    // ISimpleAudioVolume
    HRESULT STDMETHODCALLTYPE SetMasterVolume(float, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMasterVolume(float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMute(const BOOL mute, LPCGUID) override {
        DWORD delay = 0;
        if (!mute) {
            AudioStateView state;
            delay = state ? state->UnmuteDelayMs : 0;
        }
        if (delay) Sleep(delay);
        AudioStateView state;
        Session* s = Look(state);
        if (!s || s->FailSetMute || !state->Endpoints[s->Endpoint].Active) return AUDCLNT_E_DEVICE_INVALIDATED;
        const uint32_t value = mute ? 1 : 0;
        if (s->Muted == value) return S_OK;
        s->Muted = value;
        ++(mute ? s->MuteCalls : s->UnmuteCalls);
        if (!s->CrossProcess && !ProcessAlive(s->ProcessId)) ++s->ChangedAfterExit;
        // The system keeps the session's mute for the next session of the
        // same program.
        state.Keep(s->Identifier, mute != FALSE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMute(BOOL* out) override {
        if (!out) return E_POINTER;
        AudioStateView state;
        const Session* s = Look(state);
        if (!s) return AUDCLNT_E_DEVICE_INVALIDATED;
        *out = s->Muted ? TRUE : FALSE;
        return S_OK;
    }

private:
    Session* Look(const AudioStateView& state) const {
        if (!state || state->FailEveryCall) return nullptr;
        return state.Find(serial_);
    }

    LONG refs_ = 1;
    uint32_t serial_;
};

class SessionList final : public Counted<IAudioSessionEnumerator> {
public:
    explicit SessionList(std::vector<uint32_t> serials) : serials_(std::move(serials)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Answer<IAudioSessionEnumerator>(iid, object);
    }
    HRESULT STDMETHODCALLTYPE GetCount(int* count) override {
        if (!count) return E_POINTER;
        if (Failing()) return E_FAIL;
        *count = static_cast<int>(serials_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSession(int index, IAudioSessionControl** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (Failing()) return E_FAIL;
        if (index < 0 || static_cast<size_t>(index) >= serials_.size()) return E_INVALIDARG;
        *out = new SessionControl(serials_[static_cast<size_t>(index)]);
        return S_OK;
    }

private:
    std::vector<uint32_t> serials_;
};

class SessionManager final : public Counted<IAudioSessionManager2> {
public:
    explicit SessionManager(uint32_t endpoint) : endpoint_(endpoint) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object && iid == __uuidof(IAudioSessionManager)) {
            *object = static_cast<IAudioSessionManager*>(this);
            AddRef();
            return S_OK;
        }
        return Answer<IAudioSessionManager2>(iid, object);
    }
    HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID, DWORD, IAudioSessionControl**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID, DWORD, ISimpleAudioVolume**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSessionEnumerator(IAudioSessionEnumerator** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        AudioStateView state;
        if (!state || state->FailEveryCall) return E_FAIL;
        if (!state->Endpoints[endpoint_].Active) return AUDCLNT_E_DEVICE_INVALIDATED;
        *out = new SessionList(ListedSessions(state, endpoint_));
        listed_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterSessionNotification(IAudioSessionNotification* client) override {
        if (!client) return E_POINTER;
        if (Failing()) return E_FAIL;
        Notices::Get().Watch(client, endpoint_, listed_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterSessionNotification(IAudioSessionNotification* client) override {
        if (!client) return E_POINTER;
        return Notices::Get().Unwatch(client) ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE RegisterDuckNotification(LPCWSTR, IAudioVolumeDuckNotification*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnregisterDuckNotification(IAudioVolumeDuckNotification*) override { return E_NOTIMPL; }

private:
    uint32_t endpoint_;
    bool listed_ = false;
};

// --- Endpoints -------------------------------------------------------------

class Device final : public Counted<IMMDevice, false>, public IMMEndpoint {
public:
    explicit Device(uint32_t index) : index_(index) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object && iid == __uuidof(IMMEndpoint)) {
            *object = static_cast<IMMEndpoint*>(this);
            AddRef();
            return S_OK;
        }
        return Answer<IMMDevice>(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Counted<IMMDevice, false>::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Counted<IMMDevice, false>::Release(); }
    // Every endpoint here renders.
    HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* flow) override {
        if (!flow) return E_POINTER;
        *flow = eRender;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        DWORD delay = 0;
        {
            AudioStateView state;
            if (!state || state->FailEveryCall) return E_FAIL;
            if (!state->Endpoints[index_].Active) return AUDCLNT_E_DEVICE_INVALIDATED;
            delay = state->ActivateDelayMs;
        }
        if (iid != __uuidof(IAudioSessionManager2) && iid != __uuidof(IAudioSessionManager)) return E_NOINTERFACE;
        if (delay) Sleep(delay);
        auto* manager = new SessionManager(index_);
        const HRESULT hr = manager->QueryInterface(iid, out);
        manager->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* out) override {
        AudioStateView state;
        if (!state || state->FailEveryCall) return E_FAIL;
        return CopyText(state->Endpoints[index_].Id, out);
    }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* out) override {
        if (!out) return E_POINTER;
        AudioStateView state;
        if (!state || state->FailEveryCall) return E_FAIL;
        *out = state->Endpoints[index_].Active ? DEVICE_STATE_ACTIVE : DEVICE_STATE_UNPLUGGED;
        return S_OK;
    }

private:
    uint32_t index_;
};

class DeviceList final : public Counted<IMMDeviceCollection, false> {
public:
    explicit DeviceList(std::vector<uint32_t> indexes) : indexes_(std::move(indexes)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Answer<IMMDeviceCollection>(iid, object);
    }
    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
        if (!count) return E_POINTER;
        if (Failing()) return E_FAIL;
        *count = static_cast<UINT>(indexes_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (Failing()) return E_FAIL;
        if (index >= indexes_.size()) return E_INVALIDARG;
        *out = new Device(indexes_[index]);
        return S_OK;
    }

private:
    std::vector<uint32_t> indexes_;
};

class DeviceEnumerator final : public Counted<IMMDeviceEnumerator, false> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Answer<IMMDeviceEnumerator>(iid, object);
    }
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD mask, IMMDeviceCollection** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        AudioStateView state;
        if (!state || state->FailEveryCall) return E_FAIL;
        std::vector<uint32_t> indexes;
        for (uint32_t i = 0; i < MaxEndpoints && (flow == eRender || flow == eAll); ++i) {
            const Endpoint& endpoint = state->Endpoints[i];
            if (endpoint.Id[0] == 0) continue;
            const DWORD deviceState = endpoint.Active ? DEVICE_STATE_ACTIVE : DEVICE_STATE_UNPLUGGED;
            if (deviceState & mask) indexes.push_back(i);
        }
        *out = new DeviceList(std::move(indexes));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        AudioStateView state;
        if (!state || state->FailEveryCall) return E_FAIL;
        for (uint32_t i = 0; i < MaxEndpoints && flow == eRender; ++i) {
            if (state->Endpoints[i].Active) {
                *out = new Device(i);
                return S_OK;
            }
        }
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** out) override {
        if (!out || !id) return E_POINTER;
        *out = nullptr;
        AudioStateView state;
        if (!state || state->FailEveryCall) return E_FAIL;
        for (uint32_t i = 0; i < MaxEndpoints; ++i) {
            if (state->Endpoints[i].Id[0] != 0 && std::wcscmp(state->Endpoints[i].Id, id) == 0) {
                *out = new Device(i);
                return S_OK;
            }
        }
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (!client) return E_POINTER;
        if (Failing()) return E_FAIL;
        Notices::Get().Watch(client);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (!client) return E_POINTER;
        return Notices::Get().Unwatch(client) ? S_OK : E_INVALIDARG;
    }
};

class EnumeratorFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // a static object
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        ServedClient = true;
        auto* devices = new DeviceEnumerator;
        const HRESULT hr = devices->QueryInterface(iid, out);
        devices->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

EnumeratorFactory Factory;

void Notices::Round() {
    std::vector<SessionNotice> sessionNotices;
    std::vector<EndpointNotice> endpointNotices;
    std::vector<IUnknown*> releases;
    {
        AudioStateView state;
        EnterCriticalSection(&lock_);
        if (state && !state->FailEveryCall) {
            for (SessionWatch& watch : sessions_) {
                for (uint32_t serial : ListedSessions(state, watch.Endpoint)) {
                    bool known = false;
                    for (uint32_t k : watch.Known) known = known || k == serial;
                    if (known) continue;
                    watch.Known.push_back(serial);
                    if (watch.Deaf) continue;
                    watch.Client->AddRef();
                    sessionNotices.push_back({watch.Client, serial});
                }
            }
            for (EndpointWatch& watch : endpoints_) {
                for (uint32_t i = 0; i < MaxEndpoints; ++i) {
                    const uint32_t now = state->Endpoints[i].Active;
                    if (now == watch.Seen[i] || state->Endpoints[i].Id[0] == 0) continue;
                    watch.Seen[i] = now;
                    watch.Client->AddRef();
                    endpointNotices.push_back(
                        {watch.Client, state->Endpoints[i].Id,
                         static_cast<uint32_t>(now ? DEVICE_STATE_ACTIVE : DEVICE_STATE_UNPLUGGED)});
                }
            }
        }
        const DWORD tick = GetTickCount();
        for (auto it = late_.begin(); it != late_.end();) {
            if (static_cast<LONG>(tick - it->Due) >= 0) {
                releases.push_back(it->Object);
                it = late_.erase(it);
            } else {
                ++it;
            }
        }
        LeaveCriticalSection(&lock_);
    }
    for (const SessionNotice& notice : sessionNotices) {
        auto* control = new SessionControl(notice.Serial);
        notice.Client->OnSessionCreated(control);
        control->Release();
        notice.Client->Release();
    }
    for (const EndpointNotice& notice : endpointNotices) {
        notice.Client->OnDeviceStateChanged(notice.Id.c_str(), notice.State);
        notice.Client->Release();
    }
    for (IUnknown* object : releases) object->Release();
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID cls, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (cls != EnumeratorClass) return CLASS_E_CLASSNOTAVAILABLE;
    return Factory.QueryInterface(iid, out);
}

__declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }

// The projector's sound (see PlayExport).
__declspec(dllexport) uint32_t WINAPI TumbletStandInPlay(uint32_t endpoint, uint32_t hearAfterMs) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    uint32_t serial = 0;
    {
        AudioStateView state;
        if (!state || endpoint >= MaxEndpoints || !state->Endpoints[endpoint].Active) return 0;
        const DWORD process = GetCurrentProcessId();
        const std::wstring identifier = std::wstring(L"{0.0.0.00000000}.") + state->Endpoints[endpoint].Id + L"|" +
                                        path + L"%b{00000000-0000-0000-0000-000000000000}";
        const std::wstring instance = identifier + L"|1%b" + std::to_wstring(process);
        if (Session* s = state.Add(endpoint, process, identifier.c_str(), instance.c_str())) serial = s->Serial;
    }
    if (serial == 0) return 0;
    Sleep(hearAfterMs);
    AudioStateView state;
    if (Session* s = state ? state.Find(serial) : nullptr) s->FirstSound = s->Muted ? Heard::Silent : Heard::Aloud;
    return serial;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_DETACH && ServedClient) {
        // The client's process ends: what it still holds was never released.
        AudioStateView state;
        if (state) {
            state->LeakedObjects += static_cast<uint32_t>(LiveObjects);
            ++state->ClientsEnded;
        }
    }
    return TRUE;
}
