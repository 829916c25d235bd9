// Helpers of the tests that run many engines, side by side or one after the
// other: what an engine process holds at one moment (seen from outside), the
// named objects of an instance, the preferences in the registry and the
// entries of the temp directory.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/Workspace.h"
#include "hooklib/ControlBlock.h"
#include "settings/Prefs.h"
#include "tests/win/e2e/E2eSupport.h"

namespace e2e {

// What one process holds, read from another process.
struct ResourceCounts {
    DWORD Handles = 0;        // GetProcessHandleCount
    DWORD ListedHandles = 0;  // the process's entries in the system's handle list
    DWORD EventHandles = 0;   // of those, events open with full access
    DWORD GdiObjects = 0;     // GetGuiResources(GR_GDIOBJECTS)
    DWORD UserObjects = 0;    // GetGuiResources(GR_USEROBJECTS)
    DWORD Windows = 0;        // windows the process owns, top-level and child
};

// The process's entries in the system's handle list (NtQuerySystemInformation
// with SystemHandleInformation), and how many of them are events open with
// full access: Wine's WaitForInputIdle leaves one such handle behind in the
// caller each time. Both 0 when the list cannot be read.
inline void CountListedHandles(DWORD processId, ResourceCounts& c) {
    struct HandleEntry {
        ULONG OwnerPid;
        BYTE ObjectType;
        BYTE HandleFlags;
        USHORT HandleValue;
        PVOID ObjectPointer;
        ULONG AccessMask;
    };
    struct HandleList {
        ULONG Count;
        HandleEntry Handle[1];
    };
    using QueryFunction = LONG(WINAPI*)(int, PVOID, ULONG, PULONG);
    constexpr int SystemHandleInformation = 16;
    constexpr LONG InfoLengthMismatch = static_cast<LONG>(0xC0000004);
    auto query = reinterpret_cast<QueryFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return;
    // An event of this process tells which object type number events have.
    HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!probe) return;
    std::vector<unsigned char> buffer(1 << 16);
    LONG status;
    for (;;) {
        ULONG needed = 0;
        status = query(SystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status != InfoLengthMismatch || buffer.size() >= (64u << 20)) break;
        buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
    }
    if (status == 0) {
        const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
        const size_t entries = std::min<size_t>(list->Count, (buffer.size() - offsetof(HandleList, Handle)) / sizeof(HandleEntry));
        int eventType = -1;
        for (size_t i = 0; i < entries; ++i) {
            const HandleEntry& h = list->Handle[i];
            if (h.OwnerPid == GetCurrentProcessId() && h.HandleValue == static_cast<USHORT>(reinterpret_cast<uintptr_t>(probe)))
                eventType = h.ObjectType;
        }
        for (size_t i = 0; i < entries; ++i) {
            const HandleEntry& h = list->Handle[i];
            if (h.OwnerPid != processId) continue;
            ++c.ListedHandles;
            if (h.ObjectType == eventType && h.AccessMask == EVENT_ALL_ACCESS) ++c.EventHandles;
        }
    }
    CloseHandle(probe);
}

namespace detail {
struct WindowCount {
    DWORD ProcessId;
    DWORD Count;
};

inline void CountIfOwned(HWND window, WindowCount& c) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == c.ProcessId) ++c.Count;
}

inline BOOL CALLBACK CountChild(HWND window, LPARAM param) {
    CountIfOwned(window, *reinterpret_cast<WindowCount*>(param));
    return TRUE;
}

inline BOOL CALLBACK CountTopAndChildren(HWND window, LPARAM param) {
    CountIfOwned(window, *reinterpret_cast<WindowCount*>(param));
    EnumChildWindows(window, CountChild, param);  // every level below window
    return TRUE;
}
}  // namespace detail

// The windows that belong to the process, wherever they sit in the tree.
inline DWORD WindowsOfProcess(DWORD processId) {
    detail::WindowCount count{processId, 0};
    EnumWindows(detail::CountTopAndChildren, reinterpret_cast<LPARAM>(&count));
    return count.Count;
}

inline ResourceCounts CountsOf(HANDLE process, DWORD processId) {
    ResourceCounts c;
    if (!GetProcessHandleCount(process, &c.Handles)) c.Handles = 0;
    CountListedHandles(processId, c);
    c.GdiObjects = GetGuiResources(process, GR_GDIOBJECTS);
    c.UserObjects = GetGuiResources(process, GR_USEROBJECTS);
    c.Windows = WindowsOfProcess(processId);
    return c;
}

inline std::string Describe(const ResourceCounts& c) {
    char text[160];
    std::snprintf(text, sizeof text, "handles %lu, listed %lu (events %lu), GDI %lu, USER %lu, windows %lu",
                  (unsigned long)c.Handles, (unsigned long)c.ListedHandles, (unsigned long)c.EventHandles,
                  (unsigned long)c.GdiObjects, (unsigned long)c.UserObjects, (unsigned long)c.Windows);
    return text;
}

// The first 372 bytes of an instance's shared control block, read through
// its name; false when no such mapping exists.
inline bool ReadControlBlock(const std::string& instanceTag, ControlBlock& block) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, (MappingNamePrefix + instanceTag).c_str());
    if (!mapping) return false;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, ControlBlockViewSize);
    if (view) {
        block = *static_cast<const ControlBlock*>(view);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return view != nullptr;
}

inline bool MappingExists(const std::string& instanceTag) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, (MappingNamePrefix + instanceTag).c_str());
    if (mapping) CloseHandle(mapping);
    return mapping != nullptr;
}

// The workspace mutex exists only while an engine holds a handle to it.
inline bool WorkspaceMutexExists() {
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, WorkspaceMutexName);
    if (mutex) CloseHandle(mutex);
    return mutex != nullptr;
}

inline uint32_t HandleValue(HWND window) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)); }

// Every value under a key of HKEY_CURRENT_USER and its sub-keys, as
// "sub\key|name=data" (the sub-key path relative to keyPath, empty for the
// key itself). Empty when the key does not exist.
inline std::set<std::string> RegistryValues(const std::string& keyPath, const std::string& relative = "") {
    std::set<std::string> values;
    const std::string path = relative.empty() ? keyPath : keyPath + "\\" + relative;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameLength = sizeof name;
        BYTE data[4096];
        DWORD dataLength = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
        std::string text = type == REG_SZ || type == REG_EXPAND_SZ
                               ? std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), dataLength))
                               : "<type " + std::to_string(type) + ">";
        values.insert(relative + "|" + std::string(name, nameLength) + "=" + text);
    }
    std::vector<std::string> subKeys;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subKeys.emplace_back(name, nameLength);
    }
    RegCloseKey(key);
    for (const std::string& sub : subKeys) {
        std::set<std::string> below = RegistryValues(keyPath, relative.empty() ? sub : relative + "\\" + sub);
        values.insert(below.begin(), below.end());
    }
    return values;
}

// The five preferences that the setup dialog stores for an executable.
inline const std::set<std::string>& PreferenceNames() {
    static const std::set<std::string> names = {MouseExitPref, AnyKeyExitPref, MutePref, MidiMutePref,
                                                DisplayRightClickMenuPref};
    return names;
}

// Every entry of the temp directory, by name.
inline std::set<std::string> AllTempEntries() {
    std::vector<std::string> names = TempEntries("");
    std::set<std::string> found;
    for (const std::string& n : names)
        if (n != "." && n != "..") found.insert(n);
    return found;
}

}  // namespace e2e
