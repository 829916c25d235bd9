// tumblet-pack: makes, lists, extracts, verifies and describes packages,
// and computes password digests. Built natively (tumblet-pack) and for
// Windows (tumblet-pack.exe) from the same sources; it reads packages through
// the engine's extractor and brands the engine copy with the same
// platform-free resource editor on both.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "TumbletVersion.h"
#include "base/Text.h"
#include "dialogs/Digest.h"
#include "package/FileAccess.h"
#include "package/LumoExeApp.h"
#include "package/PackageFormat.h"
#include "package/PackageWriter.h"
#include "package/PeResources.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsText.h"
#include "tools/pack/IniEdit.h"
#include "tools/pack/PackageCheck.h"
#include "tools/pack/PackageReport.h"
#include "tools/pack/ProjectFile.h"
#include "tools/pack/Progress.h"
#include "tools/pack/SettingsEncoding.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "win32/SystemLibrary.h"
#include "win32/WideText.h"
#endif

namespace {

const char* const ToolName = "tumblet-pack";
const char* const DefaultSession = "Session1";

const char* const Usage =
    "usage:\n"
    "  tumblet-pack pack [--engine EXE] --output FILE [--session NAME] [--ini FILE [--password TEXT]]\n"
    "                    [--icon FILE.ico] [--version-info KEY=VALUE]... [--quiet] [--strict]\n"
    "                    [--progress-lines] [FILE [--subdir TEXT]]...\n"
    "      writes a copy of EXE with one more session holding the files (the INI last);\n"
    "      the package is checked first as the engine will read it: errors refuse it,\n"
    "      warnings are printed (--strict: refuse those too);\n"
    "      without --engine, EXE is the tumblet.exe beside tumblet-pack;\n"
    "      --subdir gives the file before it a sub-directory text; with --password the\n"
    "      packaged copy of the INI gets Password=1 and AlignmentX=the password's digest;\n"
    "      --icon replaces the copy's main icon, --version-info sets a version string\n"
    "      (ProductName, FileDescription, CompanyName, LegalCopyright, ProductVersion,\n"
    "      FileVersion, OriginalFilename, InternalName, Comments)\n"
    "  tumblet-pack pack --project FILE [--quiet] [--strict] [--progress-lines]\n"
    "      packs what the project file names (paths relative to its folder), with the\n"
    "      settings file made from its [Settings] and [EngineCommands]\n"
    "  tumblet-pack list PACKAGE [--session NAME]\n"
    "      one line a file: name, sub-directory, size, stored size, last-write time (UTC)\n"
    "  tumblet-pack extract PACKAGE DIR [--session NAME] [--quiet]\n"
    "      writes the session's files into DIR with their times\n"
    "  tumblet-pack verify PACKAGE [--quiet] [--strict]\n"
    "      checks every session, record and stream; one line a session, or the first fault;\n"
    "      then checks the session the engine plays as pack does\n"
    "  tumblet-pack info PACKAGE\n"
    "      the sessions, their files and sizes, settings file and password, the engine's\n"
    "      version and whether a signature follows the package\n"
    "  Progress is shown on a terminal for jobs of more than 4 MB; --quiet silences it.\n"
    "  pack --progress-lines prints \"progress N\" lines (N percent) on standard output\n"
    "  instead, for a program that runs the packer.\n"
    "  tumblet-pack digest TEXT\n"
    "      prints the password digest of TEXT as the AlignmentX value to write\n"
    "  tumblet-pack --version\n"
    "  Every command also takes --help and --version. Exit status: 0 done, 1 failed,\n"
    "  2 a usage error (an unknown option, a missing or wrong value).\n";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A text as the package stores it. On Windows the arguments arrive as
// UTF-8 and the package carries the ANSI code page, so a name without a form
// there is refused; elsewhere the bytes are stored as given.
std::string PackageText(const std::string& text, const char* what) {
#ifdef _WIN32
    if (!HasAnsiForm(text)) Fail(std::string(what) + " has no form in the ANSI code page: " + text);
    return Utf8ToAnsi(text);
#else
    (void)what;
    return text;
#endif
}

// A file name from a package as part of a path of this machine.
std::string PathText(const std::string& packageText) {
#ifdef _WIN32
    return AnsiToUtf8(packageText);
#else
    return packageText;
#endif
}

// A path of this machine for the standard streams.
std::filesystem::path StreamPath(const std::string& path) { return std::filesystem::u8path(path); }

// The folder this program was started from (UTF-8, no trailing separator);
// empty when it cannot be told.
std::string OwnFolder() {
#ifdef _WIN32
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return "";
    path.resize(length);
    const std::string text = Utf8(path);
#else
    std::error_code error;
    const std::string text = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return "";
#endif
    const size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? "" : text.substr(0, slash);
}

// The engine an author gets with the packer: the tumblet.exe beside it.
std::string EngineBesideThePacker() {
    const std::string folder = OwnFolder();
#ifdef _WIN32
    const std::string engine = folder + "\\tumblet.exe";
#else
    const std::string engine = folder + "/tumblet.exe";
#endif
    if (folder.empty() || !std::filesystem::is_regular_file(StreamPath(engine)))
        throw UsageError("pack needs --engine: there is no tumblet.exe beside tumblet-pack" +
                         (folder.empty() ? std::string() : " in " + folder));
    return engine;
}

// The value after an option, or a usage error.
std::string OptionValue(const std::vector<std::string>& args, size_t& i) {
    if (i + 1 >= args.size()) throw UsageError("missing value after " + args[i]);
    return args[++i];
}

// FILETIME as ISO 8601 UTC, to the second.
std::string IsoTime(uint64_t fileTime) {
    const uint64_t seconds = fileTime / 10000000u;
    const int64_t days = static_cast<int64_t>(seconds / 86400u) - 134774;  // days from 1970-01-01
    const unsigned secondOfDay = static_cast<unsigned>(seconds % 86400u);
    // Civil date from a day count (proleptic Gregorian calendar).
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(year), month, day,
                  secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    return text;
}

std::string ReadWholeFile(const std::string& path) {
    InputFile file;
    if (!file.Open(path)) Fail("Cannot open file " + path);
    std::string data(static_cast<size_t>(file.Size()), '\0');
    if (file.Read(&data[0], data.size()) != data.size()) Fail("Cannot read " + path);
    return data;
}

PackEntry EntryFor(const std::string& path, const std::string& subDir) {
    // The tests of a name run on its characters, not on the code page's
    // bytes, and before the file is touched: on Windows a file named after a
    // device cannot even be opened, and the device is all that is wrong.
    const std::string name = BaseName(path);
    if (!IsBareFileName(name)) Fail("Not a file name that a package can carry: \"" + name + "\"");
    if (IsReservedDeviceName(name))
        Fail("\"" + name + "\" is a name that Windows reserves for a device; rename " + path);
    const std::string reservedPart = ReservedDevicePart(subDir);
    if (!reservedPart.empty())
        Fail("\"" + reservedPart + "\" is a name that Windows reserves for a device; change the sub-directory text \"" +
             subDir + "\" of " + path);
    PackEntry entry;
    entry.Name = PackageText(name, "File name");
    entry.SourcePath = path;
    entry.SubDir = PackageText(subDir, "Sub-directory text");
    if (!GetLastWriteTime(path, entry.FileTime)) Fail("Cannot open file " + path);
    // The record's target directory is where an extractor without a
    // destination of its own would write the file. The engine and the
    // extract command always give one, so it stays empty: no folder of the
    // author's machine (and user name) goes into every copy of the movie,
    // and the same files packed from two folders give the same bytes.
    entry.TargetDir.clear();
    if (entry.Name.size() > MaxNameLength)
        Fail("File name longer than " + std::to_string(MaxNameLength) + " characters: " + entry.Name);
    return entry;
}

void CopyFileTo(const std::string& from, std::ofstream& out) {
    InputFile in;
    if (!in.Open(from)) Fail("Cannot open file " + from);
    if (static_cast<uint64_t>(in.Size()) >= MaxPackageBytes) Fail("The package would reach 2 GiB: " + from);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        size_t n = in.Read(buffer.data(), buffer.size());
        if (n == 0) break;
        out.write(buffer.data(), static_cast<std::streamsize>(n));
        if (!out) Fail("Cannot write the output file");
    }
}

