#include "engine/GiveBackRecord.h"

#include <zlib.h>

#include <utility>

namespace {

constexpr char Magic[4] = {'T', 'B', 'G', 'B'};
constexpr uint32_t Version = 1;
// Bounds that no real record comes near; a larger count or text is damage.
constexpr uint32_t MaxEntries = 4096;
constexpr uint32_t MaxTextBytes = 32768;

// The record's check value: zlib's CRC-32, which the package's inflater
// brings along anyway.
uint32_t Crc32(const std::string& bytes, size_t length) {
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(length)));
}

void PutWord(std::string& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
}

class Reader {
public:
    Reader(const std::string& bytes, size_t end) : bytes_(bytes), end_(end) {}
    bool Word(uint32_t& word) {
        if (end_ - at_ < 4) return false;
        word = 0;
        for (int i = 0; i < 4; ++i) word |= uint32_t(static_cast<uint8_t>(bytes_[at_ + i])) << (8 * i);
        at_ += 4;
        return true;
    }
    bool Text(uint32_t length, std::string& text) {
        if (end_ - at_ < length) return false;
        text.assign(bytes_, at_, length);
        at_ += length;
        return true;
    }
    bool AtEnd() const { return at_ == end_; }

private:
    const std::string& bytes_;
    size_t end_;
    size_t at_ = 0;
};

}  // namespace

std::string EncodeGiveBackRecord(const std::vector<GiveBackEntry>& entries) {
    std::string out(Magic, sizeof Magic);
    PutWord(out, Version);
    PutWord(out, static_cast<uint32_t>(entries.size()));
    for (const GiveBackEntry& entry : entries) {
        PutWord(out, static_cast<uint32_t>(entry.Kind));
        PutWord(out, entry.Value);
        PutWord(out, static_cast<uint32_t>(entry.Text.size()));
        out += entry.Text;
    }
    PutWord(out, Crc32(out, out.size()));
    return out;
}

bool DecodeGiveBackRecord(const std::string& bytes, std::vector<GiveBackEntry>& entries) {
    entries.clear();
    constexpr size_t Smallest = sizeof Magic + 3 * 4;
    if (bytes.size() < Smallest || bytes.compare(0, sizeof Magic, Magic, sizeof Magic) != 0) return false;
    const size_t body = bytes.size() - 4;
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) stored |= uint32_t(static_cast<uint8_t>(bytes[body + i])) << (8 * i);
    if (stored != Crc32(bytes, body)) return false;

    Reader in(bytes, body);
    std::string magic;
    uint32_t version = 0, count = 0;
    if (!in.Text(sizeof Magic, magic) || !in.Word(version) || version != Version || !in.Word(count) ||
        count > MaxEntries)
        return false;
    std::vector<GiveBackEntry> read;
    for (uint32_t n = 0; n < count; ++n) {
        GiveBackEntry entry;
        uint32_t kind = 0, length = 0;
        if (!in.Word(kind) || !in.Word(entry.Value) || !in.Word(length) || length > MaxTextBytes ||
            !in.Text(length, entry.Text))
            return false;
        if (kind < static_cast<uint32_t>(GiveBackKind::WaveVolume) || kind > static_cast<uint32_t>(GiveBackKind::SessionMute))
            return false;
        entry.Kind = static_cast<GiveBackKind>(kind);
        read.push_back(std::move(entry));
    }
    if (!in.AtEnd()) return false;
    entries = std::move(read);
    return true;
}
