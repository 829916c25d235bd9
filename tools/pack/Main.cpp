// tumblet-pack: makes, lists and extracts packages, and computes password
// digests. Built natively (tumblet-pack) and for Windows (tumblet-pack.exe)
// from the same sources; it reads packages through the engine's extractor.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialogs/Digest.h"
#include "package/FileAccess.h"
#include "package/LumoExeApp.h"
#include "package/PackageFormat.h"
#include "package/PackageWriter.h"
#include "tools/pack/IniEdit.h"

#ifndef TUMBLET_VERSION
#define TUMBLET_VERSION "0"
#endif

namespace {

// The digest as "AlignmentX" takes it: the engine reads the setting as a
// signed 32-bit decimal, so a digest with its top bit set is written negative
// (an unsigned decimal of 2147483648 or more would not read at all).
std::string DigestSettingText(const std::string& password) {
    return std::to_string(static_cast<int32_t>(DigestPassword(password)));
}

const char* const ToolName = "tumblet-pack";
const char* const DefaultSession = "Session1";

const char* const Usage =
    "usage:\n"
    "  tumblet-pack pack --engine EXE --output FILE [--session NAME] [--ini FILE [--password TEXT]]\n"
    "                    [FILE [--subdir TEXT]]...\n"
    "      writes a copy of EXE with one more session holding the files (the INI last);\n"
    "      --subdir gives the file before it a sub-directory text; with --password the\n"
    "      packaged copy of the INI gets Password=1 and AlignmentX=the password's digest\n"
    "  tumblet-pack list PACKAGE [--session NAME]\n"
    "      one line a file: name, sub-directory, size, stored size, last-write time (UTC)\n"
    "  tumblet-pack extract PACKAGE DIR [--session NAME]\n"
    "      writes the session's files into DIR with their times\n"
    "  tumblet-pack digest TEXT\n"
    "      prints the password digest of TEXT as the AlignmentX value to write\n";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
    PackEntry entry;
    entry.Name = BaseName(path);
    entry.SourcePath = path;
    entry.SubDir = subDir;
    if (!GetLastWriteTime(path, entry.FileTime)) Fail("Cannot open file " + path);
    entry.TargetDir = AbsoluteDirectoryOf(path);
    if (entry.Name.size() > MaxNameLength)
        Fail("File name longer than " + std::to_string(MaxNameLength) + " characters: " + entry.Name);
    if (!IsBareFileName(entry.Name)) Fail("Not a file name that a package can carry: \"" + entry.Name + "\"");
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

int Pack(const std::vector<std::string>& args) {
    std::string engine, output, ini, password, session = DefaultSession;
    bool hasPassword = false;
    std::vector<std::pair<std::string, std::string>> files;  // path, SubDir
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--engine") {
            engine = OptionValue(args, i);
        } else if (a == "--output") {
            output = OptionValue(args, i);
        } else if (a == "--session") {
            session = OptionValue(args, i);
        } else if (a == "--ini") {
            ini = OptionValue(args, i);
        } else if (a == "--password") {
            password = OptionValue(args, i);
            hasPassword = true;
        } else if (a == "--subdir") {
            if (files.empty()) throw UsageError("--subdir must follow a file");
            files.back().second = OptionValue(args, i);
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            throw UsageError("unknown option " + a);
        } else {
            files.emplace_back(a, std::string());
        }
    }
    if (engine.empty() || output.empty()) throw UsageError("pack needs --engine and --output");
    if (hasPassword && ini.empty()) throw UsageError("--password needs the settings file (--ini)");
    if (session.size() > MaxSessionNameLength)
        Fail("Session name longer than " + std::to_string(MaxSessionNameLength) + " characters: " + session);

    std::vector<PackEntry> entries;
    for (const auto& file : files) entries.push_back(EntryFor(file.first, file.second));
    if (!ini.empty()) {
        PackEntry entry = EntryFor(ini, std::string());
        if (hasPassword) {
            // The packaged copy carries the password; the file on disk is not changed.
            std::string text = ReadWholeFile(ini);
            text = SetIniValue(text, "Settings", "Password", "1");
            text = SetIniValue(text, "Settings", "AlignmentX", DigestSettingText(password));
            entry.SourcePath.clear();
            entry.Data = text;
        }
        entries.push_back(entry);
    }

    SessionOptions options;
    options.SessionName = session;
    options.Description = std::string(ToolName) + " " + TUMBLET_VERSION;

    // Everything is written to a file beside the output and put in place at
    // the end, so a failure never leaves a half-written package (and the
    // engine may be the output itself).
    const std::string partial = output + ".partial";
    try {
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            if (!out) Fail("Cannot create file " + partial);
            CopyFileTo(engine, out);
            out.close();
            if (!out) Fail("Cannot write " + partial);
        }
        AppendSession(partial, entries, options);
        if (!ReplaceFileWith(partial, output)) Fail("Cannot create file " + output);
    } catch (...) {
        DeleteFileAt(partial);
        throw;
    }
    return 0;
}

struct SessionArgs {
    std::vector<std::string> Positional;
    std::string Session = DefaultSession;
};

SessionArgs ParseSessionArgs(const std::vector<std::string>& args, size_t positional) {
    SessionArgs parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--session")
            parsed.Session = OptionValue(args, i);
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
    extractor.Extract(parsed.Session);
    return 0;
}

int Digest(const std::vector<std::string>& args) {
    if (args.size() != 1) throw UsageError("digest takes one text");
    std::printf("%s\n", DigestSettingText(args[0]).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    try {
        if (command == "pack") return Pack(args);
        if (command == "list") return List(args);
        if (command == "extract") return Extract(args);
        if (command == "digest") return Digest(args);
        if (command == "--help" || command == "help") {
            std::fputs(Usage, stdout);
            return 0;
        }
        throw UsageError("unknown command " + command);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\n%s", ToolName, e.what(), Usage);
        return 2;
    } catch (const std::exception& e) {
        // The extractor's messages go out as they are.
        if (command == "extract" || command == "list")
            std::fprintf(stderr, "%s\n", e.what());
        else
            std::fprintf(stderr, "%s: %s\n", ToolName, e.what());
        return 1;
    }
}
