// The hook library (vellorun.dll). The engine loads it, installs four of its
// procedures as hooks for every thread of the desktop and frees it at the end
// of the session. Inside the projector's process the procedures give the
// package's settings their effect and tell the engine what happens in the
// movie; in the engine's own process they refuse the screen saver and the
// Windows keys and end the movie on a key when the engine window itself has
// the focus. In every other process the library stays loaded but idle, so
// that later hooked events there cost no new load, and lets itself go as soon
// as the engine has removed the hooks and freed it, so that its file can be
// deleted when the session ends.
//
// The procedures read the instance's control block, found through the name of
// the directory the library was loaded from, and reach the engine only by
// messages posted to the engine window: the engine may be busy in a modal
// loop, and a hook must never wait for it.
#include <windows.h>

#include <cstdint>

#include "base/AsciiText.h"
#include "hooklib/ControlBlock.h"
#include "hooklib/EngineMessages.h"
#include "hooklib/ServedProcess.h"
#include "hooklib/SharedNames.h"

#define HOOK_EXPORT extern "C" __declspec(dllexport)

namespace {


HMODULE LibraryModule;
// This instance's control block while this process is served, else null.
// Another process writes it, so every read goes to memory.
volatile ControlBlock* Block;
ServedRole Role = ServedRole::None;
DWORD ProcessId;

// The captured projector window, once the library has recognised it.
HWND MovieWindow;
volatile LONG ReadySent;
// The projector window's procedure before the library subclassed it.
WNDPROC OriginalProc;
bool OriginalIsUnicode;

// The release of an idle library. The engine's copy creates a named event
// when it is loaded and signals it when the engine frees it, after removing
// the hooks; an idle copy waits for that event, or for the end of the engine's
// process, and then drops its hold.
constexpr const char* ReleaseEventSuffix = "_Release";
HANDLE ReleaseEvent;      // in the engine's process
HANDLE IdleWaits[2];      // in an idle process: the event and the engine

// The threads an idle copy has seen hook calls on (the first few), woken
// when it lets go; see WakeCallingThreads.
constexpr int RememberedThreadCount = 16;
volatile LONG CallingThreads[RememberedThreadCount];

} // namespace

// The hook calls under way in this process, and the way every hook call
// leaves the library. The exported procedures are small entry stubs (written
// in assembly at the end of this file): each raises the count, runs the
// procedure's body and then jumps to the return gate, which lowers the count
// and returns to the system. An idle copy's gate lies outside the library's
// image, in memory the library never frees, so that once the count is 0 no
// thread has any instruction of the library left to run, and the release
// thread may unload it. Copies that serve the engine or the projector are
// never unloaded under a running call and use the gate inside the image.
extern "C" {
volatile LONG HookCallsUnderWay;
extern const unsigned char HookReturnInImage[];
const void* HookReturnGate = HookReturnInImage;
}

namespace {

HWND WindowFromField(uint32_t value)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

HHOOK HookFromField(uint32_t value)
{
    return reinterpret_cast<HHOOK>(static_cast<uintptr_t>(value));
}

HWND EngineWindow()
{
    const uint32_t a = Block->EngineWindowA;
    return WindowFromField(a != 0 ? a : Block->EngineWindowB);
}

// Posts a message to the engine window; nothing while the engine has not yet
// stored its window, or has already cleared it at teardown.
void Notify(UINT message, WPARAM wParam)
{
    const HWND engine = EngineWindow();
    if (engine != nullptr)
        PostMessageA(engine, message, wParam, 0);
}

bool ServesEngine()
{
    return Block != nullptr && Role == ServedRole::Engine;
}

// True in the projector's process while the session runs. The engine clears
// the projector's id at teardown; until it stores it, the role decided at
// load time stands.
bool ServesProjector()
{
    if (Block == nullptr || Role != ServedRole::Projector)
        return false;
    const uint32_t projector = Block->ProjectorProcessId;
    return projector == 0 || projector == ProcessId;
}

bool IsProjectorClass(HWND window)
{
    char name[64];
    const int length = GetClassNameA(window, name, sizeof name);
    return length == static_cast<int>(lstrlenA(ProjectorClassName)) &&
           SameAsciiPrefix(name, ProjectorClassName, static_cast<unsigned long>(length));
}

bool IsOwnWindow(HWND window)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    return owner == ProcessId;
}