// "KEY=VALUE" of --version-info, the key one of the version strings.
std::pair<std::string, std::string> VersionValue(const std::string& text) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos) throw UsageError("--version-info takes KEY=VALUE, not " + text);
    const std::string key = text.substr(0, eq);
    const std::vector<std::string>& keys = VersionStringKeys();
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        std::string known;
        for (const std::string& k : keys) known += (known.empty() ? "" : ", ") + k;
        throw UsageError("unknown version information key " + key + " (one of " + known + ")");
    }
    const std::string value = text.substr(eq + 1);
    uint32_t ms = 0, ls = 0;
    if ((key == "FileVersion" || key == "ProductVersion") && !ParseDottedVersion(value, ms, ls))
        throw UsageError(key + " must start with a version number such as 1.2.3.4: " + value);
    return {key, value};
}

int64_t FileSizeOf(const std::string& path) {
    InputFile file;
    return file.Open(path) ? file.Size() : 0;
}

// Sets the PE checksum of a file over all its bytes, the package included,
// as the system's image-help library computes it for the file.
void UpdateChecksum(const std::string& path) {
    InputFile in;
    if (!in.Open(path)) Fail("Cannot open file " + path);
    std::string buffer(1 << 16, '\0');
    const size_t headerBytes = in.Read(&buffer[0], buffer.size());
    const size_t at = PeChecksumOffset(buffer.substr(0, headerBytes));
    if (at == 0) Fail("Not a PE file: " + path);
    PeChecksumAccumulator sum(at);
    sum.Add(buffer.data(), headerBytes);
    for (;;) {
        const size_t n = in.Read(&buffer[0], buffer.size());
        if (n == 0) break;
        sum.Add(buffer.data(), n);
    }
    in.Close();
    const uint32_t checksum = sum.Finish();
    std::fstream out(StreamPath(path), std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at));
    const char bytes[4] = {static_cast<char>(checksum), static_cast<char>(checksum >> 8),
                           static_cast<char>(checksum >> 16), static_cast<char>(checksum >> 24)};
    out.write(bytes, 4);
    out.close();
    if (!out) Fail("Cannot write " + path);
}

