#include "dialogs/Setup.h"

#include <climits>
#include <memory>

#include "dialogs/BoxPlacement.h"
#include "dialogs/DialogIds.h"
#include "dialogs/pwDialog.h"
#include "package/ResourceNames.h"
#include "settings/Prefs.h"
#include "win32/CallbackGuard.h"
#include "win32/WideText.h"

TfrmSetup* ActiveSetupDialog = nullptr;

TfrmSetup::~TfrmSetup() {
    // A modal loop ended by QuitFlag leaves the window alive; it must not
    // outlive the object its procedure reaches through ActiveSetupDialog.
    if (DialogHandle && IsWindow(DialogHandle)) DestroyWindow(DialogHandle);
}

void TfrmSetup::CreateDlg(HWND parent) {
    SetLastError(0);
    DialogHandle =
        CreateDialogParamW(GetModuleHandleW(nullptr), Wide(SetupDialogTemplate).c_str(), parent, SetupDlgProc, 0);
    // An error of the settings or the password prompt while the dialog
    // initialised was kept by the dialog procedure: it is raised here.
    RethrowCallbackException();
    // A refused password destroys the dialog while it initialises; that is
    // no failure to report.
    if (!DialogHandle && Allowed) MessageBoxA(nullptr, "Error creating Setup dialog", "Error", MB_OK);
}

void TfrmSetup::Execute() {
    ApplyOptions();
    if (Allowed && DialogHandle) ShowWindow(DialogHandle, SW_SHOWNORMAL);
    while (DialogHandle && IsWindow(DialogHandle) && !Host.Quitting()) Host.ProcessMessages();
    // Saved also when the password was refused (the values as loaded); not
    // when the dialog never initialised, for then nothing was loaded and the
    // stored preferences must keep their values.
    if (Loaded) SavePreferences();
}

