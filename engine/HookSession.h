// The session's share of the control block and the hook library: the named
// mapping and its view, the loaded library and the hooks installed from it.
// The session runner calls these in its fixed order; each step acts only on
// what the earlier steps reached, so a session that ends early tears down
// only what it set up.
#pragma once

#include <windows.h>

#include <string>

#include "win32/Owners.h"

class TfrmMain;

// What one session holds of the control block and the hook library. The
// engine object's ControlBlockView points into View while it is mapped.
struct HookSession {
    UniqueHandle Mapping;
    UniqueView View;
    UniqueModule Library;
    UniqueHook KeyboardHook, MouseHook, CbtHook;
    UniqueHook SpareHook1, SpareHook2;  // always empty
};

// Creates the mapping "HalvaneRunnerMapping" + InstanceTag (10,372 bytes on
// the paging file) and maps its first 372 bytes into engine.ControlBlockView.
// False when either step fails.
bool CreateControlBlock(TfrmMain& engine, HookSession& s);

// Makes engine.HookLibName the full path (WorkDir + HookLibName) and loads
// it. On failure shows the load-failure message box and returns false.
bool LoadHookLibrary(TfrmMain& engine, HookSession& s);

// Looks up the seven exports, zeroes the control block and installs the
// hooks while filling the block, in the fixed order. The call-window-proc
// hook goes to engine.CallWndProcHook. False when an export is missing or a
// hook cannot be installed.
bool InstallHooks(TfrmMain& engine, HookSession& s);

// Stores the projector's current directory in the block's ProjectorDir: one
// trailing backslash removed, in the ANSI code page (a name that has no form
// there by its short name), at most 255 characters after the length byte.
void StoreProjectorDir(TfrmMain& engine, const std::string& dir);

// Teardown: removes the keyboard, mouse and CBT hooks (the CBT hook with a
// bounded retry), spare slot 1, the call-window-proc hook if still set,
// spare slot 2, then frees the library.
void RemoveHooks(TfrmMain& engine, HookSession& s);

// Teardown: clears the session's fields of the block, waits 111 ms so that
// running hook procedures see the cleared fields, unmaps the view and closes
// the mapping.
void ReleaseControlBlock(TfrmMain& engine, HookSession& s);
