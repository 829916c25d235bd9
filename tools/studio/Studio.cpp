// tumblet-studio.exe: the packager window. One dialog over a project file
// (ProjectDocument.h): the files with their roles and sub-directory texts,
// every settings key of the catalog (settings/SettingsCatalog.h) with its
// default and explanation, the output, engine and icon; New, Open, Save;
// Pack and Pack and play run tumblet-pack.exe beside the studio on the saved
// project (PackerRun.h), so a pack from the window is the pack of the
// command line. This file is the window: its controls, lists and commands.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "dialogs/Digest.h"
#include "settings/SettingsCatalog.h"
#include "settings/SettingsKeys.h"
#include "tools/pack/PackageCheck.h"
#include "tools/pack/SettingsEncoding.h"
#include "tools/pack/ProjectFile.h"
#include "tools/studio/FileDialogs.h"
#include "tools/studio/PackerRun.h"
#include "tools/studio/ProjectDocument.h"
#include "tools/studio/StudioIds.h"
#include "win32/SystemLibrary.h"
#include "win32/WideText.h"

namespace {

constexpr const wchar_t* ProjectFilter = L"Tumblet projects (*.tumblet)\0*.tumblet\0All files (*.*)\0*.*\0";
constexpr const wchar_t* ProjectExtension = L"tumblet";
// The recent projects, most recent first, under the user's key.
constexpr const wchar_t* RecentKeyPath = L"Software\\Halvane Labs\\Tumblet Studio";
constexpr int RecentCount = 8;

struct Studio {
    HWND Window = nullptr;
    ProjectDocument Doc;
    bool Filling = false;  // controls being filled from the project: no change to note
    bool Packing = false;      // the packer runs; the window answers meanwhile
    bool StopPacking = false;  // the user asked to stop it and close
};

Studio TheStudio;

HWND Item(int id) { return GetDlgItem(TheStudio.Window, id); }

std::wstring FieldText(HWND dialog, int id) {
    const HWND field = GetDlgItem(dialog, id);
    const int length = GetWindowTextLengthW(field);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(field, &text[0], length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string TextOf(int id) { return Utf8(FieldText(TheStudio.Window, id)); }

void SetText(int id, const std::string& text) { SetWindowTextW(Item(id), Wide(text).c_str()); }

void ShowTitle() {
    const std::string name = TheStudio.Doc.Path.empty() ? "New project" : FileNamePart(TheStudio.Doc.Path);
    SetWindowTextW(TheStudio.Window, Wide((TheStudio.Doc.Dirty ? "*" : "") + name + " - Tumblet Studio").c_str());
}

// --- The package check, shown before packing --------------------------------

void ShowCheck() {
    PackagePlan plan;
    plan.SessionName = TheStudio.Doc.Current.Session;
    for (const ProjectFileEntry& f : TheStudio.Doc.Current.Files)
        plan.Files.push_back(
            {FileNamePart(TheStudio.Doc.Resolve(f.Path)), NormalizedSubDir(f.SubDir), 0, f.Path});
    plan.HasSettings = true;
    // As the packer stores it: a text beyond ASCII goes in as UTF-16, which
    // the engine reads on every Windows version.
    plan.SettingsText = ProjectSettingsText(TheStudio.Doc.Current);
    try {
        plan.SettingsText = PackagedSettingsBytes(plan.SettingsText);
    } catch (const std::runtime_error&) {
        // Not readable as its mark says: the check reads it as it stands.
    }
    // One finding a line; the area scrolls when they are many.
    std::string text;
    for (const ProjectFileEntry& f : TheStudio.Doc.Current.Files) {
        const std::string path = TheStudio.Doc.Resolve(f.Path);
        if (GetFileAttributesW(Wide(path).c_str()) == INVALID_FILE_ATTRIBUTES)
            text += "Error: the " + f.Role + " " + f.Path + " is not there (" + path +
                    "): add the file again, or put it there.\r\n";
    }
    for (const CheckFinding& f : CheckPackage(plan))
        text += std::string(f.Severity == CheckFinding::Level::Error ? "Error: " : "Warning: ") + f.Text + "\r\n";
    SetText(IDC_CHECK, text.empty() ? "The package has what the engine needs." : text);
}

void Changed() {
    if (TheStudio.Filling) return;
    TheStudio.Doc.Dirty = true;
    ShowTitle();
    ShowCheck();
}

// --- Files --------------------------------------------------------------------

int SelectedIndex(int list) { return ListView_GetNextItem(Item(list), -1, LVNI_SELECTED); }

void FillFiles(int select) {
    const HWND list = Item(IDC_FILES);
    ListView_DeleteAllItems(list);
    int row = 0;
    for (const ProjectFileEntry& f : TheStudio.Doc.Current.Files) {
        std::wstring role = Wide(f.Role), subDir = Wide(f.SubDir), path = Wide(f.Path);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = &role[0];
        ListView_InsertItem(list, &item);
        ListView_SetItemText(list, row, 1, &subDir[0]);
        ListView_SetItemText(list, row, 2, &path[0]);
        ++row;
    }
    if (select >= 0 && select < row)
        ListView_SetItemState(list, select, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void ShowSelectedFile() {
    const int index = SelectedIndex(IDC_FILES);
    const bool any = index >= 0;
    TheStudio.Filling = true;
    const std::vector<std::string>& roles = ProjectRoles();
    int role = -1;
    if (any) {
        const ProjectFileEntry& f = TheStudio.Doc.Current.Files[static_cast<size_t>(index)];
        role = static_cast<int>(std::find(roles.begin(), roles.end(), f.Role) - roles.begin());
        SetText(IDC_FILE_SUBDIR, f.SubDir);
    } else {
        SetText(IDC_FILE_SUBDIR, "");
    }
    SendMessageW(Item(IDC_FILE_ROLE), CB_SETCURSEL, static_cast<WPARAM>(role), 0);
    for (int id : {IDC_FILE_REMOVE, IDC_FILE_UP, IDC_FILE_DOWN, IDC_FILE_ROLE, IDC_FILE_SUBDIR})
        EnableWindow(Item(id), any);
    TheStudio.Filling = false;
}

// The role a newly added file most likely has.
std::string GuessRole(const std::string& path) {
    const std::string extension = AsciiLower(FileExtension(FileNamePart(path)));
    const auto has = [](const char* role) {
        for (const ProjectFileEntry& f : TheStudio.Doc.Current.Files)
            if (f.Role == role) return true;
        return false;
    };
    if (extension == ".exe") return has("projector") ? "helper" : "projector";
    if (extension == ".dll") return "hook library";
    if (extension == ".mid" || extension == ".midi") return "midi";
    return "data";
}

void AddFiles() {
    const std::vector<std::string> paths = AskFiles(TheStudio.Window);
    if (paths.empty()) return;
    for (const std::string& path : paths)
        TheStudio.Doc.Current.Files.push_back({GuessRole(path), "", TheStudio.Doc.Relative(path)});
    FillFiles(static_cast<int>(TheStudio.Doc.Current.Files.size()) - 1);
    ShowSelectedFile();
    Changed();
}

void MoveFile(int by) {
    const int index = SelectedIndex(IDC_FILES);
    const int to = index + by;
    auto& files = TheStudio.Doc.Current.Files;
    if (index < 0 || to < 0 || to >= static_cast<int>(files.size())) return;
    std::swap(files[static_cast<size_t>(index)], files[static_cast<size_t>(to)]);
    FillFiles(to);
    Changed();
}

void RemoveFile() {
    const int index = SelectedIndex(IDC_FILES);
    if (index < 0) return;
    TheStudio.Doc.Current.Files.erase(TheStudio.Doc.Current.Files.begin() + index);
    FillFiles(std::min(index, static_cast<int>(TheStudio.Doc.Current.Files.size()) - 1));
    ShowSelectedFile();
    Changed();
}

void TakeFileControls() {
    const int index = SelectedIndex(IDC_FILES);
    if (index < 0 || TheStudio.Filling) return;
    ProjectFileEntry& f = TheStudio.Doc.Current.Files[static_cast<size_t>(index)];
    const LRESULT role = SendMessageW(Item(IDC_FILE_ROLE), CB_GETCURSEL, 0, 0);
    if (role >= 0 && role < static_cast<LRESULT>(ProjectRoles().size()))
        f.Role = ProjectRoles()[static_cast<size_t>(role)];
    f.SubDir = TextOf(IDC_FILE_SUBDIR);
    // The row's texts change in place: the fields being typed in keep their
    // text and caret.
    std::wstring roleText = Wide(f.Role), subDir = Wide(f.SubDir);
    ListView_SetItemText(Item(IDC_FILES), index, 0, &roleText[0]);
    ListView_SetItemText(Item(IDC_FILES), index, 1, &subDir[0]);
    Changed();
}

// --- Settings -------------------------------------------------------------------

// The project's text of a key, or empty (the key's default).
std::string SettingValue(const SettingEntry& e) {
    const ProjectValues& values =
        e.Section == std::string(SettingsSection) ? TheStudio.Doc.Current.Settings : TheStudio.Doc.Current.EngineCommands;
    for (const auto& kv : values)
        if (SameTextAscii(kv.first, e.Key)) return kv.second;
    return "";
}

void SetSettingValue(const SettingEntry& e, const std::string& value) {
    ProjectValues& values =
        e.Section == std::string(SettingsSection) ? TheStudio.Doc.Current.Settings : TheStudio.Doc.Current.EngineCommands;
    const auto found =
        std::find_if(values.begin(), values.end(), [&](const auto& kv) { return SameTextAscii(kv.first, e.Key); });
    if (value.empty()) {
        if (found != values.end()) values.erase(found);
    } else if (found != values.end()) {
        found->second = value;
    } else {
        values.emplace_back(e.Key, value);
    }
}

std::string DefaultText(const SettingEntry& e) {
    return PlainSettingText(e.GuideDefault ? e.GuideDefault : e.Default ? e.Default : "");
}

void FillSettings() {
    const HWND list = Item(IDC_SETTINGS);
    ListView_DeleteAllItems(list);
    int row = 0;
    for (const SettingEntry& e : SettingsCatalog()) {
        std::wstring key = Wide(e.Key), value = Wide(SettingValue(e)), def = Wide(DefaultText(e));
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_GROUPID | LVIF_PARAM;
        item.iItem = row;
        item.iGroupId = static_cast<int>(e.Group);
        item.lParam = row;
        item.pszText = &key[0];
        ListView_InsertItem(list, &item);
        ListView_SetItemText(list, row, 1, &value[0]);
        ListView_SetItemText(list, row, 2, &def[0]);
        ++row;
    }
}

void ShowSelectedSetting() {
    const int index = SelectedIndex(IDC_SETTINGS);
    TheStudio.Filling = true;
    if (index >= 0) {
        const SettingEntry& e = SettingsCatalog()[static_cast<size_t>(index)];
        SetText(IDC_SETTING_VALUE, SettingValue(e));
        SetText(IDC_SETTING_HELP, std::string(e.Key) + " (" + SettingKindName(e.Kind) + ", default " + DefaultText(e) +
                                      "): " + PlainSettingText(e.Effect));
    } else {
        SetText(IDC_SETTING_VALUE, "");
        SetText(IDC_SETTING_HELP, "Choose a key to see what it does.");
    }
    EnableWindow(Item(IDC_SETTING_VALUE), index >= 0);
    TheStudio.Filling = false;
}

void TakeSettingValue() {
    const int index = SelectedIndex(IDC_SETTINGS);
    if (index < 0 || TheStudio.Filling) return;
    const SettingEntry& e = SettingsCatalog()[static_cast<size_t>(index)];
    const std::string value = TextOf(IDC_SETTING_VALUE);
    SetSettingValue(e, value);
    std::wstring wide = Wide(value);
    ListView_SetItemText(Item(IDC_SETTINGS), index, 1, &wide[0]);
    Changed();
}

// --- The password ---------------------------------------------------------------

// The catalog's entry of a key.
const SettingEntry& CatalogEntry(const char* key) {
    const std::vector<SettingEntry>& catalog = SettingsCatalog();
    return *std::find_if(catalog.begin(), catalog.end(), [&](const SettingEntry& e) { return SameTextAscii(e.Key, key); });
}

template <typename Text> void Wipe(Text& text) {
    if (!text.empty()) SecureZeroMemory(&text[0], text.size() * sizeof text[0]);
    text.clear();
}

// Takes the password typed twice into the string the dialog was given: ASCII
// (Digest.h), whose bytes the movie's prompt digests alike on every machine;
// both fields empty, no password. The fields are emptied when they are
// refused.
bool TakePassword(HWND dialog) {
    std::wstring first = FieldText(dialog, IDC_PASSWORD), again = FieldText(dialog, IDC_PASSWORD_AGAIN);
    std::string typed = Utf8(first);
    const bool same = first == again, portable = typed.empty() || IsPortablePassword(typed);
    if (same && portable) *reinterpret_cast<std::string*>(GetWindowLongPtrW(dialog, DWLP_USER)) = typed;
    Wipe(first);
    Wipe(again);
    Wipe(typed);
    if (same && portable) return true;
    MessageBoxW(dialog,
                same ? Wide(PortablePasswordRule).c_str()
                     : L"The two passwords differ. Type the same password into both fields.",
                L"Tumblet Studio", MB_ICONERROR);
    SetDlgItemTextW(dialog, IDC_PASSWORD, L"");
    SetDlgItemTextW(dialog, IDC_PASSWORD_AGAIN, L"");
    SetFocus(GetDlgItem(dialog, IDC_PASSWORD));
    return false;
}

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: SetWindowLongPtrW(dialog, DWLP_USER, lParam); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK && TakePassword(dialog)) EndDialog(dialog, IDOK);
        if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
        return TRUE;
    default: return FALSE;
    }
}

// Asks for the password; the project keeps "Password" and its digest in
// "AlignmentX", never the password. Both fields empty: no password.
void AskPassword() {
    std::string typed;
    if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PASSWORD), TheStudio.Window, PasswordProc,
                        reinterpret_cast<LPARAM>(&typed)) != IDOK)
        return;
    const bool none = TrimBlanks(typed).empty();
    SetSettingValue(CatalogEntry("Password"), none ? "0" : "1");
    SetSettingValue(CatalogEntry("AlignmentX"), none ? "" : DigestSettingText(typed));
    Wipe(typed);
    const int selected = SelectedIndex(IDC_SETTINGS);
    FillSettings();
    if (selected >= 0)
        ListView_SetItemState(Item(IDC_SETTINGS), selected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ShowSelectedSetting();
    Changed();
}

