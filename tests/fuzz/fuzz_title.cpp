// Fuzzes the title command test and the decision of the WM_SETTEXT handler
// with any text of any length.
//
// Input: one byte whose low bit says whether wParam is 0, then the text. The
// text is tried as it is (NUL bytes included) and as the C string the
// message carries, which ends at the first NUL.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/TitleCommand.h"

namespace {

// The prefixes checked a second way: lower the whole text, compare the head.
TitleCommandKind Expected(const std::string& text) {
    std::string lowered = text;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    TitleCommandKind kind;
    kind.Waiting = lowered.rfind("vcommandw:", 0) == 0;
    kind.IsCommand = kind.Waiting || lowered.rfind("vcommand:", 0) == 0;
    return kind;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uintptr_t wParam = (data[0] & 1) ? 0 : data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const TitleCommandKind kind = IsTitleCommand(text);
    const TitleCommandKind expected = Expected(text);
    if (kind.IsCommand != expected.IsCommand || kind.Waiting != expected.Waiting) std::abort();

    // The handler sees the text up to its first NUL (text.c_str() keeps the
    // buffer's own terminator at the end).
    const std::string carried = text.substr(0, text.find('\0'));
    const TitleCommandKind carriedKind = Expected(carried);
    const TitleCommandAnswer answer = AnswerSetText(wParam, text.c_str());
    const bool command = wParam == 0 && carriedKind.IsCommand;
    if (answer.Handled != command) std::abort();
    if (answer.Result != (command ? 1 : 0)) std::abort();
    if (answer.ReplyAtOnce != (command && !carriedKind.Waiting)) std::abort();

    const TitleCommandAnswer none = AnswerSetText(wParam, nullptr);
    if (none.Handled || none.ReplyAtOnce || none.Result != 0) std::abort();
    return 0;
}
