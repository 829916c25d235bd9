// Fuzzes the executable branding: reading the resources of arbitrary bytes
// (what tumblet-pack info does with any file it is given), reading an .ico,
// and branding. Whatever the bytes, each call ends normally or with
// std::runtime_error; an executable that was branded must read back with the
// new icon and strings, and with a checksum that matches its bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "package/PeResources.h"

namespace {

// A 1-by-1 bitmap image with its mask.
IconImage TinyIcon() {
    IconImage image;
    image.Width = image.Height = 1;
    image.Planes = 1;
    image.BitCount = 32;
    image.Bytes.assign(40 + 4 + 4, '\0');
    image.Bytes[0] = 40;
    image.Bytes[4] = 1;
    image.Bytes[8] = 2;
    image.Bytes[12] = 1;
    image.Bytes[14] = 32;
    return image;
}

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "branded executable reads back wrong: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        ParseIconFile(bytes);
    } catch (const std::runtime_error&) {
    }
    try {
        ReadPeSummary(bytes);
    } catch (const std::runtime_error&) {
    }
    Branding branding;
    branding.Icon = {TinyIcon(), TinyIcon()};
    branding.VersionStrings = {{"ProductName", "Fuzz \xC3\xA9"}, {"FileVersion", "9.8.7.6"}};
    std::string branded;
    try {
        branded = BrandExecutable(bytes, branding);
    } catch (const std::runtime_error&) {
        return 0;  // refused: a clear error is all that is asked
    }
    const PeSummary summary = ReadPeSummary(branded);
    Check(summary.Strings.count("ProductName") && summary.Strings.at("ProductName") == "Fuzz \xC3\xA9", "ProductName");
    Check(summary.FileVersionMS == 0x00090008u && summary.FileVersionLS == 0x00070006u, "FileVersion");
    Check(summary.MainIcon.size() == 2 && summary.MainIcon[0].Bytes == TinyIcon().Bytes, "MAINICON");
    Check(summary.Checksum == PeChecksum(branded), "checksum");
    return 0;
}
