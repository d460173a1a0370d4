/*
 * Tests the FILE-backed KVFile stream layer inside a temporary PlatformFileLayer. Each test opens
 * handles with Open, drives Read, Write, Seek, Tell, GetSize and IsEOF, and checks both the
 * returned statuses and the bytes seen through the layer's directory helper. The first tests cover
 * the normal paths, including read-to-end behaviour around the 2^31 boundary. The later tests pin
 * down refusals: bad modes and paths, null or foreign handles, null buffers, and seeks that would
 * not move the stream.
 */
#include "kernel/KVFileCommonFILE.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/KVFileTestSupport.h"

using namespace kvl;

namespace {

class StreamTest : public ::testing::Test {
protected:
    kvtest::PlatformFileLayer layer;
    KVFile& files = layer.Files();

    // Uses EXPECT rather than ASSERT, so a failed open still returns, possibly with a null handle,
    // and the test goes on; the path is streamed into the failure message.
    KVFileHandle OpenOk(const char* path, int32_t mode) {
        KVFileHandle h = nullptr;
        EXPECT_EQ(files.Open(path, mode, &h), 0) << path;
        EXPECT_NE(h, nullptr);
        return h;
    }
};

} // namespace

TEST_F(StreamTest, WrittenBytesReadBackWithPositionAndSize) {
    KVFileHandle w = OpenOk("data.bin", KVFILE_WRITE);
    uint32_t written = 0;
    EXPECT_EQ(files.Write(w, "0123456789", 10, &written, 0), 0);
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(files.Tell(w), 10);
    EXPECT_EQ(files.Close(w), 0);

    KVFileHandle r = OpenOk("data.bin", KVFILE_READ);
    EXPECT_EQ(files.GetSize(r), 10u);
    EXPECT_EQ(files.Tell(r), 0);  // GetSize puts the position back
    char buffer[16] = {0};
    uint32_t got = 0;
    EXPECT_EQ(files.Read(r, buffer, 4, &got), 0);
    EXPECT_EQ(got, 4u);
    EXPECT_STREQ(buffer, "0123");
    EXPECT_EQ(files.IsEOF(r), 0);

    // Origins follow the fseek convention, as the numbers show: 1 is relative (4 + 2 = 6), 0 is
    // absolute, and 2 counts from the end (10 - 3 = 7).
    EXPECT_EQ(files.Seek(r, 2, 1), 0);
    EXPECT_EQ(files.Tell(r), 6);
    EXPECT_EQ(files.Seek(r, 1, 0), 0);
    EXPECT_EQ(files.Tell(r), 1);
    EXPECT_EQ(files.Seek(r, -3, 2), 0);
    EXPECT_EQ(files.Tell(r), 7);
    // From position 7 of 10 only three bytes remain, so a 16-byte request returns 3 and sets
    // IsEOF; the next read fails with a zero count.
    EXPECT_EQ(files.Read(r, buffer, 16, &got), 0);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_EQ(files.IsEOF(r), 1);

    EXPECT_EQ(files.Read(r, buffer, 16, &got), KV_READ_FAILED);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(files.Close(r), 0);
}

