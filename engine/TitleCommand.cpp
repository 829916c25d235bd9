#include "engine/TitleCommand.h"

#include <cstring>

#include "base/AsciiText.h"

namespace {

// Whether text begins with prefix (lower case) once its ASCII capitals are
// lowered; only the prefix's length of the text is looked at.
bool StartsWithLowered(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (text.size() < length) return false;
    return SameAsciiPrefix(text.data(), prefix, length);
}

}  // namespace

TitleCommandKind IsTitleCommand(const std::string& text) {
    TitleCommandKind kind;
    kind.Waiting = StartsWithLowered(text, TitleCommandWaitPrefix);
    kind.IsCommand = kind.Waiting || StartsWithLowered(text, TitleCommandPrefix);
    return kind;
}

TitleCommandAnswer AnswerSetText(uintptr_t wParam, const char* text) {
    TitleCommandAnswer answer;
    if (wParam != 0) return answer;
    // Only the first characters decide, however long the text is.
    std::string head;
    for (size_t i = 0; text && text[i] != '\0' && i < std::strlen(TitleCommandWaitPrefix); ++i) head += text[i];
    const TitleCommandKind kind = IsTitleCommand(head);
    if (kind.IsCommand) {
        answer.Handled = true;
        answer.ReplyAtOnce = !kind.Waiting;
        answer.Result = 1;
    }
    return answer;
}
