// The guard of the callbacks that the system calls: an error raised inside
// one never unwinds through the system's frames, the callback returns its
// fallback, and the first error is raised again on the engine's side.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>

#include "win32/CallbackGuard.h"

namespace {

constexpr UINT FailMessage = WM_APP + 1;

LRESULT CALLBACK FailingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != FailMessage) return DefWindowProcA(window, message, wParam, lParam);
    return GuardCallback<LRESULT>(-7, [&]() -> LRESULT {
        throw std::runtime_error("failure " + std::to_string(wParam));
    });
}

std::string RaisedText() {
    try {
        RethrowCallbackException();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(CallbackGuard, AnErrorInsideAWindowProcedureComesBackAfterTheSystemReturns) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = FailingWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "CallbackGuardTestWindow";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    // Through SendMessage: the system's dispatch sits between the sender and
    // the procedure. Of two errors before the engine looks, the first counts.
    EXPECT_EQ(SendMessageA(window, FailMessage, 1, 0), -7);
    EXPECT_EQ(SendMessageA(window, FailMessage, 2, 0), -7);
    EXPECT_EQ(RaisedText(), "failure 1");
    EXPECT_NO_THROW(RethrowCallbackException());  // raised once, then forgotten

    // Through the queue, as the pump dispatches it.
    PostMessageA(window, FailMessage, 3, 0);
    MSG msg;
    while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_EQ(RaisedText(), "failure 3");

    EXPECT_TRUE(RunGuarded([] {}));
    EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("step"); }));
    EXPECT_EQ(RaisedText(), "step");

    DestroyWindow(window);
    UnregisterClassA(windowClass.lpszClassName, windowClass.hInstance);
}
