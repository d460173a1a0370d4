/*
 * Tests a file layer that answers reads from pak archives before falling back to the platform file
 * layer beneath it. Each fixture test writes paks and a descriptor under a fresh "game/"
 * directory, then calls SetBasePath, which reads "paks/paks.kvpakdesc" through the platform layer
 * and loads the paks marked to load with the project. Other paks load later by group name or
 * descriptor index, and ReleaseTemporaryPaks drops those loaded with the project or a group. The
 * tests cover lookup order and letter case, byte-exact reads and seeks in stored and compressed
 * entries, handle slots, wildcard listings, one logged rejection per malformed descriptor or pak,
 * logging of unpacked files, and bodies delivered later by a worker thread. SetPlatformFile must
 * come before SetBasePath, because the descriptor and the paks are read through that layer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/KVLog.h"
#include "kernel/KVPak.h"
#include "kernel/KVProperties.h"
#include "support/KVFileTestSupport.h"
#include "support/KVMemoryFile.h"
#include "support/KVPakFileFuzz.h"
#include "support/KVPakWriter.h"
#include "support/KVTestDiskFile.h"
#include "support/KVTestLog.h"
#include "support/KVTestThreadFactory.h"

using namespace kvl;
using kvtest::KVPakDescriptorEntry;
using kvtest::KVPakWriter;

namespace {

// Random bytes, or a text that compresses well.
std::string Bytes(size_t n, uint32_t seed, bool compressible = false) {
    // Seeded, so the same arguments give the same bytes each time: the truncation test builds
    // Bytes(600, 3) twice and compares the two.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    // The compressible form draws from only the four letters 'a' to 'd', which zlib shrinks well;
    // the other form spans all 256 byte values and barely compresses.
    for (size_t i = 0; i < n; ++i) s[i] = compressible ? char('a' + rng() % 4) : char(rng() & 0xff);
    return s;
}

// A project directory "game/" in a fresh working directory, read through a
// pak layer in front of the platform file layer.
class KVPakTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed first so that messages from Init and from the descriptor read in SetBasePath
        // are counted by the tests.
        log.Install();
        // Ends in '/', so relative names are appended directly, as in project + "data/a.txt".
        project = files.Base() + "game/";
        pak.SetPlatformFile(&files.Files());
        // Phase 0 only: LogUnpackedFilesIsDeclaredInPhaseTwo shows the property is read in phase
        // 2, so every fixture test starts with unpacked-file logging off.
        pak.Init(0);
    }

    void WriteFile(const std::string& relative, const std::string& content) {
        files.Dir().WriteFile("game/" + relative, content);
    }
    void WritePak(const std::string& name, KVPakWriter& writer, bool compressed) {
        // Paks sit in "paks/<name>.kvpak" under the project, and the descriptor names them without
        // the folder or extension.
        WriteFile("paks/" + name + ".kvpak", writer.Build(compressed));
    }
    void WriteDescriptor(const std::vector<KVPakDescriptorEntry>& entries) {
        // This is the one descriptor path the layer reads when the base path is set; without the
        // file no pak loads and nothing is logged.
        WriteFile("paks/paks.kvpakdesc", kvtest::BuildPakDescriptor(entries));
    }
    // One pak loaded with the project.
    void StartWith(KVPakWriter& writer, bool compressed, const std::string& name = "main") {
        WritePak(name, writer, compressed);
        // The fields are name, load with the project, compressed and group, as
        // GetDescriptorRecords reports them in DescriptorTextsAreBoundedByTheirFields.
        WriteDescriptor({{name, true, compressed, ""}});
        // Called last, because it reads the descriptor and loads the paks at once, and a second
        // base path in the same run is ignored.
        pak.SetBasePath(project);
    }

    // The same data loaded twice: stored as "s.bin" and compressed as "c.bin".
    void StartStoredAndPacked(const std::string& data) {
        KVPakWriter stored, packed;
        stored.Add("s.bin", data);
        packed.Add("c.bin", data);
        WritePak("stored", stored, false);
        WritePak("packed", packed, true);
        // Both load with the project, so one open of "s.bin" or "c.bin" compares the stored and
        // the compressed path over identical bytes.
        WriteDescriptor({{"stored", true, false, ""}, {"packed", true, true, ""}});
        pak.SetBasePath(project);
    }

    KVFileHandle OpenRead(const std::string& path) {
        KVFileHandle h = nullptr;
        // Every failure becomes nullptr, so the status code is lost; tests that check codes call
        // pak.Open themselves.
        if (pak.Open(path.c_str(), KVFILE_READ, &h) != KV_OK) return nullptr;
        return h;
    }

    // Reads to the end in pieces of the given size.
    std::string ReadRest(KVFileHandle h, uint32_t piece = 4096) {
        std::string out;
        std::vector<char> buffer(piece);
        for (;;) {
            uint32_t got = 0;
            // Stops at the first failing or empty read; since a read at the end fails, this ends
            // at end of file. With pieces of 777 over 2000 bytes, the reads give 777, 777 and 446,
            // and the fourth fails.
            if (pak.Read(h, buffer.data(), piece, &got) != KV_OK || got == 0) break;
            out.append(buffer.data(), got);
        }
        return out;
    }

    std::string ReadFile(const std::string& path) {
        KVFileHandle h = OpenRead(path);
        // A marker no test content equals, so a missing file cannot pass as an empty one.
        if (!h) return "<missing>";
        std::string data = ReadRest(h);
        pak.Close(h);
        return data;
    }

    kvtest::PlatformFileLayer files;
    kvtest::KVTestLog log;
    KVPak pak;
    std::string project;
};

} // namespace

TEST_F(KVPakTest, PakFilesComeBeforePlainFilesAndMissingOnesFallBack) {
    KVPakWriter w;
    w.Add("data/a.txt", "from the pak");
    WriteFile("data/a.txt", "from the disk");
    WriteFile("data/b.txt", "only on disk");
    StartWith(w, false);
    ASSERT_EQ(pak.GetLoadedPakCount(), 1u);

    // a.txt is both in the pak and on disk; the pak's copy is served and its handle belongs to the
    // pak.
    KVFileHandle h = OpenRead(project + "data/a.txt");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(pak.OwnsHandle(h));
    EXPECT_EQ(ReadRest(h), "from the pak");
    EXPECT_EQ(pak.Close(h), KV_OK);

    h = OpenRead(project + "data/b.txt");
    ASSERT_NE(h, nullptr);
    // b.txt is only on disk, so the handle comes from the platform layer, yet closing it still
    // goes through the pak layer.
    EXPECT_FALSE(pak.OwnsHandle(h));
    EXPECT_EQ(ReadRest(h), "only on disk");
    EXPECT_EQ(pak.Close(h), KV_OK);

    // Preset to a non-null value to show that a failed open clears the caller's handle.
    KVFileHandle none = &h;
    EXPECT_EQ(pak.Open((project + "data/c.txt").c_str(), KVFILE_READ, &none), KV_OPEN_READ_FAILED);
    EXPECT_EQ(none, nullptr);
    // Whether a file exists is answered as a read would find it.
    EXPECT_EQ(pak.Exists((project + "data/a.txt").c_str()), 1);
    // Exists returns 1 or 0 rather than a status, and gives 0 for a name found neither in a pak
    // nor on disk.
    EXPECT_EQ(pak.Exists((project + "paks/../data/x.txt").c_str()), 0);
}

// A file a read finds in a pak exists and has its entry's size, whatever the
// letter case of its name and however it is packed; a writer's question
// sees the disk only, and a pak that is gone holds nothing.
TEST_F(KVPakTest, ExistsAndSizeSeeThePaksAndAWritersQuestionTheDisk) {
    // Both are large enough to span many read buffers: 70000 compressible bytes in the stored pak
    // and 50000 random bytes in the compressed one.
    const std::string beep = Bytes(70000, 5, true);
    const std::string boom = Bytes(50000, 6);
    KVPakWriter stored, packed;
    stored.Add("snd/beep.ogg", beep);
    stored.Add("data/both.txt", "from the pak");
    packed.Add("snd/boom.ogg", boom);
    WriteFile("data/both.txt", "disk");
    WriteFile("data/plain.txt", "plain file");
    WritePak("stored", stored, false);
    WritePak("packed", packed, true);
    WriteDescriptor({{"stored", true, false, ""}, {"packed", true, true, ""}});
    pak.SetBasePath(project);
    ASSERT_EQ(pak.GetLoadedPakCount(), 2u);
    struct Row {
        std::string path;
        int32_t exists;
        uint32_t size;
        int32_t onDisk;
    };
    // data/both.txt reports 12, the length of "from the pak", not the 4 of its disk copy, so the
    // size comes from the pak entry. The relative and case-changed paths find the same entry.
    const Row rows[] = {
        {project + "snd/beep.ogg", 1, uint32_t(beep.size()), 0},
        {project + "SND/Beep.OGG", 1, uint32_t(beep.size()), 0},
        {"snd/beep.ogg", 1, uint32_t(beep.size()), 0},
        {project + "snd/boom.ogg", 1, uint32_t(boom.size()), 0},
        {project + "data/both.txt", 1, 12, 1},
        {project + "data/plain.txt", 1, 10, 1},
        {project + "snd/beep.wav", 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(pak.Exists(r.path.c_str()), r.exists);
        // Preset so that a missing file's expected 0 shows GetFileSize writes 0 on failure rather
        // than leaving the variable alone.
        uint32_t size = 12345;
        EXPECT_EQ(pak.GetFileSize(r.path.c_str(), &size) == KV_OK, r.exists == 1);
        EXPECT_EQ(size, r.size);
        // PlainFileExists answers alike whether it is given the pak layer or the platform layer:
        // it looks at the disk only.
        EXPECT_EQ(KVPak::PlainFileExists(&pak, r.path.c_str()), r.onDisk);
        EXPECT_EQ(KVPak::PlainFileExists(&files.Files(), r.path.c_str()), r.onDisk);
    }
    // The paks gone, only the disk is left.
    pak.ReleaseTemporaryPaks();
    EXPECT_EQ(pak.Exists((project + "snd/beep.ogg").c_str()), 0);
    EXPECT_EQ(pak.Exists((project + "snd/boom.ogg").c_str()), 0);
    EXPECT_EQ(pak.Exists((project + "data/both.txt").c_str()), 1);
}

TEST_F(KVPakTest, NamesAreFoundWhateverTheirLetterCase) {
    KVPakWriter w;
    w.Add("data/a.png", "image");
    StartWith(w, true);

    std::string upperProject = project;
    // The upper-cased base path still matches, so the project prefix is compared without regard to
    // case, just like the names inside the pak.
    std::transform(upperProject.begin(), upperProject.end(), upperProject.begin(), ::toupper);
    for (const std::string& path :
         {project + "Data\\A.PNG", project + "DATA/a.Png", upperProject + "data/a.png", std::string("data/A.png")}) {
        SCOPED_TRACE(path);
        KVFileHandle h = OpenRead(path);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(pak.OwnsHandle(h));
        EXPECT_EQ(ReadRest(h), "image");
        pak.Close(h);
    }

    // Writing goes to the platform layer even for a path a pak holds.
    files.Dir().WriteFile("game/data/.keep", "");
    KVFileHandle h = nullptr;
    ASSERT_EQ(pak.Open((project + "data/a.png").c_str(), KVFILE_WRITE, &h), KV_OK);
    EXPECT_FALSE(pak.OwnsHandle(h));
    EXPECT_EQ(pak.Write(h, "disk", 4, nullptr, 0), KV_OK);
    pak.Close(h);
    // The disk now holds "disk" under the same name, but a read still gets the pak's "image",
    // because pak lookups come first.
    EXPECT_EQ(files.Dir().ReadFile("game/data/a.png"), "disk");
    EXPECT_EQ(ReadFile(project + "data/a.png"), "image");
}

TEST_F(KVPakTest, FirstLoadedPakWins) {
    KVPakWriter first, second;
    first.Add("x.txt", "first");
    second.Add("x.txt", "second").Add("y.txt", "only second");
    WritePak("one", first, false);
    WritePak("two", second, true);
    // Descriptor order decides the winner: x.txt comes from "one", and y.txt, which only "two"
    // holds, is still found there.
    WriteDescriptor({{"one", true, false, ""}, {"two", true, true, ""}});
    pak.SetBasePath(project);
    EXPECT_EQ(ReadFile(project + "x.txt"), "first");
    EXPECT_EQ(ReadFile(project + "y.txt"), "only second");
}

TEST_F(KVPakTest, EntriesReadBackByteIdentical) {
    // Sizes around and well past every buffer: zlib's window, the seek scratch.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"empty.bin", ""},
        {"one.bin", "x"},
        {"page.bin", Bytes(4095, 1)},
        {"pageplus.bin", Bytes(4097, 2)},
        {"random.bin", Bytes(70000, 3)},
        {"deep/dir/text.txt", Bytes(300000, 4, true)},
    };
    KVPakWriter stored, packed;
    for (const auto& e : entries) {
        stored.Add("s/" + e.first, e.second);
        packed.Add("c/" + e.first, e.second);
    }
    WritePak("stored", stored, false);
    WritePak("packed", packed, true);
    WriteDescriptor({{"stored", true, false, ""}, {"packed", true, true, ""}});
    pak.SetBasePath(project);
    ASSERT_EQ(pak.GetLoadedPakCount(), 2u);
    // Read sizes from a single byte up to 1 MiB, so both layers handle reads smaller and larger
    // than their own buffers.
    for (uint32_t piece : {1u, 777u, 65536u, 1u << 20}) {
        for (const auto& e : entries) {
            // Byte-by-byte reads of the large entries would take one call per byte, so they are
            // skipped.
            if (piece == 1 && e.second.size() > 5000) continue;
            for (const char* prefix : {"s/", "c/"}) {
                SCOPED_TRACE(::testing::Message() << prefix << e.first << " in pieces of " << piece);
                KVFileHandle h = OpenRead(project + prefix + e.first);
                ASSERT_NE(h, nullptr);
                EXPECT_TRUE(pak.OwnsHandle(h));
                // GetSize gives the entry's full original size, even for a compressed entry.
                EXPECT_EQ(pak.GetSize(h), e.second.size());
                std::string got = ReadRest(h, piece);
                EXPECT_TRUE(got == e.second) << got.size() << " bytes read";
                // ReadRest ends with a failing read at the end, after which IsEOF reports 1.
                EXPECT_EQ(pak.IsEOF(h), 1);
                pak.Close(h);
            }
        }
    }
}

TEST_F(KVPakTest, ReadsStartingMidEntryAfterASeek) {
    // 250000 bytes: 200000 compressible bytes followed by 50000 random ones, so a compressed entry
    // mixes well- and poorly-packed parts.
    const std::string data = Bytes(200000, 7, true) + Bytes(50000, 8);
    StartStoredAndPacked(data);

    struct Step {
        int32_t offset;
        int32_t origin;
        uint32_t expected;  // position after the seek
    };
    // Traced: seek to 123457 and read 3000 bytes, ending at 126457; +1000 from there gives 127457.
    // Origin 2 with 100 gives 249900, leaving only 100 bytes. The absolute 5 is followed by a
    // 3000-byte read to 3005, then -3 gives 3002. Size plus 10 is held at 250000.
    const std::vector<Step> steps = {
        {123457, 0, 123457},
        {1000, 1, 127457},  // each step reads 3000 bytes after its seek
        {100, 2, uint32_t(data.size()) - 100},  // a positive offset counts back from the end
        {5, 0, 5},                              // backwards: a compressed entry starts again
        {-3, 1, 3002},
        {int32_t(data.size()) + 10, 0, uint32_t(data.size())},  // kept within the entry
    };
    for (const char* name : {"s.bin", "c.bin"}) {
        SCOPED_TRACE(name);
        KVFileHandle h = OpenRead(project + name);
        ASSERT_NE(h, nullptr);
        for (const Step& s : steps) {
            // Origins 0, 1 and 2 count from the start, from the current position and back from the
            // end, as the expected positions show.
            ASSERT_EQ(pak.Seek(h, s.offset, s.origin), KV_OK);
            ASSERT_EQ(uint32_t(pak.Tell(h)), s.expected);
            char buffer[3000];
            uint32_t got = 0;
            // The number of bytes left, capped at the buffer size; after the last step it is 0, so
            // the read must fail.
            uint32_t want = std::min<uint32_t>(sizeof buffer, uint32_t(data.size()) - s.expected);
            // At the end the read gives nothing and fails.
            ASSERT_EQ(pak.Read(h, buffer, sizeof buffer, &got), want ? KV_OK : KV_READ_FAILED);
            ASSERT_EQ(got, want);
            EXPECT_EQ(std::string(buffer, got), data.substr(s.expected, got));
        }
        pak.Close(h);
    }
}

TEST_F(KVPakTest, ReadNearTheEndStoresWhatIsLeft) {
    // 1000 random bytes; a seek to 990 leaves 10 bytes for a 100-byte read.
    const std::string data = Bytes(1000, 9);
    StartStoredAndPacked(data);
    for (const char* name : {"s.bin", "c.bin"}) {
        SCOPED_TRACE(name);
        KVFileHandle h = OpenRead(project + name);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(pak.Seek(h, 990, 0), KV_OK);
        EXPECT_EQ(pak.IsEOF(h), 0);
        char buffer[100];
        // Preset to show that Read overwrites the count even when it returns less than asked.
        uint32_t got = 1234;
        // A short read at the end still returns KV_OK with the 10 bytes it got; only a read that
        // gets nothing fails.
        EXPECT_EQ(pak.Read(h, buffer, 100, &got), KV_OK);
        EXPECT_EQ(got, 10u);
        EXPECT_EQ(std::string(buffer, 10), data.substr(990));
        EXPECT_EQ(pak.IsEOF(h), 1);
        EXPECT_EQ(pak.Tell(h), 1000);
        // At the end a read gives nothing and fails, as on the platform
        // layer; so does a read of no bytes anywhere.
        got = 1234;
        EXPECT_EQ(pak.Read(h, buffer, 100, &got), KV_READ_FAILED);
        EXPECT_EQ(got, 0u);
        ASSERT_EQ(pak.Seek(h, 10, 0), KV_OK);
        got = 1234;
        EXPECT_EQ(pak.Read(h, buffer, 0, &got), KV_READ_FAILED);
        EXPECT_EQ(got, 0u);
        // The zero-byte read fails but leaves the position at 10.
        EXPECT_EQ(pak.Tell(h), 10);
        pak.Close(h);
    }
}

// Both layers answer every read alike, the end of the file included: the
// same file on disk and in a stored and a compressed pak, read in runs of
// counts that meet the end at different places.
TEST_F(KVPakTest, EveryReadAnswersAsThePlatformLayerDoes) {
    // The empty file, a single byte, CRLF text and 5000 compressible bytes; the CRLF text shows
    // that both layers return the same bytes, line ends included.
    const std::vector<std::string> contents = {"", "x", "ab\r\ncd\n", Bytes(5000, 3, true)};
    const std::vector<std::vector<uint32_t>> runs = {
        {1, 1, 1, 1}, {0, 3, 0, 100, 1, 0}, {4096, 4096, 4096}, {7, 7, 7, 7, 7, 7, 7}};
    KVPakWriter stored, packed;
    for (size_t c = 0; c < contents.size(); ++c) {
        const std::string name = std::to_string(c) + ".bin";
        WriteFile("plain" + name, contents[c]);
        stored.Add("s" + name, contents[c]);
        packed.Add("c" + name, contents[c]);
    }
    WritePak("stored", stored, false);
    WritePak("packed", packed, true);
    WriteDescriptor({{"stored", true, false, ""}, {"packed", true, true, ""}});
    pak.SetBasePath(project);
    for (size_t c = 0; c < contents.size(); ++c) {
        for (const std::vector<uint32_t>& run : runs) {
            SCOPED_TRACE("content " + std::to_string(c) + ", run of " + std::to_string(run.size()));
            std::vector<std::string> answers;
            for (const char* form : {"plain", "s", "c"}) {
                KVFileHandle h = OpenRead(project + form + std::to_string(c) + ".bin");
                ASSERT_NE(h, nullptr) << form;
                // Only the "plain" form, which is stored in no pak, gets a handle from the
                // platform layer.
                EXPECT_EQ(pak.OwnsHandle(h), std::string(form) != "plain");
                std::string answer;
                std::vector<char> buffer(4096);
                for (uint32_t count : run) {
                    uint32_t got = 1234;
                    const int32_t status = pak.Read(h, buffer.data(), count, &got);
                    // Each read is recorded as status, count, bytes and end-of-file flag, so any
                    // difference between the layers shows up as a difference in the strings.
                    answer += std::to_string(status) + ":" + std::to_string(got) + ":" +
                              std::string(buffer.data(), std::min<uint32_t>(got, count)) + " eof " +
                              std::to_string(pak.IsEOF(h)) + "; ";
                }
                pak.Close(h);
                answers.push_back(answer);
            }
            EXPECT_EQ(answers[1], answers[0]);
            EXPECT_EQ(answers[2], answers[0]);
        }
    }
}

TEST_F(KVPakTest, AThirtyThirdOpenFallsBackToThePlatformLayer) {
    KVPakWriter w;
    w.Add("a.txt", "pak");
    WriteFile("a.txt", "disk");
    StartWith(w, true);
    std::vector<KVFileHandle> handles;
    // Takes every handle slot the pak layer has, each on the same pak entry.
    for (int i = 0; i < KVPak::kHandleCount; ++i) {
        KVFileHandle h = OpenRead(project + "a.txt");
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(pak.OwnsHandle(h));
        handles.push_back(h);
    }
    // With all slots taken, the pak layer cannot open the entry, so this open falls through to the
    // platform layer and reads "disk".
    KVFileHandle extra = OpenRead(project + "a.txt");
    ASSERT_NE(extra, nullptr);
    EXPECT_FALSE(pak.OwnsHandle(extra));
    EXPECT_EQ(ReadRest(extra), "disk");
    pak.Close(extra);

    // A freed slot is used again.
    pak.Close(handles.back());
    handles.pop_back();
    // Closing one handle freed its slot, so the next open is served by the pak again.
    EXPECT_EQ(ReadFile(project + "a.txt"), "pak");
    for (KVFileHandle h : handles) EXPECT_EQ(pak.Close(h), KV_OK);
    // A slot closed twice is refused.
    EXPECT_EQ(pak.Close(handles.front()), KV_INVALID);
}

TEST_F(KVPakTest, UnloadingAPakKeepsHandlesOnOtherPaksOnTheirData) {
    const std::string first = Bytes(50000, 10, true);
    const std::string second = Bytes(50000, 11, true);
    KVPakWriter a, b, c;
    a.Add("a.bin", first);
    b.Add("b.bin", second);
    c.Add("c.bin", "third");
    WritePak("a", a, true);
    WritePak("b", b, true);
    WritePak("c", c, false);
    // None of the three loads with the project; "a" belongs to the group "scene", and "b" and "c"
    // have none.
    WriteDescriptor({{"a", false, true, "scene"}, {"b", false, true, ""}, {"c", false, false, ""}});
    pak.SetBasePath(project);
    // A pak loaded through its group is temporary.
    pak.LoadScenePaks("scene");  // temporary
    // Descriptor entries 1 and 2 are loaded by index; with false they are not temporary, so
    // ReleaseTemporaryPaks keeps them, as the next test shows for "extra".
    ASSERT_EQ(pak.LoadPakFile(1, false), KV_OK);
    ASSERT_EQ(pak.LoadPakFile(2, false), KV_OK);
    ASSERT_EQ(pak.GetLoadedPakCount(), 3u);

    KVFileHandle ha = OpenRead(project + "a.bin");
    KVFileHandle hb = OpenRead(project + "b.bin");
    KVFileHandle hc = OpenRead(project + "c.bin");
    ASSERT_TRUE(ha && hb && hc);
    char buffer[1000];
    uint32_t got = 0;
    // 1000 bytes are read before the release, so the read after it checks that the position
    // survived.
    ASSERT_EQ(pak.Read(hb, buffer, 1000, &got), KV_OK);

    // Drops only "a", so the count falls from 3 to 2 and "b" and "c" move to the front.
    pak.ReleaseTemporaryPaks();
    ASSERT_EQ(pak.GetLoadedPakCount(), 2u);

    // The later paks moved down a place; their handles still read their own bodies.
    EXPECT_EQ(ReadRest(hb), second.substr(1000));
    EXPECT_EQ(ReadRest(hc), "third");
    // The handle into the unloaded pak reads on until it is closed, and
    // seeks in it.
    EXPECT_EQ(pak.Seek(ha, 10, 0), KV_OK);
    // Even after its pak is unloaded, the handle keeps its entry until it is closed: it seeks to
    // 10 and reads the remaining 49990 bytes.
    EXPECT_EQ(ReadRest(ha), first.substr(10));
    EXPECT_EQ(pak.IsEOF(ha), 1);
    EXPECT_EQ(pak.Close(ha), KV_OK);
    EXPECT_EQ(pak.Close(hb), KV_OK);
    EXPECT_EQ(pak.Close(hc), KV_OK);
    // The unloaded pak's file is no longer found; it is there again once loaded.
    EXPECT_EQ(ReadFile(project + "a.bin"), "<missing>");
    pak.LoadScenePaks("scene");
    EXPECT_EQ(ReadFile(project + "a.bin"), first);
}

TEST_F(KVPakTest, DescriptorDecidesWhichPaksLoadAndWhen) {
    KVPakWriter p1, p2, p3;
    p1.Add("p1.txt", "1");
    p2.Add("p2.txt", "2");
    p3.Add("p3.txt", "3");
    WritePak("project", p1, false);
    WritePak("level", p2, true);
    WritePak("extra", p3, false);
    // Only "project" loads at once; "level" waits for the group "Level1"; "extra" has no group and
    // loads only by index.
    WriteDescriptor({{"project", true, false, ""}, {"level", false, true, "Level1"}, {"extra", false, false, ""}});
    pak.SetBasePath(project);
    ASSERT_EQ(pak.GetDescriptorRecords().size(), 3u);
    EXPECT_EQ(pak.GetDescriptorRecords()[1].group, "Level1");
    EXPECT_EQ(pak.GetLoadedPakCount(), 1u);
    EXPECT_EQ(ReadFile(project + "p1.txt"), "1");

    // "level1" does not match "Level1", so nothing loads.
    pak.LoadScenePaks("level1");  // groups compare exactly
    EXPECT_EQ(pak.GetLoadedPakCount(), 1u);
    pak.LoadScenePaks("Level1");
    EXPECT_EQ(pak.GetLoadedPakCount(), 2u);
    EXPECT_EQ(ReadFile(project + "p2.txt"), "2");
    EXPECT_EQ(pak.LoadPakFile(2, false), KV_OK);
    // A second load of the same entry returns KV_OK and adds nothing.
    EXPECT_EQ(pak.LoadPakFile(2, false), KV_OK);  // already loaded: nothing
    EXPECT_EQ(pak.GetLoadedPakCount(), 3u);

    // Paks loaded with the project or a group are temporary.
    pak.ReleaseTemporaryPaks();
    EXPECT_EQ(pak.GetLoadedPakCount(), 1u);
    // "extra", descriptor entry 2, is now the only pak loaded, and FindLoadedPak answers 0 for it.
    EXPECT_EQ(pak.FindLoadedPak(2), 0);
    // "project" loaded with the project, so it was temporary and p1.txt is gone; p3.txt came from
    // the non-temporary load.
    EXPECT_EQ(ReadFile(project + "p1.txt"), "<missing>");
    EXPECT_EQ(ReadFile(project + "p3.txt"), "3");

    // Only the first base path of a run counts.
    pak.SetBasePath(files.Base());
    EXPECT_EQ(pak.GetBasePath(), project);
    EXPECT_EQ(pak.GetDescriptorRecords().size(), 3u);

    // A pak file that does not open.
    std::remove((project + "paks/level.kvpak").c_str());
    // A pak file that cannot be opened fails the load, unlike a malformed pak, whose load still
    // returns KV_OK in MalformedPaksAreRejectedAndPlainFilesServed.
    EXPECT_EQ(pak.LoadPakFile(1, false), KV_FAILED);
}

TEST_F(KVPakTest, NoDescriptorMeansNoPaksAndNoMessage) {
    pak.SetBasePath(project);
    EXPECT_TRUE(pak.GetDescriptorRecords().empty());
    // With no descriptor file nothing is logged, whereas an empty or short descriptor logs an
    // error (see EveryTruncationOfADescriptorIsRejectedOnce).
    EXPECT_TRUE(log.Lines().empty());
    WriteFile("a.txt", "plain");
    EXPECT_EQ(ReadFile(project + "a.txt"), "plain");
}

TEST_F(KVPakTest, DescriptorTextsAreBoundedByTheirFields) {
    std::string longName(40, 'n');
    std::string longGroup(40, 'g');
    // Names of 40 characters are cut to 30 and groups to 32, the sizes of the record's fields.
    WriteDescriptor({{longName, false, true, longGroup}});
    pak.SetBasePath(project);
    ASSERT_EQ(pak.GetDescriptorRecords().size(), 1u);
    EXPECT_EQ(pak.GetDescriptorRecords()[0].name, std::string(30, 'n'));
    EXPECT_EQ(pak.GetDescriptorRecords()[0].group, std::string(32, 'g'));
    EXPECT_TRUE(pak.GetDescriptorRecords()[0].compressed);
    EXPECT_FALSE(pak.GetDescriptorRecords()[0].loadWithProject);
}

namespace {

struct DescriptorCase {
    const char* name;
    std::function<std::string()> bytes;
};

} // namespace

TEST_F(KVPakTest, MalformedDescriptorsAreRejected) {
    const std::string good = kvtest::BuildPakDescriptor({{"main", true, false, ""}, {"two", false, false, ""}});
    // Each case changes one part of a good descriptor: byte 0 of the magic, the version at byte 4,
    // or the count at bytes 6 and 7, or it cuts the file. The "absurd count" case asks for far
    // more records than follow.
    const std::vector<DescriptorCase> cases = {
        {"wrong magic", [&] { std::string b = good; b[0] = 'X'; return b; }},
        {"version 2", [&] { std::string b = good; b[4] = 2; return b; }},
        {"empty file", [] { return std::string(); }},
        {"head cut short", [&] { return good.substr(0, 6); }},
        {"records cut short", [&] { return good.substr(0, good.size() - 1); }},
        {"absurd count", [&] { std::string b = good; b[6] = char(0xff); b[7] = char(0xff); return b; }},
    };
    KVPakWriter w;
    w.Add("a.txt", "pak");
    WritePak("main", w, false);
    for (const DescriptorCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        // A fresh layer per case, because only the first base path of a layer counts and a second
        // case would be ignored.
        KVPak layer;
        layer.SetPlatformFile(&files.Files());
        WriteFile("paks/paks.kvpakdesc", c.bytes());
        layer.SetBasePath(project);
        EXPECT_TRUE(layer.GetDescriptorRecords().empty());
        EXPECT_EQ(layer.GetLoadedPakCount(), 0u);
        // Each rejection logs exactly one error, and the layer then holds no records and no paks.
        EXPECT_EQ(log.Count("Pak file descriptor is invalid", KVLOG_ERROR), 1);
    }
    // Version 0 and 1 are both read.
    for (char version : {0, 1}) {
        KVPak layer;
        layer.SetPlatformFile(&files.Files());
        std::string b = good;
        b[4] = version;
        WriteFile("paks/paks.kvpakdesc", b);
        layer.SetBasePath(project);
        EXPECT_EQ(layer.GetDescriptorRecords().size(), 2u);
    }
}

namespace {

struct PakCase {
    const char* name;
    bool compressed;
    // Changes a well-formed pak file.
    std::function<void(std::string*, const KVPakWriter&)> damage;
};

void PatchWord(std::string* file, uint32_t word, uint32_t value) {
    // Word numbers count 4-byte words after the pak head, so word 2 is the u32 at kHeadSize + 8.
    kvtest::PutU32(file, KVPakWriter::kHeadSize + size_t(word) * 4, value);
}

uint32_t BodyWord(const std::string& file, uint32_t word) {
    return kvtest::GetU32(file, KVPakWriter::kHeadSize + size_t(word) * 4);
}

} // namespace

TEST_F(KVPakTest, MalformedPaksAreRejectedAndPlainFilesServed) {
    const std::vector<PakCase> cases = {
        {"wrong magic", false, [](std::string* f, const KVPakWriter&) { (*f)[3] = 'X'; }},
        {"wrong version", false, [](std::string* f, const KVPakWriter&) { kvtest::PutU32(f, 4, 0x00010000); }},
        {"shorter than its head", false, [](std::string* f, const KVPakWriter&) { f->resize(20); }},
        {"directory cut short", false, [](std::string* f, const KVPakWriter&) { f->resize(KVPakWriter::kHeadSize + 6); }},
        {"trie cycle", false,
         [](std::string* f, const KVPakWriter&) {
             // The root's first node ("s" of "sub/...") leads back to the root list.
             PatchWord(f, 0, BodyWord(*f, 0) & ~KVPakArchive::kChildMask);
         }},
        {"child link out of range", true,
         [](std::string* f, const KVPakWriter&) { PatchWord(f, 0, BodyWord(*f, 0) | KVPakArchive::kChildMask); }},
        {"sibling list runs off the body", false,
         [](std::string* f, const KVPakWriter& w) {
             // Every directory word claims another sibling after it.
             for (uint32_t i = 0; i < w.DirectoryWords(); ++i) {
                 uint32_t v = BodyWord(*f, i);
                 // Only words with a nonzero top byte are changed; then the file is cut right
                 // after the directory, so the added sibling links run off the body.
                 if ((v >> 24) != 0) PatchWord(f, i, v | KVPakArchive::kHasSibling);
             }
             f->resize(KVPakWriter::kHeadSize + w.DirectoryWords() * 4);
         }},
        {"payload outside the body", false,
         [](std::string* f, const KVPakWriter& w) { PatchWord(f, w.Layout().at("top.txt").nodeWord + 1, 0xfffffff0u); }},
        {"content offset outside the body", false,
         [](std::string* f, const KVPakWriter& w) {
             kvtest::PutU32(f, KVPakWriter::kHeadSize + w.Layout().at("top.txt").recordOffset, 0xffffff00u);
         }},
        {"content size past the body", false,
         [](std::string* f, const KVPakWriter& w) {
             uint32_t body = uint32_t(f->size()) - KVPakWriter::kHeadSize;
             const auto& l = w.Layout().at("sub/data.bin");
             // Sets the size so that offset plus size ends exactly one byte past the body.
             kvtest::PutU32(f, KVPakWriter::kHeadSize + l.recordOffset + 4, body - l.contentOffset + 1);
         }},
        {"compressed length past the body", true,
         [](std::string* f, const KVPakWriter& w) {
             // The first word at the content offset of a compressed entry holds its length;
             // 0x7fffffff runs far past the body.
             kvtest::PutU32(f, KVPakWriter::kHeadSize + w.Layout().at("sub/data.bin").contentOffset, 0x7fffffffu);
         }},
        {"body cut inside a content", false, [](std::string* f, const KVPakWriter&) { f->resize(f->size() - 10); }},
    };
    // A disk copy of sub/data.bin shows that the layer still serves plain files after refusing the
    // pak.
    WriteFile("sub/data.bin", "plain");
    for (const PakCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        KVPakWriter w;
        w.Add("sub/data.bin", Bytes(5000, 12)).Add("top.txt", "top");
        std::string file = w.Build(c.compressed);
        c.damage(&file, w);
        WriteFile("paks/main.kvpak", file);
        WriteDescriptor({{"main", true, c.compressed, ""}});
        KVPak layer;
        layer.SetPlatformFile(&files.Files());
        layer.SetBasePath(project);
        EXPECT_EQ(layer.GetLoadedPakCount(), 0u);
        // Each kind of damage is caught when the pak loads, with one error line and no pak loaded.
        EXPECT_EQ(log.Count("Invalid pak file", KVLOG_ERROR), 1);
        KVFileHandle h = nullptr;
        ASSERT_EQ(layer.Open((project + "sub/data.bin").c_str(), KVFILE_READ, &h), KV_OK);
        EXPECT_FALSE(layer.OwnsHandle(h));
        layer.Close(h);
        // top.txt exists only in the refused pak, so it is not found anywhere.
        EXPECT_EQ(layer.Open((project + "top.txt").c_str(), KVFILE_READ, &h), KV_OPEN_READ_FAILED);
        // The script call still succeeds: the pak stays unloaded.
        EXPECT_EQ(layer.LoadPakFile(0, false), KV_OK);
        EXPECT_EQ(layer.GetLoadedPakCount(), 0u);
    }
}

TEST_F(KVPakTest, EmptyPakHoldsNothing) {
    KVPakWriter w;
    StartWith(w, true);
    EXPECT_EQ(pak.GetLoadedPakCount(), 1u);
    EXPECT_TRUE(log.Lines().empty());
    WriteFile("a.txt", "plain");
    EXPECT_EQ(ReadFile(project + "a.txt"), "plain");
}

TEST_F(KVPakTest, DamagedCompressedEntryReportsAReadFailure) {
    const std::string data = Bytes(100000, 13, true);
    KVPakWriter w;
    w.Add("bad.bin", data).Add("short.bin", data).Add("good.bin", data);
    std::string file = w.Build(true);
    // Garbage in the middle of one stream.
    const auto& bad = w.Layout().at("bad.bin");
    // The +4 skips the length word at the start of the stored content (see "compressed length past
    // the body"), so the 64 flipped bytes land in the middle of the zlib stream.
    for (uint32_t i = 0; i < 64; ++i) file[KVPakWriter::kHeadSize + bad.contentOffset + 4 + bad.storedLength / 2 + i] ^= 0x5a;
    // A record promising more bytes than the stream holds.
    kvtest::PutU32(&file, KVPakWriter::kHeadSize + w.Layout().at("short.bin").recordOffset + 4, 100500);
    WriteFile("paks/main.kvpak", file);
    WriteDescriptor({{"main", true, true, ""}});
    pak.SetBasePath(project);
    ASSERT_EQ(pak.GetLoadedPakCount(), 1u);

    KVFileHandle h = OpenRead(project + "bad.bin");
    ASSERT_NE(h, nullptr);
    std::string buffer(data.size(), '\0');
    uint32_t got = 0;
    // The read fails part way, with got below the full size.
    EXPECT_EQ(pak.Read(h, &buffer[0], uint32_t(data.size()), &got), KV_READ_FAILED);
    EXPECT_LT(got, data.size());
    // The position moves by the bytes actually delivered, so Tell equals got.
    EXPECT_EQ(uint32_t(pak.Tell(h)), got);
    // Once the stream has failed, later reads also fail and deliver nothing.
    EXPECT_EQ(pak.Read(h, &buffer[0], 10, &got), KV_READ_FAILED);
    EXPECT_EQ(got, 0u);
    pak.Close(h);

    h = OpenRead(project + "short.bin");
    ASSERT_NE(h, nullptr);
    buffer.assign(100500, '\0');
    EXPECT_EQ(pak.Read(h, &buffer[0], 100500, &got), KV_READ_FAILED);
    // Every byte the stream holds arrives before the read fails on the missing 500.
    EXPECT_EQ(got, data.size());
    EXPECT_EQ(buffer.substr(0, got), data);
    // A seek within the claimed 100500 but past the real stream is refused.
    EXPECT_NE(pak.Seek(h, 100400, 0), KV_OK);
    pak.Close(h);

    // The damage is limited to each entry: good.bin in the same pak still reads in full.
    EXPECT_EQ(ReadFile(project + "good.bin"), data);
}

TEST_F(KVPakTest, ListingWalksThePaksThenThePlainDirectory) {
    KVPakWriter w;
    // The pak's order in listings is the order the writer added the entries, as the expectations
    // below show.
    w.Add("a.txt", "1").Add("sub/b.txt", "2").Add("sub/deep/c.txt", "3").Add("sub/d.png", "4").Add("e.png", "5");
    WriteFile("a.txt", "disk");
    WriteFile("f.txt", "disk");
    StartWith(w, false);

    auto list = [&](const std::string& pattern) {
        std::vector<std::pair<std::string, uint32_t>> out;
        FileFindData data;
        KVFindHandle find = pak.FindFirst(pattern.c_str(), &data);
        if (!find) return out;
        do out.emplace_back(data.name, data.attributes);
        while (pak.FindNext(find, &data) == KV_OK);
        pak.FindClose(find);
        return out;
    };

    // "*" crosses directories; pak matches first, then the disk's (in its order).
    auto txt = list(project + "*.txt");
    // The pak's a.txt, sub/b.txt and sub/deep/c.txt come first, then the disk's a.txt and f.txt;
    // a.txt is listed twice, once from each layer.
    ASSERT_EQ(txt.size(), 5u);
    EXPECT_EQ(txt[0], std::make_pair(std::string("a.txt"), 1u));
    EXPECT_EQ(txt[1], std::make_pair(std::string("b.txt"), 1u));
    EXPECT_EQ(txt[2], std::make_pair(std::string("c.txt"), 1u));
    std::set<std::string> disk = {txt[3].first, txt[4].first};
    EXPECT_EQ(disk, (std::set<std::string>{"a.txt", "f.txt"}));

    // A star-final pattern lists directories without entering them.
    auto all = list(project + "sub/*");
    // Attributes are 1 for files and 3 for directories; "deep" is listed but not entered.
    std::vector<std::pair<std::string, uint32_t>> expected = {{"b.txt", 1u}, {"deep", 3u}, {"d.png", 1u}};
    EXPECT_EQ(all, expected);

    auto top = list(project + "*");
    // The disk adds its own entries ("paks" among them) in an unspecified order, so only the first
    // three, from the pak, are checked.
    ASSERT_GE(top.size(), 3u);
    EXPECT_EQ(top[0], std::make_pair(std::string("a.txt"), 1u));
    EXPECT_EQ(top[1], std::make_pair(std::string("sub"), 3u));
    EXPECT_EQ(top[2], std::make_pair(std::string("e.png"), 1u));

    // "?" takes one character: it does not reach into sub/.
    auto q = list(project + "?.png");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].first, "e.png");
    auto png = list(project + "*.png");
    ASSERT_EQ(png.size(), 2u);
    EXPECT_EQ(png[0].first, "d.png");
    EXPECT_EQ(png[1].first, "e.png");

    EXPECT_TRUE(list(project + "nothing*").empty());
    // The pattern is just the project path, so the relative pattern is empty and no listing
    // starts.
    EXPECT_EQ(pak.FindFirst(project.c_str(), nullptr), nullptr);  // empty relative pattern

    // A pak unloaded during a listing ends its part of the walk.
    FileFindData data;
    KVFindHandle find = pak.FindFirst((project + "*.txt").c_str(), &data);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(data.name, "a.txt");
    // The pak walk ends when its pak is unloaded mid-walk; FindNext continues with the disk part,
    // which adds the disk's a.txt and f.txt.
    pak.UnloadPakAt(0);
    std::set<std::string> rest;
    while (pak.FindNext(find, &data) == KV_OK) rest.insert(data.name);
    pak.FindClose(find);
    EXPECT_EQ(rest, (std::set<std::string>{"a.txt", "f.txt"}));
    // A closed find handle answers KV_NOT_FOUND.
    EXPECT_EQ(pak.FindNext(find, &data), KV_NOT_FOUND);  // closed
}

// Directory listings of a pak whose sibling lists repeat characters and
// whose names hold NUL, "*" or "?": a walk that lists each directory it is
// given (as a script walks a game's folders) ends, meets each directory
// once, and lists only what a lookup finds again.
TEST_F(KVPakTest, WalkingEveryListedDirectoryEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> shared, unshared;
        // Directories carry a trailing '/', so one list shows both files and directories in the
        // order the walk met them.
        std::vector<std::string> listed;  // every name the walk met, with its directory
        std::vector<std::string> opened;  // the files among them that open
    };
    const std::string nul(1, '\0');
    const std::vector<Case> cases = {
        {"Plain", {"d/x", "d/e/y", "z"}, {}, {"d/", "z", "d/x", "d/e/", "d/e/y"}, {"z", "d/x", "d/e/y"}},
        // The second "d" and everything below it cannot be looked up.
        {"RepeatedDirectory", {}, {"d/x", "d/y", "d/e/z"}, {"d/", "d/x"}, {"d/x"}},
        {"RepeatedSlash", {"d/x"}, {"d/y"}, {"d/", "d/x"}, {"d/x"}},
        // A directory named with a NUL lists as its name's part before it,
        // one named with a wildcard lists more than itself.
        {"NulInNames", {"a" + nul + "/b", "c" + nul, "f"}, {}, {"f"}, {"f"}},
        {"WildcardDirectories", {"*/b", "?/c", "x*y/d", "f?.txt"}, {}, {"f?.txt"}, {"f?.txt"}},
        // The fuzzed pak's shape: a directory "*" + NUL under the root,
        // with runs of slashes repeated below it.
        {"FuzzedShape",
         {"a", "**" + nul + "/b"},
         {"*" + nul + "//////x", "*" + nul + "//////x", "*" + nul + "/./x", "*" + nul + "/.//x"},
         {"a"},
         {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVPakWriter w;
        for (const std::string& path : c.shared) w.Add(path, "s");
        for (const std::string& path : c.unshared) w.AddUnshared(path, "u");
        KVPak layer;
        kvtest::KVMemoryFile memory;
        layer.SetPlatformFile(&memory);
        const std::string built = w.Build(false);
        // Served from memory so that names holding NUL or wildcards never reach a real file
        // system.
        memory.SetFile("game/paks/main.kvpak", reinterpret_cast<const uint8_t*>(built.data()), built.size());
        const std::string descriptor = kvtest::BuildPakDescriptor({{"main", true, false, ""}});
        memory.SetFile("game/paks/paks.kvpakdesc", reinterpret_cast<const uint8_t*>(descriptor.data()),
                       descriptor.size());
        layer.SetBasePath("game/");

        std::vector<std::string> listed, opened;
        std::vector<std::string> pending = {""};
        // Far more listings than any case has directories: a walk that
        // goes round stops here and fails.
        for (int listings = 0; !pending.empty() && listings < 1000; ++listings) {
            const std::string directory = pending.front();
            pending.erase(pending.begin());
            FileFindData data;
            KVFindHandle find = layer.FindFirst(("game/" + directory + "*").c_str(), &data);
            if (!find) continue;
            do {
                if (data.attributes & KVFILE_ATTR_DIRECTORY) {
                    // The paks' own plain directory is not the pak's.
                    if (directory.empty() && data.name == "paks") continue;
                    listed.push_back(directory + data.name + "/");
                    pending.push_back(listed.back());
                    continue;
                }
                listed.push_back(directory + data.name);
                KVFileHandle h = nullptr;
                // A listed name counts as opened only if a lookup of the same path finds it, which
                // checks listings against lookups.
                if (layer.Open(("game/" + listed.back()).c_str(), KVFILE_READ, &h) == KV_OK && h) {
                    opened.push_back(listed.back());
                    layer.Close(h);
                }
            } while (layer.FindNext(find, &data) == KV_OK);
            layer.FindClose(find);
        }
        // A non-empty queue means the 1000-listing limit was hit, so the walk went round in
        // circles.
        EXPECT_TRUE(pending.empty());
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(opened, c.opened);
    }
}

