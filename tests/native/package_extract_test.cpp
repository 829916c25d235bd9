// The extractor: finding sessions, writing files, events, aborts and every
// failure, on packages made with the writer or built byte by byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "package/FileAccess.h"
#include "package/LumoExeApp.h"
#include "package/PackageReader.h"
#include "tests/native/PackageTestSupport.h"

using namespace packagetest;

namespace {

// compressBound gives the largest size the stream can have, compress2 then sets size to the length
// it really used, and the string is cut to that. Without the cut, StoredSize would count the
// unused tail as part of the stream.
std::string Deflate(const std::string& data, int level = 9) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), level),
              Z_OK);
    out.resize(size);
    return out;
}

// Takes the bytes of a record or trailer as they lie in memory, which is their layout in a
// package. The explicit size keeps NUL bytes, on which a conversion from a C string would stop.
std::string Bytes(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

// A record with its data as they follow each other in a package.
struct RawFile {
    FileRecord Record;
    // Its length need not agree with Record.StoredSize; several malformed packages below depend on
    // the two differing.
    std::string Data;
};

// Follows the writer's rule that content up to RawSizeLimit is stored as it is and longer content
// as a zlib stream. "alpha" gets Size 5 and StoredSize 5; the 5000-byte texts get a StoredSize
// that is the length of their stream.
RawFile RawFileOf(const std::string& name, const std::string& content, uint64_t fileTime = 0) {
    RawFile file;
    file.Data = content.size() > RawSizeLimit ? Deflate(content) : content;
    file.Record = MakeRecord(name, "", "", static_cast<uint32_t>(content.size()),
                             static_cast<uint32_t>(file.Data.size()), fileTime);
    return file;
}

// prefix, the files, then a trailer over them (the trailer can be adjusted
// and is sealed again afterwards).
std::string RawPackage(const std::string& prefix, const std::vector<RawFile>& files,
                       const std::string& sessionName = "Session1",
                       const std::function<void(SessionTrailer&)>& adjust = nullptr) {
    // The prefix may itself be a package. DataStart is then the length of that package, so its
    // trailer ends exactly where the new data begins, and this is what lets the reader walk from a
    // later session to an earlier one.
    std::string bytes = prefix;
    uint32_t totalSize = 0;
    for (const RawFile& f : files) {
        bytes += Bytes(&f.Record, RecordSize) + f.Data;
        // Adds up the unpacked sizes, while DataSize in the trailer counts records and stored
        // bytes; the progress percentages are measured against this sum.
        totalSize += f.Record.Size;
    }
    SessionTrailer trailer =
        MakeTrailer(static_cast<uint32_t>(prefix.size()), static_cast<uint32_t>(bytes.size() - prefix.size()),
                    static_cast<uint32_t>(files.size()), totalSize, sessionName);
    // Sealing after the change keeps the checksum right, so that a test meets the effect of the
    // changed field and not a refusal for a bad checksum.
    if (adjust) {
        adjust(trailer);
        SealTrailer(trailer);
    }
    return bytes + Bytes(&trailer, TrailerSize);
}

// Turns the file's time into 100 ns units counted from the FILETIME epoch, to be compared directly
// with a record's time. A file that cannot be examined gives -1, which matches none of the times
// used here.
int64_t ModifiedFileTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100 + FileTimeUnixEpoch;
}

// Every compressed file, however small, goes to one of four threads.
void WithThreads(TLumoExeAppender& extractor) {
    extractor.Workers = 4;
    // Thresholds of zero let even the 5000-byte streams of the malformed packages go to a thread;
    // with larger ones the threaded runs could quietly repeat the run on one thread.
    extractor.WorkerFileBytes = 0;
    extractor.WorkerSessionBytes = 0;
}

// The first Run serves tests that set handlers on their own extractor and look at its fields
// afterwards; the second makes a fresh extractor for tests that care just about the message and
// the files. Both end in the same call of Extract.
class ExtractTest : public ScratchTest {
protected:
    // Runs the extractor on a package file; returns the error text, or "" on success.
    std::string Run(TLumoExeAppender& extractor, const std::string& package, const std::string& session = "Session1") {
        // ReadOwnExe is true by default, and the extractor would then read the test program itself
        // instead of SourceFile.
        extractor.ReadOwnExe = false;
        extractor.SourceFile = package;
        // An extraction that a handler aborted returns without an exception, so "" means finished
        // or stopped. Tests of an abort must look at the files left behind to tell the two apart.
        try {
            extractor.Extract(session);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return std::string();
    }
    std::string Run(const std::string& package, const std::string& dest, const std::string& session = "Session1",
                    bool threads = false) {
        TLumoExeAppender extractor;
        extractor.DestDir = dest;
        if (threads) WithThreads(extractor);
        return Run(extractor, package, session);
    }
};


}  // namespace

// The worked example of a package as the packaging tool writes it: the
// offsets and sizes add up, and the extractor reads the three records where
// the trailer says they are.
TEST_F(ExtractTest, WorkedExampleOfThreeFilesAfterTheEngine) {
    const std::string package = Path("movie.exe");
    struct Example {
        const char* name;
        uint32_t size, stored;
    } files[] = {{"projector.exe", 3398084, 3141461}, {"vellorun.dll", 20992, 16997}, {"movie.ini", 571, 356}};
    // The 140800 bytes stand for the engine, and their number is therefore the DataStart given to
    // MakeTrailer below.
    std::string bytes(140800, 'E');
    uint32_t dataSize = 0;
    for (const Example& f : files) {
        FileRecord record = MakeRecord(f.name, "C:\\movie\\", "", f.size, f.stored, 0);
        // The stored bytes are a filler of the right length and no zlib streams, so this package
        // can be walked but not unpacked; the handler further down must skip every file.
        bytes += Bytes(&record, RecordSize) + std::string(f.stored, 'd');
        dataSize += RecordSize + f.stored;
    }
    // Three records of 796 bytes make 2388, the stored sizes 3141461 + 16997 + 356 make 3158814,
    // together 3161202. With 140800 before and a trailer of 220 after, the file has 3302222 bytes.
    EXPECT_EQ(dataSize, 3161202u);
    SessionTrailer trailer = MakeTrailer(140800, dataSize, 3, 3398084 + 20992 + 571, "Session1");
    EXPECT_EQ(trailer.TotalSize, 3419647u);
    bytes += Bytes(&trailer, TrailerSize);
    WriteFileBytes(package, bytes);
    ASSERT_EQ(FileLength(package), 3302222);

    InputFile source;
    ASSERT_TRUE(source.Open(package));
    FoundSession found;
    ASSERT_TRUE(FindSession(source, "Session1", true, found));
    EXPECT_EQ(found.TrailerOffset, 140800 + 3161202);
    // The same place counted from the other end: nothing follows the trailer, so it is the last
    // 220 bytes and is met without any scan.
    EXPECT_EQ(found.TrailerOffset, 3302222 - 220);

    // Skipping every file reads only the records, at DataStart + 796 + StoredSize steps.
    TLumoExeAppender extractor;
    // The destination is the folder that holds the package, so the listing at the end would show
    // any file written despite the skip.
    extractor.DestDir = dir_;
    std::vector<std::string> seen;
    // FileSize and CurrentStoredSize are already those of the record in hand when this handler
    // runs, so it can decide on them.
    extractor.OnBeforeFile = [&](TLumoExeAppender& sender, std::string& name, std::string&, bool& skip) {
        seen.push_back(name + " " + std::to_string(sender.FileSize) + " " + std::to_string(sender.CurrentStoredSize));
        skip = true;
    };
    std::vector<int32_t> percents;
    extractor.OnSessionProgress = [&](TLumoExeAppender&, const std::string&, int32_t percent, bool&) {
        percents.push_back(percent);
    };
    EXPECT_EQ(Run(extractor, package), "");
    EXPECT_EQ(seen, (std::vector<std::string>{"projector.exe 3398084 3141461", "vellorun.dll 20992 16997",
                                              "movie.ini 571 356"}));
    // One report before and one after each file, rounded to the nearest percent: 3398084 of
    // 3419647 is 99.37, hence 99, and 3419076 of 3419647 is 99.98, hence 100 although movie.ini is
    // still to come.
    EXPECT_EQ(percents, (std::vector<int32_t>{0, 99, 99, 100, 100, 100}));
    EXPECT_EQ(extractor.TotalSize, 3419647);
    // Skipped files count as done; otherwise the session's progress would stop short of its end.
    EXPECT_EQ(extractor.SessionDone, 3419647);
    EXPECT_EQ(DirectoryNames(dir_), std::vector<std::string>{"movie.exe"});
}

