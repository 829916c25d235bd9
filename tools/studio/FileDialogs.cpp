#include "tools/studio/FileDialogs.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <cwchar>

#include "win32/WideText.h"

namespace {

// The longest path accepted: MAX_PATH less the terminator.
constexpr size_t MaxPathChars = MAX_PATH - 1;
constexpr size_t TextChars = 32768;
constexpr UINT_PTR GuardId = 1;

bool IsAbsolutePath(const wchar_t* text) {
    return (text[0] == L'\\' && text[1] == L'\\') || (text[0] != 0 && text[1] == L':');
}

// What the user typed into the dialog's name field (a combo box, or an edit
// field in older layouts).
std::wstring TypedName(HWND dialog) {
    HWND field = GetDlgItem(dialog, cmb13);
    if (!field) field = GetDlgItem(dialog, edt1);
    if (!field) return L"";
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(field, &text[0], static_cast<int>(text.size()))));
    return text;
}

// The dialog's OK, before the dialog acts on it: a name that makes a path
// too long is refused, and the dialog stays for another.
LRESULT CALLBACK LongPathGuard(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        const std::wstring typed = TypedName(dialog);
        std::wstring folder(TextChars, L'\0');
        SendMessageW(dialog, CDM_GETFOLDERPATH, TextChars, reinterpret_cast<LPARAM>(&folder[0]));
        folder.resize(std::wcslen(folder.c_str()));
        // Several names in quotes are each judged with the folder: the
        // longest counts, which the whole text never undercuts.
        const size_t length = IsAbsolutePath(typed.c_str()) ? typed.size() : folder.size() + 1 + typed.size();
        if (!typed.empty() && typed.find(L'"') == std::wstring::npos && length > MaxPathChars) {
            const std::string text = "The path is " + std::to_string(length) + " characters long, more than the " +
                                     std::to_string(MaxPathChars) +
                                     " that most Windows programs can open: choose a shorter folder or name.";
            MessageBoxW(dialog, Wide(text).c_str(), L"Tumblet Studio", MB_OK | MB_ICONERROR);
            return 0;
        }
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(dialog, LongPathGuard, GuardId);
    return DefSubclassProc(dialog, message, wParam, lParam);
}

// The hook of the dialog's own child: once the dialog is made, its OK is
// guarded.
UINT_PTR CALLBACK DialogHook(HWND child, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_NOTIFY && reinterpret_cast<const OFNOTIFYW*>(lParam)->hdr.code == CDN_INITDONE)
        SetWindowSubclass(GetParent(child), LongPathGuard, GuardId, 0);
    return 0;
}

OPENFILENAMEW Request(HWND owner, const wchar_t* filter, std::wstring& buffer) {
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = &buffer[0];
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
    ofn.lpfnHook = DialogHook;
    return ofn;
}

}  // namespace

std::string AskFile(HWND owner, const wchar_t* filter, const wchar_t* extension, bool save) {
    std::wstring buffer(TextChars, L'\0');
    OPENFILENAMEW ofn = Request(owner, filter, buffer);
    ofn.lpstrDefExt = extension;
    ofn.Flags |= save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;
    if (!(save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn))) return "";
    return Utf8(buffer.c_str());
}

std::vector<std::string> AskFiles(HWND owner) {
    std::wstring buffer(TextChars, L'\0');
    OPENFILENAMEW ofn = Request(owner, L"All files (*.*)\0*.*\0", buffer);
    ofn.Flags |= OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT;
    if (!GetOpenFileNameW(&ofn)) return {};
    // One file: its path. Several: the folder, then each name.
    std::vector<std::wstring> parts;
    for (const wchar_t* p = buffer.c_str(); *p; p += std::wcslen(p) + 1) parts.emplace_back(p);
    std::vector<std::string> paths;
    if (parts.size() == 1) {
        paths.push_back(Utf8(parts[0]));
    } else {
        for (size_t i = 1; i < parts.size(); ++i) paths.push_back(Utf8(parts[0] + L"\\" + parts[i]));
    }
    return paths;
}