TEST_F(KVPakTest, UnpackedFilesAreLoggedExceptTheLogsOwnFile) {
    WriteFile("plain.txt", "x");
    KVPakWriter w;
    w.Add("packed.txt", "y");
    StartWith(w, false);
    ReadFile(project + "plain.txt");
    // Logging is off after Init(0), so reading a plain file logs nothing.
    EXPECT_TRUE(log.Lines().empty());

    pak.SetLogUnpackedFiles(true);
    ReadFile(project + "plain.txt");
    ReadFile(project + "packed.txt");
    EXPECT_EQ(log.Count("Unpacked file: " + project + "plain.txt", KVLOG_INFO), 1);
    // Only the disk read is logged; packed.txt, served from the pak, is not.
    EXPECT_EQ(log.Lines().size(), 1u);

    // The log's own file, under the root path, never is; any other file there is.
    std::string root;
    // The root path is where the log keeps its file, log.txt; both names are opened for writing
    // there.
    pak.GetRootPath(&root);
    std::filesystem::create_directories(root);
    for (const char* name : {"log.txt", "other.txt"}) {
        KVFileHandle h = nullptr;
        ASSERT_EQ(pak.Open((root + name).c_str(), KVFILE_WRITE, &h), KV_OK);
        pak.Close(h);
    }
    EXPECT_EQ(log.Count("Unpacked file: " + root + "log.txt"), 0);
    // Only log.txt is exempt by name; other.txt in the same folder is reported.
    EXPECT_EQ(log.Count("Unpacked file: " + root + "other.txt"), 1);
}

