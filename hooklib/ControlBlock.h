// The control block: the first 372 bytes of the named mapping that the engine
// shares with the hook library. The engine fills it; the library's hook
// procedures read it from inside other processes and write DropCallWndProc.
// The layout is a byte-level contract between two separately built modules:
// every offset below is fixed. Handles and ids are 32-bit on every build
// (store a handle as (uint32_t)(uintptr_t)h, read it back with
// (HWND)(uintptr_t)value).
#pragma once

#include <cstddef>
#include <cstdint>

// Mapping name: this prefix followed by the instance tag ("_TBL_RT",
// "_TBL_RT2", ...).
constexpr const char* MappingNamePrefix = "HalvaneRunnerMapping";
// The mapping object is created this long ...
constexpr uint32_t MappingSize = 10372;
// ... and the engine maps only this much of it, at offset 0.
constexpr uint32_t ControlBlockViewSize = 372;
// ProjectorDir holds at most this many characters after its length byte.
constexpr uint32_t ProjectorDirMaxLength = 255;

#pragma pack(push, 1)
struct ControlBlock {
    uint32_t MouseHook;            // WH_MOUSE hook; 0 when not installed
    uint32_t KeyboardHook;         // WH_KEYBOARD hook
    uint32_t CbtHook;              // WH_CBT hook
    uint32_t SpareHook1;           // always 0
    uint32_t CallWndProcHook;      // WH_CALLWNDPROC hook; kept after its removal
    uint32_t SpareHook2;           // always 0
    uint32_t ProjectorProcessId;   // 0 until the projector has been started
    uint32_t Reserved28;
    uint8_t Reserved32[16];
    uint32_t ProjectorWindow;      // 0 until the projector window is captured
    uint32_t EngineWindowA;        // the engine window
    uint32_t EngineWindowB;        // the engine window again
    uint8_t Reserved60;
    uint8_t AnyKeyExit;            // any key ends the movie
    uint8_t MouseExit;             // a mouse click ends the movie
    uint8_t NoRightClickMenu;      // right clicks are swallowed
    uint32_t Reserved64;
    uint8_t Byte68;                // always 1
    uint8_t Byte69;
    uint8_t Byte70;
    uint8_t Byte71;
    uint8_t Byte72;
    uint8_t DisableW95Key;         // swallow the Windows and menu keys
    uint8_t DisableScreenSaver;    // refuse screen saver and monitor power-off
    uint8_t Reserved75;
    uint32_t EngineThreadId;
    uint8_t ExitOnESC;             // ESC ends the movie
    uint8_t CloseMenu;
    uint8_t SetupMenu;
    uint8_t MenuActive;            // 1 while the engine tracks its pop-up menu
    uint8_t Draggable;             // the movie drags the engine window
    uint8_t Reserved85[3];
    uint32_t Word88;               // always 1
    uint32_t Reserved92;
    uint8_t ReadySeen;             // the engine has received ReadyMessage
    uint8_t HideCursor;            // no cursor over the movie
    uint8_t MinimizeMenu;
    uint8_t DropCallWndProc;       // written by the library: remove WH_CALLWNDPROC
    uint32_t Word100;              // always 1
    uint32_t EngineProcessId;
    uint8_t Reserved108[8];
    uint8_t ProjectorDir[256];     // length byte, then up to 255 ANSI characters
};
#pragma pack(pop)

static_assert(offsetof(ControlBlock, MouseHook) == 0, "MouseHook");
static_assert(offsetof(ControlBlock, KeyboardHook) == 4, "KeyboardHook");
static_assert(offsetof(ControlBlock, CbtHook) == 8, "CbtHook");
static_assert(offsetof(ControlBlock, SpareHook1) == 12, "SpareHook1");
static_assert(offsetof(ControlBlock, CallWndProcHook) == 16, "CallWndProcHook");
static_assert(offsetof(ControlBlock, SpareHook2) == 20, "SpareHook2");
static_assert(offsetof(ControlBlock, ProjectorProcessId) == 24, "ProjectorProcessId");
static_assert(offsetof(ControlBlock, Reserved28) == 28, "Reserved28");
static_assert(offsetof(ControlBlock, Reserved32) == 32, "Reserved32");
static_assert(offsetof(ControlBlock, ProjectorWindow) == 48, "ProjectorWindow");
static_assert(offsetof(ControlBlock, EngineWindowA) == 52, "EngineWindowA");
static_assert(offsetof(ControlBlock, EngineWindowB) == 56, "EngineWindowB");
static_assert(offsetof(ControlBlock, Reserved60) == 60, "Reserved60");
static_assert(offsetof(ControlBlock, AnyKeyExit) == 61, "AnyKeyExit");
static_assert(offsetof(ControlBlock, MouseExit) == 62, "MouseExit");
static_assert(offsetof(ControlBlock, NoRightClickMenu) == 63, "NoRightClickMenu");
static_assert(offsetof(ControlBlock, Reserved64) == 64, "Reserved64");
static_assert(offsetof(ControlBlock, Byte68) == 68, "Byte68");
static_assert(offsetof(ControlBlock, Byte69) == 69, "Byte69");
static_assert(offsetof(ControlBlock, Byte70) == 70, "Byte70");
static_assert(offsetof(ControlBlock, Byte71) == 71, "Byte71");
static_assert(offsetof(ControlBlock, Byte72) == 72, "Byte72");
static_assert(offsetof(ControlBlock, DisableW95Key) == 73, "DisableW95Key");
static_assert(offsetof(ControlBlock, DisableScreenSaver) == 74, "DisableScreenSaver");
static_assert(offsetof(ControlBlock, Reserved75) == 75, "Reserved75");
static_assert(offsetof(ControlBlock, EngineThreadId) == 76, "EngineThreadId");
static_assert(offsetof(ControlBlock, ExitOnESC) == 80, "ExitOnESC");
static_assert(offsetof(ControlBlock, CloseMenu) == 81, "CloseMenu");
static_assert(offsetof(ControlBlock, SetupMenu) == 82, "SetupMenu");
static_assert(offsetof(ControlBlock, MenuActive) == 83, "MenuActive");
static_assert(offsetof(ControlBlock, Draggable) == 84, "Draggable");
static_assert(offsetof(ControlBlock, Reserved85) == 85, "Reserved85");
static_assert(offsetof(ControlBlock, Word88) == 88, "Word88");
static_assert(offsetof(ControlBlock, Reserved92) == 92, "Reserved92");
static_assert(offsetof(ControlBlock, ReadySeen) == 96, "ReadySeen");
static_assert(offsetof(ControlBlock, HideCursor) == 97, "HideCursor");
static_assert(offsetof(ControlBlock, MinimizeMenu) == 98, "MinimizeMenu");
static_assert(offsetof(ControlBlock, DropCallWndProc) == 99, "DropCallWndProc");
static_assert(offsetof(ControlBlock, Word100) == 100, "Word100");
static_assert(offsetof(ControlBlock, EngineProcessId) == 104, "EngineProcessId");
static_assert(offsetof(ControlBlock, Reserved108) == 108, "Reserved108");
static_assert(offsetof(ControlBlock, ProjectorDir) == 116, "ProjectorDir");
static_assert(sizeof(ControlBlock) == ControlBlockViewSize, "the view is 372 bytes");
static_assert(ControlBlockViewSize <= MappingSize, "the view lies inside the mapping");
