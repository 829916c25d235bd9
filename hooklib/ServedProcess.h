// How the hook library finds its instance and decides whether it serves the
// process it has just been loaded into. Platform-free so that the decision
// can be checked natively; the library applies it in its entry point.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hooklib/ControlBlock.h"

// The roles the library can have in a process.
enum class ServedRole {
    None,       // any other process: the library stays idle there, or refuses it
    Engine,     // the engine that loaded the library and installed the hooks
    Projector,  // the projector the engine started
};

// The library is extracted into the instance's workspace ("...\Tbl_Rt\" for
// the first instance, "...\Tbl_Rt3\" for instance 3), so the name of the
// directory it was loaded from gives the instance tag: "_" followed by that
// name in ASCII capitals ("_TBL_RT", "_TBL_RT3"), and with it the name of the
// mapping that holds the instance's control block ("HalvaneRunnerMapping_TBL_RT3").
//
// Writes that mapping name, NUL-terminated, into `name` (room for `size`
// characters with the NUL). False, with `name` left empty, when the path has
// no directory part, the directory's name is not ASCII (no workspace's is)
// or the name does not fit. Works on plain character buffers, single-byte or
// wide (the library asks for its own path in the wide form, so that folders
// above the workspace may have names in any script): the library runs this in
// every process its hooks reach, before it knows whether it serves that
// process, and carries no C runtime.
template <typename Char>
bool MappingNameForLibraryPath(const Char* path, char* name, std::size_t size)
{
    if (size == 0)
        return false;
    name[0] = '\0';
    if (path == nullptr)
        return false;
    std::size_t length = 0;
    while (path[length] != '\0')
        ++length;
    // The last separator ends the directory's name, the one before starts it.
    std::size_t file = length;
    while (file > 0 && path[file - 1] != '\\' && path[file - 1] != '/')
        --file;
    if (file <= 1)
        return false;
    const std::size_t dirEnd = file - 1;
    std::size_t dirStart = dirEnd;
    while (dirStart > 0 && path[dirStart - 1] != '\\' && path[dirStart - 1] != '/')
        --dirStart;
    if (dirStart == dirEnd || path[dirEnd - 1] == ':')
        return false;

    std::size_t prefixLength = 0;
    while (MappingNamePrefix[prefixLength] != '\0')
        ++prefixLength;
    if (prefixLength + 1 + (dirEnd - dirStart) + 1 > size)
        return false;
    std::size_t out = 0;
    for (std::size_t i = 0; i < prefixLength; ++i)
        name[out++] = MappingNamePrefix[i];
    name[out++] = '_';
    for (std::size_t i = dirStart; i < dirEnd; ++i) {
        const uint32_t unit = static_cast<uint32_t>(path[i]) & (sizeof(Char) == 1 ? 0xFFu : 0xFFFFFFFFu);
        if (unit > 0x7F) {
            name[0] = '\0';
            return false;
        }
        char c = static_cast<char>(unit);
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        name[out++] = c;
    }
    name[out] = '\0';
    return true;
}

// Reads a process id written in decimal, as the engine writes it into the
// "TumbletEngine_ID" variable. Returns 0 for anything else.
inline uint32_t ParseProcessId(const char* text)
{
    if (text == nullptr || *text == '\0')
        return 0;
    uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > 0xFFFFFFFFu)
            return 0;
    }
    return static_cast<uint32_t>(value);
}

// Decides the role of the process `processId` from the block as it is at the
// moment the library is loaded there. `engineIdVariable` is the process's
// "TumbletEngine_ID" environment variable, or null when it has none.
//
// The engine loads the library after creating the mapping but before it
// fills the block, and it installs the first hook only after writing Word88,
// so a block whose Word88 is still 0 can only be seen by the engine itself.
// From then on the hooks may load the library anywhere; only the engine's own
// process and the projector are served. The projector is known by its process
// id once the engine has stored it; before that, by the engine id that it
// inherited in its environment.
inline ServedRole DecideRole(const ControlBlock& block, uint32_t processId, const char* engineIdVariable)
{
    if (block.Word88 == 0)
        return ServedRole::Engine;
    if (block.EngineProcessId != 0 && processId == block.EngineProcessId)
        return ServedRole::Engine;
    if (block.ProjectorProcessId != 0)
        return processId == block.ProjectorProcessId ? ServedRole::Projector : ServedRole::None;
    if (block.EngineProcessId != 0 && ParseProcessId(engineIdVariable) == block.EngineProcessId)
        return ServedRole::Projector;
    return ServedRole::None;
}
