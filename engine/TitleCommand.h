// Title commands: a text set as the engine window's title that begins with
// "vcommand:" or "vcommandw:" (ASCII capitals count as lower case) is a
// command to the engine window, not a title. Platform-free; the WM_SETTEXT
// handler (HandleTitleCommand, engine/CommandChannel.h) answers the sender.
#pragma once

#include <cstdint>
#include <string>

// Title command prefixes, compared after lowering ASCII capitals.
constexpr const char* TitleCommandPrefix = "vcommand:";       // immediate: the sender gets 0 at once
constexpr const char* TitleCommandWaitPrefix = "vcommandw:";  // waiting: the sender gets 1 at the end

struct TitleCommandKind {
    bool IsCommand = false;
    bool Waiting = false;
};
TitleCommandKind IsTitleCommand(const std::string& text);

// What the WM_SETTEXT handler does with a new title text (text may be null):
// a title command, which counts only with wParam 0, is handled with result 1
// and the title stays as it is; the immediate form first releases its sender
// with 0 (ReplyAtOnce). Any other text is left to default processing, which
// sets the title.
struct TitleCommandAnswer {
    bool Handled = false;
    bool ReplyAtOnce = false;
    intptr_t Result = 0;
};
TitleCommandAnswer AnswerSetText(uintptr_t wParam, const char* text);