// --- The project ------------------------------------------------------------------

// The version strings as the edit field shows them, one KEY=VALUE a line.
std::string VersionText(const ProjectValues& values) {
    std::string text;
    for (const auto& kv : values) text += (text.empty() ? "" : "\r\n") + kv.first + "=" + kv.second;
    return text;
}

ProjectValues VersionValues(const std::string& text) {
    ProjectValues values;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = TrimBlanks(text.substr(pos, end - pos));
        pos = end + 1;
        const size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0)
            values.emplace_back(TrimBlanks(line.substr(0, eq)), TrimBlanks(line.substr(eq + 1)));
    }
    return values;
}

void FillAll() {
    TheStudio.Filling = true;
    SetText(IDC_VERSION, VersionText(TheStudio.Doc.Current.VersionStrings));
    SetText(IDC_OUTPUT, TheStudio.Doc.Current.Output);
    SetText(IDC_ENGINE, TheStudio.Doc.Current.Engine);
    SetText(IDC_ICON_PATH, TheStudio.Doc.Current.Icon);
    FillFiles(-1);
    FillSettings();
    TheStudio.Filling = false;
    ShowSelectedFile();
    ShowSelectedSetting();
    ShowTitle();
    ShowCheck();
}

void Box(const std::string& text, UINT kind) {
    MessageBoxW(TheStudio.Window, Wide(text).c_str(), L"Tumblet Studio", kind);
}