namespace {

// A log that writes each message into a file of its own through the pak
// layer, as a host's logger might.
class FileWritingLog : public kvtest::KVTestLog {
public:
    FileWritingLog(KVPak* pak, std::string path) : m_pak(pak), m_path(std::move(path)) {}
    int32_t Write(const char* text, int32_t level, int32_t window) override {
        KVFileHandle h = nullptr;
        // Each message opens an unpacked file, so reporting an unpacked file would itself open
        // one.
        if (m_pak->Open(m_path.c_str(), KVFILE_WRITE, &h) == KV_OK) m_pak->Close(h);
        return KVTestLog::Write(text, level, window);
    }

private:
    KVPak* m_pak;
    std::string m_path;
};

} // namespace

TEST_F(KVPakTest, AReportThatOpensAFileIsNotReportedAgain) {
    FileWritingLog writing(&pak, files.Base() + "journal.txt");
    writing.Install();
    pak.SetLogUnpackedFiles(true);
    WriteFile("plain.txt", "x");
    EXPECT_EQ(ReadFile(project + "plain.txt"), "x");
    // Exactly one line: the report's own open of journal.txt was not reported as a second line.
    ASSERT_EQ(writing.Lines().size(), 1u);
    EXPECT_EQ(writing.Lines()[0].text, "Unpacked file: " + project + "plain.txt");
}

