// The key table of the settings file and its integer rules, written out a
// second time for the fuzz target and the randomized Windows test: what each
// key must give for a text (or for a missing key). Independent of the
// engine's own code on purpose.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/EngineSettings.h"

namespace settingsoracle {

// Optional sign, then "$" or (in a text of more than two characters) "0x"/"0X"
// before hexadecimal digits, else decimal digits. Decimal values stay within
// the signed 32-bit range, hexadecimal ones within 32 bits, taken as two's
// complement. False for anything else.
inline bool ReadInteger(const std::string& text, int32_t& value) {
    size_t pos = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        pos = 1;
    }
    int base = 10;
    if (text.compare(pos, 1, "$") == 0) {
        base = 16;
        pos += 1;
    } else if (text.size() > pos + 2 && (text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0)) {
        base = 16;
        pos += 2;
    }
    const std::string digits = text.substr(pos);
    if (digits.empty()) return false;
    for (char c : digits) {
        const bool decimal = c >= '0' && c <= '9';
        const bool hex = decimal || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!(base == 16 ? hex : decimal)) return false;
    }
    errno = 0;
    const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, base);
    if (errno == ERANGE) return false;
    if (base == 16) {
        if (magnitude > 0xFFFFFFFFull) return false;
        uint32_t bits = static_cast<uint32_t>(magnitude);
        if (negative) bits = 0u - bits;
        value = static_cast<int32_t>(bits);
        return true;
    }
    if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
    value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
    return true;
}

enum class Kind { String, Integer, Option, TriState };

struct Key {
    const char* Section;
    const char* Name;
    Kind Type;
    int32_t Default;          // integers, options, tri-states
    const char* DefaultText;  // strings; null: the executable's base name
    bool ValueFor0, ValueFor1;
};

constexpr const char* S = "Settings";
constexpr Key Keys[] = {
    {"EngineCommands", "BeforeShow", Kind::String, 0, "", false, false},
    {S, "Vello Screen Name", Kind::String, 0, nullptr, false, false},
    {S, "Password", Kind::Integer, 1, nullptr, false, false},
    {S, "AlignmentX", Kind::Integer, 0, nullptr, false, false},
    {S, "PWEditLabel", Kind::String, 0, "Please enter password:", false, false},
    {S, "PWrong", Kind::String, 0, "Wrong password!", false, false},
    {S, "HideCursor", Kind::Integer, 0, nullptr, false, false},
    {S, "CurrentDir", Kind::Integer, 0, nullptr, false, false},
    {S, "DisableW95Key", Kind::Option, 1, nullptr, false, false},
    {S, "DisableClickForeground", Kind::Option, 0, nullptr, false, false},
    {S, "DisableScreenSaver", Kind::Option, 1, nullptr, false, false},
    {S, "FullScreen", Kind::Option, 0, nullptr, false, false},
    {S, "CustomSize", Kind::Option, 0, nullptr, false, false},
    {S, "MaintainRatio", Kind::Option, 1, nullptr, false, false},
    {S, "AllowResize", Kind::Option, 1, nullptr, false, false},
    {S, "ExitOnESC", Kind::Option, 1, nullptr, false, false},
    {S, "AlwaysOnTop", Kind::Option, 0, nullptr, false, false},
    {S, "NoTitle", Kind::Option, 0, nullptr, false, false},
    {S, "NoBorder", Kind::Option, 0, nullptr, false, false},
    {S, "Draggable", Kind::Option, 0, nullptr, false, false},
    {S, "SetupMenu", Kind::Option, 0, nullptr, false, false},
    {S, "CloseMenu", Kind::Option, 1, nullptr, false, false},
    {S, "MinimizeMenu", Kind::Option, 0, nullptr, false, false},
    {S, "Left", Kind::Integer, 0, nullptr, false, false},
    {S, "Top", Kind::Integer, 0, nullptr, false, false},
    {S, "Width", Kind::Integer, 640, nullptr, false, false},
    {S, "Height", Kind::Integer, 480, nullptr, false, false},
    {S, "AlignmentV", Kind::Integer, 2, nullptr, false, false},
    {S, "AlignmentH", Kind::Integer, 2, nullptr, false, false},
    {S, "MidiLoopTimes", Kind::Integer, 0, nullptr, false, false},
    // Midi: Value = muted. Sound: Value = muted, the opposite sense (1 plays).
    {S, "Midi", Kind::TriState, 2, nullptr, false, true},
    {S, "MidiLoop", Kind::TriState, 0, nullptr, false, true},
    {S, "Sound", Kind::TriState, 2, nullptr, true, false},
    {S, "Interaction", Kind::TriState, 2, nullptr, false, true},
    {S, "RightClickMenu", Kind::TriState, 2, nullptr, false, true},
    {S, "KeyInteraction", Kind::TriState, 2, nullptr, false, true},
};
constexpr size_t KeyCount = sizeof Keys / sizeof Keys[0];