// The projector window once the engine has captured it: the window the engine
// stored in the block, or a projector-class window of this process that has
// become a child of the engine window (the engine stores the handle only after
// it has laid the window out). `hint` is a window the current event concerns.
HWND CapturedWindow(HWND hint)
{
    if (MovieWindow != nullptr)
        return MovieWindow;
    const HWND stored = WindowFromField(Block->ProjectorWindow);
    if (stored != nullptr && IsOwnWindow(stored)) {
        MovieWindow = stored;
        return stored;
    }
    const HWND engine = EngineWindow();
    if (engine == nullptr)
        return nullptr;
    for (HWND w = hint; w != nullptr; w = GetAncestor(w, GA_PARENT)) {
        const HWND parent = GetAncestor(w, GA_PARENT);
        if (parent == engine && IsOwnWindow(w) && IsProjectorClass(w)) {
            MovieWindow = w;
            return w;
        }
    }
    return nullptr;
}

bool IsInsideMovie(HWND window)
{
    if (MovieWindow == nullptr)
        return false;
    for (HWND w = window; w != nullptr; w = GetAncestor(w, GA_PARENT)) {
        if (w == MovieWindow)
            return true;
    }
    return false;
}

bool IsButtonDown(WPARAM message)
{
    switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK:
        return true;
    default:
        return false;
    }
}

bool IsButtonUp(WPARAM message)
{
    return message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP;
}

// What a mouse button message over the movie means to the engine. Returns
// true when the movie must not see the message.
bool HandleMovieMouse(WPARAM message)
{
    if (!IsButtonDown(message) && !IsButtonUp(message))
        return false;
    if (Block->MouseExit != 0) {
        if (IsButtonDown(message))
            Notify(CloseMovieMessage, 0);
        return true;
    }
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        Notify(BringToFrontMessage, 0);
        // The engine starts a drag only for WM_LBUTTONDOWN: the second press
        // of a double click reports itself as what it is, so that a double
        // click followed by a move never drags the window.
        if (Block->Draggable != 0)
            Notify(BeginDragMessage, message);
        return false;
    case WM_LBUTTONUP:
        if (Block->Draggable != 0)
            Notify(EndDragMessage, 0);
        return false;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        Notify(BringToFrontMessage, 0);
        return false;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        // The engine's menu takes the place of the movie's own; without it a
        // right click does nothing at all.
        if (Block->NoRightClickMenu == 0)
            Notify(BringToFrontMessage, 0);
        return true;
    case WM_RBUTTONUP:
        if (Block->NoRightClickMenu == 0)
            Notify(PopupMenuMessage, 0);
        return true;
    default:
        return false;
    }
}

LRESULT CallOriginalProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return OriginalIsUnicode ? CallWindowProcW(OriginalProc, window, message, wParam, lParam)
                             : CallWindowProcA(OriginalProc, window, message, wParam, lParam);
}

void SetWindowProc(HWND window, WNDPROC proc)
{
    const LONG_PTR value = reinterpret_cast<LONG_PTR>(proc);
    if (OriginalIsUnicode)
        SetWindowLongPtrW(window, GWLP_WNDPROC, value);
    else
        SetWindowLongPtrA(window, GWLP_WNDPROC, value);
}

// The projector window's procedure while the movie plays. It hides the cursor
// over the movie and, when the engine installed no mouse hook, turns the
// movie's clicks into the engine's messages itself.
LRESULT CALLBACK MovieWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCDESTROY) {
        SetWindowProc(window, OriginalProc);
        MovieWindow = nullptr;
        return CallOriginalProc(window, message, wParam, lParam);
    }
    if (ServesProjector()) {
        if (message == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT && Block->HideCursor != 0) {
            SetCursor(nullptr);
            return TRUE;
        }
        if (Block->MouseHook == 0 && HandleMovieMouse(message))
            return 0;
    }
    return CallOriginalProc(window, message, wParam, lParam);
}

// Keeps the library loaded in the projector's process for as long as that
// process lives: the subclassed window calls into it until it is destroyed,
// whenever the engine removes its hooks.
void PinLibrary()
{
    // One more reference to the module itself: no path to ask for or to
    // load again, whatever characters the workspace's folders hold.
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&PinLibrary), &pinned);
}