void NewProject() {
    TheStudio.Doc.New();
    FillAll();
}

// --- Recent projects -------------------------------------------------------------------

std::vector<std::wstring> RecentProjects() {
    std::vector<std::wstring> paths;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RecentKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return paths;
    for (int i = 1; i <= RecentCount; ++i) {
        wchar_t value[32768];
        DWORD size = sizeof value - sizeof(wchar_t), type = 0;
        const std::wstring name = L"Recent" + std::to_wstring(i);
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            continue;
        value[size / sizeof(wchar_t)] = L'\0';
        if (value[0]) paths.emplace_back(value);
    }
    RegCloseKey(key);
    return paths;
}

// Puts the project first in the list; the list keeps each path once.
void RememberProject(const std::string& path) {
    std::vector<std::wstring> paths = RecentProjects();
    const std::wstring wide = Wide(path);
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [&](const std::wstring& p) { return lstrcmpiW(p.c_str(), wide.c_str()) == 0; }),
                paths.end());
    paths.insert(paths.begin(), wide);
    if (paths.size() > RecentCount) paths.resize(RecentCount);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, RecentKeyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::wstring name = L"Recent" + std::to_wstring(i + 1);
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(paths[i].c_str()),
                       static_cast<DWORD>((paths[i].size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

void OpenProject(const std::string& path);
bool MayLeaveProject();

// The recent projects as a menu under the button; the one chosen opens.
void ShowRecent() {
    const std::vector<std::wstring> paths = RecentProjects();
    HMENU menu = CreatePopupMenu();
    for (size_t i = 0; i < paths.size(); ++i) AppendMenuW(menu, MF_STRING, IDM_RECENT_FIRST + i, paths[i].c_str());
    if (paths.empty()) AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, L"No recent projects");
    RECT button{};
    GetWindowRect(Item(IDC_RECENT), &button);
    const UINT chosen =
        static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_BOTTOMALIGN,
                                         button.left, button.top, 0, TheStudio.Window, nullptr));
    DestroyMenu(menu);
    if (chosen >= IDM_RECENT_FIRST && chosen < IDM_RECENT_FIRST + paths.size() && MayLeaveProject())
        OpenProject(Utf8(paths[chosen - IDM_RECENT_FIRST]));
}

