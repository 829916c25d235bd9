#include "tools/pack/PackageReport.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "package/FileAccess.h"
#include "package/PackageFormat.h"
#include "package/PackageReader.h"
#include "package/PeResources.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsText.h"

namespace {

constexpr size_t Block = 65536;
// A settings file is read into memory to see whether it asks for a
// password; the engine's settings are far smaller than this.
constexpr uint32_t SettingsReadLimit = 4u << 20;
// This ends in .ini too, so a test for SettingsExtension has to rule it out.
constexpr const char* SatelliteIniSuffix = ".vtools.ini";
constexpr const char* SettingsExtension = ".ini";

// Marks something wrong with the package itself. ExaminePackage turns it into report text, while
// other exceptions, such as the one for a file that cannot be opened, go on to its caller.
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A name from a record or a trailer as a message shows it: control bytes
// (a NUL ends a name early) as \xNN.
std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The cast keeps bytes of 0x80 and above, negative in a signed char, from being taken for
        // control bytes. A newline becomes \x0A: four characters and a NUL in the buffer of eight.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

class Walker {
public:
    Walker(InputFile& source, bool deep, void (*progress)(uint64_t, uint64_t, void*), void* context)
        : source_(source), deep_(deep), progress_(progress), context_(context), input_(Block), output_(Block) {}

    // Checks the session whose trailer is found; returns its report.
    SessionReport Session(const FoundSession& found) {
        const SessionTrailer& t = found.Trailer;
        SessionReport report;
        report.TrailerOffset = found.TrailerOffset;
        report.FileCount = t.FileCount;
        report.Name = Printable(FieldText(t.SessionName));
        where_ = "session \"" + report.Name + "\"";
        if (t.SessionName.Length > MaxSessionNameLength)
            Throw("its name's length byte is " + std::to_string(t.SessionName.Length) + ", more than " +
                  std::to_string(MaxSessionNameLength));
        if (t.DataStart > found.TrailerOffset)
            Throw("its data start (" + std::to_string(t.DataStart) + ") lies after its trailer (" +
                  std::to_string(found.TrailerOffset) + ")");
        if (uint64_t{t.DataStart} + t.DataSize != static_cast<uint64_t>(found.TrailerOffset))
            Throw("its data size (" + std::to_string(t.DataSize) + ") does not reach its trailer");
        const uint64_t room = static_cast<uint64_t>(found.TrailerOffset) - t.DataStart;
        if (uint64_t{t.FileCount} * RecordSize > room)
            Throw(std::to_string(t.FileCount) + " files do not fit in " + std::to_string(room) + " bytes");

        int64_t at = t.DataStart;
        for (uint32_t index = 0; index < t.FileCount; ++index) {
            const std::string which = "record " + std::to_string(index + 1);
            if (at + static_cast<int64_t>(RecordSize) > found.TrailerOffset) Throw(which + " runs into the trailer");
            FileRecord record;
            if (!source_.Seek(at) || source_.Read(&record, RecordSize) != RecordSize) Throw(which + " cannot be read");
            if (record.Magic != PackageMagic || record.EndMagic != PackageEndMagic) Throw(which + ": a magic number is wrong");
            if (!IsValidRecord(record)) Throw(which + ": checksum wrong");
            const std::string name = FieldText(record.FileName);
            const std::string named = which + " (" + Printable(name) + ")";
            if (!IsBareFileName(PackageTextAsUtf8(name))) Throw(named + ": not a bare file name");
            if (record.Size >= MaxPackageBytes || record.StoredSize >= MaxPackageBytes)
                Throw(named + ": a size of 2 GiB or more");
            const int64_t dataAt = at + static_cast<int64_t>(RecordSize);
            if (dataAt + record.StoredSize > found.TrailerOffset) Throw(named + ": its data runs into the trailer");
            if (record.Size <= RawSizeLimit && record.StoredSize != record.Size)
                Throw(named + ": a file of " + std::to_string(record.Size) + " bytes stored in " +
                      std::to_string(record.StoredSize));
            report.TotalSize += record.Size;
            report.StoredSize += record.StoredSize;
            report.Files.push_back({PackageTextAsUtf8(name), PackageTextAsUtf8(FieldText(record.SubDir)), 0, ""});

            const std::string lowered = AsciiLower(name);
            const bool settings = EndsWith(lowered, SettingsExtension) && !EndsWith(lowered, SatelliteIniSuffix);
            std::string text;
            if (deep_ || settings) {
                text = ReadData(dataAt, record, named, settings);
            }
            if (settings) {
                // The last settings file of the session is the one the engine reads.
                report.SettingsFile = name;
                report.Password = IniText(text).ReadInteger("Settings", "Password", 1) == 1;
                report.SettingsText = text;
            }
            at = dataAt + record.StoredSize;
        }
        if (at != found.TrailerOffset)
            Throw(std::to_string(found.TrailerOffset - at) + " bytes between the last file's data and the trailer");
        if (report.TotalSize != t.TotalSize)
            Throw("its total size says " + std::to_string(t.TotalSize) + ", the files add up to " +
                  std::to_string(report.TotalSize));
        return report;
    }

