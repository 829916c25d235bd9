// Looking a package over without extracting it: every session from the last
// to the first, its trailer, its records and their data (compressed streams
// inflated to nowhere), and what the executable in front of it says about
// itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/PackageCheck.h"

struct SessionReport {
    std::string Name;  // control bytes shown as \xNN
    int64_t TrailerOffset = 0;
    uint32_t FileCount = 0;
    uint64_t TotalSize = 0;   // sum of the files' sizes
    uint64_t StoredSize = 0;  // sum of their stored sizes
    std::string SettingsFile; // the settings file the engine would read, or empty
    bool Password = false;    // whether that settings file asks for a password
    std::string SettingsText; // that settings file's text
    std::vector<PlannedFile> Files;  // names and sub-directory texts, in package order
};

struct PackageReport {
    std::vector<SessionReport> Sessions;  // in file order, first session first
    std::string Fault;                    // the first fault found, or empty
    bool IsExecutable = false;            // the package follows a PE executable
    std::string EngineVersion;            // its fixed file version, when it has one
    std::string EngineProduct;            // its ProductName
    bool Signed = false;                  // a certificate table follows the package
    uint32_t SignatureSize = 0;
};

// Walks the package. With deep set, every record's data is read (streams
// inflated, sizes compared); the first fault ends the walk and is named in
// Fault. Throws only when the file cannot be opened.
PackageReport ExaminePackage(const std::string& path, bool deep,
                             void (*progress)(uint64_t done, uint64_t total, void* context) = nullptr,
                             void* context = nullptr);