// A read-to-the-end loop over a file of 2^31 bytes or more must stop: the
// end is seen past the sizes that Tell and GetSize can tell.
TEST_F(StreamTest, TheEndIsSeenInFilesAtAndAbove2To31Bytes) {
    // The sizes sit just below 2^31, exactly at it, a few bytes above it, and above 2^32, so any
    // 32-bit truncation of size or position would show up as a missed end.
    for (const uint64_t size : {uint64_t(0x7fffffff), uint64_t(0x80000000), uint64_t(0x80000005),
                                uint64_t(0x10000000a)}) {
        SCOPED_TRACE(size);
        {
            KVFileHandle w = OpenOk("big.bin", KVFILE_WRITE);
            uint32_t written = 0;
            EXPECT_EQ(files.Write(w, "k", 1, &written, 0), 0);
            EXPECT_EQ(files.Close(w), 0);
        }
        // Sparse: no disk is filled.
        std::filesystem::resize_file(layer.Base() + "big.bin", size);
        KVFileHandle r = OpenOk("big.bin", KVFILE_READ);
        EXPECT_EQ(files.IsEOF(r), 0);
        // Two bytes before the end: reading one leaves one byte, so IsEOF must still be 0, and
        // only the short 4-byte read that follows sets it.
        EXPECT_EQ(files.Seek(r, -2, 2), 0);
        EXPECT_EQ(files.IsEOF(r), 0);
        char buffer[4] = {0};
        uint32_t got = 0;
        EXPECT_EQ(files.Read(r, buffer, 1, &got), 0);
        EXPECT_EQ(files.IsEOF(r), 0);
        EXPECT_EQ(files.Read(r, buffer, 4, &got), 0);
        EXPECT_EQ(got, 1u);
        EXPECT_EQ(files.IsEOF(r), 1);
        EXPECT_EQ(files.Read(r, buffer, 4, &got), KV_READ_FAILED);
        EXPECT_EQ(files.IsEOF(r), 1);
        EXPECT_EQ(files.Close(r), 0);
        std::filesystem::remove(layer.Base() + "big.bin");
    }
}

TEST_F(StreamTest, UpdateModeChangesAnExistingFileInPlace) {
    layer.Dir().WriteFile("u.txt", "abcdef");
    KVFileHandle h = OpenOk("u.txt", KVFILE_UPDATE);
    files.Seek(h, 2, 0);
    // A null count pointer is accepted on write; only the status is checked here.
    EXPECT_EQ(files.Write(h, "XY", 2, nullptr, 0), 0);
    files.Close(h);
    EXPECT_EQ(layer.Dir().ReadFile("u.txt"), "abXYef");
}

TEST_F(StreamTest, WriteModeTruncates) {
    layer.Dir().WriteFile("t.txt", "long old content");
    KVFileHandle h = OpenOk("t.txt", KVFILE_WRITE);
    files.Write(h, "new", 3, nullptr, 0);
    files.Close(h);
    EXPECT_EQ(layer.Dir().ReadFile("t.txt"), "new");
}

TEST_F(StreamTest, OpenFailuresAnswerTheirStatusAndANullHandle) {
    layer.Dir().WriteFile("present.txt", "x");
    layer.Dir().WriteFile("sub/inner.txt", "x");
    // A 5000-character name makes the platform open fail, and that failure comes back as the
    // mode's own open status rather than KV_INVALID, which is kept for a bad mode or a null path
    // or out-pointer.
    const std::string tooLong(5000, 'a');
    struct Case {
        const char* path;
        int32_t mode;
        int32_t status;
    } cases[] = {
        {"present.txt", 3, KV_INVALID},
        {"present.txt", -1, KV_INVALID},
        {"missing.txt", KVFILE_READ, KV_OPEN_READ_FAILED},
        {"missing.txt", KVFILE_UPDATE, KV_OPEN_WRITE_FAILED},
        {"no/such/dir/file.txt", KVFILE_WRITE, KV_OPEN_WRITE_FAILED},
        {"", KVFILE_READ, KV_OPEN_READ_FAILED},
        {"", KVFILE_WRITE, KV_OPEN_WRITE_FAILED},
        {tooLong.c_str(), KVFILE_READ, KV_OPEN_READ_FAILED},
        {tooLong.c_str(), KVFILE_WRITE, KV_OPEN_WRITE_FAILED},
        {nullptr, KVFILE_READ, KV_INVALID},
        // A directory is not a file, in any mode.
        {"sub", KVFILE_READ, KV_OPEN_READ_FAILED},
        {"sub/", KVFILE_READ, KV_OPEN_READ_FAILED},
        {"sub", KVFILE_UPDATE, KV_OPEN_WRITE_FAILED},
        {"sub", KVFILE_WRITE, KV_OPEN_WRITE_FAILED},
    };
    for (const Case& c : cases) {
        // The handle is preset to a non-null dummy, so the null check afterwards shows that Open
        // clears it on every failure.
        KVFileHandle h = reinterpret_cast<KVFileHandle>(&cases);
        EXPECT_EQ(files.Open(c.path, c.mode, &h), c.status)
            << (c.path ? std::string(c.path).substr(0, 40) : "null") << " mode " << c.mode;
        EXPECT_EQ(h, nullptr);
    }
    // A null out-pointer is refused even for a file that exists.
    EXPECT_EQ(files.Open("present.txt", KVFILE_READ, nullptr), KV_INVALID);
}