    // To be called before Session; until then progress is told a total of 0.
    void SetTotal(uint64_t total) { total_ = total; }

    [[noreturn]] void Throw(const std::string& what) { throw Fault(where_ + ": " + what); }

private:
    // Reads (and inflates) a record's data; keeps it when asked to.
    std::string ReadData(int64_t at, const FileRecord& record, const std::string& named, bool keep) {
        std::string kept;
        if (!source_.Seek(at)) Throw(named + ": its data cannot be read");
        if (record.Size <= RawSizeLimit) {
            kept.resize(record.Size);
            if (source_.Read(&kept[0], kept.size()) != kept.size()) Throw(named + ": its data cannot be read");
            Done(record.StoredSize);
            return kept;
        }
        z_stream z;
        // Zeroed allocator fields make zlib use its own allocator, and an avail_in of 0 makes the
        // loop below read its first block.
        std::memset(&z, 0, sizeof z);
        if (inflateInit(&z) != Z_OK) Throw(named + ": cannot start inflating");
        // Frees zlib's state on every way out, the throws included. It stands after inflateInit so
        // that only a started stream is ended.
        struct End {
            z_stream& z;
            ~End() { inflateEnd(&z); }
        } end{z};
        uint64_t left = record.StoredSize, produced = 0;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            // New input is read only when zlib has used up the old, while the output buffer is
            // offered afresh on each turn. Asking for at most left bytes keeps the reading inside
            // this record's data.
            if (z.avail_in == 0) {
                if (left == 0) Throw(named + ": its compressed data ends before the stream does");
                const size_t n = source_.Read(input_.data(), static_cast<size_t>(std::min<uint64_t>(left, Block)));
                if (n == 0) Throw(named + ": its data cannot be read");
                left -= n;
                Done(n);
                z.next_in = input_.data();
                z.avail_in = static_cast<uInt>(n);
            }
            z.next_out = output_.data();
            z.avail_out = static_cast<uInt>(output_.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END)
                Throw(named + ": its compressed data is damaged (" + (z.msg ? z.msg : "zlib error") + ")");
            const size_t n = output_.size() - z.avail_out;
            produced += n;
            // A piece that would take the kept text past the limit is left out, but inflating goes
            // on so that the size and the end of the stream are still checked.
            if (keep && kept.size() + n <= SettingsReadLimit) kept.append(reinterpret_cast<char*>(output_.data()), n);
        }
        if (produced != record.Size)
            Throw(named + ": inflates to " + std::to_string(produced) + " bytes, its size says " +
                  std::to_string(record.Size));
        // avail_in counts bytes read but not used, left those not yet read: 3 and 10 make 13
        // surplus bytes.
        if (z.avail_in != 0 || left != 0)
            Throw(named + ": " + std::to_string(z.avail_in + left) + " stored bytes after the end of its stream");
        return kept;
    }

    // Adds up stored data bytes over all sessions. Records and trailers are not counted, so a deep
    // run ends below its total, the file's size.
    void Done(uint64_t bytes) {
        done_ += bytes;
        if (progress_) progress_(done_, total_, context_);
    }

    InputFile& source_;
    bool deep_;
    void (*progress_)(uint64_t, uint64_t, void*);
    void* context_;
    std::vector<uint8_t> input_, output_;
    std::string where_;
    uint64_t done_ = 0, total_ = 0;
};

}  // namespace