// Packages made by the writer: layout arithmetic, the raw/compressed
// threshold, chunk boundaries, and a faithful round trip with file times.
TEST_F(ExtractTest, WriterLayoutsRoundTrip) {
    struct File {
        const char* name;
        size_t size;
        // Random data does not shrink under zlib, so it exercises streams that are as long as
        // their content or longer.
        bool random;
    };
    struct Case {
        const char* label;
        // Also names the package and the output folder of the case, so no two cases may share a
        // value.
        size_t prefix;
        std::vector<File> files;
    } cases[] = {
        {"like the worked example, small", 1408, {{"projector.exe", 33980, false}, {"vellorun.dll", 2099, true},
                                                  {"movie.ini", 571, false}}},
        {"raw/compressed threshold", 0, {{"raw108", 108, true}, {"packed109", 109, true}}},
        {"chunk boundaries", 5, {{"one-chunk", 65536, false}, {"two-chunks", 65537, true}, {"empty", 0, false},
                                 {"tiny", 1, false}}},
        {"no files", 300, {}},
    };
    uint64_t time = 132223104000000000ull;  // 2020-01-01
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string package = Path(std::string("pkg-") + std::to_string(c.prefix));
        const std::string dest = MakeDir(std::string("out-") + std::to_string(c.prefix));
        WriteFileBytes(package, RandomBytes(c.prefix, 99));
        std::vector<PackEntry> entries;
        for (const File& f : c.files) {
            // Every file gets a time of its own whose part below a second is not zero, so a time
            // cut to whole seconds on its way through the record would fail the comparison.
            time += 10000001;  // whole seconds and 100 ns
            entries.push_back(MemoryEntry(f.name, f.random ? RandomBytes(f.size) : CompressibleBytes(f.size), "",
                                          time));
        }
        // The layout returned is not taken on trust: the loop below adds up the same figures from
        // the entries and checks the stream headers at those places in the file.
        SessionLayout layout = AppendSession(package, entries);

        uint64_t dataSize = 0, totalSize = 0;
        const std::string bytes = ReadFileBytes(package);
        uint64_t at = c.prefix;
        for (size_t i = 0; i < entries.size(); ++i) {
            const size_t size = entries[i].Data.size();
            const uint32_t stored = layout.StoredSizes[i];
            // The size of the content decides, not the gain: random data just over the limit is
            // still deflated, even if its stream comes out longer.
            if (size <= RawSizeLimit) {
                EXPECT_EQ(stored, size) << entries[i].Name;
            } else {
                // A zlib stream of the highest level.
                EXPECT_EQ(bytes.substr(at + RecordSize, 2), "\x78\xDA") << entries[i].Name;
            }
            at += RecordSize + stored;
            dataSize += RecordSize + stored;
            totalSize += size;
        }
        EXPECT_EQ(layout.DataStart, c.prefix);
        EXPECT_EQ(layout.DataSize, dataSize);
        EXPECT_EQ(layout.TotalSize, totalSize);
        EXPECT_EQ(layout.TrailerOffset, c.prefix + dataSize);
        // Nothing may follow the trailer, since a reader that does not scan looks for it in the
        // last TrailerSize bytes.
        EXPECT_EQ(static_cast<uint64_t>(FileLength(package)), layout.TrailerOffset + TrailerSize);

        ASSERT_EQ(Run(package, dest), "");
        for (const PackEntry& e : entries) {
            EXPECT_EQ(ReadFileBytes(dest + "/" + e.Name), e.Data) << e.Name;
            EXPECT_EQ(ModifiedFileTime(dest + "/" + e.Name), static_cast<int64_t>(e.FileTime)) << e.Name;
        }
        // Counts the empty file too: it is created here because other files give the session a
        // total above zero. The next test shows the session where that is not so.
        EXPECT_EQ(DirectoryNames(dest).size(), entries.size());
    }
}

TEST_F(ExtractTest, SessionOfOnlyEmptyFilesHasTotalSizeZeroAndYieldsNothing) {
    const std::string package = Path("pkg");
    AppendSession(package, {MemoryEntry("empty1", ""), MemoryEntry("empty2", "")});
    TLumoExeAppender extractor;
    extractor.DestDir = MakeDir("out");
    int events = 0;
    // One counter for both events, as neither may fire: with a TotalSize of zero the extractor
    // returns before it comes to the first record.
    extractor.OnBeforeFile = [&](TLumoExeAppender&, std::string&, std::string&, bool&) { ++events; };
    extractor.OnSessionProgress = [&](TLumoExeAppender&, const std::string&, int32_t, bool&) { ++events; };
    EXPECT_EQ(Run(extractor, package), "");
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(DirectoryNames(Path("out")).empty());
}

TEST_F(ExtractTest, TotalSizeZeroExtractsNothingWhateverFileCountSays) {
    const std::string package = Path("pkg");
    // The two records and FileCount stay valid and the trailer is sealed again, so TotalSize alone
    // makes the extractor return without writing.
    WriteFileBytes(package, RawPackage("", {RawFileOf("a.txt", "alpha"), RawFileOf("b.txt", "beta")}, "Session1",
                                       [](SessionTrailer& t) { t.TotalSize = 0; }));
    const std::string dest = MakeDir("out");
    EXPECT_EQ(Run(package, dest), "");
    EXPECT_TRUE(DirectoryNames(dest).empty());
}