// The first bytes of a file, enough for its PE header.
std::string HeaderOf(const std::string& path) {
    InputFile file;
    std::string header(PeHeaderBytes, '\0');
    header.resize(file.Open(path) ? file.Read(&header[0], header.size()) : 0);
    return header;
}

// What the check needs of a pack that is about to be written.
PackagePlan PlanOf(const std::string& engine, const std::string& session, const std::vector<PackEntry>& entries,
                   bool withSettings) {
    PackagePlan plan;
    plan.SessionName = session;
    plan.EngineMachine = PeMachineOf(HeaderOf(engine));
    plan.EngineHoldsPackage = !ExaminePackage(engine, false).Sessions.empty();
    for (const PackEntry& entry : entries) {
        const std::string lowered = AsciiLower(entry.Name);
        const bool program = lowered.size() > 4 && (EndsWith(lowered, ".exe") || EndsWith(lowered, ".dll"));
        const uint16_t machine =
            program ? PeMachineOf(entry.SourcePath.empty() ? entry.Data.substr(0, PeHeaderBytes) : HeaderOf(entry.SourcePath))
                    : 0;
        plan.Files.push_back({PathText(entry.Name), PathText(entry.SubDir), machine, entry.SourcePath});
    }
    if (withSettings) {
        const PackEntry& settings = entries.back();  // the settings file goes last
        plan.HasSettings = true;
        plan.SettingsText = settings.SourcePath.empty() ? settings.Data : ReadWholeFile(settings.SourcePath);
    }
    return plan;
}

// Prints the warnings; an error, or with strict any finding, ends the work.
void ReportFindings(const std::vector<CheckFinding>& findings, bool strict, const std::string& refusal) {
    size_t refused = 0;
    for (const CheckFinding& f : findings) {
        const bool error = f.Severity == CheckFinding::Level::Error || strict;
        std::fprintf(stderr, "%s: %s: %s\n", ToolName, error ? "error" : "warning", f.Text.c_str());
        if (error) ++refused;
    }
    if (refused > 0) Fail(refusal + " (" + std::to_string(refused) + (refused == 1 ? " error)" : " errors)"));
}