PackageReport ExaminePackage(const std::string& path, bool deep, void (*progress)(uint64_t, uint64_t, void*),
                             void* context) {
    InputFile source;
    if (!source.Open(path)) throw std::runtime_error("Cannot open file " + path);
    PackageReport report;

    // The executable in front of the package, when there is one.
    std::string headers(static_cast<size_t>(std::min<int64_t>(source.Size(), 4096)), '\0');
    if (!headers.empty()) source.Read(&headers[0], headers.size());
    // The callback lets PeImageEnd fetch a little-endian number from elsewhere in the file: 00 10
    // 02 00 gives 0x00021000. A failed read returns false and leaves value alone.
    const uint64_t imageEnd = PeImageEnd(headers, [&source](uint64_t offset, uint32_t& value) {
        unsigned char bytes[4];
        if (!source.Seek(static_cast<int64_t>(offset)) || source.Read(bytes, 4) != 4) return false;
        value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        return true;
    });
    PeSummary pe;
    // An end of 0 or one past the end of the file skips this step; pe then keeps its defaults and
    // IsExecutable is not set.
    if (imageEnd && imageEnd <= static_cast<uint64_t>(source.Size())) {
        std::string image(static_cast<size_t>(imageEnd), '\0');
        if (source.Seek(0) && source.Read(&image[0], image.size()) == image.size()) {
            try {
                pe = ReadPeSummary(image);
                // Set only after ReadPeSummary has returned, because the start check of the first
                // session relies on pe.ImageEnd.
                report.IsExecutable = true;
                if (pe.HasVersion) report.EngineVersion = DottedVersion(pe.FileVersionMS, pe.FileVersionLS);
                if (pe.Strings.count("ProductName")) report.EngineProduct = pe.Strings["ProductName"];
            } catch (const std::runtime_error&) {
                // Damaged resources leave the engine's version unknown; the
                // package itself is what is checked here.
            }
        }
    }

    Walker walker(source, deep, progress, context);
    if (deep) walker.SetTotal(static_cast<uint64_t>(source.Size()));
    try {
        FoundSession found;
        if (source.Size() < static_cast<int64_t>(TrailerSize) ||
            !FindTrailer(source, source.Size() - static_cast<int64_t>(TrailerSize), true, found))
            throw Fault("no session found");
        const int64_t lastEnd = found.TrailerOffset + static_cast<int64_t>(TrailerSize);
        if (lastEnd != source.Size()) {
            // Only a signature may follow the package; it starts on the
            // next 8-byte boundary.
            const int64_t certificate = pe.SecurityOffset;
            // The signature must start at or after the package's end, with fewer than 8 bytes
            // between, and run to the end of the file. A package ending at 1001 with a signature
            // at 1008 leaves 7 and passes.
            if (pe.SecurityOffset && certificate >= lastEnd && certificate - lastEnd < 8 &&
                certificate + static_cast<int64_t>(pe.SecuritySize) == source.Size()) {
                report.Signed = true;
                report.SignatureSize = pe.SecuritySize;
            } else {
                report.Fault = std::to_string(source.Size() - lastEnd) + " bytes after the last session's trailer";
            }
        }
        for (;;) {
            // The walk goes from the last session to the first, so inserting at the front restores
            // file order. When Session throws, nothing is inserted and only the later sessions
            // stay in the report.
            report.Sessions.insert(report.Sessions.begin(), walker.Session(found));
            const int64_t dataStart = found.Trailer.DataStart;
            // An earlier session's trailer would end where this one's data start.
            if (!FindTrailer(source, dataStart - static_cast<int64_t>(TrailerSize), false, found)) {
                // The first session: it starts where the executable ends.
                if (report.IsExecutable && static_cast<uint64_t>(dataStart) != pe.ImageEnd)
                    throw Fault("session \"" + report.Sessions.front().Name + "\" starts at " +
                                std::to_string(dataStart) + ", the executable ends at " + std::to_string(pe.ImageEnd));
                break;
            }
        }
    } catch (const Fault& fault) {
        // Bytes after the last trailer were noted without a throw so that the walk could go on;
        // that earlier fault is kept.
        if (report.Fault.empty()) report.Fault = fault.what();
    }
    return report;
}
