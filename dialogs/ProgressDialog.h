// The extraction's progress window: the movie's title as its caption, a line
// of text, a progress bar by bytes and a Cancel button. A modeless dialog; the
// engine decides when to show it, feeds it the bytes written and pumps the
// messages that reach it (see ExtractionProgress in the engine).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

class ProgressDialog {
public:
    ProgressDialog() = default;
    ~ProgressDialog();
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

    // Creates and shows the dialog "PROGRESS_DIALOG" owned by owner; false
    // when it cannot be made (the extraction then goes on without it).
    bool Show(HWND owner, const std::string& title);
    // The bar at done of total bytes.
    void SetProgress(uint64_t done, uint64_t total);
    HWND Window() const { return window_; }
    // True once the user has asked to stop: Cancel, Esc or closing the window.
    bool Cancelled() const { return cancelled_; }

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    bool cancelled_ = false;
    int shownPermille_ = -1;
};