// Why the output cannot take the new movie's place, and what to do.
std::string CannotReplace(const std::string& output, int error) {
    std::string text = "Cannot write " + output + ": " + FileErrorText(error);
    if (IsFileHeldError(error))
        text += ". Another program holds the file (is the movie playing from it?): close it, or choose another output, "
                "and pack again";
    return text;
}

// A settings file that the packer makes rather than reads: a project's.
struct MadeSettings {
    std::string Name;  // its name in the package
    std::string Text;  // its bytes, in any encoding of a settings file
    uint64_t FileTime = 0;
};

// Packs what the options name; with made, that settings file in place of
// --ini (which may not be given then).
int Pack(const std::vector<std::string>& args, const MadeSettings* made = nullptr) {
    std::string engine, output, ini, password, icon, session = DefaultSession;
    bool hasPassword = false, quiet = false, strict = false, progressLines = false;
    Branding branding;
    std::vector<std::pair<std::string, std::string>> files;  // path, SubDir
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--engine") {
            engine = OptionValue(args, i);
        } else if (a == "--output") {
            output = OptionValue(args, i);
        } else if (a == "--session") {
            session = PackageText(OptionValue(args, i), "The session name");
        } else if (a == "--ini") {
            ini = OptionValue(args, i);
        } else if (a == "--password") {
            password = OptionValue(args, i);
            hasPassword = true;
        } else if (a == "--icon") {
            icon = OptionValue(args, i);
        } else if (a == "--version-info") {
            branding.VersionStrings.push_back(VersionValue(OptionValue(args, i)));
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--progress-lines") {
            progressLines = true;
        } else if (a == "--strict") {
            strict = true;
        } else if (a == "--subdir") {
            if (files.empty()) throw UsageError("--subdir must follow a file");
            files.back().second = NormalizedSubDir(OptionValue(args, i));
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            throw UsageError("unknown option " + a);
        } else {
            files.emplace_back(a, std::string());
        }
    }
    if (output.empty()) throw UsageError("pack needs --output");
    // Windows would refuse to put the new movie in its place only at the end.
    if (IsReadOnlyFile(output)) Fail("Cannot write " + output + ": the file is read-only");
    if (const int held = FileHeldError(output)) Fail(CannotReplace(output, held));
    if (engine.empty()) engine = EngineBesideThePacker();
    if (hasPassword && ini.empty()) throw UsageError("--password needs the settings file (--ini)");
    if (hasPassword && !IsPortablePassword(password)) throw UsageError(std::string("--password: ") + PortablePasswordRule);
    if (made && (!ini.empty() || hasPassword)) throw UsageError("--project takes no --ini or --password");
    if (session.size() > MaxSessionNameLength)
        throw UsageError("Session name longer than " + std::to_string(MaxSessionNameLength) +
                         " characters: " + session);
    if (!icon.empty()) {
        const std::string iconBytes = ReadWholeFile(icon);
        try {
            branding.Icon = ParseIconFile(iconBytes);
        } catch (const std::runtime_error& e) {
            Fail(std::string(e.what()) + " (" + icon + ")");
        }
    }
    const bool branded = !branding.Icon.empty() || !branding.VersionStrings.empty();

    std::vector<PackEntry> entries;
    for (const auto& file : files) entries.push_back(EntryFor(file.first, file.second));
    if (!ini.empty() || made) {
        PackEntry entry;
        if (made) {
            entry.Name = PackageText(made->Name, "File name");
            entry.FileTime = made->FileTime;
        } else {
            entry = EntryFor(ini, std::string());
        }
        // The packaged copy is in a form the engine reads on every Windows
        // version and carries the password; the file on disk is not changed.
        const std::string original = made ? made->Text : ReadWholeFile(ini);
        SettingsForm form;
        try {
            form = ReadSettingsForm(original);
        } catch (const std::runtime_error& e) {
            Fail("The settings file " + (made ? made->Name : ini) + " cannot be read: " + e.what());
        }
        if (hasPassword) {
            const std::string digest = DigestSettingText(PackageText(password, "The password"));
            form.Text = SetIniValue(form.Text, "Settings", "Password", "1");
            form.Text = SetIniValue(form.Text, "Settings", "AlignmentX", digest);
            entry.Data = PackagedSettingsBytes(form);
        } else {
            entry.Data = PackagedSettingsBytes(original);
        }
        entry.SourcePath.clear();
        entries.push_back(entry);
    }
    ReportFindings(CheckPackage(PlanOf(engine, session, entries, !ini.empty() || made)), strict,
                   "the package was not written");

    // The engine copy is branded in memory first, so a refused engine leaves nothing behind.
    std::string brandedEngine;
    if (branded) brandedEngine = BrandExecutable(ReadWholeFile(engine), branding);

    uint64_t total = 0;
    for (const PackEntry& entry : entries)
        total += entry.SourcePath.empty() ? entry.Data.size() : static_cast<uint64_t>(FileSizeOf(entry.SourcePath));
    ProgressLine progress("packing", total, quiet, progressLines);
    uint64_t done = 0;

    SessionOptions options;
    options.SessionName = session;
    options.Description = std::string(ToolName) + " " + TUMBLET_VERSION;
    options.OnBytesRead = [&](uint64_t bytes) { progress.Update(done += bytes); };

    // Everything is written to a file beside the output and put in place at
    // the end, so a failure never leaves a half-written package (and the
    // engine may be the output itself).
    const std::string partial = output + ".partial";
    try {
        {
            std::ofstream out(StreamPath(partial), std::ios::binary | std::ios::trunc);
            if (!out) Fail("Cannot create file " + partial);
            if (branded)
                out.write(brandedEngine.data(), static_cast<std::streamsize>(brandedEngine.size()));
            else
                CopyFileTo(engine, out);
            out.close();
            if (!out) Fail("Cannot write " + partial);
        }
        AppendSession(partial, entries, options);
        if (branded) UpdateChecksum(partial);
        progress.Finish();
        int error = 0;
        if (!ReplaceFileWith(partial, output, &error)) Fail(CannotReplace(output, error));
    } catch (...) {
        DeleteFileAt(partial);
        throw;
    }
    return 0;
}

