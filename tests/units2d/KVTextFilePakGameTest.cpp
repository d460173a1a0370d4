// Texts whose TextFile lies in a pak loaded with the project, as a game
// ships them: the pak (stored or compressed) is let go once the project has
// loaded, and the texts read from it keep showing as scripts slide them in,
// disable and enable them, and in their copies made after the load,
// silently; the same files on disk behave alike. Another path that does
// not open shows nothing and is logged; the path read before, set again,
// shows its text again. Both text units follow the
// rule: the TrueType "TTFText" and the bitmap "Text".
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/KVFontSheetWriter.h"
#include "support/KVGameRig.h"
#include "support/KVPakWriter.h"
#include "support/KVPngWriter.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVTextFileWriter.h"
#include "support/KVTextUnitSupport.h"
#include "units/KVAttributeDesc.h"
#include "units/KVUnit2D.h"
#include "units2d/KVGUIFont.h"
#include "units2d/KVGUIText.h"
#include "units2d/KVGUIUnicodeText.h"
#include "units2d/KVUnitSprite.h"

using namespace kvl;
using namespace kvtest;

namespace {

constexpr int32_t kWidth = 320, kHeight = 96;
constexpr int32_t kSlide = 40;  // pixels a script slides the texts by

struct Form {
    const char* name;
    bool inPak;
    bool compressed;
};
const Form kForms[] = {{"on disk", false, false}, {"stored pak", true, false}, {"compressed pak", true, true}};

struct Encoding {
    const char* name;
    std::string bytes;
};

// The drawn pixels of a screen: those unlike the first one, with their
// colours, rows from the top.
struct Drawn {
    int32_t x, y;
    uint32_t colour;
    bool operator==(const Drawn& o) const { return x == o.x && y == o.y && colour == o.colour; }
};
std::vector<Drawn> DrawnPixels(const std::vector<uint32_t>& screen) {
    std::vector<Drawn> out;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            if (screen[size_t(y) * kWidth + size_t(x)] != screen[0]) out.push_back({x, y, screen[size_t(y) * kWidth + size_t(x)]});
    return out;
}
std::vector<Drawn> Moved(std::vector<Drawn> drawn, int32_t dx, int32_t dy = 0) {
    for (Drawn& d : drawn) {
        d.x += dx;
        d.y += dy;
    }
    return drawn;
}

// A game whose files (the text, and the font of the TrueType text) lie on
// disk or in a pak loaded with the project; its scene holds the text unit
// "T" at (8, 24) and the unit "Late", which reads the same path only once
// the project has loaded.
class TextFileGame {
public:
    explicit TextFileGame(const Form& form) : game(Options()), form(form) {
        game.WriteScript("slide.lua",
                         "T = {}\n"
                         "function Slide(by)\n"
                         "  sliding = by\n"
                         "end\n"
                         "function T.OnUpdate()\n"
                         "  if sliding and sliding > 0 then T.Position_X = T.Position_X + 4 sliding = sliding - 4 end\n"
                         "end\n");
    }
    static KVGameRig::Options Options() {
        KVGameRig::Options options;
        options.width = kWidth;
        options.height = kHeight;
        return options;
    }
    void AddFile(const std::string& path, const std::string& bytes) {
        if (form.inPak)
            pak.Add(path, bytes);
        else
            game.WriteText(path, bytes);
    }
    bool Start(const KVSceneUnitsWriter& units) {
        if (form.inPak) game.AddPak("data", pak, form.compressed, true);
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        return game.Start();
    }
    std::vector<Drawn> Shown() {
        game.Step(2);
        return DrawnPixels(game.Screen());
    }
    // Slides the text right by kSlide, a few pixels a frame.
    void SlideIn() {
        game.Run("Slide(" + std::to_string(kSlide) + ")");
        game.Step(kSlide / 4 + 2);
    }