// Two sessions "A" then "B": the reader starts at B's trailer and walks to A's.
TEST_F(ExtractTest, FindingSessionsByNameWithTheWalkAndTheScan) {
    const std::string prefix = RandomBytes(3000, 5);
    // The file of A is both a complete package and the prefix of B, which puts A's trailer
    // directly before B's data, at B's DataStart less 220.
    const std::string packageA = RawPackage(prefix, {RawFileOf("a.txt", "from A")}, "A");
    const std::string bytesAB = RawPackage(packageA, {RawFileOf("b.txt", "from B")}, "B");
    const int64_t trailerA = static_cast<int64_t>(packageA.size()) - 220;
    const int64_t trailerB = static_cast<int64_t>(bytesAB.size()) - 220;
    std::string damagedB = bytesAB;
    // The name still reads "B", so the refusal comes from the checksum. A refused trailer lends no
    // DataStart either, and that is why without the scan A cannot be reached through it.
    damagedB[trailerB + 100] ^= 0x01;  // inside SessionName's spare bytes: checksum fails

    struct Case {
        const char* label;
        std::string bytes;
        std::string name;
        bool scan;
        int64_t expected;  // trailer offset, or -1: not found
    } cases[] = {
        {"last session", bytesAB, "B", false, trailerB},
        {"walk to the first session", bytesAB, "A", false, trailerA},
        {"names are case-sensitive", bytesAB, "a", true, -1},
        {"unknown name walks into the engine", bytesAB, "C", true, -1},
        {"damaged last trailer, no scan", damagedB, "A", false, -1},
        {"damaged last trailer, scan goes on backwards", damagedB, "A", true, trailerA},
        {"extra bytes after the package, scan", bytesAB + RandomBytes(5000, 3), "B", true, trailerB},
        {"extra bytes after the package, walk after scan", bytesAB + RandomBytes(5000, 3), "A", true, trailerA},
        {"extra bytes after the package, no scan", bytesAB + RandomBytes(5000, 3), "B", false, -1},
    };
    // In the last three rows random bytes follow the package, so the final 220 bytes are no
    // trailer. Just the scan can find B there, and from B the walk goes on to A, so one search may
    // use both ways.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string package = Path("pkg");
        WriteFileBytes(package, c.bytes);
        InputFile source;
        ASSERT_TRUE(source.Open(package));
        FoundSession found;
        bool ok = FindSession(source, c.name, c.scan, found);
        // Maps a failed search to -1, so that one comparison covers the result and the offset;
        // found is not looked at when the search fails.
        EXPECT_EQ(ok ? found.TrailerOffset : -1, c.expected);
        if (ok) {
            EXPECT_EQ(FieldText(found.Trailer.SessionName), c.name);
        }
    }

    // Through the extractor: A's file comes out of the two-session package.
    const std::string package = Path("ab");
    // With 777 bytes behind it the extractor has to scan for B's trailer first and then walk to A,
    // using its default ScanBackwards.
    WriteFileBytes(package, bytesAB + RandomBytes(777, 4));
    const std::string dest = MakeDir("out");
    ASSERT_EQ(Run(package, dest, "A"), "");
    EXPECT_EQ(DirectoryNames(dest), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(ReadFileBytes(dest + "/a.txt"), "from A");
}

