#include "tools/pack/PackageCheck.h"

#include <algorithm>
#include <map>

#include "base/Text.h"
#include "package/PackageFormat.h"
#include "settings/SettingsCatalog.h"
#include "settings/SettingsKeys.h"

namespace {

constexpr uint16_t MachineI386 = 0x014C;
constexpr uint16_t MachineAmd64 = 0x8664;
constexpr uint16_t MachineArm64 = 0xAA64;
// ReadString hands this back as the default when a key is absent, which lets HasKey tell an absent
// key from one with an empty value.
constexpr const char* MissingKey = "\x01";

std::string MachineName(uint16_t machine) {
    switch (machine) {
    case MachineI386: return "32-bit x86";
    case MachineAmd64: return "64-bit x64";
    case MachineArm64: return "64-bit ARM";
    default: return "machine " + std::to_string(machine);
    }
}

// Joins width bytes, lowest first: 4C 01 gives 0x4C | 0x01 << 8 = 0x014C. The caller must make
// sure that at + width lies within bytes and that width is at most 4. The inner cast keeps a byte
// of 0x80 or more from widening as a negative number.
uint32_t Little(const std::string& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint32_t(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

class Findings {
public:
    void Error(const std::string& text) { list_.push_back({CheckFinding::Level::Error, text}); }
    void Warning(const std::string& text) { list_.push_back({CheckFinding::Level::Warning, text}); }
    std::vector<CheckFinding> Take() { return std::move(list_); }

private:
    std::vector<CheckFinding> list_;
};

// Names the engine refuses before it plays, or that would lead out of its
// workspace.
void CheckNames(const PackagePlan& plan, Findings& f) {
    for (const PlannedFile& file : plan.Files) {
        // The file name is tested first, so it is the one reported when both are reserved. A
        // sub-directory text with a satellite tag is not tested as a path.
        const std::string device =
            IsReservedDeviceName(file.Name) ? file.Name : HasSatelliteTag(file.SubDir) ? "" : ReservedDevicePart(file.SubDir);
        if (!device.empty())
            f.Error("\"" + device + "\" is a name that Windows reserves for a device: the engine refuses the package");
        const std::string lowered = AsciiLower(file.Name);
        // IsSatelliteIni has to come first: on a name shorter than the suffix the subtraction
        // would wrap.
        if (IsSatelliteIni(lowered) && IsParentStep(lowered.substr(0, lowered.size() - SatelliteIniSuffixLength)))
            f.Error("the satellite " + file.Name + " leads out of the movie's folder: the engine refuses the package");
    }
}

void CheckSubDirs(const PackagePlan& plan, Findings& f) {
    for (const PlannedFile& file : plan.Files) {
        if (file.SubDir.empty() || HasSatelliteTag(file.SubDir)) continue;
        std::string inside;
        if (!ResolveSubDir(file.SubDir, inside))
            f.Error("the sub-directory text \"" + file.SubDir + "\" of " + file.Name +
                    " leads out of the movie's folder: the engine refuses the package");
    }
}

// Two files that land on one path of the workspace: the engine writes the
// later over the earlier, and the movie plays without the earlier one. The
// settings files, the programs and the libraries at the workspace's root
// have findings of their own (the last of each kind is the one used).
void CheckPlaces(const PackagePlan& plan, Findings& f) {
    std::map<std::string, const PlannedFile*> first;  // the place, without case
    for (const PlannedFile& file : plan.Files) {
        const std::string lowered = AsciiLower(file.Name);
        std::string place = lowered;
        if (!file.SubDir.empty() && !HasSatelliteTag(file.SubDir)) {
            std::string inside;
            if (!ResolveSubDir(file.SubDir, inside)) continue;  // refused on its own
            if (inside != SameDirSubDir) place = inside + "\\" + lowered;
        } else if (IsSatelliteIni(lowered)) {
            place = lowered.substr(0, lowered.size() - SatelliteIniSuffixLength) + "\\" + SatelliteIniName;
        } else if (EndsWith(lowered, ".ini") || EndsWith(lowered, ".exe") || EndsWith(lowered, ".dll")) {
            continue;
        }
        const auto found = first.emplace(AsciiLower(place), &file);
        if (found.second) continue;
        const PlannedFile& earlier = *found.first->second;
        const std::string both = !earlier.Source.empty() && !file.Source.empty()
                                     ? earlier.Source + " and " + file.Source + " both go"
                                     : "two files go";
        f.Error(both + " to " + place + " in the movie's folder: the movie would play without the first (give one "
                "of them another sub-directory or another name)");
    }
}

// The projector and the hook library: the programs and libraries at the
// workspace's root, the last of each kind being the one the engine uses.
void CheckPrograms(const PackagePlan& plan, Findings& f) {
    // These point into plan.Files and keep package order, so back() is the last of its kind.
    std::vector<const PlannedFile*> programs, libraries;
    for (const PlannedFile& file : plan.Files) {
        if (!file.SubDir.empty() && !HasSatelliteTag(file.SubDir)) continue;
        if (HasSatelliteTag(file.SubDir)) continue;
        const std::string lowered = AsciiLower(file.Name);
        if (EndsWith(lowered, ".exe")) programs.push_back(&file);
        if (EndsWith(lowered, ".dll")) libraries.push_back(&file);
    }
    if (programs.empty())
        f.Warning("no projector: the package has no .exe outside a sub-directory, so the movie cannot start");
    else if (programs.size() > 1)
        f.Warning(std::to_string(programs.size()) + " programs outside a sub-directory: the engine starts only the last, " +
                  programs.back()->Name);
    if (libraries.empty())
        f.Warning("no hook library: the package has no .dll outside a sub-directory, so the movie ends at once");
    else if (libraries.size() > 1)
        f.Warning(std::to_string(libraries.size()) + " libraries outside a sub-directory: the engine loads only the last, " +
                  libraries.back()->Name);
    if (plan.EngineMachine == 0) return;
    // The hook library is loaded into the engine: it must be built for the
    // same machine. The projector is started as a program of its own, but
    // the engine's hooks reach only programs of its own kind.
    for (const std::vector<const PlannedFile*>* kind : {&programs, &libraries}) {
        if (kind->empty()) continue;
        const PlannedFile& used = *kind->back();
        // 0 marks a file whose machine is not known, which must not count as a mismatch.
        if (used.Machine != 0 && used.Machine != plan.EngineMachine)
            f.Warning(used.Name + " is built for " + MachineName(used.Machine) + ", the engine for " +
                      MachineName(plan.EngineMachine) + ": pack it with the engine of the same kind");
    }
}

// The edit distance of two short texts, without regard to ASCII case.
size_t Distance(const std::string& a, const std::string& b) {
    const std::string x = AsciiLower(a), y = AsciiLower(b);
    std::vector<size_t> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= x.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= y.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

// Keys of the engine's sections that the engine does not read: a misspelt
// key changes nothing, and the movie plays with the key's default.
void CheckKeys(const IniText& ini, Findings& f) {
    for (const char* section : {SettingsSection, EngineCommandsSection}) {
        for (const std::string& key : ini.KeysOf(section)) {
            const SettingEntry* nearest = nullptr;
            size_t best = 3;  // a suggestion only for a slip of two letters at most
            bool known = false;
            for (const SettingEntry& entry : SettingsCatalog()) {
                if (std::string(entry.Section) != section) continue;
                const size_t d = Distance(key, entry.Key);
                if (d == 0) known = true;
                if (d < best) {
                    best = d;
                    nearest = &entry;
                }
            }
            if (known) continue;
            f.Warning("the settings file's key " + key + " in [" + section +
                      "] is not one the engine reads: the movie plays as if it were not there (" +
                      (nearest ? "did you mean " + std::string(nearest->Key) + "?" : "remove it or correct it") +
                      ")");
        }
    }
}

// With CurrentDir 0 and no file in a sub-directory, the projector runs in
// the executable's own folder: data files at the workspace's root are then
// not where a relative name looks for them on the users' machines, though
// they are on the author's, where the originals lie beside the movie.
void CheckCurrentDir(const PackagePlan& plan, Findings& f) {
    const IniText ini(plan.HasSettings ? plan.SettingsText : std::string());
    if (ini.ReadInteger("Settings", "CurrentDir", 0) != 0) return;
    std::vector<std::string> data;
    for (const PlannedFile& file : plan.Files) {
        if (!file.SubDir.empty() && !HasSatelliteTag(file.SubDir)) return;  // it runs in the workspace
        if (HasSatelliteTag(file.SubDir)) continue;
        const std::string lowered = AsciiLower(file.Name);
        if (IsSatelliteIni(lowered)) continue;
        bool engineFile = false;
        for (const char* extension : {".exe", ".dll", ".ini", ".mid", ".rmi"})
            engineFile = engineFile || EndsWith(lowered, extension);
        if (!engineFile) data.push_back(file.Name);
    }
    if (data.empty()) return;
    const std::string more = data.size() > 1 ? " and " + std::to_string(data.size() - 1) + " more" : "";
    f.Warning(data.front() + more + " lie at the movie's root while the projector runs in the executable's own folder "
              "(CurrentDir=0 and no file in a sub-directory): a relative name finds them only where the originals "
              "lie beside the movie, not on the users' machines (give them a sub-directory, --subdir . for the root, or "
              "write CurrentDir=1)");
}

void CheckSettings(const PackagePlan& plan, Findings& f) {
    if (!plan.HasSettings) return;
    if (SettingsEncodingOf(plan.SettingsText) == SettingsEncoding::Utf8)
        f.Warning(
            "the settings file is stored as UTF-8: Windows does not read it so, and the engine would play "
            "with other settings than the file holds (pack it again: the packer stores it as UTF-16)");
    const IniText ini(plan.SettingsText);
    if (!ini.HasKey("Settings", "Password"))
        f.Warning("the settings file has no Password key: the engine then asks for a password that nothing matches "
                  "(write Password=0, or pack with --password)");
    if (ini.ReadInteger("Settings", "RightClickMenu", 0) == 1 && ini.ReadInteger("Settings", "Interaction", 2) != 1)
        f.Warning("RightClickMenu=1 without Interaction=1: the first click ends the movie before its menu can open");
    if (ini.ReadInteger("Settings", "Draggable", 0) == 1 && ini.ReadInteger("Settings", "Interaction", 2) != 1)
        f.Warning("Draggable=1 without Interaction=1: the click that would drag the window ends the movie (write "
                  "Interaction=1)");
    CheckKeys(ini, f);
}

}  // namespace

namespace {

// Each key line of an INI text: the lowered name of the section it stands
// in, how many sections of that name came before that one, the key and the
// value as written (without the blanks around them). Stops when visit
// returns false.
template <typename Visit>
void ForEachKey(const std::string& text, Visit visit) {
    std::string section;
    std::map<std::string, int> sections;
    int ordinal = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = TrimBlanks(text.substr(pos, end - pos));
        pos = end + 1;
        if (!line.empty() && line[0] == '[') {
            const size_t close = line.find(']');
            section = close == std::string::npos ? std::string("\x01") : AsciiLower(TrimBlanks(line.substr(1, close - 1)));
            ordinal = sections[section]++;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq != std::string::npos &&
            !visit(section, ordinal, TrimBlanks(line.substr(0, eq)), TrimBlanks(line.substr(eq + 1))))
            return;
    }
}

}  // namespace

std::vector<std::string> IniText::KeysOf(const std::string& section) const {
    std::vector<std::string> keys;
    const std::string wanted = AsciiLower(section);
    ForEachKey(text_, [&](const std::string& in, int ordinal, const std::string& key, const std::string&) {
        // Only the first section of that name is read; a comment is no key.
        if (in == wanted && ordinal == 0 && !key.empty() && key[0] != ';') keys.push_back(key);
        return true;
    });
    return keys;
}

std::string IniText::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    std::string found = defaultValue;
    const std::string wantedSection = AsciiLower(section), wantedKey = AsciiLower(key);
    ForEachKey(text_, [&](const std::string& in, int, const std::string& name, const std::string& value) {
        if (in != wantedSection || AsciiLower(name) != wantedKey) return true;
        const bool quoted = value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0];
        found = quoted ? value.substr(1, value.size() - 2) : value;
        return false;
    });
    return found;
}

