#include "settings/SettingsCatalog.h"

#include "settings/SettingsKeys.h"

const std::vector<SettingEntry>& SettingsCatalog() {
    static const std::vector<SettingEntry> catalog = {
        {SettingsSection, ScreenNameKey, SettingKind::Text, SettingGroup::TitleAndCommands, nullptr,
         "the executable's name up to \".exe\"",
         "the title of the movie's window, the caption of the password prompt, and the caption of the setup dialog "
         "(followed by \" - Setup\")"},
        {SettingsSection, "CurrentDir", SettingKind::Integer, SettingGroup::TitleAndCommands, "0", nullptr,
         "the projector's current directory: 0 decided by the package, 1 the workspace, 2 the executable's folder "
         "(section 2); other values: the workspace"},
        {EngineCommandsSection, "BeforeShow", SettingKind::Text, SettingGroup::TitleAndCommands, "", "empty",
         "one program or library of the package, run once after the projector's window has been found and before the "
         "movie is shown (section 6)"},
        {SettingsSection, "Password", SettingKind::Integer, SettingGroup::Password, "1", "**1**",
         "1: ask for the password before the movie starts (and before the setup dialog opens); any other value: no "
         "password"},
        {SettingsSection, "AlignmentX", SettingKind::Integer, SettingGroup::Password, "0", nullptr,
         "the digest of the password (`tumblet-pack pack --password` writes it)"},
        {SettingsSection, "PWEditLabel", SettingKind::Text, SettingGroup::Password, "Please enter password:", nullptr,
         "the label above the password field"},
        {SettingsSection, "PWrong", SettingKind::Text, SettingGroup::Password, "Wrong password!", nullptr,
         "the message after a wrong password"},
        {SettingsSection, "DisableClickForeground", SettingKind::OnOff, SettingGroup::WindowAndLayout, "0", nullptr,
         "a click on the movie does not bring its window to the front, and once the movie is shown nothing changes the "
         "window's stacking or activates it through a move"},
        {SettingsSection, "DisableScreenSaver", SettingKind::OnOff, SettingGroup::WindowAndLayout, "1", nullptr,
         "no screen saver while the movie plays"},
        {SettingsSection, "FullScreen", SettingKind::OnOff, SettingGroup::WindowAndLayout, "0", nullptr,
         "full-screen layout; with CustomSize a maximised window (section 5)"},
        {SettingsSection, "CustomSize", SettingKind::OnOff, SettingGroup::WindowAndLayout, "0", nullptr,
         "with FullScreen: a maximised window instead of the full screen; without: the window has the size Width × "
         "Height at Left, Top instead of the projector's own size"},
        {SettingsSection, "MaintainRatio", SettingKind::OnOff, SettingGroup::WindowAndLayout, "1", nullptr,
         "resizing the window keeps its proportions"},
        {SettingsSection, "AllowResize", SettingKind::OnOff, SettingGroup::WindowAndLayout, "1", nullptr,
         "the window has a sizing border"},
        {SettingsSection, "AlwaysOnTop", SettingKind::OnOff, SettingGroup::WindowAndLayout, "0", nullptr,
         "the window stays above other windows"},
        {SettingsSection, "NoTitle", SettingKind::OnOff, SettingGroup::WindowAndLayout, "0", nullptr,
         "the window has no title bar"},
        {SettingsSection, "NoBorder", SettingKind::OnOff, SettingGroup::WindowAndLayout, "0", nullptr,
         "the window has neither title bar nor border"},
        {SettingsSection, "Left", SettingKind::Integer, SettingGroup::WindowAndLayout, "0", nullptr,
         "left edge of the window in screen pixels (used when AlignmentH is 0)"},
        {SettingsSection, "Top", SettingKind::Integer, SettingGroup::WindowAndLayout, "0", nullptr,
         "top edge of the window (used when AlignmentV is 0)"},
        {SettingsSection, "Width", SettingKind::Integer, SettingGroup::WindowAndLayout, "640", nullptr,
         "outer width of the window in pixels, title bar and border included (custom size)"},
        {SettingsSection, "Height", SettingKind::Integer, SettingGroup::WindowAndLayout, "480", nullptr,
         "outer height of the window in pixels (custom size)"},
        {SettingsSection, "AlignmentH", SettingKind::Integer, SettingGroup::WindowAndLayout, "2", nullptr,
         "horizontal place of a window that is not full screen: 0 at Left, 1 left edge of the screen, 2 centred, 3 "
         "right edge; other values keep Left (in the natural-size layout: the projector window's own place)"},
        {SettingsSection, "AlignmentV", SettingKind::Integer, SettingGroup::WindowAndLayout, "2", nullptr,
         "vertical place: 0 at Top, 1 top, 2 centred, 3 bottom; other values as for AlignmentH"},
        {SettingsSection, "HideCursor", SettingKind::Integer, SettingGroup::MouseAndKeyboard, "0", nullptr,
         "not 0: the mouse pointer is hidden over the movie"},
        {SettingsSection, "DisableW95Key", SettingKind::OnOff, SettingGroup::MouseAndKeyboard, "1", nullptr,
         "the Windows keys do nothing while the movie plays"},
        {SettingsSection, "ExitOnESC", SettingKind::OnOff, SettingGroup::MouseAndKeyboard, "1", nullptr,
         "the Escape key ends the movie"},
        {SettingsSection, "Draggable", SettingKind::OnOff, SettingGroup::MouseAndKeyboard, "0", nullptr,
         "the window can be dragged with the left mouse button anywhere on the movie (the drag starts after 8 pixels "
         "of travel)"},
        {SettingsSection, "SetupMenu", SettingKind::OnOff, SettingGroup::MouseAndKeyboard, "0", nullptr,
         "the right-click menu offers \"Setup\""},
        {SettingsSection, "CloseMenu", SettingKind::OnOff, SettingGroup::MouseAndKeyboard, "1", nullptr,
         "the right-click menu offers \"Close\""},
        {SettingsSection, "MinimizeMenu", SettingKind::OnOff, SettingGroup::MouseAndKeyboard, "0", nullptr,
         "the right-click menu offers \"Minimize\""},
        {SettingsSection, "Interaction", SettingKind::Choice, SettingGroup::MouseAndKeyboard, "2", nullptr,
         "1 the mouse works in the movie; 0 a mouse click ends the movie; 2 the preference \"MouseExit\" decides, "
         "**and with nothing stored a click ends the movie**"},
        {SettingsSection, "RightClickMenu", SettingKind::Choice, SettingGroup::MouseAndKeyboard, "2", nullptr,
         "1 a right click on the movie shows the engine's menu (and never reaches the movie); 0 no menu; 2 the "
         "preference \"DisplayRightClickMenu\" decides (default: no menu). The menu needs \"Interaction\" 1: without "
         "mouse interaction the first click ends the movie before the menu can open (`pack` warns)"},
        {SettingsSection, "KeyInteraction", SettingKind::Choice, SettingGroup::MouseAndKeyboard, "2", nullptr,
         "1 the keyboard works in the movie: whenever the movie's window is activated the keys go to the movie, "
         "without a click in it (an open setup dialog or password prompt keeps them); 0 any key ends the movie; 2 the "
         "preference \"AnyKeyExit\" decides (default: the keyboard works)"},
        {SettingsSection, "MidiLoopTimes", SettingKind::Integer, SettingGroup::SoundAndMidi, "0", nullptr,
         "with MidiLoop 1: how many times the MIDI file plays in all; 0 without end; a negative number plays it once"},
        {SettingsSection, "Midi", SettingKind::Choice, SettingGroup::SoundAndMidi, "2", nullptr,
         "0 play the MIDI file, 1 mute it (it is then not even extracted), 2 the preference \"MidiMute\" decides"},
        {SettingsSection, "MidiLoop", SettingKind::Choice, SettingGroup::SoundAndMidi, "0", nullptr,
         "1 repeat the MIDI file (see MidiLoopTimes); 0 and every other value: play it once. The end user cannot "
         "choose this"},
        {SettingsSection, "Sound", SettingKind::Choice, SettingGroup::SoundAndMidi, "2", nullptr,
         "**1 plays** the movie's sound, **0 mutes** it (the opposite sense of \"Midi\"), 2 the preference \"Mute\" "
         "decides. Muting mutes the projector's own audio sessions (and those of programs it starts), from its first "
         "sound on, on every sound device, also one plugged in while the movie plays; other programs keep their "
         "sound. It is given back when the movie ends (see \"Ending the movie\")"},
    };
    return catalog;
}