TEST(KVPakAlone, TheLogWritingThroughThePakLayerIsNotReportedBack) {
    kvtest::PlatformFileLayer files;
    std::filesystem::create_directories(files.Base() + "assets");
    kvtest::KVTestThreadFactory factory;
    factory.Install();
    KVPak pak;
    pak.SetPlatformFile(&files.Files());
    pak.SetLogUnpackedFiles(true);
    KVLog log;
    log.Init(1);
    // The log writes its file through the pak layer, so with logging on, each write is an open of
    // an unpacked file.
    log.SetFileInterface(&pak);
    log.SetLogOnDisk(true);
    log.Info("one");
    log.Info("two");
    // Only the two messages are in the file, with no report about log.txt, and each line has the
    // form "INFO : text\r\n".
    EXPECT_EQ(files.Dir().ReadFile("assets/log.txt"), "INFO : one\r\nINFO : two\r\n");

    // Other plain files still are.
    files.Dir().WriteFile("assets/other.txt", "o");
    KVFileHandle h = nullptr;
    ASSERT_EQ(pak.Open((files.Base() + "assets/other.txt").c_str(), KVFILE_READ, &h), KV_OK);
    pak.Close(h);
    // Reading other.txt adds a report that the log writes into its own file.
    EXPECT_EQ(files.Dir().ReadFile("assets/log.txt"),
              "INFO : one\r\nINFO : two\r\nINFO : Unpacked file: " + files.Base() + "assets/other.txt\r\n");
    log.Release(4);
}

