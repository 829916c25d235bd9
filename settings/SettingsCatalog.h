// The keys of the settings file as authors meet them: each key's section,
// kind, group, default and effect, in the order and groups the guide shows
// them. The one source of the guide's key tables (docs/packaging.md, checked
// by a test that can write them) and of the packager's controls; the engine
// reads the keys in settings/SettingsFile.cpp, and a test holds the two
// together. Platform-free.
#pragma once

#include <string>
#include <vector>

enum class SettingKind { Integer, OnOff, Choice, Text };

enum class SettingGroup { TitleAndCommands, Password, WindowAndLayout, MouseAndKeyboard, SoundAndMidi };

struct SettingEntry {
    const char* Section;  // SettingsSection or EngineCommandsSection
    const char* Key;
    SettingKind Kind;
    SettingGroup Group;
    const char* Default;       // the text the engine takes without the key; null: described only
    const char* GuideDefault;  // the guide's Default column (Markdown); null: Default as it is
    const char* Effect;        // the guide's Effect column (Markdown: `code`, **stress**)
};

// Every key, grouped, in the guide's order.
const std::vector<SettingEntry>& SettingsCatalog();

// A group's heading, as the guide and the packager show it.
const char* SettingGroupTitle(SettingGroup group);

// A kind as the guide's Type column names it.
const char* SettingKindName(SettingKind kind);

// A text of the catalog without its Markdown marks, for a control's
// explanation.
std::string PlainSettingText(const std::string& markdown);

// The guide's key tables: one table a group under its heading.
std::string SettingsGuideTables();
