// Owners of the system's handles: one small type per kind, non-copyable and
// movable, that knows its kind's empty value and how to release it. A
// handle that an owner holds is released exactly once, on every way out;
// where the design fixes an order of releases, the code that tears down
// writes that order out as a list of resets.
#pragma once

#include <windows.h>

#include <utility>

template <typename Traits>
class UniqueOwner {
public:
    using Type = typename Traits::Type;

    UniqueOwner() = default;
    explicit UniqueOwner(Type value) : value_(value) {}
    ~UniqueOwner() { reset(); }
    UniqueOwner(UniqueOwner&& other) noexcept : value_(other.release()) {}
    UniqueOwner& operator=(UniqueOwner&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueOwner(const UniqueOwner&) = delete;
    UniqueOwner& operator=(const UniqueOwner&) = delete;

    Type get() const { return value_; }
    explicit operator bool() const { return value_ != Traits::Empty(); }
    // Releases what is held and holds value instead.
    void reset(Type value = Traits::Empty()) {
        const Type old = std::exchange(value_, value);
        if (old != Traits::Empty()) Traits::Release(old);
    }
    // Gives up ownership without releasing.
    Type release() { return std::exchange(value_, Traits::Empty()); }
    // For functions that fill in a handle: releases what is held first.
    Type* put() {
        reset();
        return &value_;
    }

private:
    Type value_ = Traits::Empty();
};

// One line per kind: its type, its empty value and how it is released.
namespace owner_traits {
struct Kernel { using Type = HANDLE; static Type Empty() { return nullptr; } static void Release(Type h) { CloseHandle(h); } };
struct File { using Type = HANDLE; static Type Empty() { return INVALID_HANDLE_VALUE; } static void Release(Type h) { CloseHandle(h); } };
struct Find { using Type = HANDLE; static Type Empty() { return INVALID_HANDLE_VALUE; } static void Release(Type h) { FindClose(h); } };
struct View { using Type = void*; static Type Empty() { return nullptr; } static void Release(Type v) { UnmapViewOfFile(v); } };
struct Module { using Type = HMODULE; static Type Empty() { return nullptr; } static void Release(Type m) { FreeLibrary(m); } };
struct Hook { using Type = HHOOK; static Type Empty() { return nullptr; } static void Release(Type h) { UnhookWindowsHookEx(h); } };
struct RegKey { using Type = HKEY; static Type Empty() { return nullptr; } static void Release(Type k) { RegCloseKey(k); } };
struct Menu { using Type = HMENU; static Type Empty() { return nullptr; } static void Release(Type m) { DestroyMenu(m); } };
struct Atom { using Type = ATOM; static Type Empty() { return 0; } static void Release(Type a) { GlobalDeleteAtom(a); } };
struct Font { using Type = HFONT; static Type Empty() { return nullptr; } static void Release(Type f) { DeleteObject(f); } };
struct Brush { using Type = HBRUSH; static Type Empty() { return nullptr; } static void Release(Type b) { DeleteObject(b); } };
}  // namespace owner_traits

using UniqueHandle = UniqueOwner<owner_traits::Kernel>;  // events, mutexes, mappings, threads
using UniqueFile = UniqueOwner<owner_traits::File>;
using UniqueFind = UniqueOwner<owner_traits::Find>;
using UniqueView = UniqueOwner<owner_traits::View>;
using UniqueModule = UniqueOwner<owner_traits::Module>;
using UniqueHook = UniqueOwner<owner_traits::Hook>;
using UniqueRegKey = UniqueOwner<owner_traits::RegKey>;
using UniqueMenu = UniqueOwner<owner_traits::Menu>;
using UniqueAtom = UniqueOwner<owner_traits::Atom>;
using UniqueFont = UniqueOwner<owner_traits::Font>;
using UniqueBrush = UniqueOwner<owner_traits::Brush>;

// Both handles of a started process.
class UniqueProcessInformation {
public:
    UniqueProcessInformation() = default;
    ~UniqueProcessInformation() { reset(); }
    UniqueProcessInformation(UniqueProcessInformation&& other) noexcept : info_(other.release()) {}
    UniqueProcessInformation& operator=(UniqueProcessInformation&& other) noexcept {
        if (this != &other) {
            reset();
            info_ = other.release();
        }
        return *this;
    }
    UniqueProcessInformation(const UniqueProcessInformation&) = delete;
    UniqueProcessInformation& operator=(const UniqueProcessInformation&) = delete;

    const PROCESS_INFORMATION& get() const { return info_; }
    // The thread id may be changed (the engine clears it once it has asked
    // the projector to close); the handles only through put and reset.
    DWORD& ThreadId() { return info_.dwThreadId; }
    // For CreateProcess: releases what is held first.
    PROCESS_INFORMATION* put() {
        reset();
        return &info_;
    }
    void reset() {
        if (info_.hThread) CloseHandle(info_.hThread);
        if (info_.hProcess) CloseHandle(info_.hProcess);
        info_ = PROCESS_INFORMATION{};
    }
    PROCESS_INFORMATION release() { return std::exchange(info_, PROCESS_INFORMATION{}); }

private:
    PROCESS_INFORMATION info_{};
};

// A wait on a mutex for as long as the scope lives: owned after a wait that
// succeeded (also one that finds the mutex abandoned), released at the end.
// The mutex handle itself belongs to its own owner.
class MutexLock {
public:
    MutexLock(HANDLE mutex, DWORD timeoutMs) : mutex_(mutex) {
        if (!mutex_) return;
        const DWORD waited = WaitForSingleObject(mutex_, timeoutMs);
        owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~MutexLock() {
        if (owned_) ReleaseMutex(mutex_);
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    bool Owned() const { return owned_; }

private:
    HANDLE mutex_;
    bool owned_ = false;
};
