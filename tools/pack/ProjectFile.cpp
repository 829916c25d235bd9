#include "tools/pack/ProjectFile.h"

#include <algorithm>
#include <cctype>

#include "base/Text.h"

namespace {

const std::string Utf8Mark = "\xEF\xBB\xBF";
constexpr const char* Eol = "\r\n";

enum class Section { None, Project, Version, Files, Settings, EngineCommands };

[[noreturn]] void Refuse(size_t line, const std::string& what) {
    throw ProjectError("line " + std::to_string(line) + ": " + what);
}

Section SectionNamed(const std::string& name) {
    const std::string lowered = AsciiLower(name);
    if (lowered == "project") return Section::Project;
    if (lowered == "version") return Section::Version;
    if (lowered == "files") return Section::Files;
    if (lowered == "settings") return Section::Settings;
    if (lowered == "enginecommands") return Section::EngineCommands;
    return Section::None;
}

void ReadProjectKey(Project& p, size_t line, const std::string& key, const std::string& value, bool& sawFormat) {
    const std::string lowered = AsciiLower(key);
    if (lowered == "format") {
        if (value != std::to_string(ProjectFormat))
            Refuse(line, "Format " + value + " is not one this packer reads (it reads " +
                             std::to_string(ProjectFormat) + "): use a newer tumblet-pack");
        sawFormat = true;
    } else if (lowered == "output") {
        p.Output = value;
    } else if (lowered == "engine") {
        p.Engine = value;
    } else if (lowered == "session") {
        p.Session = value;
    } else if (lowered == "icon") {
        p.Icon = value;
    } else if (lowered == "settingsname") {
        p.SettingsName = value;
    } else {
        Refuse(line, "unknown key \"" + key + "\" in [Project] (Format, Output, Engine, Session, Icon, SettingsName)");
    }
}

ProjectFileEntry ReadFileLine(size_t line, const std::string& role, const std::string& value) {
    const std::vector<std::string>& roles = ProjectRoles();
    const std::string lowered = AsciiLower(role);
    if (std::find(roles.begin(), roles.end(), lowered) == roles.end()) {
        std::string known;
        for (const std::string& r : roles) known += (known.empty() ? "" : ", ") + r;
        Refuse(line, "unknown role \"" + role + "\" (one of " + known + ")");
    }
    ProjectFileEntry entry;
    entry.Role = lowered;
    const size_t bar = value.find('|');
    if (bar == std::string::npos) {
        entry.Path = value;
    } else {
        entry.SubDir = TrimBlanks(value.substr(0, bar));
        entry.Path = TrimBlanks(value.substr(bar + 1));
        if (entry.Path.find('|') != std::string::npos) Refuse(line, "a path may not hold '|'");
    }
    if (entry.Path.empty()) Refuse(line, "a file without a path");
    return entry;
}

void WriteValues(std::string& out, const char* section, const ProjectValues& values) {
    out += std::string("[") + section + "]" + Eol;
    for (const auto& kv : values) out += kv.first + "=" + kv.second + Eol;
}

bool IsAbsolute(const std::string& path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

}  // namespace

bool Project::operator==(const Project& other) const {
    return Output == other.Output && Engine == other.Engine && Session == other.Session && Icon == other.Icon &&
           SettingsName == other.SettingsName && VersionStrings == other.VersionStrings && Files == other.Files &&
           Settings == other.Settings && EngineCommands == other.EngineCommands;
}

const std::vector<std::string>& ProjectRoles() {
    static const std::vector<std::string> roles = {"projector", "hook library", "midi", "data", "helper", "satellite"};
    return roles;
}

Project ParseProject(const std::string& text) {
    Project p;
    p.Session.clear();
    bool sawSession = false, sawFormat = false;
    Section section = Section::None;
    size_t pos = text.compare(0, Utf8Mark.size(), Utf8Mark) == 0 ? Utf8Mark.size() : 0;
    for (size_t line = 1; pos <= text.size(); ++line) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string content = TrimBlanks(text.substr(pos, end - pos));
        pos = end + 1;
        if (content.empty() || content[0] == ';' || content[0] == '#') continue;
        if (content[0] == '[') {
            if (content.back() != ']') Refuse(line, "a section name without its closing ']'");
            section = SectionNamed(TrimBlanks(content.substr(1, content.size() - 2)));
            if (section == Section::None)
                Refuse(line, "unknown section " + content +
                                 " ([Project], [Version], [Files], [Settings], "
                                 "[EngineCommands])");
            continue;
        }
        const size_t eq = content.find('=');
        if (eq == std::string::npos || eq == 0) Refuse(line, "neither a section, a KEY=VALUE line nor a comment");
        const std::string key = TrimBlanks(content.substr(0, eq));
        const std::string value = TrimBlanks(content.substr(eq + 1));
        switch (section) {
        case Section::None: Refuse(line, "a key before the first section");
        case Section::Project:
            if (AsciiLower(key) == "session") sawSession = true;
            ReadProjectKey(p, line, key, value, sawFormat);
            break;
        case Section::Version: p.VersionStrings.emplace_back(key, value); break;
        case Section::Files: p.Files.push_back(ReadFileLine(line, key, value)); break;
        case Section::Settings: p.Settings.emplace_back(key, value); break;
        case Section::EngineCommands: p.EngineCommands.emplace_back(key, value); break;
        }
    }
    if (!sawFormat) throw ProjectError("the project has no Format in [Project]: is it a Tumblet project?");
    if (p.Output.empty()) throw ProjectError("the project has no Output in [Project]");
    if (!sawSession) p.Session = "Session1";
    return p;
}

