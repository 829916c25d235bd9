// tumblet-studio.exe: the packager window. One dialog over a project file
// (tools/pack/ProjectFile.h): the files with their roles and sub-directory
// texts, every settings key of the catalog (settings/SettingsCatalog.h) with
// its default and explanation, the output, engine and icon; New, Open, Save;
// Pack and Pack and play run tumblet-pack.exe beside the studio on the saved
// project, so a pack from the window is the pack of the command line.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/Text.h"
#include "dialogs/Digest.h"
#include "settings/SettingsCatalog.h"
#include "settings/SettingsKeys.h"
#include "tools/pack/PackageCheck.h"
#include "tools/pack/SettingsEncoding.h"
#include "tools/pack/ProjectFile.h"
#include "tools/pack/Progress.h"
#include "tools/studio/StudioIds.h"
#include "win32/SystemLibrary.h"
#include "win32/WideText.h"

namespace {

constexpr const wchar_t* ProjectFilter = L"Tumblet projects (*.tumblet)\0*.tumblet\0All files (*.*)\0*.*\0";
constexpr const wchar_t* ProjectExtension = L"tumblet";
// How long a stopped packer is given to end before its partial file goes.
constexpr DWORD StopWaitMs = 10000;
// The recent projects, most recent first, under the user's key.
constexpr const wchar_t* RecentKeyPath = L"Software\\Halvane Labs\\Tumblet Studio";
constexpr int RecentCount = 8;

struct Studio {
    HWND Window = nullptr;
    Project Current;
    std::string Path;  // the project file; empty until saved
    bool Dirty = false;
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

// The folder of a path, without the separator; empty for a bare name.
std::string FolderPart(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string FolderOfProject() { return FolderPart(TheStudio.Path); }

void ShowTitle() {
    const std::string name = TheStudio.Path.empty() ? "New project" : FileNamePart(TheStudio.Path);
    SetWindowTextW(TheStudio.Window, Wide((TheStudio.Dirty ? "*" : "") + name + " - Tumblet Studio").c_str());
}

// --- The package check, shown before packing --------------------------------

void ShowCheck() {
    PackagePlan plan;
    plan.SessionName = TheStudio.Current.Session;
    for (const ProjectFileEntry& f : TheStudio.Current.Files)
        plan.Files.push_back(
            {FileNamePart(ResolveProjectPath(FolderOfProject(), f.Path)), NormalizedSubDir(f.SubDir), 0, f.Path});
    plan.HasSettings = true;
    // As the packer stores it: a text beyond ASCII goes in as UTF-16, which
    // the engine reads on every Windows version.
    plan.SettingsText = ProjectSettingsText(TheStudio.Current);
    try {
        plan.SettingsText = PackagedSettingsBytes(plan.SettingsText);
    } catch (const std::runtime_error&) {
        // Not readable as its mark says: the check reads it as it stands.
    }
    std::string text;
    for (const CheckFinding& f : CheckPackage(plan))
        text += std::string(f.Severity == CheckFinding::Level::Error ? "Error: " : "Warning: ") + f.Text + "\n";
    SetText(IDC_CHECK, text.empty() ? "The package has what the engine needs." : text);
}

void Changed() {
    if (TheStudio.Filling) return;
    TheStudio.Dirty = true;
    ShowTitle();
    ShowCheck();
}

// --- Files --------------------------------------------------------------------

int SelectedIndex(int list) { return ListView_GetNextItem(Item(list), -1, LVNI_SELECTED); }

void FillFiles(int select) {
    const HWND list = Item(IDC_FILES);
    ListView_DeleteAllItems(list);
    int row = 0;
    for (const ProjectFileEntry& f : TheStudio.Current.Files) {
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
        const ProjectFileEntry& f = TheStudio.Current.Files[static_cast<size_t>(index)];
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
        for (const ProjectFileEntry& f : TheStudio.Current.Files)
            if (f.Role == role) return true;
        return false;
    };
    if (extension == ".exe") return has("projector") ? "helper" : "projector";
    if (extension == ".dll") return "hook library";
    if (extension == ".mid" || extension == ".midi") return "midi";
    return "data";
}

void AddFiles() {
    std::wstring buffer(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = TheStudio.Window;
    ofn.lpstrFilter = L"All files (*.*)\0*.*\0";
    ofn.lpstrFile = &buffer[0];
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ALLOWMULTISELECT;
    if (!GetOpenFileNameW(&ofn)) return;
    // One file: its path. Several: the folder, then each name.
    std::vector<std::wstring> parts;
    for (const wchar_t* p = buffer.c_str(); *p; p += wcslen(p) + 1) parts.emplace_back(p);
    std::vector<std::string> paths;
    if (parts.size() == 1) {
        paths.push_back(Utf8(parts[0]));
    } else {
        for (size_t i = 1; i < parts.size(); ++i) paths.push_back(Utf8(parts[0] + L"\\" + parts[i]));
    }
    for (const std::string& path : paths)
        TheStudio.Current.Files.push_back({GuessRole(path), "", RelativeProjectPath(FolderOfProject(), path)});
    FillFiles(static_cast<int>(TheStudio.Current.Files.size()) - 1);
    ShowSelectedFile();
    Changed();
}

void MoveFile(int by) {
    const int index = SelectedIndex(IDC_FILES);
    const int to = index + by;
    auto& files = TheStudio.Current.Files;
    if (index < 0 || to < 0 || to >= static_cast<int>(files.size())) return;
    std::swap(files[static_cast<size_t>(index)], files[static_cast<size_t>(to)]);
    FillFiles(to);
    Changed();
}

void RemoveFile() {
    const int index = SelectedIndex(IDC_FILES);
    if (index < 0) return;
    TheStudio.Current.Files.erase(TheStudio.Current.Files.begin() + index);
    FillFiles(std::min(index, static_cast<int>(TheStudio.Current.Files.size()) - 1));
    ShowSelectedFile();
    Changed();
}

void TakeFileControls() {
    const int index = SelectedIndex(IDC_FILES);
    if (index < 0 || TheStudio.Filling) return;
    ProjectFileEntry& f = TheStudio.Current.Files[static_cast<size_t>(index)];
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
        e.Section == std::string(SettingsSection) ? TheStudio.Current.Settings : TheStudio.Current.EngineCommands;
    for (const auto& kv : values)
        if (SameTextAscii(kv.first, e.Key)) return kv.second;
    return "";
}

void SetSettingValue(const SettingEntry& e, const std::string& value) {
    ProjectValues& values =
        e.Section == std::string(SettingsSection) ? TheStudio.Current.Settings : TheStudio.Current.EngineCommands;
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
    SetText(IDC_VERSION, VersionText(TheStudio.Current.VersionStrings));
    SetText(IDC_OUTPUT, TheStudio.Current.Output);
    SetText(IDC_ENGINE, TheStudio.Current.Engine);
    SetText(IDC_ICON_PATH, TheStudio.Current.Icon);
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

// A new project: no password, the sizes of the engine's defaults, and a
// movie that takes the mouse and the keys (the engine's defaults would end
// it at the first click where the user never chose otherwise).
void NewProject() {
    TheStudio.Current = Project();
    TheStudio.Current.Output = "movie.exe";
    TheStudio.Current.Settings = {{"Password", "0"}, {"Interaction", "1"}, {"KeyInteraction", "1"}};
    TheStudio.Path.clear();
    TheStudio.Dirty = false;
    FillAll();
}

bool ReadWhole(const std::string& path, std::string& bytes) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (64 << 20);
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = bytes.empty() ||
             (ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
    }
    CloseHandle(file);
    return ok;
}

// Writes the whole text beside the file and puts it in place: a failed save
// never leaves half a project.
bool WriteWhole(const std::string& path, const std::string& bytes) {
    const std::wstring target = Wide(path), partial = Wide(path + ".partial");
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && FlushFileBuffers(file);
    CloseHandle(file);
    if (ok && MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(partial.c_str());
    return false;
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
    std::string bytes;
    if (!ReadWhole(path, bytes)) return Box("The project " + path + " cannot be opened.", MB_ICONERROR);
    try {
        TheStudio.Current = ParseProject(bytes);
    } catch (const ProjectError& e) {
        return Box("The project " + path + " cannot be read: " + e.what(), MB_ICONERROR);
    }
    TheStudio.Path = path;
    TheStudio.Dirty = false;
    RememberProject(path);
    FillAll();
}

// Asks for one file through the system's dialog; empty when the user cancels.
std::string AskFile(const wchar_t* filter, const wchar_t* extension, bool save) {
    std::wstring buffer(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = TheStudio.Window;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = &buffer[0];
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrDefExt = extension;
    ofn.Flags = OFN_EXPLORER | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    if (!(save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn))) return "";
    return Utf8(buffer.c_str());
}

std::string AskPath(bool save) { return AskFile(ProjectFilter, ProjectExtension, save); }

// Saves under path; the files' relative paths are kept pointing at the
// same files from the new folder.
bool SaveProjectAs(const std::string& path) {
    const std::string oldFolder = FolderOfProject();
    Project saved = TheStudio.Current;
    const std::string newFolder = FolderPart(path);
    auto move = [&](std::string& p) {
        if (!p.empty()) p = RelativeProjectPath(newFolder, ResolveProjectPath(oldFolder, p));
    };
    move(saved.Output);
    move(saved.Engine);
    move(saved.Icon);
    for (ProjectFileEntry& f : saved.Files) move(f.Path);
    if (!WriteWhole(path, ProjectText(saved))) {
        Box("The project could not be saved as " + path + " (error " + std::to_string(GetLastError()) + ").",
            MB_ICONERROR);
        return false;
    }
    TheStudio.Current = saved;
    TheStudio.Path = path;
    TheStudio.Dirty = false;
    RememberProject(path);
    FillAll();
    return true;
}

bool SaveProject(bool askPath) {
    std::string path = TheStudio.Path;
    if (askPath || path.empty()) path = AskPath(true);
    return !path.empty() && SaveProjectAs(path);
}

// Whether what the window holds may go: saved, or given up on purpose.
bool MayLeaveProject() {
    if (!TheStudio.Dirty) return true;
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

// What the packer writes: its progress lines move the bar, the other lines
// are its message.
struct PackerOutput {
    std::string Message, Pending;
    void Take(const std::string& bytes) {
        Pending += bytes;
        for (size_t end; (end = Pending.find('\n')) != std::string::npos;) {
            std::string line = Pending.substr(0, end + 1);
            Pending.erase(0, end + 1);
            if (line.rfind(ProgressLinePrefix, 0) == 0) {
                const int percent = std::atoi(line.c_str() + std::strlen(ProgressLinePrefix));
                SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(std::clamp(percent, 0, 100)), 0);
            } else if (line != "\n") {
                Message += line;
            }
        }
    }
};

// Runs tumblet-pack.exe on the saved project and waits, answering the
// window's messages; the packer's message on failure.
bool RunPacker(std::string& message) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::wstring command =
        L"\"" + OwnFolder() + L"\\tumblet-pack.exe\" pack --project \"" + Wide(TheStudio.Path) + L"\" --progress-lines";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = writeEnd;
    startup.hStdOutput = writeEnd;
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                   &startup, &started);
    CloseHandle(writeEnd);
    if (!ok) {
        CloseHandle(readEnd);
        message =
            "tumblet-pack.exe could not be started beside the studio (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // The window stays alive while the packer works: its messages are
    // answered and the bar follows the packer's progress lines; the buttons
    // wait, but Close asks whether to stop.
    const int buttons[] = {IDC_PACK, IDC_PACK_PLAY, IDC_NEW, IDC_OPEN, IDC_SAVE, IDC_SAVE_AS, IDC_RECENT};
    for (int id : buttons) EnableWindow(Item(id), FALSE);
    SendMessageW(Item(IDC_PROGRESS), PBM_SETRANGE32, 0, 100);
    SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, 0, 0);
    TheStudio.Packing = true;
    PackerOutput output;
    for (bool ended = false; !ended;) {
        ended = MsgWaitForMultipleObjects(1, &started.hProcess, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0;
        if (!ended && TheStudio.StopPacking) {
            // The packer writes beside the output and puts it in place at
            // its end: stopped, it leaves only that partial file, which goes.
            TerminateProcess(started.hProcess, 1);
            WaitForSingleObject(started.hProcess, StopWaitMs);
            const std::string target = ResolveProjectPath(FolderOfProject(), TheStudio.Current.Output);
            DeleteFileW(Wide(target + ".partial").c_str());
            ended = true;
        }
        DWORD waiting = 0;
        while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            char chunk[4096];
            DWORD read = 0;
            if (!ReadFile(readEnd, chunk, sizeof chunk, &read, nullptr) || read == 0) break;
            output.Take(std::string(chunk, read));
        }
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
    CloseHandle(readEnd);
    for (int id : buttons) EnableWindow(Item(id), TRUE);
    DWORD code = 1;
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    output.Take("\n");
    message = output.Message;
    return code == 0;
}

void Pack(bool play) {
    if ((TheStudio.Dirty || TheStudio.Path.empty()) && !SaveProject(false)) return;
    std::string message;
    const bool packed = RunPacker(message);
    if (TheStudio.StopPacking) {
        TheStudio.StopPacking = false;
        SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, 0, 0);
        SetText(IDC_CHECK, "Packing was stopped; nothing was written.");
        if (MayLeaveProject()) DestroyWindow(TheStudio.Window);
        return;
    }
    if (!packed) return Box("The movie was not packed.\n\n" + message, MB_ICONERROR);
    const std::string output = ResolveProjectPath(FolderOfProject(), TheStudio.Current.Output);
    SetText(IDC_CHECK, "Packed " + output + (message.empty() ? "" : "\n" + message));
    if (!play) return;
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
    const std::string path = AskFile(filter, extension, save);
    if (!path.empty()) SetText(field, RelativeProjectPath(FolderOfProject(), path));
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
            TheStudio.Current.Output = TextOf(IDC_OUTPUT);
            TheStudio.Current.Engine = TextOf(IDC_ENGINE);
            TheStudio.Current.Icon = TextOf(IDC_ICON_PATH);
            Changed();
        }
        break;
    case IDC_VERSION:
        if (code == EN_CHANGE && !TheStudio.Filling) {
            TheStudio.Current.VersionStrings = VersionValues(TextOf(IDC_VERSION));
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