void SubclassMovieWindow(HWND window)
{
    PinLibrary();
    OriginalIsUnicode = IsWindowUnicode(window) != FALSE;
    const LONG_PTR previous = OriginalIsUnicode ? GetWindowLongPtrW(window, GWLP_WNDPROC)
                                                : GetWindowLongPtrA(window, GWLP_WNDPROC);
    OriginalProc = reinterpret_cast<WNDPROC>(previous);
    if (OriginalProc != nullptr)
        SetWindowProc(window, MovieWindowProc);
}

// Tells the engine, once, that the projector window has been captured and is
// visible. After that the call-window-proc hook has nothing left to do.
void CheckReady(HWND hint)
{
    if (ReadySent != 0)
        return;
    const HWND movie = CapturedWindow(hint);
    if (movie == nullptr || (GetWindowLongA(movie, GWL_STYLE) & WS_VISIBLE) == 0)
        return;
    if (InterlockedExchange(&ReadySent, 1) != 0)
        return;
    SubclassMovieWindow(movie);
    Notify(ReadyMessage, 0);
    Block->DropCallWndProc = 1;
}

bool IsWindowsKey(WPARAM key)
{
    return key == VK_LWIN || key == VK_RWIN || key == VK_APPS;
}

// Whether a key pressed now ends the movie. In the projector: ESC with
// ExitOnESC, any key with AnyKeyExit, once the movie window is captured. In
// the engine's process the keyboard focus can be on the engine window itself
// (activating it gives it the focus); there only AnyKeyExit counts, since the
// engine handles ESC itself, and only for keys that go to the engine window
// while the movie is shown: never for a dialog or the engine's pop-up menu.
bool KeyEndsMovie(WPARAM key)
{
    if (ServesProjector()) {
        CheckReady(nullptr);
        if (MovieWindow == nullptr)
            return false;
        return (key == VK_ESCAPE && Block->ExitOnESC != 0) || Block->AnyKeyExit != 0;
    }
    return ServesEngine() && Block->AnyKeyExit != 0 && Block->ProjectorWindow != 0 && Block->MenuActive == 0 &&
           GetFocus() == EngineWindow();
}

// Whether the foreground window is one of this process's. Windows calls a
// 32-bit program's global hooks for 64-bit programs on the thread that
// installed them, so in the engine's process the hooks also see the input of
// other programs: there the library acts only while the engine itself is
// the foreground program.
bool OwnsForeground()
{
    const HWND foreground = GetForegroundWindow();
    return foreground != nullptr && IsOwnWindow(foreground);
}

// The keyboard hook's decision for one key; true swallows the key.
bool HandleKey(WPARAM key, LPARAM flags)
{
    if (ServesEngine() && !OwnsForeground())
        return false;
    if (Block->DisableW95Key != 0 && IsWindowsKey(key))
        return true;
    if (!KeyEndsMovie(key))
        return false;
    // Bit 31 is set while the key goes up, bit 30 on auto-repeat.
    if ((flags & 0x80000000) == 0 && (flags & 0x40000000) == 0)
        Notify(CloseMovieMessage, 0);
    return true;
}

bool IsScreenSaverCommand(WPARAM command)
{
    const WPARAM kind = command & 0xFFF0;
    return kind == SC_SCREENSAVE || kind == SC_MONITORPOWER;
}

void RememberCallingThread()
{
    const LONG id = static_cast<LONG>(GetCurrentThreadId());
    for (volatile LONG& slot : CallingThreads) {
        const LONG previous = InterlockedCompareExchange(&slot, id, 0);
        if (previous == 0 || previous == id)
            return;
    }
}

// Windows drops its own load of a hook library in a program once the hooks
// are gone and one of the program's threads next asks for a message. The
// engine's broadcast reaches only threads with top-level windows; a thread
// whose windows are message-only would keep the library, and its file, until
// it next had input. Each thread that had a hook call here gets a WM_NULL of
// its own, which does nothing but wake it.
void WakeCallingThreads()
{
    for (volatile LONG& slot : CallingThreads) {
        const DWORD id = static_cast<DWORD>(slot);
        if (id == 0)
            continue;
        // An id is only posted to while it is a thread of this process.
        const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (thread == nullptr)
            continue;
        if (GetProcessIdOfThread(thread) == ProcessId)
            PostThreadMessageA(id, WM_NULL, 0, 0);
        CloseHandle(thread);
    }
}

// Wine loads a hook library into a process at its first hooked event and
// never frees that load; Windows frees its own load once the hooks are gone.
bool RunsOnWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