    KVGameRig game;
    Form form;
    KVPakWriter pak;
};

// What both units go through once loaded: slid in, disabled and enabled,
// pointed at a file that is not there and back. `shown` is the text as
// drawn after the load.
void PlayAfterTheLoad(TextFileGame& g, const std::vector<Drawn>& shown, const std::string& path) {
    const size_t unableBefore = g.game.CountLog("Unable to open");
    g.SlideIn();
    EXPECT_EQ(g.game.Eval("T.Position_X"), std::to_string(8 + kSlide));
    const std::vector<Drawn> moved = Moved(shown, kSlide);
    EXPECT_EQ(g.Shown(), moved) << "slid in";
    g.game.Run("T.Enabled = false");
    EXPECT_TRUE(g.Shown().empty());
    g.game.Run("T.Enabled = true");
    EXPECT_EQ(g.Shown(), moved) << "enabled again";
    EXPECT_EQ(g.game.CountLog("Unable to open"), unableBefore);

    // Another path that is nowhere: nothing is shown, and that is said.
    g.game.Run("T.TextFile = 'txt/none.txt'");
    EXPECT_TRUE(g.Shown().empty());
    EXPECT_EQ(g.game.CountLog("Unable to open txt/none.txt"), 1u);
    g.game.Run("T.TextFile = '" + path + "'");
    EXPECT_EQ(g.Shown(), moved) << "its path again";

    // A copy made now shows the text as well, where it is put, and so does
    // a copy of that copy; one made of the unit while it is off shows it
    // once enabled. Their files no longer open out of a pak: what the
    // source read stands in, without a word.
    g.game.Run("Copy = KVUnitFactory.CopyUnit(T) Copy.Position_Y = T.Position_Y + 36");
    std::vector<Drawn> both = moved;
    const std::vector<Drawn> copied = Moved(moved, 0, 36);
    both.insert(both.end(), copied.begin(), copied.end());
    EXPECT_EQ(g.Shown(), both) << "copied";
    g.game.Run("Again = KVUnitFactory.CopyUnit(Copy) KVUnitFactory.CloseUnit(Copy) Again.Position_Y = T.Position_Y + "
               "36");
    EXPECT_EQ(g.Shown(), both) << "a copy of the copy";
    g.game.Run("KVUnitFactory.CloseUnit(Again) T.Enabled = false Off = KVUnitFactory.CopyUnit(T) T.Enabled = true");
    EXPECT_EQ(g.Shown(), moved) << "a copy made off";
    g.game.Run("Off.Enabled = true Off.Position_Y = T.Position_Y + 36");
    EXPECT_EQ(g.Shown(), both) << "the copy made off, enabled";
    EXPECT_EQ(g.game.CountLog("Unable to open"), unableBefore + 1);
    g.game.Run("KVUnitFactory.CloseUnit(Off)");
    EXPECT_EQ(g.Shown(), moved) << "the copy closed";

    // The same path, read by a unit only now: from a pak it is gone, and
    // that is said; from the disk it is read.
    g.game.Run("Late.TextFile = '" + path + "'");
    const std::vector<Drawn> withLate = g.Shown();
    EXPECT_EQ(g.game.CountLog("Unable to open " + path), g.form.inPak ? 1u : 0u);
    EXPECT_EQ(withLate.size() > moved.size(), !g.form.inPak);
    EXPECT_TRUE(g.game.ScriptErrors().empty());
}

} // namespace

