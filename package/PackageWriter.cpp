#include "package/PackageWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "package/FileAccess.h"

namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

constexpr size_t CopyBlock = 65536;

// The bytes of one entry, read in blocks: from its file or from memory.
class EntrySource {
public:
    explicit EntrySource(const PackEntry& entry) : entry_(entry) {
        if (entry.SourcePath.empty()) {
            size_ = entry.Data.size();
            return;
        }
        if (!file_.Open(entry.SourcePath)) Fail("Cannot open file " + entry.SourcePath);
        size_ = static_cast<uint64_t>(file_.Size());
    }

    uint64_t Size() const { return size_; }

    size_t Read(uint8_t* buffer, size_t count) {
        if (!entry_.SourcePath.empty()) return file_.Read(buffer, count);
        size_t n = std::min<uint64_t>(count, entry_.Data.size() - offset_);
        std::memcpy(buffer, entry_.Data.data() + offset_, n);
        offset_ += n;
        return n;
    }

private:
    const PackEntry& entry_;
    InputFile file_;
    uint64_t size_ = 0;
    size_t offset_ = 0;
};

class Deflater {
public:
    explicit Deflater(int level) {
        std::memset(&stream_, 0, sizeof stream_);
        if (deflateInit(&stream_, level) != Z_OK) Fail("Cannot start compression at level " + std::to_string(level));
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    z_stream& Stream() { return stream_; }

private:
    z_stream stream_;
};

void WriteOut(std::fstream& out, const void* data, size_t count, const std::string& path) {
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(count));
    if (!out) Fail("Cannot write " + path);
}

// Stores the entry's bytes at the stream's position; returns StoredSize.
uint64_t StoreData(std::fstream& out, EntrySource& source, uint64_t size, const SessionOptions& options,
                   const std::string& path, const std::string& name) {
    const int level = options.CompressionLevel;
    auto readBytes = [&](size_t n) {
        if (options.OnBytesRead && n) options.OnBytesRead(n);
    };
    std::vector<uint8_t> in(CopyBlock);
    uint64_t read = 0;
    uint64_t stored = 0;
    if (size <= RawSizeLimit) {
        size_t n = source.Read(in.data(), static_cast<size_t>(size));
        read = n;
        readBytes(n);
        WriteOut(out, in.data(), n, path);
        stored = n;
    } else {
        std::vector<uint8_t> packed(CopyBlock);
        Deflater deflater(level);
        z_stream& z = deflater.Stream();
        int rc = Z_OK;
        do {
            size_t n = 0;
            if (read < size) {
                n = source.Read(in.data(), static_cast<size_t>(std::min<uint64_t>(CopyBlock, size - read)));
                read += n;
                readBytes(n);
            }
            const int flush = (read >= size || n == 0) ? Z_FINISH : Z_NO_FLUSH;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(n);
            do {
                z.next_out = packed.data();
                z.avail_out = static_cast<uInt>(packed.size());
                rc = deflate(&z, flush);
                if (rc == Z_STREAM_ERROR) Fail("Compression failed for " + name);
                size_t produced = packed.size() - z.avail_out;
                WriteOut(out, packed.data(), produced, path);
                stored += produced;
                if (stored >= MaxPackageBytes) Fail("The package would reach 2 GiB");
            } while (z.avail_out == 0);
        } while (rc != Z_STREAM_END);
    }
    // The file changed while it was read.
    if (read != size) Fail("File changed while being packed: " + name);
    return stored;
}

void CheckText(const std::string& text, size_t limit, const std::string& what) {
    if (text.size() > limit)
        Fail(what + " longer than " + std::to_string(limit) + " characters: " + text);
}

}  // namespace

SessionTrailer MakeTrailer(uint32_t dataStart, uint32_t dataSize, uint32_t fileCount, uint32_t totalSize,
                           const std::string& sessionName, const std::string& description) {
    SessionTrailer trailer{};
    trailer.Magic = PackageMagic;
    trailer.DataStart = dataStart;
    trailer.DataSize = dataSize;
    trailer.FileCount = fileCount;
    trailer.TotalSize = totalSize;
    SetFieldText(trailer.Description, description);
    SetFieldText(trailer.SessionName, sessionName);
    trailer.EndMagic = PackageEndMagic;
    SealTrailer(trailer);
    return trailer;
}