DWORD WINAPI ReleaseWhenDone(LPVOID self)
{
    WaitForMultipleObjects(2, IdleWaits, FALSE, INFINITE);
    CloseHandle(IdleWaits[0]);
    CloseHandle(IdleWaits[1]);
    // No hook reaches this process any more; let the calls already under way
    // return out of the library's code.
    do
        Sleep(20);
    while (HookCallsUnderWay != 0);
    WakeCallingThreads();
    const HMODULE module = static_cast<HMODULE>(self);
    // Drops the load that Wine never undoes itself. Run by the system's own
    // code on a thread of its own, so that no code of the library runs while
    // the last references go.
    if (RunsOnWine()) {
        const HANDLE drop = CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(FreeLibrary), module,
                                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (drop != nullptr)
            CloseHandle(drop);
    }
    FreeLibraryAndExitThread(module, 0);
}

// The return gate of an idle copy, in a page of its own:
//   i686:   mov ecx, &HookCallsUnderWay ; lock dec dword [ecx] ; ret 12
//   x86-64: mov r11, &HookCallsUnderWay ; lock dec dword [r11] ; ret
// It uses only a register that the hook procedures' calling convention lets
// a callee change and that carries no part of the result. The page stays
// after the library has gone (a thread may still be on the gate's last
// instruction), one per load of the library into a process it does not
// serve. False where the process allows no code to be made (then the library
// does not stay idle there).
bool MakeReturnGate()
{
    constexpr SIZE_T GateSize = 16;
    auto* gate = static_cast<unsigned char*>(VirtualAlloc(nullptr, GateSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (gate == nullptr)
        return false;
    uintptr_t counter = reinterpret_cast<uintptr_t>(&HookCallsUnderWay);
    unsigned char* p = gate;
#if defined(__i386__)
    *p++ = 0xB9;
    for (int i = 0; i < 4; ++i, counter >>= 8)
        *p++ = static_cast<unsigned char>(counter);
    const unsigned char tail[] = {0xF0, 0xFF, 0x09, 0xC2, 0x0C, 0x00};
#elif defined(__x86_64__)
    *p++ = 0x49;
    *p++ = 0xBB;
    for (int i = 0; i < 8; ++i, counter >>= 8)
        *p++ = static_cast<unsigned char>(counter);
    const unsigned char tail[] = {0xF0, 0x41, 0xFF, 0x0B, 0xC3};
#else
#error "the return gate is written for i686 and x86-64"
#endif
    for (unsigned char byte : tail)
        *p++ = byte;
    DWORD previous = 0;
    if (!VirtualProtect(gate, GateSize, PAGE_EXECUTE_READ, &previous)) {
        VirtualFree(gate, 0, MEM_RELEASE);
        return false;
    }
    FlushInstructionCache(GetCurrentProcess(), gate, GateSize);
    HookReturnGate = gate;
    return true;
}

// Keeps the library loaded, idle, in a process it does not serve, until the
// session ends. False when that cannot be arranged: then the library refuses
// the process, as it did before the engine's event existed.
bool StayIdle(const char* releaseName, uint32_t engineProcessId)
{
    IdleWaits[0] = OpenEventA(SYNCHRONIZE, FALSE, releaseName);
    IdleWaits[1] = engineProcessId != 0 ? OpenProcess(SYNCHRONIZE, FALSE, engineProcessId) : nullptr;
    HMODULE held = nullptr;
    if (IdleWaits[0] != nullptr && IdleWaits[1] != nullptr && MakeReturnGate() &&
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&ReleaseWhenDone), &held)) {
        const HANDLE thread =
            CreateThread(nullptr, 64 * 1024, ReleaseWhenDone, held, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread != nullptr) {
            CloseHandle(thread);
            return true;
        }
        FreeLibrary(held);
    }
    if (IdleWaits[0] != nullptr)
        CloseHandle(IdleWaits[0]);
    if (IdleWaits[1] != nullptr)
        CloseHandle(IdleWaits[1]);
    IdleWaits[0] = IdleWaits[1] = nullptr;
    return false;
}