TEST_F(KVPakTest, LogUnpackedFilesIsDeclaredInPhaseTwo) {
    KVProperties properties;
    // The loaded value is stored before Init; the layer reads it in phase 2 and not in phase 0.
    properties.AddLoadedValue(KVPak::kLogUnpackedFilesId, KVPropertyValue::Boolean(true));
    pak.Init(0);
    EXPECT_FALSE(pak.GetLogUnpackedFiles());
    pak.Init(2);
    EXPECT_TRUE(pak.GetLogUnpackedFiles());
    PropertyDescriptor d;
    // The property's descriptor sits at index 0, with key "LogUnpackedFiles" in section "Pak".
    ASSERT_EQ(properties.GetPropertyAt(0, &d), 0);
    EXPECT_EQ(d.displayName, "Log unpacked files");
    EXPECT_EQ(d.key, "LogUnpackedFiles");
    EXPECT_EQ(d.section, "Pak");
    EXPECT_EQ(d.type, PROPERTY_BOOLEAN);
    EXPECT_EQ(d.id, 0x002935E1A0D91D66ull);
}

TEST(KVPakAlone, AnswersTheFileInterfaceOnly) {
    KVPak pak;
    // The layer constructed here is the one Instance returns.
    EXPECT_EQ(KVPak::Instance(), &pak);
    void* out = nullptr;
    EXPECT_EQ(pak.QueryInterface(IID_IKVFile, &out), KV_OK);
    EXPECT_EQ(out, static_cast<IKVFile*>(&pak));
    out = &out;
    // out is preset to a non-null value to show that an unsupported interface clears it.
    EXPECT_EQ(pak.QueryInterface(IID_IKVLog, &out), KV_NOT_SUPPORTED);
    EXPECT_EQ(out, nullptr);
    // Without a platform layer nothing opens and nothing breaks.
    KVFileHandle h = &out;
    // Without a platform layer every call still returns: opens fail and clear the handle, listings
    // and Exists find nothing, and no pak loads.
    EXPECT_EQ(pak.Open("x", KVFILE_READ, &h), KV_OPEN_READ_FAILED);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(pak.FindFirst("a/*", nullptr), nullptr);
    EXPECT_EQ(pak.Exists("x"), 0);
    pak.SetBasePath("nowhere/");
    EXPECT_EQ(pak.GetLoadedPakCount(), 0u);
}