const char* SettingGroupTitle(SettingGroup group) {
    switch (group) {
    case SettingGroup::TitleAndCommands: return "Title and commands";
    case SettingGroup::Password: return "Password";
    case SettingGroup::WindowAndLayout: return "Window and layout";
    case SettingGroup::MouseAndKeyboard: return "Mouse and keyboard";
    case SettingGroup::SoundAndMidi: return "Sound and MIDI";
    }
    return "";
}

const char* SettingKindName(SettingKind kind) {
    switch (kind) {
    case SettingKind::Integer: return "integer";
    case SettingKind::OnOff: return "on/off";
    case SettingKind::Choice: return "choice";
    case SettingKind::Text: return "text";
    }
    return "";
}

std::string PlainSettingText(const std::string& markdown) {
    std::string plain;
    for (size_t i = 0; i < markdown.size(); ++i) {
        if (markdown[i] == '`') continue;
        if (markdown.compare(i, 2, "**") == 0) {
            ++i;
            continue;
        }
        plain += markdown[i];
    }
    return plain;
}

std::string SettingsGuideTables() {
    std::string out;
    bool first = true;
    const SettingEntry* previous = nullptr;
    for (const SettingEntry& e : SettingsCatalog()) {
        if (!previous || previous->Group != e.Group) {
            out += std::string(first ? "" : "\n") + "#### " + SettingGroupTitle(e.Group) + "\n\n";
            out += "| Key | Type | Default | Effect |\n|---|---|---|---|\n";
            first = false;
        }
        const std::string section =
            e.Section == std::string(SettingsSection) ? std::string() : "`[" + std::string(e.Section) + "]` ";
        out += "| " + section + e.Key + " | " + SettingKindName(e.Kind) + " | " +
               (e.GuideDefault ? e.GuideDefault : e.Default) + " | " + e.Effect + " |\n";
        previous = &e;
    }
    return out;
}