bool IniText::HasKey(const std::string& section, const std::string& key) const {
    return ReadString(section, key, MissingKey) != MissingKey;
}

std::string NormalizedSubDir(const std::string& text) {
    std::string normal = text;
    std::replace(normal.begin(), normal.end(), '/', '\\');
    return normal;
}

uint16_t PeMachineOf(const std::string& header) {
    if (header.size() < 0x40 || header.compare(0, 2, "MZ") != 0) return 0;
    const uint32_t at = Little(header, 0x3C, 4);
    // The offset comes from the file and may be anything, so it is compared with the size before
    // the subtraction, which could otherwise wrap. Six bytes must remain, four of signature and
    // two of machine: at = 0x80 needs 0x86 bytes. The explicit length 4 keeps the two NULs in the
    // string.
    if (at > header.size() || header.size() - at < 6 || header.compare(at, 4, std::string("PE\0\0", 4)) != 0)
        return 0;
    return static_cast<uint16_t>(Little(header, at + 4, 2));
}

std::vector<CheckFinding> CheckPackage(const PackagePlan& plan) {
    Findings f;
    if (plan.Files.empty()) {
        f.Error("the package holds no files");
        return f.Take();
    }
    if (plan.SessionName != EngineSessionName)
        f.Warning("the session is named \"" + plan.SessionName + "\": the engine plays only the session \"" +
                  EngineSessionName + "\"");
    if (plan.EngineHoldsPackage)
        f.Warning("the engine already carries a package: the new session goes after it, and the engine plays the last "
                  "session named \"" + std::string(EngineSessionName) + "\"");
    CheckNames(plan, f);
    CheckSubDirs(plan, f);
    CheckPlaces(plan, f);
    CheckPrograms(plan, f);
    CheckSettings(plan, f);
    CheckCurrentDir(plan, f);
    return f.Take();
}