// The scan stops at the first window that ends at offset 2048 or earlier.
TEST_F(ExtractTest, BackwardScanReachesDownToOffset1828) {
    // A trailer at 1828 ends at 1828 + 220 = 2048, the last window tried; at 1827 it ends at 2047
    // and is missed once bytes follow it. The window at the very end of the file is tried whatever
    // its place, so trailers at 1000 and at 0 are found with nothing after them. With 500 bytes
    // after the one at 1000 the file has 1720 bytes, and that first window is the last as well.
    struct Case {
        size_t trailerAt, extra;
        bool found;
    } cases[] = {
        {1828, 100, true}, {1827, 100, false}, {1828, 0, true}, {1000, 0, true}, {1000, 500, false},
        {0, 0, true},      {5000, 1, true},    {5000, 300000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("trailer at " + std::to_string(c.trailerAt) + ", extra " + std::to_string(c.extra));
        const std::string package = Path("pkg");
        // A session without files is a bare trailer, so the length of the prefix is the offset at
        // which it must be found.
        WriteFileBytes(package, RawPackage(RandomBytes(c.trailerAt, 8), {}) + RandomBytes(c.extra, 9));
        InputFile source;
        ASSERT_TRUE(source.Open(package));
        FoundSession found;
        EXPECT_EQ(FindSession(source, "Session1", true, found), c.found);
        if (c.found) {
            EXPECT_EQ(found.TrailerOffset, static_cast<int64_t>(c.trailerAt));
        }
    }
}

// The scan takes blocks of places at once: a trailer is found wherever it
// lies relative to the blocks and to the end of the file.
TEST_F(ExtractTest, BackwardScanFindsATrailerAtEveryDistanceFromTheEnd) {
    const std::string package = Path("pkg");
    // The odd length keeps the trailer off any even boundary, so a search that tried just aligned
    // places would miss it.
    const std::string session = RawPackage(RandomBytes(10001, 8), {});
    std::string extra;
    // Extra grows by one byte a round, so the trailer takes 141 neighbouring distances from the
    // end and a gap at the seam of two blocks would show.
    for (size_t length = 0; length <= 140; ++length) {
        WriteFileBytes(package, session + extra);
        InputFile source;
        ASSERT_TRUE(source.Open(package));
        FoundSession found;
        ASSERT_TRUE(FindSession(source, "Session1", true, found)) << length << " bytes after the trailer";
        EXPECT_EQ(found.TrailerOffset, 10001);
        // Bytes that look like the start of an EndMagic must not mislead it.
        extra += "\x0D\xBF\xF9"[length % 3];
    }
    // Distances around 64 KiB and well beyond. With 65536 - 300 bytes after it the whole trailer
    // still lies in the last 64 KiB of the file, for 65236 + 220 is 65456; with 65536 + 17 it lies
    // wholly before them.
    for (size_t length : {65536u - 300u, 65536u + 17u, 300000u}) {
        WriteFileBytes(package, session + RandomBytes(length, 13));
        InputFile source;
        ASSERT_TRUE(source.Open(package));
        FoundSession found;
        ASSERT_TRUE(FindSession(source, "Session1", true, found)) << length << " bytes after the trailer";
        EXPECT_EQ(found.TrailerOffset, 10001);
    }
}

TEST_F(ExtractTest, SessionNameOf63CharactersIsAcceptedAnd64Refused) {
    // The package really carries the name of 63 characters, so the first run succeeds by a match
    // and the second fails on the length of the name asked for, before a search could report that
    // there is no such session.
    const std::string name63(63, 'n');
    const std::string package = Path("pkg");
    SessionOptions options;
    options.SessionName = name63;
    AppendSession(package, {MemoryEntry("f.txt", "x")}, options);
    const std::string dest = MakeDir("out");
    EXPECT_EQ(Run(package, dest, name63), "");
    EXPECT_TRUE(FileExists(dest + "/f.txt"));
    EXPECT_EQ(Run(package, dest, name63 + "n"), "Session name too long");
    options.SessionName = name63 + "n";
    // The writer keeps the same limit, and with no entries given nothing but the name can make it
    // throw; otherwise it could produce a session that the reader refuses to look up.
    EXPECT_THROW(AppendSession(package, {}, options), std::runtime_error);
}

// The order of the events, their percentages, and what a skip does.
TEST_F(ExtractTest, EventsFireAtTheirCallPoints) {
    const std::string package = Path("pkg");
    // The first file is one byte longer than a chunk of 65536, so it takes two chunks and reports
    // three times: at the start and after each chunk. 65536 of 65537 already rounds to 100, which
    // is why "F one 100" appears twice.
    AppendSession(package, {MemoryEntry("one", CompressibleBytes(65537), "sub"), MemoryEntry("two", "0123456789")});
    struct Case {
        const char* label;
        bool skipOne;
        std::vector<std::string> expected;
    } cases[] = {
        {"both written", false,
         {"S one 0", "B one sub", "F one 0", "F one 100", "F one 100", "S one 100", "S two 100", "B two ",
          "F two 0", "F two 100", "S two 100"}},
        {"first skipped", true,
         {"S one 0", "B one sub", "S one 100", "S two 100", "B two ", "F two 0", "F two 100", "S two 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string dest = MakeDir(c.skipOne ? "skip" : "all");
        TLumoExeAppender extractor;
        extractor.DestDir = dest;
        std::vector<std::string> events;
        extractor.OnSessionProgress = [&](TLumoExeAppender&, const std::string& name, int32_t pct, bool& abort) {
            // The flag comes in as false at every call, so a handler has to touch it only to stop.
            EXPECT_FALSE(abort);
            events.push_back("S " + name + " " + std::to_string(pct));
        };
        extractor.OnFileProgress = [&](TLumoExeAppender&, const std::string& name, int32_t pct, bool& abort) {
            EXPECT_FALSE(abort);
            events.push_back("F " + name + " " + std::to_string(pct));
        };
        extractor.OnBeforeFile = [&](TLumoExeAppender& sender, std::string& name, std::string& dir, bool& skip) {
            // The handler gets the destination without the record's sub-directory, which it finds
            // in CurrentSubDir. The extractor does not add it by itself: "one" has the
            // sub-directory "sub" and is still looked for directly in dest below. A caller that
            // wants sub-directories must change dir.
            EXPECT_EQ(dir, dest);
            EXPECT_FALSE(skip);
            events.push_back("B " + name + " " + sender.CurrentSubDir);
            skip = c.skipOne && name == "one";
        };
        EXPECT_EQ(Run(extractor, package), "");
        EXPECT_EQ(events, c.expected);
        // 65537 + 10 in both cases, as the skipped file is counted too.
        EXPECT_EQ(extractor.SessionDone, 65547);
        EXPECT_EQ(FileExists(dest + "/one"), !c.skipOne);
        EXPECT_EQ(ReadFileBytes(dest + "/two"), "0123456789");
    }
}

TEST_F(ExtractTest, OneChunkFileReportsOnceAfterTheStart) {
    const std::string package = Path("pkg");
    // Exactly one chunk, so one report follows the one at the start; a reader that tried for
    // another, empty chunk would report a third time.
    AppendSession(package, {MemoryEntry("f", CompressibleBytes(65536))});
    TLumoExeAppender extractor;
    extractor.DestDir = MakeDir("out");
    std::vector<int32_t> percents;
    extractor.OnFileProgress = [&](TLumoExeAppender&, const std::string&, int32_t pct, bool&) {
        percents.push_back(pct);
    };
    EXPECT_EQ(Run(extractor, package), "");
    EXPECT_EQ(percents, (std::vector<int32_t>{0, 100}));
}

TEST_F(ExtractTest, BeforeFileHandlerRenamesAndRedirects) {
    const std::string package = Path("pkg");
    PackEntry toTarget = MemoryEntry("t.txt", "to the record's directory");
    // The directory ends in a backslash, as a record made on Windows may have it, and must work as
    // a path on this system too. The extractor's DestDir is left empty in this test, since a set
    // one would take the place of TargetDir.
    toTarget.TargetDir = Path("target") + "\\";
    AppendSession(package, {MemoryEntry("a.txt", "renamed"), MemoryEntry("b.txt", "redirected"),
                            MemoryEntry("c.txt", "after a colon"), toTarget});
    MakeDir("target");
    const std::string other = MakeDir("other");

    TLumoExeAppender extractor;
    // Name and dir are passed by reference, and the file is opened at whatever they hold when the
    // handler returns. The first case gives a dir without a final separator and the second one
    // with it, and both must land in the same folder.
    extractor.OnBeforeFile = [&](TLumoExeAppender&, std::string& name, std::string& dir, bool&) {
        if (name == "a.txt") {
            name = "renamed.txt";
            dir = other;
        } else if (name == "b.txt") {
            dir = other + "/";
        } else if (name == "c.txt") {
            dir = other + "/drive:";  // no backslash after a colon
        }
        // t.txt: DestDir is empty, so dir is the record's TargetDir.
    };
    ASSERT_EQ(Run(extractor, package), "");
    // The field keeps the last file's name after Extract has returned.
    EXPECT_EQ(extractor.CurrentFileName, "t.txt");
    EXPECT_EQ(ReadFileBytes(other + "/renamed.txt"), "renamed");
    EXPECT_EQ(ReadFileBytes(other + "/b.txt"), "redirected");
    EXPECT_EQ(ReadFileBytes(other + "/drive:c.txt"), "after a colon");
    EXPECT_EQ(ReadFileBytes(Path("target/t.txt")), "to the record's directory");
    // The full listing also shows that a.txt was not written under its old name beside the new
    // one.
    EXPECT_EQ(DirectoryNames(other), (std::vector<std::string>{"b.txt", "drive:c.txt", "renamed.txt"}));
}

TEST_F(ExtractTest, ExistingFileIsReplacedWhole) {
    const std::string package = Path("pkg");
    AppendSession(package, {MemoryEntry("f.txt", "short", "", 131000000000000000ull)});
    const std::string dest = MakeDir("out");
    // Far longer than the five new bytes, so a file opened without being emptied would keep a tail
    // of the old content.
    WriteFileBytes(dest + "/f.txt", std::string(100000, 'o'));
    ASSERT_EQ(Run(package, dest), "");
    EXPECT_EQ(ReadFileBytes(dest + "/f.txt"), "short");
    // The time is the record's, so it has to be set after the last write, which would otherwise
    // replace it with the present.
    EXPECT_EQ(ModifiedFileTime(dest + "/f.txt"), 131000000000000000ll);
}

// An abort ends the extraction quietly; the file being written goes away.
TEST_F(ExtractTest, AbortsLeaveNoPartialFile) {
    const std::string package = Path("pkg");
    // The first file takes four chunks, as 200000 is 3 times 65536 and 3392 more, and so reports
    // five times: at the start and after each chunk. The second takes two chunks and reports three
    // times.
    AppendSession(package, {MemoryEntry("one", RandomBytes(200000)), MemoryEntry("two", CompressibleBytes(70000))});
    struct Case {
        const char* label;
        const char* event;  // "F" or "S"
        std::string name;
        // Call 3 for "one" comes after two chunks, with 131072 bytes written, and the part must be
        // deleted. Call 5 comes after the fourth chunk, when the file is complete, so it stays
        // although the extraction stops there.
        int call;  // abort on this call of that event for that file (1-based)
        std::vector<std::string> left;
    } cases[] = {
        {"before the first chunk", "F", "one", 1, {}},
        {"in the middle of a file", "F", "one", 3, {}},
        {"after the last chunk", "F", "one", 5, {"one"}},
        {"before the second file", "S", "two", 1, {"one"}},
        {"in the second file", "F", "two", 2, {"one"}},
        {"after the second file", "S", "two", 2, {"one", "two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string dest = MakeDir(std::string("out-") + c.event + c.name + std::to_string(c.call));
        TLumoExeAppender extractor;
        extractor.DestDir = dest;
        int calls = 0;
        auto handler = [&](const char* event) {
            // The event is captured by value because the parameter is gone once the outer lambda
            // returns. In the condition the counter comes after both comparisons, so it counts the
            // calls of the chosen event for the chosen file and nothing else.
            return [&, event](TLumoExeAppender&, const std::string& name, int32_t, bool& abort) {
                if (std::string(event) == c.event && name == c.name && ++calls == c.call) abort = true;
            };
        };
        extractor.OnFileProgress = handler("F");
        extractor.OnSessionProgress = handler("S");
        // A stop by a handler is not an error, so the message is the same as after a complete run.
        EXPECT_EQ(Run(extractor, package), "");
        EXPECT_EQ(DirectoryNames(dest), c.left);
        if (!c.left.empty()) {
            // The first file is in every non-empty list, and its full length shows that what an
            // abort leaves is no partial file.
            EXPECT_EQ(FileLength(dest + "/one"), 200000);
        }
    }
}

TEST_F(ExtractTest, ReadsTheProgramsOwnFileByDefault) {
    TLumoExeAppender extractor;
    // Both defaults matter to a program that carries its own package: it reads its own file, and
    // still finds the session when something was added after the trailer.
    EXPECT_TRUE(extractor.ReadOwnExe);
    EXPECT_TRUE(extractor.ScanBackwards);
    const std::string own = OwnExecutablePath();
    ASSERT_FALSE(own.empty());
    // An ELF file begins with the byte 7F and these three letters, so the path found leads to a
    // program and not, say, to a script that started it.
    EXPECT_EQ(ReadFileBytes(own).substr(1, 3), "ELF");
    extractor.DestDir = dir_;
    try {
        // The scan goes through the whole test program and must not take any of its bytes for a
        // trailer.
        extractor.Extract("Session1");
        FAIL() << "the test program carries no package";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Session not found on extract from " + own);
    }
}

// Every malformed package ends with the extractor's message, and no partial
// file stays behind.
TEST_F(ExtractTest, MalformedPackagesFailWithTheirMessages) {
    const std::string good = CompressibleBytes(5000);
    const std::string stream = Deflate(good);
    const std::string prefix = RandomBytes(2000, 11);
    // The record is sealed with whatever sizes it is given, true or not, so the extractor gets
    // past the checksum and has to notice the false size or name itself.
    auto withRecord = [&](const std::string& name, uint32_t size, uint32_t stored, const std::string& data) {
        RawFile f;
        f.Record = MakeRecord(name, "", "", size, stored, 0);
        f.Data = data;
        return f;
    };
    // A trailer directly after the prefix whose files follow it, so that
    // their data runs into the end of the file (found by the scan).
    auto filesAfterTrailer = [&](const RawFile& f, size_t keep) {
        // In an ordinary package the trailer comes last, and data cut short would run into it
        // instead of the end of the file. Here DataStart is the place right after the trailer, so
        // the missing bytes are really missing.
        SessionTrailer t = MakeTrailer(static_cast<uint32_t>(prefix.size() + TrailerSize), 0, 1, f.Record.Size,
                                       "Session1");
        return prefix + Bytes(&t, TrailerSize) + Bytes(&f.Record, RecordSize) + f.Data.substr(0, keep);
    };
    RawFile first = RawFileOf("first.txt", "written before the damage");
    std::string badHeader = stream;
    // The first two bytes, read as one big-endian number, must be a multiple of 31. 78 DA is
    // 30938, or 998 times 31; 78 00 is 30720 and leaves 30, so the stream is refused before it
    // yields a byte.
    badHeader[1] = 0x00;  // fails the zlib header check
    std::string badCheck = stream;
    // The check value is the last four bytes, so this fault shows after all 5000 bytes were
    // unpacked, and a file that looks complete must still be removed.
    badCheck[badCheck.size() - 1] ^= 0x55;  // fails the Adler-32 check
    FileRecord badMagic = withRecord("bad", 5, 5, "").Record;
    badMagic.Magic ^= 1;
    // Sealed again so that the magic alone is wrong; the next record has the reverse, a right
    // magic under a checksum changed after sealing.
    SealRecord(badMagic);
    FileRecord badChecksum = withRecord("bad", 5, 5, "").Record;
    badChecksum.Checksum ^= 1;

    const std::string P = "@";  // stands for the package path in messages
    const std::string D = "@@\\";  // stands for the destination directory and its backslash
    const std::string recordError = "File prefix format error on extract from " + P;
    struct Case {
        const char* label;
        std::string bytes;
        std::string message;
        // Files finished before the failure stay. With a FileCount of 7, first.txt is written and
        // the second record is then read where the trailer lies: 220 bytes are left where 796 are
        // needed, so the read fails and first.txt remains.
        std::vector<std::string> left;
        std::string session = "Session1";
    } cases[] = {
        {"shorter than a trailer", std::string(219, 'x'), "Stream read error", {}},
        {"empty file", "", "Stream read error", {}},
        {"no trailer", RandomBytes(5000), "Session not found on extract from " + P, {}},
        {"trailer with a bad end magic", RawPackage(prefix, {first}, "Session1", [](SessionTrailer& t) { t.EndMagic = 1; }),
         "Session not found on extract from " + P, {}},
        {"record with a bad magic", RawPackage(prefix, {first, {badMagic, "12345"}}), recordError, {"first.txt"}},
        {"record with a bad checksum", RawPackage(prefix, {first, {badChecksum, "12345"}}), recordError,
         {"first.txt"}},
        {"name ..", RawPackage(prefix, {withRecord("..", 1, 1, "x")}), recordError, {}},
        {"name .", RawPackage(prefix, {withRecord(".", 1, 1, "x")}), recordError, {}},
        {"empty name", RawPackage(prefix, {withRecord("", 1, 1, "x")}), recordError, {}},
        {"name with a backslash", RawPackage(prefix, {withRecord("..\\evil.exe", 1, 1, "x")}), recordError, {}},
        {"name with a slash", RawPackage(prefix, {withRecord("../evil.exe", 1, 1, "x")}), recordError, {}},
        {"name with a drive colon", RawPackage(prefix, {withRecord("C:evil.exe", 1, 1, "x")}), recordError, {}},
        {"name with a NUL byte", RawPackage(prefix, {withRecord(std::string("evil.exe\0.txt", 13), 1, 1, "x")}),
         recordError, {}},
        {"size of 2^31", RawPackage(prefix, {withRecord("big", 0x80000000u, 10, "0123456789")}), recordError, {}},
        {"stored size of 2^31", RawPackage(prefix, {withRecord("big", 200, 0x80000000u, "")}), recordError, {}},
        {"file count past the end", RawPackage(prefix, {first}, "Session1", [](SessionTrailer& t) { t.FileCount = 7; }),
         "Stream read error", {"first.txt"}},
        {"data start past the end",
         RawPackage(prefix, {first}, "Session1", [](SessionTrailer& t) { t.DataStart = 0x7FFFFF00; }),
         "Stream read error", {}},
        {"raw data cut by the end of the file", filesAfterTrailer(withRecord("raw", 100, 100, RandomBytes(100)), 40),
         "Stream read error", {}},
        {"zlib stream cut by the end of the file",
         filesAfterTrailer(withRecord("z", 5000, static_cast<uint32_t>(stream.size()), stream), stream.size() / 2),
         "Stream read error", {}},
        {"stored size shorter than the stream",
         RawPackage(prefix, {withRecord("z", 5000, static_cast<uint32_t>(stream.size() / 2), stream.substr(0, stream.size() / 2))}),
         "Extract error on " + D + "z", {}},
        {"stream inflates to fewer bytes than Size",
         RawPackage(prefix, {withRecord("z", 5010, static_cast<uint32_t>(stream.size()), stream)}),
         "Extract error on " + D + "z", {}},
        {"stream inflates to more bytes than Size",
         RawPackage(prefix, {withRecord("z", 4990, static_cast<uint32_t>(stream.size()), stream)}),
         "Extract error on " + D + "z", {}},
        {"corrupt zlib header", RawPackage(prefix, {first, withRecord("z", 5000, static_cast<uint32_t>(stream.size()), badHeader)}),
         "error", {"first.txt"}},
        {"corrupt zlib check value",
         RawPackage(prefix, {withRecord("z", 5000, static_cast<uint32_t>(stream.size()), badCheck)}), "error", {}},
        {"data start after its own trailer",
         // The previous trailer would end where this one ends: the same window again.
         RawPackage(prefix, {first}, "Other",
                    [&](SessionTrailer& t) {
                        // The trailer is named "Other", so the search for "Session1" goes on to
                        // the previous one, which by this DataStart is the same trailer again. The
                        // walk has to insist on moving towards the start or it would not end. In
                        // the next case DataStart is 0 and the previous trailer would begin at
                        // -220.
                        t.DataStart = static_cast<uint32_t>(prefix.size() + RecordSize + first.Data.size() + TrailerSize);
                    }),
         "Session not found on extract from " + P, {}},
        {"walk before the start of the file", RawPackage("", {first}, "Other"),
         "Session not found on extract from " + P, {}},
    };
    // The same words on one thread and with the compressed files on threads.
    for (const bool threads : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (threads ? ", on threads" : ""));
            const std::string package = Path("pkg");
            const std::string dest = Path("out");
            // What the case before left in the folder would otherwise be counted among the files
            // of this one.
            ASSERT_EQ(std::system(("rm -rf '" + dest + "'").c_str()), 0);
            MakeDir("out");
            WriteFileBytes(package, c.bytes);
            std::string expected = c.message;
            // The longer placeholder is looked for first, since it contains the shorter one. A
            // message with neither, such as "Stream read error", is compared as it stands.
            if (expected.find(D) != std::string::npos) expected.replace(expected.find(D), D.size(), dest + "\\");
            else if (expected.size() && expected.back() == '@') expected.replace(expected.size() - 1, 1, package);
            EXPECT_EQ(Run(package, dest, c.session, threads), expected);
            EXPECT_EQ(DirectoryNames(dest), c.left);
        }
}

TEST_F(ExtractTest, SourceOrDestinationThatCannotBeOpened) {
    const std::string missing = Path("no-such-package");
    // The destination exists here, so the message can come from the source alone.
    EXPECT_EQ(Run(missing, dir_), "Cannot open file " + missing);

    const std::string package = Path("pkg");
    AppendSession(package, {MemoryEntry("f.txt", "x")});
    // The extractor does not create the destination folder; it reports the failure to open the
    // first file in it. The message joins folder and name with a backslash on this system as well.
    const std::string nowhere = Path("no-such-dir");
    // The system's reason follows the message.
    EXPECT_EQ(Run(package, nowhere), "Cannot create file " + nowhere + "\\f.txt: No such file or directory");
}

// A file that cannot be written whole (here: past the process's file size
// limit, as a full disk would stop it) names the file and the system's
// reason, raises the write error, and leaves no part of the file.
TEST_F(ExtractTest, WriteFailureNamesTheFileAndTheReason) {
    const std::string package = Path("pkg");
    // Made before the limit is lowered, because the package with its 300000 random bytes is itself
    // larger than the 64 KiB allowed below and could not be written under it.
    AppendSession(package, {MemoryEntry("small.txt", "x"), MemoryEntry("big.bin", RandomBytes(300000))});
    const std::string dest = MakeDir("out");
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error code that the extractor can report.
    void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Just the soft limit is lowered; the hard one stays as it was, so the test can raise the soft
    // limit again at the end without special rights.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (const bool threads : {false, true}) {
        SCOPED_TRACE(threads ? "on threads" : "on one thread");
        std::string message;
        bool writeError = false;
        TLumoExeAppender extractor;
        extractor.ReadOwnExe = false;
        extractor.SourceFile = package;
        extractor.DestDir = dest;
        if (threads) WithThreads(extractor);
        try {
            extractor.Extract("Session1");
        } catch (const ExtractWriteError& e) {
            writeError = true;
            message = e.what();
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_TRUE(writeError) << message;
        EXPECT_EQ(message, "Stream write error on " + dest + "\\big.bin: File too large");
        EXPECT_TRUE(FileExists(dest + "/small.txt"));
        EXPECT_FALSE(FileExists(dest + "/big.bin"));
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
}

// The survey reads what a session will write without writing it: the total
// size, and the first name that Windows reserves for a device, as a file
// name or a part of a sub-directory. It stops quietly at a damaged record.
TEST_F(ExtractTest, SurveyTotalsTheFilesAndFindsAReservedName) {
    // DestDir is not set and no handler is needed: Survey takes the session's name and returns its
    // findings as a value. Each call writes its package anew under the same name.
    auto survey = [&](const std::string& bytes) {
        const std::string package = Path("survey.pkg");
        WriteFileBytes(package, bytes);
        TLumoExeAppender extractor;
        extractor.ReadOwnExe = false;
        extractor.SourceFile = package;
        return extractor.Survey("Session1");
    };
    RawFile inSubDir = RawFileOf("clip.txt", "clip");
    SetFieldText(inSubDir.Record.SubDir, "media\\LPT2\\clips");
    // The checksum covers the sub-directory, so the record has to be sealed again or the survey
    // would stop at it.
    SealRecord(inSubDir.Record);
    RawFile damaged = RawFileOf("late.txt", "late");
    // Changed without sealing, which makes it the damaged record at which the survey has to stop.
    damaged.Record.Checksum ^= 1;

    SessionSurvey plain = survey(RawPackage("engine", {RawFileOf("a.txt", "aaa"), RawFileOf("b.bin", std::string(5000, 'b'))}));
    // 3 + 5000, the unpacked sizes: the second file is stored as a much shorter stream, but it is
    // the written size that needs room on the disk.
    EXPECT_EQ(plain.TotalBytes, 5003u);
    EXPECT_EQ(plain.ReservedName, "");

    SessionSurvey named = survey(RawPackage("engine", {RawFileOf("a.txt", "aaa"), RawFileOf("Con .txt", "c"), RawFileOf("aux", "x")}));
    EXPECT_EQ(named.TotalBytes, 5u);
    // Neither the case, the blank before the dot nor the extension hides a device name from
    // Windows. Two files qualify, and the first in package order is reported; the total still
    // takes in all three, 3 + 1 + 1.
    EXPECT_EQ(named.ReservedName, "Con .txt");

    // Reports the one part that is reserved, here in the middle of the path, and not the whole
    // sub-directory.
    EXPECT_EQ(survey(RawPackage("engine", {inSubDir})).ReservedName, "LPT2");

    // Neither the 4 bytes of the damaged record nor the name "nul" behind it appears in the
    // result, because the position of the next record follows from a size that can no longer be
    // relied on.
    SessionSurvey cut = survey(RawPackage("engine", {RawFileOf("a.txt", "aaa"), damaged, RawFileOf("nul", "n")}));
    EXPECT_EQ(cut.TotalBytes, 3u);
    EXPECT_EQ(cut.ReservedName, "");
    // These 17 bytes are fewer than a trailer has. Extract would throw for such a file; Survey
    // returns an empty result, so its caller must not read zero bytes as proof of a valid session.
    EXPECT_EQ(survey("no package at all").TotalBytes, 0u);
    EXPECT_FALSE(FileExists(Path("Con .txt")));
}

// Packages that once made the extractor misbehave (found by fuzzing): each
// ends normally or with an error, and every file written carries a name a
// record gave, inside the destination.
TEST_F(ExtractTest, RegressionInputsEndCleanly) {
    const std::string fixtures = std::string(TUMBLET_SOURCE_DIR) + "/tests/fixtures/package";
    for (const std::string& name : DirectoryNames(fixtures)) {
        // The folder may hold other fixtures; the prefix of eight characters picks out the ones
        // for this test.
        if (name.compare(0, 8, "regress-") != 0) continue;
        for (bool scan : {true, false}) {
            SCOPED_TRACE(name + (scan ? " with the scan" : " without the scan"));
            // The destination lies inside a folder of its own, so a file that climbed one level up
            // would appear beside "out" and fail the listing below.
            const std::string area = MakeDir("area");
            const std::string dest = MakeDir("area/out");
            TLumoExeAppender extractor;
            extractor.DestDir = dest;
            extractor.ScanBackwards = scan;
            std::set<std::string> named;
            extractor.OnBeforeFile = [&](TLumoExeAppender&, std::string& fileName, std::string&, bool&) {
                // Collected before the extractor opens the file, so every name it may write is
                // known when the folder is compared with the set.
                named.insert(fileName);
            };
            // The message is ignored on purpose, as a normal end and an error are both allowed.
            // What counts is that the call returns and which files it leaves.
            Run(extractor, fixtures + "/" + name);
            EXPECT_EQ(DirectoryNames(area), std::vector<std::string>{"out"});
            for (const std::string& written : DirectoryNames(dest)) EXPECT_EQ(named.count(written), 1u) << written;
            ASSERT_EQ(std::system(("rm -rf '" + area + "'").c_str()), 0);
        }
    }
}

// Files written side by side: the same bytes and times as on one thread,
// every event on the caller's thread, and the progress never going back nor
// past the session's size.
TEST_F(ExtractTest, ThreadsWriteWhatOneThreadWrites) {
    const std::string package = Path("pkg");
    std::vector<PackEntry> entries;
    // Large files after small ones, a raw one, an empty one, random and
    // compressible data, one larger than all others last.
    entries.push_back(MemoryEntry("a.txt", "tiny", "", 131000000000000000ull));
    entries.push_back(MemoryEntry("empty.dat", ""));
    // Odd parts are random and even ones compressible, with lengths and times that differ from
    // part to part, so two files exchanged by the threads would show in the bytes or the time.
    for (int i = 0; i < 6; ++i)
        entries.push_back(MemoryEntry("part" + std::to_string(i) + ".bin",
                                      i % 2 ? RandomBytes(150000 + 777 * i, i) : CompressibleBytes(400000 + i, i),
                                      "", 132000000000000000ull + i));
    entries.push_back(MemoryEntry("big.swf", CompressibleBytes(3000000, 99)));
    AppendSession(package, entries);

    // The run on one thread is the oracle: its files are compared with the threaded ones by name,
    // content and time.
    const std::string single = MakeDir("single");
    ASSERT_EQ(Run(package, single), "");

    const std::string parallel = MakeDir("parallel");
    TLumoExeAppender extractor;
    extractor.DestDir = parallel;
    WithThreads(extractor);
    const std::thread::id caller = std::this_thread::get_id();
    bool offThread = false;
    int64_t last = 0, highest = 0;
    bool backwards = false;
    // As the engine's progress window counts: the session event comes
    // before and after each file, when FileDone still holds the last file's.
    auto progress = [&](bool fileEvent) {
        // SessionDone holds the files finished and FileDone the current one, so a file event adds
        // the two. Both pass through uint32_t because they are signed 32-bit fields, and a count
        // of 2^31 or more would otherwise become negative.
        return [&, fileEvent](TLumoExeAppender& x, const std::string&, int32_t, bool&) {
            if (std::this_thread::get_id() != caller) offThread = true;
            const int64_t done =
                int64_t{static_cast<uint32_t>(x.SessionDone)} + (fileEvent ? static_cast<uint32_t>(x.FileDone) : 0);
            if (done < last) backwards = true;
            last = done;
            highest = std::max(highest, done);
        };
    };
    extractor.OnFileProgress = progress(true);
    extractor.OnSessionProgress = progress(false);
    extractor.OnBeforeFile = [&](TLumoExeAppender&, std::string&, std::string&, bool&) {
        if (std::this_thread::get_id() != caller) offThread = true;
    };
    ASSERT_EQ(Run(extractor, package), "");

    EXPECT_FALSE(offThread);
    EXPECT_FALSE(backwards);
    // Equal, so the progress reaches the end and at no report goes beyond it; a file counted both
    // as current and as finished would push it over.
    EXPECT_EQ(highest, extractor.TotalSize);
    EXPECT_EQ(DirectoryNames(parallel), DirectoryNames(single));
    for (const std::string& name : DirectoryNames(single)) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFileBytes(parallel + "/" + name), ReadFileBytes(single + "/" + name));
        EXPECT_EQ(ModifiedFileTime(parallel + "/" + name), ModifiedFileTime(single + "/" + name));
    }
}

// With files on threads, the failure reported is the first in package
// order, in the words one thread uses, whichever thread meets its failure
// first; no file after the failing one is there. The oracle is the same
// package on one thread.
TEST_F(ExtractTest, ThreadsReportTheFirstFailureInPackageOrder) {
    // Two million bytes must be unpacked before the wrong check value at the end is met, while the
    // small stream below fails at its header. A thread with the second fault is thus likely to
    // fail first although its file comes later in the package.
    const std::string big = CompressibleBytes(2000000, 5);
    const std::string bigStream = Deflate(big);
    std::string lateFault = bigStream;  // found only at the end of a long inflate
    lateFault[lateFault.size() - 1] ^= 0x55;
    const std::string small = CompressibleBytes(5000, 6);
    const std::string smallStream = Deflate(small);
    std::string earlyFault = smallStream;  // found at once
    earlyFault[1] = 0x00;
    auto file = [](const std::string& name, const std::string& content, uint32_t size = 0) {
        RawFile f = RawFileOf(name, content);
        // A size other than zero replaces the true one in the record, which is sealed again.
        // quickshort claims 5010 bytes and its stream gives 5000, so it fails without any damage
        // to the stream.
        if (size) {
            f.Record.Size = size;
            SealRecord(f.Record);
        }
        return f;
    };
    // For data that is compressed already: the caller states the unpacked size, and the stored
    // size is the length of the data as given, faults included.
    auto stored = [](const std::string& name, uint32_t size, const std::string& data) {
        RawFile f;
        f.Record = MakeRecord(name, "", "", size, static_cast<uint32_t>(data.size()), 0);
        f.Data = data;
        return f;
    };
    FileRecord damaged = MakeRecord("damaged", "", "", 5, 5, 0);
    damaged.Checksum ^= 1;
    const RawFile good0 = file("good0", big);
    const RawFile good1 = file("good1", CompressibleBytes(900000, 8));
    const RawFile slowBad = stored("slowbad", static_cast<uint32_t>(big.size()), lateFault);
    const RawFile quickBad = stored("quickbad", static_cast<uint32_t>(small.size()), earlyFault);
    const RawFile quickShort = file("quickshort", small, static_cast<uint32_t>(small.size() + 10));
    struct Case {
        const char* label;
        std::vector<RawFile> files;
        // Left empty in the other rows, where it matches no file, since none here has an empty
        // name.
        std::string missingDirFor;  // a file that the handler sends to a folder that is not there
    } cases[] = {
        {"a slow failure before a quick one", {good0, slowBad, quickBad, good1}},
        {"a slow failure before files written whole meanwhile", {slowBad, file("quick", small), file("raw", "x")}},
        {"a slow failure before a short stream", {good0, slowBad, quickShort}},
        {"a slow failure before a damaged record", {good1, slowBad, good0, {damaged, "12345"}}},
        {"a slow failure before a file that cannot be created", {good0, slowBad, good1}, "good1"},
        {"a quick failure after good files", {good0, good1, quickBad, file("after", big)}},
        {"a damaged record after good files", {good0, file("next", big), {damaged, "12345"}, good1}},
        {"a file that cannot be created after a large one", {good0, good1, file("c", big)}, "good1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string package = Path("pkg");
        // Written once for both runs, so the one difference between them is the use of threads.
        WriteFileBytes(package, RawPackage(RandomBytes(1000, 3), c.files));
        std::string results[2];
        std::vector<std::string> left[2];
        for (const bool threads : {false, true}) {
            const std::string dest = Path(threads ? "threads" : "one");
            ASSERT_EQ(std::system(("rm -rf '" + dest + "'").c_str()), 0);
            MakeDir(threads ? "threads" : "one");
            TLumoExeAppender extractor;
            extractor.DestDir = dest;
            if (threads) WithThreads(extractor);
            extractor.OnBeforeFile = [&](TLumoExeAppender&, std::string& name, std::string& dir, bool&) {
                // The folder is not there, so creating the file fails on the caller's side of the
                // work while earlier files may still be with the threads. Their failures come
                // first in the report all the same.
                if (name == c.missingDirFor) dir += "/missing";
            };
            results[threads] = Run(extractor, package);
            const std::string placeholder = "<dest>";
            // The two runs write to different folders, and some messages contain the path; with
            // the placeholder in its place they can be compared word for word.
            if (results[threads].find(dest) != std::string::npos)
                results[threads].replace(results[threads].find(dest), dest.size(), placeholder);
            left[threads] = DirectoryNames(dest);
        }
        // Without this a package that both runs accept would pass the comparison below and test
        // nothing.
        EXPECT_NE(results[0], "");
        EXPECT_EQ(results[1], results[0]);
        // Files that a thread finished while an earlier one was still failing must be taken back:
        // after slowbad in first place neither quick nor raw may remain, as one thread would not
        // have reached them.
        EXPECT_EQ(left[1], left[0]);
    }
}

// A stop from the progress window while threads write: the extraction ends
// at once and quietly, every file left is whole, and the one being written
// on each thread is gone.
TEST_F(ExtractTest, StopWhileThreadsWriteLeavesOnlyWholeFiles) {
    const std::string package = Path("pkg");
    std::vector<PackEntry> entries;
    // Twelve files for two threads: most are still to come when the stop
    // comes, however late the caller's thread is woken.
    for (int i = 0; i < 12; ++i)
        entries.push_back(MemoryEntry("video" + std::to_string(i) + ".flv", CompressibleBytes(2500000, 20 + i)));
    AppendSession(package, entries);
    const std::string dest = MakeDir("out");
    TLumoExeAppender extractor;
    extractor.DestDir = dest;
    WithThreads(extractor);
    // Has to follow WithThreads, which sets four workers.
    extractor.Workers = 2;
    int64_t doneAtStop = -1;
    extractor.OnFileProgress = [&](TLumoExeAppender& x, const std::string&, int32_t, bool& abort) {
        const int64_t done = int64_t{static_cast<uint32_t>(x.SessionDone)} + static_cast<uint32_t>(x.FileDone);
        // 3000000 is more than one file of 2500000 and a tenth of the 30000000 in all, so the stop
        // comes in the midst of the work. The first condition keeps the figure of the first stop
        // and asks for it once.
        if (doneAtStop < 0 && done > 3000000) {
            doneAtStop = done;
            abort = true;
        }
    };
    ASSERT_EQ(Run(extractor, package), "");
    // Makes sure that the stop was really asked for; otherwise the checks below would say nothing
    // about it.
    ASSERT_GT(doneAtStop, 0);
    const std::vector<std::string> left = DirectoryNames(dest);
    // Some files must be missing, or the extraction went on to the end in spite of the stop.
    EXPECT_LT(left.size(), entries.size());
    for (const std::string& name : left) EXPECT_EQ(FileLength(dest + "/" + name), 2500000) << name;
}

// Two files of the same name: the later replaces the earlier once that is
// written, as on one thread. A handler that deletes a file written before
// waits for the threads first, and the delete succeeds.
TEST_F(ExtractTest, ThreadsKeepTheOrderOfFilesOfTheSameName) {
    const std::string package = Path("pkg");
    // The earlier same.bin is much larger than the later one, so side by side the later would tend
    // to be finished first and then be overwritten by the earlier. The extractor has to hold to
    // the package's order for files of one name.
    AppendSession(package, {MemoryEntry("same.bin", CompressibleBytes(2000000, 1)), MemoryEntry("other.bin", "x"),
                            MemoryEntry("same.bin", CompressibleBytes(300000, 2)),
                            MemoryEntry("first.exe", CompressibleBytes(1500000, 3)),
                            MemoryEntry("second.exe", CompressibleBytes(200000, 4))});
    const std::string dest = MakeDir("out");
    TLumoExeAppender extractor;
    extractor.DestDir = dest;
    WithThreads(extractor);
    bool deleted = false;
    extractor.OnBeforeFile = [&](TLumoExeAppender& x, std::string& name, std::string& dir, bool&) {
        if (name == "second.exe") {
            // The event for second.exe can come while a thread is still writing the 1500000 bytes
            // of first.exe. Without the wait the delete could find no finished file, or the file
            // could appear again after it.
            x.FinishWrites();
            deleted = ::unlink((dir + "/first.exe").c_str()) == 0 && !FileExists(dir + "/first.exe");
        }
    };
    ASSERT_EQ(Run(extractor, package), "");
    // The two contents differ in seed and length, so the comparison shows that the file is the
    // later one and whole.
    EXPECT_EQ(ReadFileBytes(dest + "/same.bin"), CompressibleBytes(300000, 2));
    EXPECT_TRUE(deleted);
    // One same.bin for two records, and no first.exe: a file that a handler deleted after the wait
    // is not put back.
    EXPECT_EQ(DirectoryNames(dest), (std::vector<std::string>{"other.bin", "same.bin", "second.exe"}));
}
