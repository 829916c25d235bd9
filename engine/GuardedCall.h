// A call into code that is not the engine's own (a library of the package)
// that the engine survives whatever the code does wrong: a C++ exception
// leaves the call as usual, and a system exception (an access violation, a
// RaiseException) that the called code does not handle itself is caught at
// the call, the frames in between are unwound, and the call returns false.
#pragma once

#include <windows.h>

// A procedure of three pointer-sized arguments with the Windows API calling
// convention (on i686 the callee removes its arguments).
using GuardedProc = void(WINAPI*)(void* first, void* second, void* third);

// Calls proc(first, second, third). True when the call returned; false when
// a system exception ended it. C++ exceptions pass on to the caller.
bool CallGuarded(GuardedProc proc, void* first, void* second, void* third);