namespace {

// A disk file layer that serves queued reads on a thread of its own, a
// little later, as a platform worker would.
class DelayedReadFile : public kvtest::KVTestDiskFile {
public:
    using KVTestDiskFile::KVTestDiskFile;
    ~DelayedReadFile() override {
        // Joined here so that no delayed read or callback runs after the object is gone.
        for (std::thread& t : m_threads) t.join();
    }
    int32_t QueueRequest(KVFileHandle h, void* buffer, uint32_t count, KVFileCallback callback,
                         uint32_t userValue) override {
        ++queued;
        // Records how many bodies had arrived when each request came, showing whether the layer
        // waited in between.
        deliveredWhenQueued.push_back(delivered);
        m_threads.emplace_back([=] {
            // 150 ms later on its own thread: the layer must wait for the callback before using
            // the body.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            Read(h, buffer, count, nullptr);
            ++delivered;
            // The callback carries the userValue the layer passed when it queued the request.
            if (callback) callback(userValue);
        });
        return KV_OK;
    }
    int queued = 0;
    // Bodies read so far, and how many were when each request came.
    std::atomic<int> delivered{0};
    std::vector<int> deliveredWhenQueued;

private:
    std::vector<std::thread> m_threads;
};

} // namespace

TEST(KVPakAlone, BodiesReadLaterAreWaitedForBeforeUse) {
    kvtest::TempWorkDir dir;
    const std::string project = dir.Path() + "/game/";
    KVPakWriter a, b;
    a.Add("a.txt", Bytes(20000, 14, true));
    b.Add("b.txt", "bee");
    dir.WriteFile("game/paks/a.kvpak", a.Build(true));
    dir.WriteFile("game/paks/b.kvpak", b.Build(false));
    dir.WriteFile("game/paks/paks.kvpakdesc",
                  kvtest::BuildPakDescriptor({{"a", true, true, ""}, {"b", true, false, ""}}));
    kvtest::KVTestThreadFactory factory;
    factory.Install();
    DelayedReadFile file(dir.Path() + "/");
    {
        KVPak pak;
        pak.SetPlatformFile(&file);
        pak.SetBasePath(project);  // the second load waits for the first body
        EXPECT_EQ(file.queued, 2);
        // {0, 1}: the second pak's request came only after the first body had arrived.
        EXPECT_EQ(file.deliveredWhenQueued, (std::vector<int>{0, 1}));
        KVFileHandle h = nullptr;
        ASSERT_EQ(pak.Open((project + "b.txt").c_str(), KVFILE_READ, &h), KV_OK);
        // Both bodies had arrived by the time the open returned, so the open waited for its pak's
        // body.
        EXPECT_EQ(file.delivered, 2);  // the open waited for its body
        char buffer[8];
        uint32_t got = 0;
        EXPECT_EQ(pak.Read(h, buffer, 8, &got), KV_OK);
        EXPECT_EQ(std::string(buffer, got), "bee");
        pak.Close(h);
        ASSERT_EQ(pak.Open((project + "a.txt").c_str(), KVFILE_READ, &h), KV_OK);
        EXPECT_TRUE(pak.OwnsHandle(h));
        pak.Close(h);
    }
}