// The folder of a path (no trailing separator; empty for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// pack --project FILE: the options the project stands for, and its
// settings file made from its [Settings] and [EngineCommands], named as the
// project says and dated by the project file.
int PackProject(const std::vector<std::string>& args) {
    std::string file;
    std::vector<std::string> options;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--project") {
            if (!file.empty()) throw UsageError("--project given twice");
            file = OptionValue(args, i);
        } else if (args[i] == "--quiet" || args[i] == "--strict" || args[i] == "--progress-lines") {
            options.push_back(args[i]);
        } else {
            throw UsageError("--project takes only --quiet, --strict and --progress-lines besides: " + args[i]);
        }
    }
    Project project;
    try {
        project = ParseProject(ReadWholeFile(file));
    } catch (const ProjectError& e) {
        Fail("The project " + file + " cannot be read: " + e.what());
    }
    const std::string folder = FolderOf(file);
    const std::string settingsName = ProjectSettingsName(project);
    const std::string lowered = AsciiLower(settingsName);
    if (settingsName.find_first_of("\\/:") != std::string::npos || lowered.size() <= 4 || !EndsWith(lowered, ".ini") ||
        EndsWith(lowered, SatelliteIniSuffix))
        Fail("The project " + file + " names its settings file " + settingsName +
             ": a file name that ends in .ini (not .vtools.ini) is needed");

    if (!project.Engine.empty())
        options.insert(options.end(), {"--engine", ResolveProjectPath(folder, project.Engine)});
    options.insert(options.end(),
                   {"--output", ResolveProjectPath(folder, project.Output), "--session", project.Session});
    if (!project.Icon.empty()) options.insert(options.end(), {"--icon", ResolveProjectPath(folder, project.Icon)});
    for (const auto& kv : project.VersionStrings)
        options.insert(options.end(), {"--version-info", kv.first + "=" + kv.second});
    for (const ProjectFileEntry& f : project.Files) {
        const std::string path = ResolveProjectPath(folder, f.Path);
        InputFile there;
        if (!there.Open(path))
            Fail("The project " + file + ", line " + std::to_string(f.Line) + " (" + f.Role + "=" + f.Path +
                 "): the file " + path + " cannot be opened: correct the path in that line, or put the file there");
        options.push_back(path);
        if (!f.SubDir.empty()) options.insert(options.end(), {"--subdir", f.SubDir});
    }
    MadeSettings made;
    made.Name = settingsName;
    made.Text = ProjectSettingsText(project);
    if (!GetLastWriteTime(file, made.FileTime)) Fail("Cannot open file " + file);
    return Pack(options, &made);
}

