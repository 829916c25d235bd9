// Code that the system calls back — window, dialog and subclass procedures,
// enumeration callbacks — must never let an exception unwind into the
// system's frames (on the 32-bit build the unwinder cannot pass them, and the
// process ends). Every such callback runs its body through GuardCallback: an
// exception is kept for the thread and the callback returns its fallback
// value; the message pump raises the kept exception again once the system
// has returned to it (RethrowCallbackException), where the engine's own
// handlers report it. Of several kept before that, the first is raised.
#pragma once

#include <exception>
#include <utility>

// Keeps the exception unless one is kept already.
void KeepCallbackException(std::exception_ptr failure) noexcept;
// Raises the kept exception, if any, and forgets it.
void RethrowCallbackException();

// Runs body; false when it raised (the exception is kept).
template <typename Body>
bool RunGuarded(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        KeepCallbackException(std::current_exception());
        return false;
    }
}

// Runs body and returns its result, or fallback when it raised.
template <typename Result, typename Body>
Result GuardCallback(Result fallback, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        KeepCallbackException(std::current_exception());
        return fallback;
    }
}