bool AttachToInstance(HMODULE module)
{
    LibraryModule = module;
    ProcessId = GetCurrentProcessId();

    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    char mappingName[MAX_PATH];
    if (!MappingNameForLibraryPath(path, mappingName, sizeof mappingName))
        return false;

    const HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mappingName);
    if (mapping == nullptr)
        return false;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, ControlBlockViewSize);
    // The view keeps the mapping object alive.
    CloseHandle(mapping);
    if (view == nullptr)
        return false;

    char variable[16];
    const DWORD variableLength = GetEnvironmentVariableA(EngineIdVariable, variable, sizeof variable);
    const bool hasVariable = variableLength != 0 && variableLength < sizeof variable;
    const ServedRole role = DecideRole(*static_cast<const ControlBlock*>(view), ProcessId, hasVariable ? variable : nullptr);
    char releaseName[MAX_PATH + 16];
    lstrcpyA(releaseName, mappingName);
    lstrcatA(releaseName, ReleaseEventSuffix);
    if (role == ServedRole::None) {
        const uint32_t engineProcessId = static_cast<const ControlBlock*>(view)->EngineProcessId;
        UnmapViewOfFile(view);
        return StayIdle(releaseName, engineProcessId);
    }
    if (role == ServedRole::Engine && ReleaseEvent == nullptr) {
        // Before the first hook: a copy idle since an earlier session with
        // the same workspace may still hold the event in its signalled state.
        ReleaseEvent = CreateEventA(nullptr, TRUE, FALSE, releaseName);
        if (ReleaseEvent != nullptr)
            ResetEvent(ReleaseEvent);
    }
    Role = role;
    Block = static_cast<volatile ControlBlock*>(view);
    return true;
}

void DetachFromInstance(bool processEnding)
{
    if (ReleaseEvent != nullptr) {
        SetEvent(ReleaseEvent);
        CloseHandle(ReleaseEvent);
        ReleaseEvent = nullptr;
    }
    if (Block == nullptr)
        return;
    if (!processEnding && MovieWindow != nullptr && OriginalProc != nullptr)
        SetWindowProc(MovieWindow, OriginalProc);
    UnmapViewOfFile(const_cast<ControlBlock*>(Block));
    Block = nullptr;
    Role = ServedRole::None;
}

} // namespace

// The library's entry point, called by the loader itself: the library carries
// no C runtime, so that loading it costs the programs it does not serve as
// little as possible (the hooks make the system load it into every program
// that gets a hooked event).
extern "C" BOOL WINAPI LibraryEntry(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // FALSE makes the loader unload the library again at once: without
        // its instance, or where it can neither serve nor wait idle.
        if (!AttachToInstance(instance))
            return FALSE;
        DisableThreadLibraryCalls(instance);
        return TRUE;
    case DLL_PROCESS_DETACH:
        // `reserved` is non-null when the whole process is ending.
        DetachFromInstance(reserved != nullptr);
        return TRUE;
    default:
        return TRUE;
    }
}

// The bodies of the four installed procedures; the exported names are their
// entry stubs below.

// WH_MOUSE: clicks on the movie. Installed only when a mouse setting needs it.
extern "C" LRESULT CALLBACK MouseHookCall(int code, WPARAM wParam, LPARAM lParam)
{
    bool swallow = false;
    HHOOK hook = nullptr;
    if (Block != nullptr) {
        hook = HookFromField(Block->MouseHook);
        if (code == HC_ACTION && ServesProjector()) {
            const auto* mouse = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
            CheckReady(mouse->hwnd);
            swallow = IsInsideMovie(mouse->hwnd) && HandleMovieMouse(wParam);
        }
    } else {
        RememberCallingThread();
    }
    const LRESULT next = CallNextHookEx(hook, code, wParam, lParam);
    return swallow ? 1 : next;
}

// WH_KEYBOARD: the Windows keys, and the keys that end the movie.
extern "C" LRESULT CALLBACK KeyboardHookCall(int code, WPARAM wParam, LPARAM lParam)
{
    bool swallow = false;
    HHOOK hook = nullptr;
    if (Block != nullptr) {
        hook = HookFromField(Block->KeyboardHook);
        if (code == HC_ACTION && (ServesEngine() || ServesProjector()))
            swallow = HandleKey(wParam, lParam);
    } else {
        RememberCallingThread();
    }
    const LRESULT next = CallNextHookEx(hook, code, wParam, lParam);
    return swallow ? 1 : next;
}