struct SessionArgs {
    std::vector<std::string> Positional;
    std::string Session = DefaultSession;
    bool Quiet = false;
    bool Strict = false;
};

SessionArgs ParseSessionArgs(const std::vector<std::string>& args, size_t positional) {
    SessionArgs parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--session")
            parsed.Session = OptionValue(args, i);
        else if (args[i] == "--quiet")
            parsed.Quiet = true;
        else if (args[i] == "--strict")
            parsed.Strict = true;
        else if (args[i].size() > 2 && args[i].compare(0, 2, "--") == 0)
            throw UsageError("unknown option " + args[i]);
        else
            parsed.Positional.push_back(args[i]);
    }
    if (parsed.Positional.size() != positional) throw UsageError("wrong number of arguments");
    return parsed;
}

int List(const std::vector<std::string>& args) {
    SessionArgs parsed = ParseSessionArgs(args, 1);
    TLumoExeAppender reader;
    reader.ReadOwnExe = false;
    reader.SourceFile = parsed.Positional[0];
    std::string lines;
    reader.OnBeforeFile = [&lines](TLumoExeAppender& sender, std::string& fileName, std::string&, bool& skip) {
        skip = true;
        lines += fileName + "\t" + sender.CurrentSubDir + "\t" + std::to_string(static_cast<uint32_t>(sender.FileSize)) +
                 "\t" + std::to_string(sender.CurrentStoredSize) + "\t" + IsoTime(sender.CurrentFileTime) + "\n";
    };
    reader.Extract(parsed.Session);
    std::fputs(lines.c_str(), stdout);
    return 0;
}

int Extract(const std::vector<std::string>& args) {
    SessionArgs parsed = ParseSessionArgs(args, 2);
    TLumoExeAppender extractor;
    extractor.ReadOwnExe = false;
    extractor.SourceFile = parsed.Positional[0];
    extractor.DestDir = parsed.Positional[1];
#ifndef _WIN32
    extractor.DirSeparator = '/';
#endif
    // The folder is made when it is not there yet, with the folders above it.
    std::error_code made;
    std::filesystem::create_directories(StreamPath(extractor.DestDir), made);
    if (made) throw std::runtime_error("Cannot create folder " + extractor.DestDir + ": " + made.message());
    // The files go where the engine puts them in its workspace: a file with
    // a sub-directory text into that folder, "<name>.vtools.ini" into the
    // satellite folder <name>. No file written by this run is overwritten.
    std::set<std::string> written;
    extractor.OnBeforeFile = [&](TLumoExeAppender& sender, std::string& fileName, std::string& dir, bool&) {
        fileName = PathText(fileName);
        const std::string packedName = fileName;  // its tests run on its characters
        std::string folder;                       // below the destination, '\\'-separated
        const std::string subDir = PathText(sender.CurrentSubDir);
        const std::string lowered = AsciiLower(packedName);
        // On Windows such a file would be written into the device.
        const std::string device = IsReservedDeviceName(packedName) ? packedName
                                   : HasSatelliteTag(subDir)         ? std::string()
                                                                     : ReservedDevicePart(subDir);
        if (!device.empty())
            Fail("\"" + device + "\" is a name that Windows reserves for a device; " + fileName + " is not written");
        if (!subDir.empty() && !HasSatelliteTag(subDir)) {
            std::string inside;
            if (!ResolveSubDir(subDir, inside))
                Fail("The sub-directory text \"" + subDir + "\" of " + fileName + " leads out of the folder");
            if (inside != SameDirSubDir) folder = inside;
        } else if (IsSatelliteIni(lowered)) {
            folder = packedName.substr(0, packedName.size() - SatelliteIniSuffixLength);
            if (IsParentStep(folder)) Fail("The satellite " + fileName + " leads out of the folder");
            fileName = SatelliteIniName;
        }
        if (!folder.empty()) {
            std::string local = folder;
            for (char& c : local)
                if (c == '\\') c = extractor.DirSeparator;
            dir = extractor.DestDir + extractor.DirSeparator + local;
            std::error_code made;
            std::filesystem::create_directories(StreamPath(dir), made);
            if (made) Fail("Cannot create folder " + dir + ": " + made.message());
        }
        // Names differ in more than case on every system the movie plays on.
        const std::string place = AsciiLower(dir + extractor.DirSeparator + fileName);
        if (!written.insert(place).second)
            Fail("Two files of the package go to the same place, " + dir + extractor.DirSeparator + fileName +
                 ": the second is not written");
    };
    // The line appears once the session's size is known, at its first file.
    std::unique_ptr<ProgressLine> progress;
    extractor.OnFileProgress = [&](TLumoExeAppender& sender, const std::string&, int32_t, bool&) {
        if (!progress) progress.reset(new ProgressLine("extracting", static_cast<uint32_t>(sender.TotalSize), parsed.Quiet));
        progress->Update(static_cast<uint64_t>(static_cast<uint32_t>(sender.SessionDone)) +
                         static_cast<uint32_t>(sender.FileDone));
    };
    extractor.Extract(parsed.Session);
    if (progress) progress->Finish();
    return 0;
}

