// The project the packager window edits: the project itself, the file it
// came from, whether it has changed since, and how it is read and written.
// No window here: the window shows what these answer.
#pragma once

#include <string>
#include <vector>

#include "tools/pack/ProjectFile.h"

class ProjectDocument {
public:
    Project Current;
    std::string Path;  // the project file; empty until saved
    bool Dirty = false;
    // The file as read has comments of its own, which a save drops.
    bool OwnComments = false;

    // The folder of the project file, without the separator; empty while
    // the project is not saved.
    std::string Folder() const;
    // A path of the project (relative to its folder, or absolute) as a
    // path of this machine.
    std::string Resolve(const std::string& path) const;
    // A path of this machine as the project keeps it (see RelativeProjectPath).
    std::string Relative(const std::string& path) const;

    // A new project: no password, and a movie that takes the mouse and the
    // keys (the engine's defaults would end it at the first click where the
    // user never chose otherwise).
    void New();
    // Reads the project file; false, with error saying why, when it cannot.
    bool Open(const std::string& path, std::string& error);
    // What keeps the project from being saved as path: a path too long for
    // the programs that open it, or a value that would not read back.
    std::vector<std::string> SaveProblems(const std::string& path) const;
    // Saves as path, the files' relative paths kept pointing at the same
    // files from the new folder; the whole text is written beside the file
    // and then put in place, so a failed save never leaves half a project.
    // False, with error saying why, when it could not be written.
    bool SaveAs(const std::string& path, std::string& error);
};

// The folder of a path, without the separator; empty for a bare name.
std::string FolderPart(const std::string& path);
