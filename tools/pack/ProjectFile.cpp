#include "tools/pack/ProjectFile.h"

#include <algorithm>
#include <cctype>

#include "base/Text.h"

namespace {

const std::string Utf8Mark = "\xEF\xBB\xBF";
constexpr const char* HeaderComment = "; Tumblet project: packed by tumblet-pack pack --project";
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
    entry.Line = line;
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
    std::string out = std::string(HeaderComment) + Eol;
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

namespace {

// A path's root ("/", "C:", "//server/share") and its other parts, '\\'
// read as '/'; false for a relative path.
bool SplitAbsolute(std::string path, std::string& root, std::vector<std::string>& parts) {
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!IsAbsolute(path)) return false;
    size_t at = 0;
    if (path.compare(0, 2, "//") == 0) {
        const size_t share = path.find('/', 2);
        const size_t end = share == std::string::npos ? std::string::npos : path.find('/', share + 1);
        root = AsciiLower(path.substr(0, end));
        at = end == std::string::npos ? path.size() : end;
    } else if (path[0] == '/') {
        root = "/";
    } else {
        root = AsciiLower(path.substr(0, 2));
        at = 2;
    }
    parts.clear();
    while (at < path.size()) {
        const size_t next = std::min(path.find('/', at), path.size());
        if (next > at) parts.push_back(path.substr(at, next - at));
        at = next + 1;
    }
    return true;
}

// Windows paths compare without regard to case; elsewhere exactly.
bool SamePart(const std::string& a, const std::string& b) {
#ifdef _WIN32
    return AsciiLower(a) == AsciiLower(b);
#else
    return a == b;
#endif
}

}  // namespace

std::string RelativeProjectPath(const std::string& projectFolder, const std::string& path) {
    std::string text = path;
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string folderRoot, pathRoot;
    std::vector<std::string> folder, parts;
    if (!SplitAbsolute(projectFolder, folderRoot, folder) || !SplitAbsolute(path, pathRoot, parts)) return text;
    if (folderRoot != pathRoot) return path;
    size_t common = 0;
    while (common < folder.size() && common + 1 < parts.size() && SamePart(folder[common], parts[common])) ++common;
    // Only the root in common: the two belong to unrelated places of the
    // machine, and the absolute path says more than a climb to the root.
    if (common == 0) return path;
    std::string relative;
    for (size_t i = common; i < folder.size(); ++i) relative += "../";
    for (size_t i = common; i < parts.size(); ++i) relative += parts[i] + (i + 1 < parts.size() ? "/" : "");
    return relative;
}

namespace {

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

bool HasOuterBlanks(const std::string& text) { return TrimBlanks(text) != text; }

// A name of a NAME=VALUE line that the reader takes back as written.
std::string NameProblem(const std::string& where, const std::string& name) {
    if (TrimBlanks(name).empty()) return where + " has no name: give it one";
    if (name.front() == '[' || name.front() == ';' || name.front() == '#')
        return where + " \"" + name + "\" begins with '" + name.front() +
               "', which the project file reads as a section or a comment: rename it";
    if (name.find('=') != std::string::npos) return where + " \"" + name + "\" holds '=': rename it";
    if (HasOuterBlanks(name) || HasLineBreak(name))
        return where + " \"" + name + "\" has blanks or a line break at its start or end: remove them";
    return "";
}

std::string ValueProblem(const std::string& where, const std::string& value) {
    if (HasLineBreak(value)) return where + " holds a line break: put it on one line";
    if (HasOuterBlanks(value))
        return where + " has blanks at its start or end, which the project file does not keep: remove them";
    return "";
}

void CheckValues(std::vector<std::string>& problems, const std::string& section, const ProjectValues& values) {
    for (const auto& kv : values) {
        for (const std::string& problem :
             {NameProblem("A key of " + section, kv.first), ValueProblem(section + " " + kv.first, kv.second)})
            if (!problem.empty()) problems.push_back(problem);
    }
}

}  // namespace

std::vector<std::string> ProjectWriteProblems(const Project& p) {
    std::vector<std::string> problems;
    auto add = [&](const std::string& problem) {
        if (!problem.empty()) problems.push_back(problem);
    };
    if (TrimBlanks(p.Output).empty()) add("The output is empty: name the movie to write (Output)");
    add(ValueProblem("The output", p.Output));
    add(ValueProblem("The engine", p.Engine));
    add(ValueProblem("The session name", p.Session));
    add(ValueProblem("The icon", p.Icon));
    add(ValueProblem("The settings file's name", p.SettingsName));
    CheckValues(problems, "[Version]", p.VersionStrings);
    CheckValues(problems, "[Settings]", p.Settings);
    CheckValues(problems, "[EngineCommands]", p.EngineCommands);
    for (const ProjectFileEntry& f : p.Files) {
        const std::string file = "The file " + f.Path;
        if (TrimBlanks(f.Path).empty()) add("A file of the list has no path: remove it or choose its file");
        if (f.Path.find('|') != std::string::npos) add(file + " has '|' in its path: rename it or its folder");
        if (f.SubDir.find('|') != std::string::npos)
            add(file + ": its sub-directory text \"" + f.SubDir + "\" holds '|': remove it");
        add(ValueProblem(file + "'s sub-directory text", f.SubDir));
        add(ValueProblem(file, f.Path));
    }
    if (!problems.empty()) return problems;
    // Whatever the rules above do not foresee: the text must read back.
    try {
        if (!(ParseProject(ProjectText(p)) == p))
            problems.push_back("The project would not read back as it is: save it under a new name and compare");
    } catch (const ProjectError& e) {
        problems.push_back(std::string("The project would not read back: ") + e.what());
    }
    return problems;
}

bool HasOwnComments(const std::string& text) {
    size_t pos = text.compare(0, Utf8Mark.size(), Utf8Mark) == 0 ? Utf8Mark.size() : 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string content = TrimBlanks(text.substr(pos, end - pos));
        pos = end + 1;
        if (!content.empty() && (content[0] == ';' || content[0] == '#') && content != HeaderComment) return true;
    }
    return false;
}