namespace {

std::vector<uint8_t> AsBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A pak layer over a memory file layer holding the descriptor and the pak.
struct MemoryPaks {
    // The files are set before SetBasePath, so the constructor reads the descriptor and loads the
    // pak at once.
    MemoryPaks(const std::string& descriptor, const std::string& pakFile) {
        files.SetFile("game/paks/paks.kvpakdesc", AsBytes(descriptor));
        files.SetFile("game/paks/main.kvpak", AsBytes(pakFile));
        files.SetFile("game/top.txt", AsBytes("plain"));
        pak.SetPlatformFile(&files);
        pak.SetBasePath("game/");
    }
    std::string Read(const std::string& path) {
        KVFileHandle h = nullptr;
        if (pak.Open(path.c_str(), KVFILE_READ, &h) != KV_OK) return "<missing>";
        std::string out;
        char buffer[1000];
        uint32_t got = 0;
        while (pak.Read(h, buffer, sizeof buffer, &got) == KV_OK && got > 0) out.append(buffer, got);
        pak.Close(h);
        return out;
    }
    kvtest::KVTestLog log;
    kvtest::KVMemoryFile files;
    KVPak pak;
};

} // namespace

TEST(KVPakAlone, EveryTruncationOfAPakIsRejectedOnceAndPlainFilesAreStillServed) {
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "stored");
        KVPakWriter w;
        w.Add("sub/data.bin", Bytes(600, 3)).Add("top.txt", "from the pak").Add("empty", "");
        const std::string file = w.Build(compressed);
        const std::string descriptor = kvtest::BuildPakDescriptor({{"main", true, compressed, ""}});
        // Every length from 0 up to the full file, so each field of the head, directory and
        // contents is cut at every byte.
        for (size_t cut = 0; cut <= file.size(); ++cut) {
            SCOPED_TRACE(cut);
            MemoryPaks paks(descriptor, file.substr(0, cut));
            if (cut == file.size()) {
                EXPECT_EQ(paks.pak.GetLoadedPakCount(), 1u);
                EXPECT_EQ(paks.Read("game/sub/data.bin"), Bytes(600, 3));
                EXPECT_EQ(paks.Read("game/top.txt"), "from the pak");
                EXPECT_TRUE(paks.log.Lines().empty());
                continue;
            }
            // A cut right after the head leaves a pak with no entries: it loads without a message
            // and holds nothing.
            if (cut == KVPakWriter::kHeadSize) {
                // A head alone is a pak without entries.
                EXPECT_EQ(paks.pak.GetLoadedPakCount(), 1u);
                EXPECT_TRUE(paks.log.Lines().empty());
                EXPECT_EQ(paks.Read("game/top.txt"), "plain");
                continue;
            }
            EXPECT_EQ(paks.pak.GetLoadedPakCount(), 0u);
            EXPECT_EQ(paks.log.Count("Invalid pak file", KVLOG_ERROR), 1u);
            // Exactly one line, the rejection, so a cut pak logs nothing else.
            EXPECT_EQ(paks.log.Lines().size(), 1u);
            EXPECT_EQ(paks.Read("game/top.txt"), "plain");
            // top.txt falls back to the disk's "plain", but sub/data.bin exists only in the pak
            // and is missing.
            EXPECT_EQ(paks.Read("game/sub/data.bin"), "<missing>");
        }
    }
}