std::string Ratio(uint64_t stored, uint64_t size) {
    if (size == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(stored) / static_cast<double>(size));
    return text;
}

// The session the engine plays: the last one named as it asks.
const SessionReport* PlayedSession(const PackageReport& report) {
    for (auto it = report.Sessions.rbegin(); it != report.Sessions.rend(); ++it)
        if (it->Name == EngineSessionName) return &*it;
    return nullptr;
}

// The check of the session the engine plays, as far as the records tell
// (the machine of the programs inside is not read).
std::vector<CheckFinding> CheckPlayedSession(const std::string& path, const PackageReport& report) {
    const SessionReport* played = PlayedSession(report);
    if (!played) return {{CheckFinding::Level::Error, "no session named \"" + std::string(EngineSessionName) +
                                                          "\": the engine has nothing to play"}};
    PackagePlan plan;
    plan.SessionName = played->Name;
    plan.Files = played->Files;
    plan.HasSettings = !played->SettingsFile.empty();
    plan.SettingsText = played->SettingsText;
    plan.EngineMachine = PeMachineOf(HeaderOf(path));
    return CheckPackage(plan);
}

// The engine window's title as the engine will read it: the settings'
// "Vello Screen Name", or the executable's name up to ".exe".
std::string TitleOf(const std::string& path, const SessionReport& played) {
    const std::string title = IniText(played.SettingsText).ReadString(SettingsSection, ScreenNameKey, std::string());
    const bool unicode = SettingsEncodingOf(played.SettingsText) != SettingsEncoding::CodePage;
    if (!played.SettingsFile.empty() && IniText(played.SettingsText).HasKey(SettingsSection, ScreenNameKey))
        return unicode ? title : PackageTextAsUtf8(title);
    return NameUpToExe(FileNamePart(path)) + " (the executable's name)";
}

std::string SessionLine(const SessionReport& s) {
    return s.Name + ": " + std::to_string(s.FileCount) + (s.FileCount == 1 ? " file, " : " files, ") +
           std::to_string(s.TotalSize) + " bytes, " + std::to_string(s.StoredSize) + " stored (" +
           Ratio(s.StoredSize, s.TotalSize) + ")";
}

void ShowProgress(uint64_t done, uint64_t, void* line) { static_cast<ProgressLine*>(line)->Update(done); }

int Verify(const std::vector<std::string>& args) {
    SessionArgs parsed = ParseSessionArgs(args, 1);
    const std::string& path = parsed.Positional[0];
    PackageReport report;
    {
        ProgressLine progress("verifying", static_cast<uint64_t>(FileSizeOf(path)), parsed.Quiet);
        report = ExaminePackage(path, true, ShowProgress, &progress);
        if (report.Fault.empty()) progress.Finish();
    }
    for (const SessionReport& s : report.Sessions)
        if (report.Fault.empty()) std::printf("%s: sound\n", SessionLine(s).c_str());
    if (!report.Fault.empty()) Fail(path + ": " + report.Fault);
    ReportFindings(CheckPlayedSession(path, report), parsed.Strict, path + ": the engine would not play it as packed");
    return 0;
}