// A title in a TrueType font whose font and text file lie in the project's
// pak: read at the load, it keeps showing as it slides in and afterwards,
// in each encoding of its file.
TEST(KVTextFilePakGameTest, ATrueTypeTextReadFromTheProjectsPakKeepsShowing) {
    const std::string font = DejaVuSansBytes();
    ASSERT_FALSE(font.empty()) << kDejaVuSansPath;
    const Encoding encodings[] = {{"UTF-16 with its signature", TextFileUtf16(u"Kelvane \u00E9t\u00E9")},
                                  {"UTF-8 with its signature", TextFileUtf8(U"Kelvane \u00E9t\u00E9")},
                                  {"bytes", "Kelvane ete"}};
    for (const Form& form : kForms) {
        for (const Encoding& encoding : encodings) {
            SCOPED_TRACE(std::string(form.name) + ", " + encoding.name);
            TextFileGame g(form);
            g.AddFile("fonts/dejavusans.ttf", font);
            g.AddFile("txt/u16bom.txt", encoding.bytes);
            KVSceneUnitsWriter units;
            const KVStoredValue fontPath{{KVGUIUnicodeText::kFontId, KVATTR_PATH, 1},
                                         KVStored::String("fonts/dejavusans.ttf", true)};
            const KVStoredValue size{{KVGUIUnicodeText::kCharSizeId, KVATTR_S32, 2}, KVStored::I32s({24, 24})};
            units.AddClassUnit(KVGUIUnicodeText::kClassId, "TTFText", "T", 1,
                               {fontPath, size,
                                {{KVGUIUnicodeText::kTextFileId, KVATTR_PATH, 1},
                                 KVStored::String("txt/u16bom.txt", true)},
                                {{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({8.0f, 24.0f})}});
            units.AddClassUnit(KVGUIUnicodeText::kClassId, "TTFText", "Late", 2,
                               {fontPath, size, {{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({0.0f, 64.0f})}});
            ASSERT_TRUE(g.Start(units));
            const std::vector<Drawn> shown = g.Shown();
            ASSERT_GT(shown.size(), 200u);
            EXPECT_EQ(g.game.CountLog("Unable to open"), 0u);
            PlayAfterTheLoad(g, shown, "txt/u16bom.txt");
        }
    }
}

// The bitmap text of a sheet in the same pak (with its glyph box file),
// read from a file there, goes through the same.
TEST(KVTextFilePakGameTest, ABitmapTextReadFromTheProjectsPakKeepsShowing) {
    KVFontSheet sheet;
    sheet.color = 0xFFFF8000u;
    for (uint8_t c = 'A'; c <= 'Z'; ++c) sheet.glyphs.push_back({c, 1, 5});
    const std::string png = WritePngArgb(uint32_t(sheet.Width()), uint32_t(sheet.Height()), sheet.Pixels());
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        TextFileGame g(form);
        g.AddFile("fonts/sheet.png", png);
        // Glyphs boxed wider than they are drawn: columns 0 to 7 of their cells.
        std::map<uint8_t, std::pair<uint8_t, uint8_t>> boxes;
        for (uint8_t c = 'A'; c <= 'Z'; ++c) boxes[c] = {0, 7};
        g.AddFile("fonts/sheet.kvfontbbox", FontBoxFile(boxes));
        g.AddFile("txt/title.txt", TextFileUtf16(u"KELVANE"));
        KVSceneUnitsWriter units;
        const uint32_t sheetUnit = units.AddClassUnit(
            KVGUIFont::kClassId, "GUIFont", "Sheet", 1,
            {{{KVUnitSprite::kImageId, KVATTR_PATHS, 1}, KVStored::String("fonts/sheet.png", true)},
             {{KVGUIFont::kStartLineId, KVATTR_U32, 1}, KVStored::U32(sheet.startLine)},
             {{KVGUIFont::kNbLinesId, KVATTR_U32, 1}, KVStored::U32(sheet.rows)}});
        const KVStoredValue fontLink{{KVGUIText::kFontId, KVATTR_UNIT, 1}, KVStored::Link(KVStored::Local(sheetUnit))};
        units.AddClassUnit(KVGUIText::kClassId, "Text", "T", 2,
                           {fontLink,
                            {{KVGUIText::kTextFileId, KVATTR_PATH, 1}, KVStored::String("txt/title.txt", true)},
                            {{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({8.0f, 24.0f})}});
        units.AddClassUnit(KVGUIText::kClassId, "Text", "Late", 3,
                           {fontLink, {{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({0.0f, 64.0f})}});
        ASSERT_TRUE(g.Start(units));
        const std::vector<Drawn> shown = g.Shown();
        ASSERT_EQ(shown.size(), size_t(7 * 5 * 6));
        // Each glyph 8 columns on, as its box says.
        EXPECT_EQ(shown.back().x - shown.front().x, 6 * (8 + 2) + 4);
        PlayAfterTheLoad(g, shown, "txt/title.txt");
    }
}
