// The hook library's exports, looked up by name in this order; all are
// required. The engine installs KProc (WH_KEYBOARD), CProc (WH_CBT), MProc
// (WH_MOUSE, only when a mouse setting needs it) and WProc (WH_CALLWNDPROC);
// GProc, FProc and SProc are looked up but never installed.
#pragma once

#include <cstddef>

constexpr const char* MouseProcName = "MProc";
constexpr const char* KeyboardProcName = "KProc";
constexpr const char* CbtProcName = "CProc";
constexpr const char* GProcName = "GProc";
constexpr const char* CallWndProcName = "WProc";
constexpr const char* FProcName = "FProc";
constexpr const char* SProcName = "SProc";

constexpr std::size_t HookExportCount = 7;
constexpr const char* HookExportNames[HookExportCount] = {
    MouseProcName, KeyboardProcName, CbtProcName, GProcName,
    CallWndProcName, FProcName, SProcName,
};