FileRecord MakeRecord(const std::string& fileName, const std::string& targetDir, const std::string& subDir,
                      uint32_t size, uint32_t storedSize, uint64_t fileTime) {
    FileRecord record{};
    record.Magic = PackageMagic;
    SetFieldText(record.FileName, fileName);
    SetFieldText(record.TargetDir, targetDir);
    SetFieldText(record.SubDir, subDir);
    record.Size = size;
    record.StoredSize = storedSize;
    record.FileTime = fileTime;
    record.EndMagic = PackageEndMagic;
    SealRecord(record);
    return record;
}

SessionLayout AppendSession(const std::string& packagePath, const std::vector<PackEntry>& entries,
                            const SessionOptions& options) {
    if (options.SessionName.size() > MaxSessionNameLength) Fail("Session name too long: " + options.SessionName);
    CheckText(options.Description, MaxSessionNameLength, "Description");
    for (const PackEntry& entry : entries) {
        CheckText(entry.Name, MaxNameLength, "File name");
        const std::string name = PackageTextAsUtf8(entry.Name);
        if (!IsBareFileName(name)) Fail("Not a bare file name: \"" + entry.Name + "\"");
        const std::string reserved =
            IsReservedDeviceName(name) ? name : ReservedDevicePart(PackageTextAsUtf8(entry.SubDir));
        if (!reserved.empty())
            Fail("A name that Windows reserves for a device: \"" + reserved + "\" (file \"" + entry.Name + "\")");
        CheckText(entry.TargetDir, MaxNameLength, "Target directory");
        CheckText(entry.SubDir, MaxNameLength, "Sub-directory text");
    }

    {
        std::ofstream create(std::filesystem::u8path(packagePath), std::ios::binary | std::ios::app);
        if (!create) Fail("Cannot create file " + packagePath);
    }
    std::fstream out(std::filesystem::u8path(packagePath), std::ios::binary | std::ios::in | std::ios::out);
    if (!out) Fail("Cannot open file " + packagePath);
    out.seekp(0, std::ios::end);
    const int64_t start = static_cast<int64_t>(out.tellp());
    if (start < 0) Fail("Cannot open file " + packagePath);

    SessionLayout layout;
    layout.DataStart = static_cast<uint32_t>(start);
    uint64_t position = static_cast<uint64_t>(start);
    uint64_t totalSize = 0;
    auto checkPackageSize = [&](uint64_t end) {
        if (end + TrailerSize >= MaxPackageBytes) Fail("The package would reach 2 GiB");
    };
    checkPackageSize(position);

    for (const PackEntry& entry : entries) {
        EntrySource source(entry);
        const uint64_t size = source.Size();
        if (size >= MaxPackageBytes) Fail("File of 2 GiB or more: " + entry.Name);
        totalSize += size;
        if (totalSize >= MaxPackageBytes) Fail("The files of the session add up to 2 GiB or more");

        // The record goes first; its StoredSize is known once the data is out.
        const uint64_t recordAt = position;
        FileRecord placeholder{};
        WriteOut(out, &placeholder, RecordSize, packagePath);
        const uint64_t stored =
            StoreData(out, source, size, options, packagePath, entry.Name);
        position = recordAt + RecordSize + stored;
        checkPackageSize(position);

        FileRecord record = MakeRecord(entry.Name, entry.TargetDir, entry.SubDir, static_cast<uint32_t>(size),
                                       static_cast<uint32_t>(stored), entry.FileTime);
        out.seekp(static_cast<std::streamoff>(recordAt));
        WriteOut(out, &record, RecordSize, packagePath);
        out.seekp(static_cast<std::streamoff>(position));
        layout.StoredSizes.push_back(static_cast<uint32_t>(stored));
    }

    layout.DataSize = static_cast<uint32_t>(position - static_cast<uint64_t>(start));
    layout.TotalSize = static_cast<uint32_t>(totalSize);
    layout.TrailerOffset = static_cast<uint32_t>(position);
    SessionTrailer trailer = MakeTrailer(layout.DataStart, layout.DataSize, static_cast<uint32_t>(entries.size()),
                                         layout.TotalSize, options.SessionName, options.Description);
    WriteOut(out, &trailer, TrailerSize, packagePath);
    out.flush();
    if (!out) Fail("Cannot write " + packagePath);
    return layout;
}