// WH_CBT: the screen saver and monitor power-off commands, and focus changes
// inside the movie.
extern "C" LRESULT CALLBACK CbtHookCall(int code, WPARAM wParam, LPARAM lParam)
{
    bool prevent = false;
    HHOOK hook = nullptr;
    if (Block != nullptr) {
        hook = HookFromField(Block->CbtHook);
        const bool projector = ServesProjector();
        if (code == HCBT_SYSCOMMAND && (projector || ServesEngine()))
            prevent = Block->DisableScreenSaver != 0 && IsScreenSaverCommand(wParam);
        else if (code == HCBT_SETFOCUS && projector) {
            const HWND gaining = reinterpret_cast<HWND>(wParam);
            CheckReady(gaining);
            if (MovieWindow != nullptr)
                Notify(FocusNoticeMessage, wParam);
        }
    } else {
        RememberCallingThread();
    }
    const LRESULT next = CallNextHookEx(hook, code, wParam, lParam);
    return prevent ? 1 : next;
}

// WH_CALLWNDPROC: watches the projector window being laid out, to tell the
// engine when it is shown. The engine removes this hook as soon as it has
// captured the window, or when the library sets DropCallWndProc.
extern "C" LRESULT CALLBACK CallWndProcHookCall(int code, WPARAM wParam, LPARAM lParam)
{
    HHOOK hook = nullptr;
    if (Block != nullptr) {
        hook = HookFromField(Block->CallWndProcHook);
        if (code == HC_ACTION && ReadySent == 0 && ServesProjector()) {
            const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
            if (call->message == WM_WINDOWPOSCHANGED || call->message == WM_SHOWWINDOW)
                CheckReady(call->hwnd);
        }
    } else {
        RememberCallingThread();
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

// Looked up by the engine but never installed: they only pass every event on.
HOOK_EXPORT LRESULT CALLBACK GProc(int code, WPARAM wParam, LPARAM lParam)
{
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

HOOK_EXPORT LRESULT CALLBACK FProc(int code, WPARAM wParam, LPARAM lParam)
{
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

HOOK_EXPORT LRESULT CALLBACK SProc(int code, WPARAM wParam, LPARAM lParam)
{
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The entry stubs of the installed procedures and the return gate inside the
// image (see HookCallsUnderWay). Each stub keeps the procedure's calling
// convention: on i686 it passes its three stack arguments on to the body and
// the gate removes them (ret 12); on x86-64 it passes the registers on
// untouched, with the stack space a call needs.
#if defined(__i386__)
#define HOOK_ENTRY(name, body)                                                  \
    asm(".text\n.p2align 4\n.globl _" #name "@12\n"                             \
        ".def _" #name "@12; .scl 2; .type 32; .endef\n"                        \
        "_" #name "@12:\n"                                                      \
        "  lock incl _HookCallsUnderWay\n"                                      \
        "  pushl 12(%esp)\n  pushl 12(%esp)\n  pushl 12(%esp)\n"                \
        "  call _" #body "@12\n"                                                \
        "  jmp *_HookReturnGate\n"                                              \
        ".section .drectve\n.ascii \" -export:" #name "@12\"\n.text\n")
asm(".text\n.p2align 4\n.globl _HookReturnInImage\n_HookReturnInImage:\n"
    "  lock decl _HookCallsUnderWay\n  ret $12\n");
#elif defined(__x86_64__)
#define HOOK_ENTRY(name, body)                                                  \
    asm(".text\n.p2align 4\n.globl " #name "\n"                                \
        ".def " #name "; .scl 2; .type 32; .endef\n"                            \
        ".seh_proc " #name "\n" #name ":\n"                                     \
        "  lock incl HookCallsUnderWay(%rip)\n"                                 \
        "  subq $40, %rsp\n  .seh_stackalloc 40\n  .seh_endprologue\n"          \
        "  call " #body "\n"                                                    \
        "  addq $40, %rsp\n"                                                    \
        "  jmp *HookReturnGate(%rip)\n"                                         \
        ".seh_endproc\n"                                                       \
        ".section .drectve\n.ascii \" -export:" #name "\"\n.text\n")
asm(".text\n.p2align 4\n.globl HookReturnInImage\nHookReturnInImage:\n"
    "  lock decl HookCallsUnderWay(%rip)\n  ret\n");
#else
#error "the entry stubs are written for i686 and x86-64"
#endif

HOOK_ENTRY(MProc, MouseHookCall);
HOOK_ENTRY(KProc, KeyboardHookCall);
HOOK_ENTRY(CProc, CbtHookCall);
HOOK_ENTRY(WProc, CallWndProcHookCall);
