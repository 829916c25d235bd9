// The project file: everything a pack needs, in one plain text file that an
// author keeps beside the movie's files and that diffs well. UTF-8 (a
// byte-order mark is allowed), INI-like, lines in this order when written:
//
//   ; Tumblet project
//   [Project]
//   Format=1
//   Output=My Movie.exe            the movie to write
//   Engine=                        empty: the tumblet.exe beside the packer
//   Session=Session1
//   Icon=art/movie.ico             empty: the engine's own
//   SettingsName=My Movie.ini      the settings file's name in the package
//   [Version]
//   ProductName=My Movie           any version string, in order
//   [Files]
//   projector=movie-projector.exe  ROLE=PATH or ROLE=SUB-DIRECTORY|PATH,
//   hook library=vellorun.dll      in package order
//   data=media|clips/intro.flv
//   [Settings]                     the packaged settings file's sections,
//   Password=0                     written as they are; a password only as
//   [EngineCommands]               its digest (Password=1, AlignmentX=...)
//   BeforeShow=setup.exe
//
// Paths are relative to the project file's folder (written with '/', so a
// project folder can move and be shared between machines), or absolute.
// Platform-free.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A file of the project with its role (one of ProjectRoles), its
// sub-directory text (may be empty) and its path as written.
struct ProjectFileEntry {
    std::string Role;
    std::string SubDir;
    std::string Path;
    size_t Line = 0;  // the project file's line it was read from; 0: not read from one

    bool operator==(const ProjectFileEntry& other) const {
        return Role == other.Role && SubDir == other.SubDir && Path == other.Path;
    }
};

using ProjectValues = std::vector<std::pair<std::string, std::string>>;

struct Project {
    std::string Output;
    std::string Engine;
    std::string Session = "Session1";
    std::string Icon;
    std::string SettingsName;  // empty: the output's name with ".ini"
    ProjectValues VersionStrings;
    std::vector<ProjectFileEntry> Files;
    ProjectValues Settings;        // [Settings], in order
    ProjectValues EngineCommands;  // [EngineCommands], in order

    bool operator==(const Project& other) const;
};

// The roles a file can have, as the [Files] section names them.
const std::vector<std::string>& ProjectRoles();

// The version of the format that this packer reads and writes.
constexpr int ProjectFormat = 1;

// A project file that does not read: the message names the line.
struct ProjectError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a project file's text. Throws ProjectError for a line that is not a
// section, a key=value line, a comment (';' or '#') or blank; for an unknown
// section, an unknown key of [Project], a role that is not one of
// ProjectRoles, a path holding '|', a Format this packer does not know, and
// a project without Output.
Project ParseProject(const std::string& text);

// The project's text, which ParseProject reads back as the same project.
std::string ProjectText(const Project& project);

// The settings file the project packs: its [Settings] and [EngineCommands]
// sections (the second only when it has keys), lines ending in "\r\n";
// UTF-8 with a byte-order mark when it holds more than ASCII.
std::string ProjectSettingsText(const Project& project);

// The settings file's name in the package.
std::string ProjectSettingsName(const Project& project);

// A path of the project as a path of this machine: relative ones from the
// project's folder (no trailing separator; empty: the current folder), '/'
// made '\' on Windows.
std::string ResolveProjectPath(const std::string& projectFolder, const std::string& path);

// A path of this machine as the project writes it, with '/': relative to the
// project's folder when the two share a folder below the root (a file beside
// the project's folder is reached with "../"); as it is otherwise (another
// drive or share, or nothing but the root in common).
std::string RelativeProjectPath(const std::string& projectFolder, const std::string& path);

// What keeps the project from being written so that ParseProject reads it
// back the same, each naming the value and what to change (an empty Output,
// a '|' in a sub-directory text, a name that begins with '[', ';' or '#' or
// holds '=', blanks around a value, a line break); empty when it can be.
std::vector<std::string> ProjectWriteProblems(const Project& project);

// Whether a project file's text has comments of its own: comment lines
// other than the one ProjectText writes first, which a save drops.
bool HasOwnComments(const std::string& text);
