/*
 * Tests for the INI parser. Each case wraps a text in a length-prefixed memory block, feeds it to
 * ParseMemory, and reads the result back through the section and key accessors. Dump flattens the
 * whole parsed structure into one string, so the syntax table checks complete outcomes rather than
 * single lookups. The other tests cover name lookups, number conversion, positions outside the
 * counts, reference counting, loading through a file layer, checks of the length word, and parsing
 * at every truncation of a text. IniRef holds the single reference each test owns and releases it
 * when the test ends.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "kernel/KVIniFile.h"
#include "kernel/KVLog.h"
#include "support/KVTestDiskFile.h"
#include "support/KVTestSupport.h"

using namespace kvl;

namespace {

// Owns one reference for the test's duration.
struct IniRef {
    // A new object starts with one reference: the ReferenceCount test shows Retain on a fresh
    // object returning 2. The destructor's Release therefore brings the count to zero.
    KVIniFile* ini = new KVIniFile();
    ~IniRef() { ini->Release(); }
    // Lets the helper be used like the pointer itself (ini->GetInt). Dump still needs the raw
    // pointer, which it gets through the ini field.
    KVIniFile* operator->() const { return ini; }
};

// Parses text through the in-memory path (u32 length + bytes).
std::vector<uint8_t> Block(const std::string& text) {
    std::vector<uint8_t> b;
    // The length word is little-endian: byte i holds bits 8*i to 8*i+7. A 9-byte text gives the
    // bytes 9, 0, 0, 0 before its characters. The megabyte-long text of VeryLongLinesAreKeptWhole
    // also sets the third byte.
    uint32_t n = uint32_t(text.size());
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(n >> (8 * i)));
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// The parsed structure as one comparable text: [name]{"key"="value",...}.
std::string Dump(KVIniFile* ini) {
    std::string out;
    // Sections come out in index order and keys in their stored order. Merged duplicate sections
    // and repeated keys therefore appear exactly as the parser arranged them, and a section with
    // no keys prints as [name]{}.
    for (int32_t s = 0; s < ini->GetSectionCount(); ++s) {
        out += "[" + ini->GetSectionName(s) + "]{";
        for (int32_t k = 0; k < ini->GetKeyCount(s); ++k) {
            const KVIniEntry& e = ini->GetEntry(s, k);
            // A comma goes before every key but the first, so two keys give {"k"="1","k"="2"}.
            if (k) out += ",";
            // Nothing is escaped, so a CR or quote inside a key or value appears raw; the lone-CR
            // row of the syntax table expects exactly that.
            out += "\"" + e.key + "\"=\"" + e.value + "\"";
        }
        out += "}";
    }
    return out;
}

// One row of the syntax table: a label shown on failure, the raw text, and the expected Dump of
// the parse.
struct SyntaxCase {
    const char* what;
    // Kept as a std::string because the NUL-byte row needs an explicit length of 9; built from a C
    // string, it would stop at the NUL.
    std::string text;
    std::string expected;
};

} // namespace

TEST(KVIniFile, SyntaxRules) {
    // Together, the rows fix the parser's rules. Blanks and control bytes are dropped from keys.
    // Keys and section names are lower-cased, while values keep their case. A key's characters
    // continue across lines until an = appears. A [ anywhere in a key starts a header. Text before
    // the first header is dropped. Sections with the same name merge into the first, while
    // repeated keys are all kept.
    const std::vector<SyntaxCase> cases = {
        {"empty text", "", ""},
        {"basic section and key", "[General]\nWidth=800\n", "[general]{\"width\"=\"800\"}"},
        {"blanks never belong to keys", "[s]\nMax FPS = 30\n", "[s]{\"maxfps\"=\"30\"}"},
        {"line without = joins the next key", "[s]\nabc\ndef=1\n", "[s]{\"abcdef\"=\"1\"}"},
        {"brackets in a key open a section", "[s]\nkey[1]=5\n", "[s]{}[1]{\"\"=\"5\"}"},
        {"semicolon after a value belongs to it", "[s]\nk = x ; note\n", "[s]{\"k\"=\"x ; note\"}"},
        {"comment line", "[s]\n; comment = 1\nk=v\n", "[s]{\"k\"=\"v\"}"},
        {"comment inside a key drops it", "[s]\nab;cd=1\nk=2", "[s]{\"k\"=\"2\"}"},
        {"CR LF lines, trailing blank kept", "[s]\r\nk=v\r\nj= w \r\n", "[s]{\"k\"=\"v\",\"j\"=\"w \"}"},
        {"lone CR does not end a line", "[s]\nk=a\rb=c\n", "[s]{\"k\"=\"a\rb=c\"}"},
        {"only one CR is dropped", "[s]\nk=a\r\r\n", "[s]{\"k\"=\"a\r\"}"},
        {"empty value before CR LF", "[s]\nk=\r\n", "[s]{\"k\"=\"\"}"},
        {"blank-only value", "[s]\nk=   \t \n", "[s]{\"k\"=\"\"}"},
        {"blank key", "[s]\n=5\n", "[s]{\"\"=\"5\"}"},
        {"text before the first section is dropped", "k=1\n;x\nj\n[s]\nm=2", "[s]{\"m\"=\"2\"}"},
        {"bracket in leading text opens a header", "junk [s]\nk=1", "[s]{\"k\"=\"1\"}"},
        {"blanks inside brackets are kept", "[ A ]\nk=1", "[ a ]{\"k\"=\"1\"}"},
        {"header spanning lines", "[a\nb]\nk=1", "[a\nb]{\"k\"=\"1\"}"},
        {"restarted header", "[a[b]\nk=1", "[b]{\"k\"=\"1\"}"},
        {"duplicate sections merge", "[x]\na=1\n[y]\nb=2\n[X]\nc=3",
         "[x]{\"a\"=\"1\",\"c\"=\"3\"}[y]{\"b\"=\"2\"}"},
        {"duplicate keys are all kept", "[s]\nk=1\nk=2\n", "[s]{\"k\"=\"1\",\"k\"=\"2\"}"},
        {"stray closing bracket ignored", "[s]\n]k=1", "[s]{\"k\"=\"1\"}"},
        {"unclosed header at the end", "[s]\nk=1\n[open", "[s]{\"k\"=\"1\"}"},
        {"final line without LF", "[s]\nk=v", "[s]{\"k\"=\"v\"}"},
        {"final CR without LF", "[s]\nk=v\r", "[s]{\"k\"=\"v\"}"},
        {"final comment without LF", "[s]\nk=1\n;end", "[s]{\"k\"=\"1\"}"},
        {"keys lower-cased, values keep case", "[S]\nKey=VaLue", "[s]{\"key\"=\"VaLue\"}"},
        {"high bytes belong to keys", "[s]\nk\xC3\xA9=1", "[s]{\"k\xC3\xA9\"=\"1\"}"},
        {"control bytes and tabs skipped in keys", "[s]\n\tk\ty\x01 = 1", "[s]{\"ky\"=\"1\"}"},
        {"NUL byte is a blank", std::string("[s]\nk\0x=1", 9), "[s]{\"kx\"=\"1\"}"},
        {"control bytes before a value skipped", "[s]\nk=\t\x01x", "[s]{\"k\"=\"x\"}"},
        {"equals in a value", "[s]\nk=a=b", "[s]{\"k\"=\"a=b\"}"},
        {"brackets in a value", "[s]\nk=[x]\nj=2", "[s]{\"k\"=\"[x]\",\"j\"=\"2\"}"},
        {"section without keys", "[a]\n[b]\nk=1", "[a]{}[b]{\"k\"=\"1\"}"},
    };
    // Each row gets a fresh object, so no section from an earlier row leaks into the next Dump.
    for (const SyntaxCase& c : cases) {
        IniRef ini;
        std::vector<uint8_t> block = Block(c.text);
        // ASSERT ends the test at the first row that fails to parse, labelled with its name;
        // EXPECT on the Dump lets the later rows still run.
        ASSERT_EQ(ini->ParseMemory(block.data(), uint32_t(block.size())), 0) << c.what;
        EXPECT_EQ(Dump(ini.ini), c.expected) << c.what;
    }
}

TEST(KVIniFile, VeryLongLinesAreKeptWhole) {
    // A 1 MiB value, a 100000-byte key and a 50000-byte section name. A line or token cut to a
    // fixed length would make the lookups below miss.
    const std::string longValue(1 << 20, 'v');
    const std::string longKey(100000, 'K');
    const std::string longSection(50000, 'S');
    const std::string text = "[" + longSection + "]\n" + longKey + "=" + longValue + "\nnext=1\n";
    IniRef ini;
    std::vector<uint8_t> block = Block(text);
    ASSERT_EQ(ini->ParseMemory(block.data(), uint32_t(block.size())), 0);
    ASSERT_EQ(ini->GetSectionCount(), 1);
    // The name is stored lower-cased, while the lookups below pass the original capitals and still
    // match.
    EXPECT_EQ(ini->GetSectionName(0), std::string(50000, 's'));
    EXPECT_EQ(ini->GetString(longSection, longKey), longValue);
    // The key after the long line is still found, so parsing resumed at the right byte.
    EXPECT_EQ(ini->GetInt(longSection, "NEXT"), 1);
}

// Hundreds of thousands of sections, a section named again far below its
// first header: each header finds its section by name at once, so the file
// is read in seconds at most, not hours.
TEST(KVIniFile, ManySectionsAreReadAndASectionNamedAgainJoinsItsFirst) {
    std::string text;
    const int32_t count = 300000;
    for (int32_t i = 0; i < count; ++i) text += "[S" + std::to_string(i) + "]\nv=" + std::to_string(i) + "\n";
    // [s7] matches S7 when case is ignored, and [S299999] repeats the last header. Both join their
    // first sections, so the count stays at 300000 and each of the two gains a w key.
    text += "[s7]\nw=8\n[S299999]\nw=9\n";
    IniRef ini;
    std::vector<uint8_t> block = Block(text);
    ASSERT_EQ(ini->ParseMemory(block.data(), uint32_t(block.size())), 0);
    EXPECT_EQ(ini->GetSectionCount(), count);
    EXPECT_EQ(ini->GetInt("S7", "v"), 7);
    EXPECT_EQ(ini->GetInt("S7", "w"), 8);
    // Index 7 is S7 because sections are numbered in the order they first appear, and the merge
    // adds no new section.
    EXPECT_EQ(ini->GetKeyCount(7), 2);
    EXPECT_EQ(ini->GetInt("s299999", "v"), 299999);
    EXPECT_EQ(ini->GetInt("s299999", "w"), 9);
    EXPECT_EQ(ini->GetSectionName(count - 1), "s299999");
    // Parsed again, the index starts afresh.
    std::vector<uint8_t> small = Block("[B]\nx=1\n");
    ASSERT_EQ(ini->ParseMemory(small.data(), uint32_t(small.size())), 0);
    EXPECT_EQ(ini->GetSectionCount(), 1);
    // A missing section reads as 0, so the earlier sections and their name index are gone after
    // the second parse.
    EXPECT_EQ(ini->GetInt("S7", "v"), 0);
    EXPECT_EQ(ini->GetInt("b", "x"), 1);
}

TEST(KVIniFile, NameLookupsIgnoreCaseAndTakeTheFirstKey) {
    IniRef ini;
    std::vector<uint8_t> block = Block("[General]\nWidth=800\nk=1\nk=2\n[ A ]\nx=1\n");
    ASSERT_EQ(ini->ParseMemory(block.data(), uint32_t(block.size())), 0);
    EXPECT_EQ(ini->GetInt("GENERAL", "WIDTH"), 800);
    // Two k entries exist. Lookup by name returns the first, while the positional reader reaches
    // the second at index 2 (width is 0, the first k is 1).
    EXPECT_EQ(ini->GetString("general", "K"), "1");
    EXPECT_EQ(ini->GetKeyCount(0), 3);
    EXPECT_EQ(ini->GetStringAt(0, 2), "2");
    // HasKey answers with the integers 1 and 0.
    EXPECT_EQ(ini->HasKey("General", "width"), 1);
    EXPECT_EQ(ini->HasKey("General", "height"), 0);
    EXPECT_EQ(ini->HasKey("Other", "width"), 0);
    // The blanks belong to the section name.
    EXPECT_EQ(ini->HasKey("a", "x"), 0);
    // The header [ A ] keeps its blanks and is lower-cased to " a ". Lookups ignore case but not
    // blanks, so only a name with the same blanks matches.
    EXPECT_EQ(ini->HasKey(" A ", "x"), 1);
    // A missing key or a missing section reads as an empty string, 0, or 0.0f; nothing is reported
    // as an error.
    EXPECT_EQ(ini->GetString("general", "missing"), "");
    EXPECT_EQ(ini->GetString("missing", "width"), "");
    EXPECT_EQ(ini->GetInt("missing", "width"), 0);
    EXPECT_EQ(ini->GetFloat("missing", "width"), 0.0f);
}

TEST(KVIniFile, NumberConversions) {
    struct Case {
        const char* value;
        int32_t asInt;
        float asFloat;
    };
    // The int reading stops at the first character that is not a digit and saturates: 3000000000
    // gives INT32_MAX and -3000000000 gives INT32_MIN. The float reading accepts exponents and
    // hexadecimal, so 1e3 reads as 1 as an int but as 1000 as a float.
    const Case cases[] = {
        {"0x10", 0, 16.0f},  // base 10 stops at the x; strtod reads hexadecimal
        {"12abc", 12, 12.0f},
        {"2.5", 2, 2.5f},
        {"-7", -7, -7.0f},
        {"abc", 0, 0.0f},
        {"", 0, 0.0f},
        {"3000000000", INT32_MAX, 3e9f},
        {"-3000000000", INT32_MIN, -3e9f},
        {"1e3", 1, 1000.0f},
    };
    for (const Case& c : cases) {
        IniRef ini;
        // The value is put under section s, key k, so position (0,0) and the name lookup address
        // the same entry, and both paths must agree.
        std::vector<uint8_t> block = Block(std::string("[s]\nk=") + c.value + "\n");
        ASSERT_EQ(ini->ParseMemory(block.data(), uint32_t(block.size())), 0);
        EXPECT_EQ(ini->GetInt("s", "k"), c.asInt) << c.value;
        EXPECT_EQ(ini->GetIntAt(0, 0), c.asInt) << c.value;
        EXPECT_EQ(ini->GetFloat("s", "k"), c.asFloat) << c.value;
        EXPECT_EQ(ini->GetFloatAt(0, 0), c.asFloat) << c.value;
    }
}

TEST(KVIniFile, PositionsOutsideTheCountsAnswerEmpty) {
    IniRef ini;
    std::vector<uint8_t> block = Block("[s]\nk=5\n");
    ASSERT_EQ(ini->ParseMemory(block.data(), uint32_t(block.size())), 0);
    // Negative indices, one past each count, and INT32_MAX on both axes. Each must give an empty
    // string, 0, or an entry with an empty key, without reading outside the parsed data.
    for (auto [s, k] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {INT32_MAX, INT32_MAX}}) {
        EXPECT_EQ(ini->GetStringAt(s, k), "");
        EXPECT_EQ(ini->GetIntAt(s, k), 0);
        EXPECT_EQ(ini->GetFloatAt(s, k), 0.0f);
        // GetEntry returns a reference, so even out of range it must give an entry, here one with
        // an empty key.
        EXPECT_EQ(ini->GetEntry(s, k).key, "");
    }
    // The name and count readers follow the same rule: index 3 gives an empty name, and -1 gives
    // zero keys.
    EXPECT_EQ(ini->GetSectionName(3), "");
    EXPECT_EQ(ini->GetKeyCount(-1), 0);
}

TEST(KVIniFile, ReferenceCount) {
    KVIniFile* ini = new KVIniFile();
    // Retain and Release return the count after the change.
    EXPECT_EQ(ini->Retain(), 2);
    EXPECT_EQ(ini->Release(), 1);
    // out is pointed at itself, so the test can see that a refused query overwrites it with
    // nullptr instead of leaving it unchanged.
    void* out = &out;
    // An interface id the object does not answer to gives 2.
    EXPECT_EQ(ini->QueryInterface(MakeId(1, 2), &out), 2);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ini->Release(), 0);  // deleted; the sanitizer tree checks it
}

TEST(KVIniFile, LoadFileThroughTheFileLayer) {
    kvtest::TempWorkDir dir;
    // Written with CR LF line ends and capitals, so loading also checks that the CR is stripped
    // and that names are lower-cased.
    dir.WriteFile("assets/config.ini", "[General]\r\nFIXED_DT=16\r\n");
    kvtest::KVTestDiskFile file;
    IniRef ini;
    // LoadFile uses the same result codes as ParseMemory: 0 when read, 1 when not.
    EXPECT_EQ(ini->LoadFile(dir.Path() + "/assets/config.ini", &file), 0);
    EXPECT_EQ(ini->GetInt("general", "fixed_dt"), 16);
    EXPECT_EQ(ini->GetString("general", "fixed_dt"), "16");

    IniRef missing;
    // A missing file gives 1 and leaves the object with no sections.
    EXPECT_EQ(missing->LoadFile(dir.Path() + "/assets/none.ini", &file), 1);
    EXPECT_EQ(missing->GetSectionCount(), 0);
    EXPECT_EQ(missing->GetString("General", "FIXED_DT"), "");

    // No file layer at all (no core): nothing is read.
    IniRef none;
    EXPECT_EQ(none->LoadFile(dir.Path() + "/assets/config.ini"), 1);
    EXPECT_EQ(none->GetSectionCount(), 0);
}

TEST(KVIniFile, EmptyFileGivesNoSections) {
    kvtest::TempWorkDir dir;
    dir.WriteFile("empty.ini", "");
    kvtest::KVTestDiskFile file;
    IniRef ini;
    // An empty file counts as read (0), unlike a missing one, and gives no sections.
    EXPECT_EQ(ini->LoadFile(dir.Path() + "/empty.ini", &file), 0);
    EXPECT_EQ(ini->GetSectionCount(), 0);
}

TEST(KVIniFile, MemoryBlockLengthIsCheckedAgainstTheData) {
    KVLog log;
    // Static, because the captureless lambda passed to SetCallback can reach a static local but
    // not a captured one. It is cleared first, since it outlives each run of the test.
    static std::vector<std::string> errors;
    errors.clear();
    log.SetCallback([](const char* text, int32_t level, int32_t) {
        if (level == KVLOG_ERROR) errors.push_back(text);
    });

    std::vector<uint8_t> block = Block("[s]\nk=1\n");
    block[0] = 0xff;  // announces 255 bytes, 8 are there
    IniRef ini;
    // A length word larger than the data is refused with 1. Nothing is kept, and exactly one error
    // is logged.
    EXPECT_EQ(ini->ParseMemory(block.data(), uint32_t(block.size())), 1);
    EXPECT_EQ(ini->GetSectionCount(), 0);
    ASSERT_EQ(errors.size(), 1u);

    const uint8_t shortBlock[2] = {1, 0};
    // Two bytes cannot hold the four-byte length word, and a null block of size 0 is refused the
    // same way. Each adds one error, three in all.
    EXPECT_EQ(ini->ParseMemory(shortBlock, sizeof shortBlock), 1);
    EXPECT_EQ(ini->ParseMemory(nullptr, 0), 1);
    EXPECT_EQ(errors.size(), 3u);

    // A length that fits is parsed up to it, not beyond.
    std::vector<uint8_t> fits = Block("[s]\nk=1");
    fits[0] = 6;  // "[s]\nk="
    // A length word shorter than the data is accepted, and parsing stops at it. With six bytes, k=
    // is read with an empty value, so the key exists but reads as empty.
    EXPECT_EQ(ini->ParseMemory(fits.data(), uint32_t(fits.size())), 0);
    EXPECT_EQ(ini->GetString("s", "k"), "");
    EXPECT_EQ(ini->HasKey("s", "k"), 1);
}

TEST(KVIniFile, EveryTruncationOfATextParsesWithinItsBytes) {
    // Every construct of the syntax, cut at every byte. Each cut is copied
    // into a buffer of exactly its size, so a read past it is caught by the
    // sanitizer build.
    const std::string text =
        "lead text ; before any section\r\n"
        "[STARTUP]\r\n"
        "KVPROJ = game.kvproj  \r\n"
        "; a comment\n"
        "[General]\n"
        "LogOnDisk=1\n"
        "  spaced key  =  value with ; inside \n"
        "empty=\n"
        "novalue\n"
        "[Unclosed\n"
        "[Script]\n"
        "LogOnDisk=0";
    IniRef whole;
    // The temporary vector from Block lives until the end of the full expression, so its data
    // pointer stays valid during the call. The size is the text plus its four-byte length word.
    ASSERT_EQ(whole->ParseMemory(Block(text).data(), uint32_t(text.size() + 4)), 0);
    const std::string full = Dump(whole.ini);
    int32_t sections = 0;
    // cut runs from 0 up to and including the full length, so the last pass parses the whole text.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Block copies the cut into its own vector of exactly 4 + cut bytes.
        const std::vector<uint8_t> exact = Block(text.substr(0, cut));
        IniRef ini;
        ASSERT_EQ(ini->ParseMemory(exact.data(), uint32_t(exact.size())), 0);
        // Sections only come in as the text grows, in the order of the whole.
        EXPECT_GE(ini->GetSectionCount(), sections);
        sections = ini->GetSectionCount();
        // Only the sections before the last are compared; the last one is where the cut may fall.
        for (int32_t s = 0; s + 1 < sections; ++s) EXPECT_EQ(ini->GetSectionName(s), whole->GetSectionName(s));
        if (cut == text.size()) {
            // At the full length, the cut must parse to the same Dump as the whole.
            EXPECT_EQ(Dump(ini.ini), full);
        }

        // The same bytes under a length word that promises the whole text.
        std::vector<uint8_t> promised = Block(text);
        // Keeps the length word for the whole text but only cut bytes of it, so the block claims
        // more than it holds.
        promised.resize(4 + cut);
        if (cut < text.size()) {
            // Every shorter block must be refused with 1. At cut == size the block is complete, so
            // that case is left out here.
            EXPECT_EQ(ini->ParseMemory(promised.data(), uint32_t(promised.size())), 1);
        }
    }
    // The count reached at the full text matches the whole parse.
    EXPECT_EQ(sections, whole->GetSectionCount());
}