void OpenProject(const std::string& path) {
    std::string error;
    if (!TheStudio.Doc.Open(path, error)) return Box(error, MB_ICONERROR);
    RememberProject(path);
    FillAll();
}

std::string AskPath(bool save) { return AskFile(TheStudio.Window, ProjectFilter, ProjectExtension, save); }

// Saves under path, once nothing keeps the project from reading back as it
// is; a project with comments of its own is saved only when the user agrees
// to lose them.
bool SaveProjectAs(const std::string& path) {
    const std::vector<std::string> problems = TheStudio.Doc.SaveProblems(path);
    if (!problems.empty()) {
        std::string text = "The project was not saved:\n";
        for (const std::string& problem : problems) text += "\n- " + problem + ".";
        Box(text, MB_ICONERROR);
        return false;
    }
    if (TheStudio.Doc.OwnComments &&
        MessageBoxW(TheStudio.Window,
                    L"This project file has comments of its own (lines beginning with ';' or '#'). The window "
                    L"writes the project anew and does not keep them. Save without the comments?",
                    L"Tumblet Studio", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return false;
    std::string error;
    if (!TheStudio.Doc.SaveAs(path, error)) {
        Box(error, MB_ICONERROR);
        return false;
    }
    RememberProject(path);
    FillAll();
    return true;
}

bool SaveProject(bool askPath) {
    std::string path = TheStudio.Doc.Path;
    if (askPath || path.empty()) path = AskPath(true);
    return !path.empty() && SaveProjectAs(path);
}

// Whether what the window holds may go: saved, or given up on purpose.
bool MayLeaveProject() {
    if (!TheStudio.Doc.Dirty) return true;
    const int answer = MessageBoxW(TheStudio.Window, L"The project has changes that are not saved. Save them?",
                                   L"Tumblet Studio", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return false;
    if (answer == IDNO) return true;
    return SaveProject(false);
}

// --- Packing --------------------------------------------------------------------------

std::wstring OwnFolder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    path.resize(length);
    return path.substr(0, path.find_last_of(L'\\'));
}

// Every control that edits the project or starts something: while the
// packer runs they wait, so that what is packed, stopped or played is what
// the window showed when Pack was pressed.
constexpr int FormControls[] = {
    IDC_OUTPUT,    IDC_OUTPUT_BROWSE, IDC_ENGINE,   IDC_ENGINE_BROWSE, IDC_ICON_PATH,    IDC_ICON_BROWSE,
    IDC_VERSION,   IDC_FILES,         IDC_FILE_ADD, IDC_FILE_REMOVE,   IDC_FILE_UP,      IDC_FILE_DOWN,
    IDC_FILE_ROLE, IDC_FILE_SUBDIR,   IDC_SETTINGS, IDC_SETTING_VALUE, IDC_PASSWORD_SET, IDC_NEW,
    IDC_OPEN,      IDC_SAVE,          IDC_SAVE_AS,  IDC_RECENT,        IDC_PACK,         IDC_PACK_PLAY,
};

void EnableForm(bool enable) {
    for (int id : FormControls) EnableWindow(Item(id), enable);
    if (!enable) return;
    // The fields below the lists are enabled as their selections allow.
    ShowSelectedFile();
    ShowSelectedSetting();
}

// Runs tumblet-pack.exe on the saved project that writes output and waits,
// answering the window's messages: the bar follows the packer's progress
// lines, and Close asks whether to stop. Returns how the run ended.
PackerRun::End RunPacker(const std::string& output, std::string& message) {
    PackerRun run;
    if (!run.Start(OwnFolder() + L"\\tumblet-pack.exe", TheStudio.Doc.Path, output, message))
        return PackerRun::End::Failed;
    EnableForm(false);
    SendMessageW(Item(IDC_PROGRESS), PBM_SETRANGE32, 0, 100);
    SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, 0, 0);
    TheStudio.Packing = true;
    const auto percent = [](int value) { SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(value), 0); };
    const HANDLE process = run.Process();
    while (run.Poll(percent) == PackerRun::End::Running) {
        if (TheStudio.StopPacking) {
            run.Stop();
            break;
        }
        MsgWaitForMultipleObjects(1, &process, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {  // for the main loop, which ends on it
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (IsDialogMessageW(TheStudio.Window, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    TheStudio.Packing = false;
    EnableForm(true);
    message = run.Message();
    return run.State();
}

void Pack(bool play) {
    if ((TheStudio.Doc.Dirty || TheStudio.Doc.Path.empty()) && !SaveProject(false)) return;
    // Taken now: the form waits while the packer runs.
    const std::string output = TheStudio.Doc.Resolve(TheStudio.Doc.Current.Output);
    std::string message;
    const PackerRun::End end = RunPacker(output, message);
    const bool closing = std::exchange(TheStudio.StopPacking, false);
    switch (end) {
    case PackerRun::End::Stopped:
        SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, 0, 0);
        SetText(IDC_CHECK, "Packing was stopped; nothing was written.");
        break;
    case PackerRun::End::Packed:
        SetText(IDC_CHECK, "Packed " + output + (message.empty() ? "" : "\r\n" + message));
        break;
    default:
        SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, 0, 0);
        SetText(IDC_CHECK, "The movie was not packed.\r\n" + message);
        if (!closing) Box("The movie was not packed.\n\n" + message, MB_ICONERROR);
        break;
    }
    if (closing) {
        // The user asked to close: the window goes once it has told what
        // became of the pack.
        if (end == PackerRun::End::Packed)
            Box("The pack had ended before it could be stopped: " + output + " was written.", MB_ICONINFORMATION);
        if (MayLeaveProject()) DestroyWindow(TheStudio.Window);
        return;
    }
    if (!play || end != PackerRun::End::Packed) return;
    const HINSTANCE started =
        ShellExecuteW(TheStudio.Window, L"open", Wide(output).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<INT_PTR>(started) <= 32)
        Box("The movie " + output + " was packed but could not be started (error " +
                std::to_string(reinterpret_cast<INT_PTR>(started)) + ").",
            MB_ICONERROR);
}

// Close, Esc or the window's close box: while the packer runs, the question
// is whether to stop it (the window closes once it has stopped); otherwise
// whether unsaved changes may go.
void Close() {
    if (TheStudio.Packing) {
        if (!TheStudio.StopPacking &&
            MessageBoxW(TheStudio.Window, L"The movie is being packed. Stop packing and close?", L"Tumblet Studio",
                        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
            TheStudio.StopPacking = true;
        return;
    }
    if (MayLeaveProject()) DestroyWindow(TheStudio.Window);
}

// Lets the user pick a file for an edit field; the field gets its path as
// the project keeps it (relative to the project's folder where it lies inside).
void BrowseInto(int field, const wchar_t* filter, const wchar_t* extension, bool save) {
    const std::string path = AskFile(TheStudio.Window, filter, extension, save);
    if (!path.empty()) SetText(field, TheStudio.Doc.Relative(path));
}

// --- The window ----------------------------------------------------------------------------

void AddColumn(HWND list, int index, const wchar_t* title, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(title);
    column.cx = width;
    ListView_InsertColumn(list, index, &column);
}

void InitWindow(HWND window) {
    TheStudio.Window = window;
    const HWND files = Item(IDC_FILES);
    ListView_SetExtendedListViewStyle(files, LVS_EX_FULLROWSELECT);
    AddColumn(files, 0, L"Role", 90);
    AddColumn(files, 1, L"Sub-directory", 100);
    AddColumn(files, 2, L"Path", 220);
    for (const std::string& role : ProjectRoles())
        SendMessageW(Item(IDC_FILE_ROLE), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(role).c_str()));

    const HWND settings = Item(IDC_SETTINGS);
    ListView_SetExtendedListViewStyle(settings, LVS_EX_FULLROWSELECT);
    AddColumn(settings, 0, L"Key", 150);
    AddColumn(settings, 1, L"Value", 90);
    AddColumn(settings, 2, L"Default", 120);
    ListView_EnableGroupView(settings, TRUE);
    for (SettingGroup g : {SettingGroup::TitleAndCommands, SettingGroup::Password, SettingGroup::WindowAndLayout,
                           SettingGroup::MouseAndKeyboard, SettingGroup::SoundAndMidi}) {
        std::wstring title = Wide(SettingGroupTitle(g));
        LVGROUP group{};
        group.cbSize = sizeof group;
        group.mask = LVGF_HEADER | LVGF_GROUPID;
        group.pszHeader = &title[0];
        group.iGroupId = static_cast<int>(g);
        ListView_InsertGroup(settings, -1, &group);
    }
    NewProject();
}

void OnCommand(WORD id, WORD code) {
    switch (id) {
    case IDC_OUTPUT:
    case IDC_ENGINE:
    case IDC_ICON_PATH:
        if (code == EN_CHANGE && !TheStudio.Filling) {
            TheStudio.Doc.Current.Output = TextOf(IDC_OUTPUT);
            TheStudio.Doc.Current.Engine = TextOf(IDC_ENGINE);
            TheStudio.Doc.Current.Icon = TextOf(IDC_ICON_PATH);
            Changed();
        }
        break;
    case IDC_VERSION:
        if (code == EN_CHANGE && !TheStudio.Filling) {
            TheStudio.Doc.Current.VersionStrings = VersionValues(TextOf(IDC_VERSION));
            Changed();
        }
        break;
    case IDC_OUTPUT_BROWSE: BrowseInto(IDC_OUTPUT, L"Programs (*.exe)\0*.exe\0", L"exe", true); break;
    case IDC_ENGINE_BROWSE: BrowseInto(IDC_ENGINE, L"Programs (*.exe)\0*.exe\0", L"exe", false); break;
    case IDC_ICON_BROWSE: BrowseInto(IDC_ICON_PATH, L"Icons (*.ico)\0*.ico\0", L"ico", false); break;
    case IDC_FILE_ADD: AddFiles(); break;
    case IDC_FILE_REMOVE: RemoveFile(); break;
    case IDC_FILE_UP: MoveFile(-1); break;
    case IDC_FILE_DOWN: MoveFile(1); break;
    case IDC_FILE_ROLE:
        if (code == CBN_SELCHANGE) TakeFileControls();
        break;
    case IDC_FILE_SUBDIR:
        if (code == EN_CHANGE) TakeFileControls();
        break;
    case IDC_SETTING_VALUE:
        if (code == EN_CHANGE) TakeSettingValue();
        break;
    case IDC_PASSWORD_SET: AskPassword(); break;
    case IDC_NEW:
        if (MayLeaveProject()) NewProject();
        break;
    case IDC_OPEN:
        if (MayLeaveProject()) {
            const std::string path = AskPath(false);
            if (!path.empty()) OpenProject(path);
        }
        break;
    case IDC_SAVE: SaveProject(false); break;
    case IDC_RECENT: ShowRecent(); break;
    case IDC_SAVE_AS: SaveProject(true); break;
    case IDC_PACK: Pack(false); break;
    case IDC_PACK_PLAY: Pack(true); break;
    case IDCANCEL: Close(); break;
    default: break;
    }
}

INT_PTR CALLBACK StudioProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: InitWindow(window); return TRUE;
    case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        // Only a change of the selection fills the fields below a list: a
        // row's text changed from those fields must leave them as typed.
        if (header->code == LVN_ITEMCHANGED) {
            const NMLISTVIEW* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            const bool selection =
                (change->uChanged & LVIF_STATE) && ((change->uNewState ^ change->uOldState) & LVIS_SELECTED);
            if (selection && header->idFrom == IDC_FILES) ShowSelectedFile();
            if (selection && header->idFrom == IDC_SETTINGS) ShowSelectedSetting();
        }
        return TRUE;
    }
    case WM_CLOSE: Close(); return TRUE;
    case WM_DESTROY: PostQuitMessage(0); return TRUE;
    default: return FALSE;
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
    // Only the system folder is searched for libraries loaded later; the
    // common controls come side by side, as the manifest asks.
    RestrictLibrarySearch();
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    const HWND window = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_STUDIO), nullptr, StudioProc, 0);
    if (!window) return 1;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv && argc > 1) OpenProject(Utf8(argv[1]));
    if (argv) LocalFree(argv);
    ShowWindow(window, show);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