std::string ProjectText(const Project& p) {
    std::string out = std::string("; Tumblet project: packed by tumblet-pack pack --project") + Eol;
    out += std::string("[Project]") + Eol;
    out += "Format=" + std::to_string(ProjectFormat) + Eol;
    out += "Output=" + p.Output + Eol;
    out += "Engine=" + p.Engine + Eol;
    out += "Session=" + p.Session + Eol;
    out += "Icon=" + p.Icon + Eol;
    out += "SettingsName=" + p.SettingsName + Eol;
    WriteValues(out, "Version", p.VersionStrings);
    out += std::string("[Files]") + Eol;
    for (const ProjectFileEntry& f : p.Files)
        out += f.Role + "=" + (f.SubDir.empty() ? std::string() : f.SubDir + "|") + f.Path + Eol;
    WriteValues(out, "Settings", p.Settings);
    WriteValues(out, "EngineCommands", p.EngineCommands);
    return out;
}

std::string ProjectSettingsText(const Project& p) {
    std::string out;
    WriteValues(out, "Settings", p.Settings);
    if (!p.EngineCommands.empty()) WriteValues(out, "EngineCommands", p.EngineCommands);
    const bool ascii = std::all_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? out : Utf8Mark + out;
}

std::string ProjectSettingsName(const Project& p) {
    if (!p.SettingsName.empty()) return p.SettingsName;
    const std::string name = FileNamePart(p.Output);
    const size_t dot = name.find_last_of('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".ini";
}

std::string ResolveProjectPath(const std::string& projectFolder, const std::string& path) {
    std::string resolved = IsAbsolute(path) || projectFolder.empty() ? path : projectFolder + "/" + path;
#ifdef _WIN32
    std::replace(resolved.begin(), resolved.end(), '/', '\\');
#endif
    return resolved;
}

std::string RelativeProjectPath(const std::string& projectFolder, const std::string& path) {
    std::string folder = projectFolder, text = path;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    std::replace(text.begin(), text.end(), '\\', '/');
    if (folder.empty() || !IsAbsolute(text)) return text;
    if (folder.back() != '/') folder += '/';
        // Windows paths compare without regard to case; elsewhere exactly.
#ifdef _WIN32
    const bool inside = text.size() > folder.size() && AsciiLower(text.substr(0, folder.size())) == AsciiLower(folder);
#else
    const bool inside = text.size() > folder.size() && text.compare(0, folder.size(), folder) == 0;
#endif
    return inside ? text.substr(folder.size()) : path;
}
