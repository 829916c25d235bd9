// A scratch directory for one fuzz process (in /dev/shm when there is one),
// emptied between inputs and removed at exit.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzscratch {

inline std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    return names;
}

// Removes everything inside dir (one level of sub-directories is enough:
// the targets create no deeper ones).
inline void Empty(const std::string& dir) {
    for (const std::string& name : Names(dir)) {
        std::string path = dir + "/" + name;
        if (::unlink(path.c_str()) != 0) {
            Empty(path);
            ::rmdir(path.c_str());
        }
    }
}

inline const std::string& Root() {
    static const std::string root = [] {
        std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/tumblet-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) std::abort();
        std::string made = buffer.data();
        static std::string forExit = made;
        std::atexit([] {
            Empty(forExit);
            ::rmdir(forExit.c_str());
        });
        return made;
    }();
    return root;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

}  // namespace fuzzscratch