int Info(const std::vector<std::string>& args) {
    SessionArgs parsed = ParseSessionArgs(args, 1);
    const std::string& path = parsed.Positional[0];
    const PackageReport report = ExaminePackage(path, false);
    std::printf("sessions: %u\n", static_cast<unsigned>(report.Sessions.size()));
    uint64_t files = 0, size = 0, stored = 0;
    const SessionReport* played = PlayedSession(report);
    for (const SessionReport& s : report.Sessions) {
        std::printf("%s; settings file: %s; password: %s%s\n", SessionLine(s).c_str(),
                    s.SettingsFile.empty() ? "none" : s.SettingsFile.c_str(),
                    s.SettingsFile.empty() ? "no" : s.Password ? "yes" : "no",
                    &s == played ? "; played by the engine" : "");
        files += s.FileCount;
        size += s.TotalSize;
        stored += s.StoredSize;
    }
    std::printf("total: %llu %s, %llu bytes, %llu stored (%s)\n", static_cast<unsigned long long>(files),
                files == 1 ? "file" : "files", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(stored), Ratio(stored, size).c_str());
    if (!report.IsExecutable)
        std::printf("engine: none (no executable in front of the package)\n");
    else if (report.EngineVersion.empty())
        std::printf("engine: no version information\n");
    else
        std::printf("engine: %s %s\n", report.EngineProduct.empty() ? "version" : report.EngineProduct.c_str(),
                    report.EngineVersion.c_str());
    if (report.Signed)
        std::printf("signature: yes, %u bytes after the package\n", report.SignatureSize);
    else
        std::printf("signature: none\n");
    if (played) std::printf("title: %s\n", TitleOf(path, *played).c_str());
    if (!report.Fault.empty()) Fail(path + ": " + report.Fault);
    for (const CheckFinding& f : CheckPlayedSession(path, report))
        std::printf("%s: %s\n", f.Severity == CheckFinding::Level::Error ? "error" : "warning", f.Text.c_str());
    return 0;
}

int Digest(const std::vector<std::string>& args) {
    if (args.size() != 1) throw UsageError("digest takes one text");
    std::printf("%s\n", DigestSettingText(PackageText(args[0], "The text")).c_str());
    return 0;
}

// The arguments as UTF-8 text: on Windows the program's wide command line,
// converted; elsewhere the arguments as they are.
std::vector<std::string> TextArguments(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
#ifdef _WIN32
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    if (count == argc) {
        for (int i = 1; i < count; ++i) {
            const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string text(bytes > 0 ? static_cast<size_t>(bytes) : 1, '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &text[0], bytes, nullptr, nullptr);
            text.resize(text.size() - 1);
            args[static_cast<size_t>(i - 1)] = text;
        }
    }
    LocalFree(wide);
#endif
    return args;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // No library may come from the packer's folder or the current directory.
    RestrictLibrarySearch();
#endif
    // Paths and texts alike as UTF-8; what the package stores is converted
    // where it is stored (PackageText).
    std::vector<std::string> args = TextArguments(argc, argv);
    if (args.empty()) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    // --help and --version are understood after every command too.
    for (const std::string& a : args) {
        if (a == "--help") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("%s %s\n", ToolName, TUMBLET_VERSION);
            return 0;
        }
    }
    try {
        if (command == "pack")
            return std::find(args.begin(), args.end(), "--project") != args.end() ? PackProject(args) : Pack(args);
        if (command == "verify") return Verify(args);
        if (command == "info") return Info(args);
        if (command == "list") return List(args);
        if (command == "extract") return Extract(args);
        if (command == "digest") return Digest(args);
        if (command == "--version") {
            std::printf("%s %s\n", ToolName, TUMBLET_VERSION);
            return 0;
        }
        if (command == "--help" || command == "help") {
            std::fputs(Usage, stdout);
            return 0;
        }
        throw UsageError("unknown command " + command);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\n%s", ToolName, e.what(), Usage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", ToolName, e.what());
        return 1;
    }
}