void TfrmSetup::PlaceBox(OptionBox& box, const POINT* position) {
    if (!position) {
        RECT r{};
        GetWindowRect(box.Box, &r);
        POINT topLeft{r.left, r.top};
        ScreenToClient(DialogHandle, &topLeft);
        box.BoxLeft = topLeft.x;
        box.BoxTop = topLeft.y;
        return;
    }
    if (SetWindowPos(box.Box, nullptr, position->x, position->y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
        box.BoxLeft = position->x;
        box.BoxTop = position->y;
    }
}

void TfrmSetup::ApplyOptions() {
    for (OptionBox* box : {&Sound, &Midi, &Interaction, &RightClickMenu, &KeyInteraction}) {
        // A dialog that never initialised has no boxes; InvalidateRect with
        // no window would repaint every window of the desktop.
        if (!box->Box) continue;
        // The box's own visibility: the dialog itself is still hidden here,
        // so IsWindowVisible would report every box as hidden.
        const bool visible = (GetWindowLongPtrA(box->Box, GWL_STYLE) & WS_VISIBLE) != 0;
        if (visible != box->UserChoice) ShowWindow(box->Box, box->UserChoice ? SW_SHOW : SW_HIDE);
        EnableWindow(box->Box, box->Enabled);
        SendMessageA(box->Box, BM_SETCHECK, box->Value ? BST_CHECKED : BST_UNCHECKED, 0);
        InvalidateRect(box->Box, nullptr, TRUE);
    }
}

void TfrmSetup::RememberOpeningValues() {
    Opening = {Interaction.Value, KeyInteraction.Value, Sound.Value, Midi.Value, RightClickMenu.Value};
}

void TfrmSetup::SavePreferences() {
    struct Preference {
        const char* Name;
        bool Value;
        bool AtOpening;
    };
    const Preference preferences[] = {
        {MouseExitPref, !Interaction.Value, !Opening.Interaction},
        {AnyKeyExitPref, !KeyInteraction.Value, !Opening.KeyInteraction},
        {MutePref, Sound.Value, Opening.Sound},
        {MidiMutePref, Midi.Value, Opening.Midi},
        {DisplayRightClickMenuPref, RightClickMenu.Value, Opening.RightClickMenu},
    };
    // A change is a value other than the one the movie plays with: the one in
    // effect when the dialog opened, whether it came from a stored preference
    // or, the first time, from the default.
    // (Comparing with the stored values instead missed the first change of
    // all: with nothing stored, the new value was the only one there was.)
    Prefs& store = Host.PreferenceStore();
    const std::string& section = Host.PreferenceSection();
    bool changed = false;
    for (const Preference& p : preferences) {
        store.ReadBool(section, p.Name, p.Value);  // a stored value of another type is reported here
        changed = changed || p.Value != p.AtOpening;
    }
    Changed = changed;
    for (const Preference& p : preferences) store.WriteBool(section, p.Name, p.Value);
}

namespace {

void TakeOption(OptionBox& box, const OptionFlag& loaded) {
    static_cast<OptionFlag&>(box) = loaded;
}

// Reads the settings again for the five option boxes (the engine takes what
// the password check and the session need).
void LoadDialogSettings(TfrmSetup& self) {
    EngineSettings loaded;
    self.Host.ReloadSettings(loaded);
    TakeOption(self.Sound, loaded.Sound);
    TakeOption(self.Midi, loaded.Midi);
    self.MidiLoop = loaded.MidiLoop;
    TakeOption(self.Interaction, loaded.Interaction);
    TakeOption(self.RightClickMenu, loaded.RightClickMenu);
    TakeOption(self.KeyInteraction, loaded.KeyInteraction);
    self.ScreenName = loaded.ScreenName;
    self.RememberOpeningValues();
    self.Loaded = true;
}

void OnSetupInitDialog(TfrmSetup& self, HWND dialog) {
    LoadDialogSettings(self);

    self.Allowed = self.Host.CheckPassword();
    if (!self.Allowed) {
        SendMessageA(dialog, WM_CLOSE, 0, 0);
        return;
    }

    self.LabelFont.reset(CreateLabelFont());
    self.Brush.reset(CreateSolidBrush(RGB(0, 0, 0)));
    self.DialogHandle = dialog;

    SendMessageA(GetDlgItem(dialog, SetupTitleId), WM_SETFONT, reinterpret_cast<WPARAM>(self.LabelFont.get()), TRUE);

    struct BoxOfId {
        OptionBox* Box;
        int Id;
    };
    const BoxOfId boxes[] = {
        {&self.Interaction, SetupMouseBoxId},   {&self.RightClickMenu, SetupRightClickBoxId},
        {&self.KeyInteraction, SetupKeyboardBoxId}, {&self.Sound, SetupSoundBoxId},
        {&self.Midi, SetupMidiBoxId},
    };
    for (const BoxOfId& b : boxes) {
        b.Box->Box = GetDlgItem(dialog, b.Id);
        SendMessageA(b.Box->Box, WM_SETFONT, reinterpret_cast<WPARAM>(self.LabelFont.get()), TRUE);
        self.PlaceBox(*b.Box);
    }

    // A box is shown when its option is left to the user.
    auto spot = [](const OptionBox& box) { return BoxSpot{box.UserChoice, box.BoxLeft, box.BoxTop}; };
    SetupBoxSpots spots{spot(self.Interaction), spot(self.RightClickMenu), spot(self.KeyInteraction),
                        spot(self.Sound), spot(self.Midi)};
    CloseBoxGaps(spots);
    auto place = [&self](OptionBox& box, const BoxSpot& at) {
        const POINT position{at.Left, at.Top};
        self.PlaceBox(box, &position);
    };
    place(self.Interaction, spots.Interaction);
    place(self.KeyInteraction, spots.KeyInteraction);
    place(self.RightClickMenu, spots.RightClickMenu);
    place(self.Sound, spots.Sound);
    place(self.Midi, spots.Midi);

    HWND placeholder = GetDlgItem(dialog, SetupIconId);
    RECT r{};
    GetWindowRect(placeholder, &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ScreenToClient(dialog, &corners[0]);
    ScreenToClient(dialog, &corners[1]);
    self.IconRect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    DestroyWindow(placeholder);
    self.Icon = LoadIconA(GetModuleHandleA(nullptr), MainIconName);
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(self.Icon));
}

void OnSetupCommand(TfrmSetup& self, WPARAM wParam, LPARAM lParam) {
    const bool on = (SendMessageA(reinterpret_cast<HWND>(lParam), BM_GETSTATE, 0, 0) & BST_CHECKED) != 0;
    switch (LOWORD(wParam)) {
    case SetupMouseBoxId:
        self.Interaction.Value = on;
        // The right-click menu is a choice only while the mouse works.
        EnableWindow(self.RightClickMenu.Box, on);
        InvalidateRect(self.Interaction.Box, nullptr, FALSE);
        InvalidateRect(self.RightClickMenu.Box, nullptr, FALSE);
        break;
    case SetupRightClickBoxId:
        self.RightClickMenu.Value = on;
        break;
    case SetupKeyboardBoxId:
        self.KeyInteraction.Value = on;
        break;
    case SetupSoundBoxId:
        self.Sound.Value = on;
        break;
    case SetupMidiBoxId:
        self.Midi.Value = on;
        break;
    }
}

void OnSetupPaint(TfrmSetup& self, HWND dialog) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    if (dc) {
        DrawIcon(dc, self.IconRect.left, self.IconRect.top, self.Icon);
        EndPaint(dialog, &ps);
    }
}

}  // namespace

namespace {

INT_PTR SetupDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    TfrmSetup* self = ActiveSetupDialog;
    if (!self) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        // A dialog whose settings or password prompt failed goes; the error
        // is kept for CreateDlg.
        if (!RunGuarded([&] { OnSetupInitDialog(*self, dialog); })) DestroyWindow(dialog);
        return FALSE;
    case WM_PAINT:
        OnSetupPaint(*self, dialog);
        return FALSE;
    case WM_CTLCOLORDLG:
        return reinterpret_cast<INT_PTR>(self->Brush.get());
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkColor(dc, RGB(0, 0, 0));
        return reinterpret_cast<INT_PTR>(self->Brush.get());
    }
    case WM_COMMAND:
        OnSetupCommand(*self, wParam, lParam);
        return FALSE;
    case WM_NEXTDLGCTL:
        MessageBeep(MB_OK);
        return FALSE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) SendMessageA(dialog, WM_CANCELMODE, 0, 0);
        return FALSE;
    case WM_CLOSE:
        DestroyWindow(dialog);
        return FALSE;
    case WM_DESTROY:
        self->Brush.reset();
        self->LabelFont.reset();
        return FALSE;
    }
    return FALSE;
}

}  // namespace

INT_PTR CALLBACK SetupDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return GuardCallback<INT_PTR>(FALSE, [&] { return SetupDialogMessage(dialog, message, wParam, lParam); });
}