TEST(KVPakAlone, EveryTruncationOfADescriptorIsRejectedOnce) {
    KVPakWriter w;
    w.Add("top.txt", "from the pak");
    const std::string file = w.Build(false);
    const std::string descriptor =
        kvtest::BuildPakDescriptor({{"main", true, false, ""}, {"other", false, true, "Level1"}});
    // Each cut length, including 0: an empty descriptor is an error, unlike a missing one.
    for (size_t cut = 0; cut <= descriptor.size(); ++cut) {
        SCOPED_TRACE(cut);
        MemoryPaks paks(descriptor.substr(0, cut), file);
        if (cut == descriptor.size()) {
            EXPECT_EQ(paks.pak.GetDescriptorRecords().size(), 2u);
            EXPECT_EQ(paks.Read("game/top.txt"), "from the pak");
            continue;
        }
        EXPECT_TRUE(paks.pak.GetDescriptorRecords().empty());
        EXPECT_EQ(paks.pak.GetLoadedPakCount(), 0u);
        // One error per bad descriptor; the pak that the full descriptor would load stays
        // unloaded, so top.txt comes from the disk.
        EXPECT_EQ(paks.log.Count("Pak file descriptor is invalid", KVLOG_ERROR), 1u);
        EXPECT_EQ(paks.Read("game/top.txt"), "plain");
    }
}

// The pak-file fuzz target's path, over its seeds, every truncation of them
// and changed bytes, so the ordinary and sanitizer builds cover it.
TEST(KVPakAlone, PakFileFuzzSeedsTheirTruncationsAndChangedBytesLoadSafely) {
    // Collects the rejection messages the changed inputs cause; their content is not checked here.
    kvtest::KVTestLog log;
    std::mt19937 random(11);
    for (const std::vector<uint8_t>& seed : kvtest::KVPakFileSeeds()) {
        kvtest::KVFuzzPakFile(seed.data(), seed.size());
        // Every strict prefix of each seed.
        for (size_t cut = 0; cut < seed.size(); ++cut) kvtest::KVFuzzPakFile(seed.data(), cut);
        // The size check keeps the modulus below nonzero: for a one-byte seed, size - 1 would be
        // 0.
        for (int i = 0; i < 200 && seed.size() > 1; ++i) {
            std::vector<uint8_t> changed = seed;
            // Flips one random bit in any byte but byte 0; the fixed seed of 11 makes the same
            // changes on each run.
            changed[1 + random() % (changed.size() - 1)] ^= uint8_t(1u << (random() % 8));
            kvtest::KVFuzzPakFile(changed.data(), changed.size());
        }
    }
}

TEST(KVPakAlone, PakFileFuzzSeedsLoadWhole) {
    for (const std::vector<uint8_t>& seed : kvtest::KVPakFileSeeds()) {
        kvtest::KVTestLog log;
        kvtest::KVFuzzPakFile(seed.data(), seed.size());
        // Each whole seed loads without any message; on failure, the first line is shown.
        EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].text;
    }
}