// The member of the settings that holds a key's result.
inline const OptionFlag* FlagOf(const EngineSettings& s, const std::string& name) {
    const std::pair<const char*, const OptionFlag*> flags[] = {
        {"DisableW95Key", &s.DisableW95Key}, {"DisableClickForeground", &s.DisableClickForeground},
        {"DisableScreenSaver", &s.DisableScreenSaver}, {"FullScreen", &s.FullScreen}, {"CustomSize", &s.CustomSize},
        {"MaintainRatio", &s.MaintainRatio}, {"AllowResize", &s.AllowResize}, {"ExitOnESC", &s.ExitOnESC},
        {"AlwaysOnTop", &s.AlwaysOnTop}, {"NoTitle", &s.NoTitle}, {"NoBorder", &s.NoBorder},
        {"Draggable", &s.Draggable}, {"SetupMenu", &s.SetupMenu}, {"CloseMenu", &s.CloseMenu},
        {"MinimizeMenu", &s.MinimizeMenu}, {"Midi", &s.Midi}, {"MidiLoop", &s.MidiLoop}, {"Sound", &s.Sound},
        {"Interaction", &s.Interaction}, {"RightClickMenu", &s.RightClickMenu},
        {"KeyInteraction", &s.KeyInteraction}};
    for (const auto& f : flags)
        if (name == f.first) return f.second;
    return nullptr;
}
inline OptionFlag* FlagOf(EngineSettings& s, const std::string& name) {
    return const_cast<OptionFlag*>(FlagOf(static_cast<const EngineSettings&>(s), name));
}

inline std::string TextOf(const EngineSettings& s, const std::string& name) {
    if (name == "BeforeShow") return s.BeforeShow;
    if (name == "Vello Screen Name") return s.ScreenName;
    if (name == "PWEditLabel") return s.PWEditLabel;
    return s.PWrong;
}

inline int64_t NumberOf(const EngineSettings& s, const std::string& name) {
    if (name == "Password") return s.PasswordEnabled;
    if (name == "AlignmentX") return s.PasswordDigest;
    if (name == "HideCursor") return s.HideCursor;
    if (name == "CurrentDir") return s.CurrentDir;
    if (name == "Left") return s.Left;
    if (name == "Top") return s.Top;
    if (name == "Width") return s.Width;
    if (name == "Height") return s.Height;
    if (name == "AlignmentV") return s.AlignmentV;
    if (name == "AlignmentH") return s.AlignmentH;
    return s.MidiLoopTimes;
}

// Checks one key's result in `got` against the table, given the key's text
// (null when the key is missing) and the record the option had before the
// reading. Returns a description of the difference, empty when there is none.
inline std::string CheckKey(const EngineSettings& got, const Key& key, const std::string* text,
                            const OptionFlag& before, const std::string& exeBaseName) {
    const std::string name = key.Name;
    if (key.Type == Kind::String) {
        const std::string expected = text ? *text : key.DefaultText ? key.DefaultText : exeBaseName;
        return TextOf(got, name) == expected ? "" : name + ": text \"" + TextOf(got, name) + "\"";
    }
    int32_t number = key.Default;
    if (text) ReadInteger(*text, number);
    if (key.Type == Kind::Integer) {
        int64_t expected = number;
        if (name == "Password") expected = number == 1;
        if (name == "HideCursor") expected = number != 0;
        if (name == "AlignmentX") expected = static_cast<uint32_t>(number);
        return NumberOf(got, name) == expected ? "" : name + ": " + std::to_string(NumberOf(got, name)) +
                                                          " instead of " + std::to_string(expected);
    }
    OptionFlag expected = before;
    if (key.Type == Kind::Option) {
        if (number == 0 || number == 1) expected.Value = number == 1;
    } else if (number == 0 || number == 1) {
        expected.UserChoice = false;
        expected.Value = number == 0 ? key.ValueFor0 : key.ValueFor1;
    } else {
        expected.UserChoice = true;
    }
    const OptionFlag& flag = *FlagOf(got, name);
    if (flag.UserChoice == expected.UserChoice && flag.Enabled == expected.Enabled && flag.Value == expected.Value)
        return "";
    return name + ": option " + std::to_string(flag.UserChoice) + std::to_string(flag.Enabled) +
           std::to_string(flag.Value) + " instead of " + std::to_string(expected.UserChoice) +
           std::to_string(expected.Enabled) + std::to_string(expected.Value);
}

}  // namespace settingsoracle