TEST_F(StreamTest, PathsWithParentStepsAreUsedAsGiven) {
    layer.Dir().WriteFile("top.txt", "top");
    layer.Dir().WriteFile("sub/x", "");
    // The ".." step is not normalised away: the path reaches the platform as given, which is why
    // sub must exist as a real directory.
    KVFileHandle h = OpenOk("sub/../top.txt", KVFILE_READ);
    char buffer[3];
    EXPECT_EQ(files.Read(h, buffer, 3, nullptr), 0);
    EXPECT_EQ(std::string(buffer, 3), "top");
    files.Close(h);
}

TEST_F(StreamTest, NullAndForeignHandlesAreRefusedWithoutBeingTouched) {
    int notAStream = 0;
    KVFileHandle closed = OpenOk("c.txt", KVFILE_WRITE);
    files.Close(closed);
    // Three kinds of bad handle: null, a pointer to something that is not a stream, and one
    // already closed. Counts start at 99 so the zeroing is visible, and Tell, GetSize and IsEOF
    // answer -1, 0 and 1.
    KVFileHandle bad[] = {nullptr, &notAStream, closed};
    for (KVFileHandle h : bad) {
        char buffer[4] = {0};
        uint32_t count = 99;
        EXPECT_EQ(files.Read(h, buffer, 4, &count), KV_INVALID);
        EXPECT_EQ(count, 0u);
        count = 99;
        EXPECT_EQ(files.Write(h, buffer, 4, &count, 0), KV_INVALID);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(files.Close(h), KV_INVALID);
        EXPECT_EQ(files.Seek(h, 0, 0), KV_INVALID);
        EXPECT_EQ(files.Tell(h), -1);
        EXPECT_EQ(files.GetSize(h), 0u);
        EXPECT_EQ(files.IsEOF(h), 1);
    }
}

TEST_F(StreamTest, NullBuffersAreRefused) {
    layer.Dir().WriteFile("n.txt", "abc");
    KVFileHandle h = OpenOk("n.txt", KVFILE_UPDATE);
    EXPECT_EQ(files.Read(h, nullptr, 3, nullptr), KV_INVALID);
    EXPECT_EQ(files.Write(h, nullptr, 3, nullptr, 0), KV_INVALID);
    // A position still at 0 shows the refused calls did not move the stream.
    EXPECT_EQ(files.Tell(h), 0);
    files.Close(h);
}

TEST_F(StreamTest, SeeksThatWouldNotMoveLeaveTheStreamAlone) {
    layer.Dir().WriteFile("s.txt", "abc");
    KVFileHandle h = OpenOk("s.txt", KVFILE_READ);
    // The handle is cast to FILE* so the C end-of-file indicator can be inspected directly.
    FILE* stream = static_cast<FILE*>(h);
    char buffer[8];
    files.Read(h, buffer, 8, nullptr);  // short read: end-of-file indicator set
    ASSERT_NE(std::feof(stream), 0);
    // A zero relative seek, and a seek to the current absolute position, are skipped, so the
    // indicator set by the short read stays on.
    files.Seek(h, 0, 1);
    EXPECT_NE(std::feof(stream), 0);
    files.Seek(h, files.Tell(h), 0);
    EXPECT_NE(std::feof(stream), 0);
    EXPECT_EQ(files.Seek(h, 0, 2), 0);  // always seeks, which clears the indicator
    EXPECT_EQ(std::feof(stream), 0);
    EXPECT_EQ(files.Seek(h, 0, 77), 0);  // an unknown origin is passed on; no failure reported
    files.Close(h);
}

TEST_F(StreamTest, StreamsLeftOpenAreClosedWithTheLayer) {
    // Leak-checked by the sanitizer build.
    OpenOk("left.txt", KVFILE_WRITE);
    SUCCEED();
}
