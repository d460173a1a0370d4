// Class "Text": its attributes under the ids scene files store them with,
// and the script methods "GetTextNbLines", "GetTextSize" and
// "GetCharPosition". Methods get the unit first on the script stack and
// their arguments after it.
#include "../KVLua/KVLua.h"
#include "../units/KVAttributeRows.h"
#include "../units/KVUnitFactory.h"
#include "KVGUIFont.h"
#include "KVGUIText.h"
#include "KVGUITextScript.h"

namespace kvl {

namespace {

// Index 1 on the script stack holds the unit, so the first argument is at index 2.
constexpr int32_t kFirstArgument = 2;

KVGUIText* TextOf(void* unit) { return KVGUIText::FromUnit(static_cast<KVUnit*>(unit)); }

// Attribute hooks get the unit untyped, and a unit that is not a text is ignored.
void UpdateLayoutHook(void* unit) {
    if (KVGUIText* text = TextOf(unit)) text->UpdateLayout();
}

// This is the TextFile hook, so a new path is read, or an emptied one drops its text, when the
// attribute changes.
void LoadTextFileHook(void* unit) {
    if (KVGUIText* text = TextOf(unit)) text->LoadTextFile();
}

// The text argument when one is given, else the unit's text; false when
// there is neither.
bool TextArgument(IKVLua* lua, KVGUIText* unit, std::string* out) {
    // A string argument of any length, an empty one included, counts as given. An argument that
    // ToString cannot give falls back to the unit's shown text.
    if (lua->GetTop() >= kFirstArgument) {
        // The text as the script holds it, zero bytes and all.
        if (lua->ToString(kFirstArgument)) {
            *out = lua->ToStdString(kFirstArgument);
            return true;
        }
    }
    *out = unit->GetShownText();
    // Only the unit's own text can make this false, and only when that text is empty.
    return !out->empty();
}

int ScriptGetTextNbLines(IKVUnit* unit) {
    IKVLua* lua = GetLuaBinding();
    KVGUIText* text = KVGUIText::FromUnit(unit);
    KVGUIFont* font = text ? text->GetFontUnit() : nullptr;
    std::string shown;
    // A missing engine, font or text returns no value instead of raising an error.
    if (!lua || !font || !TextArgument(lua, text, &shown)) return 0;
    // The lines are counted with the same parameters as drawing, so wrap and spacing match what is
    // shown.
    lua->PushInteger(font->GetLineCount(shown, text->MakeParams(nullptr)));
    return 1;
}

int ScriptGetTextSize(IKVUnit* unit) {
    IKVLua* lua = GetLuaBinding();
    KVGUIText* text = KVGUIText::FromUnit(unit);
    if (!lua || !text) return 0;
    KVTextMetrics metrics;
    if (KVGUIFont* font = text->GetFontUnit()) {
        std::string shown;
        // With no argument and an empty unit text, this is an error on argument 1 instead of a
        // measure.
        if (TextArgument(lua, text, &shown))
            font->GetTextMetrics(shown, text->MakeParams(nullptr), &metrics);
        else
            lua->ArgumentError(1);
    }
    // A font that is not ready leaves its box untouched: all zero.
    const KVScriptField fields[] = {
        {"width", double(int64_t(metrics.maxX) - metrics.minX), true},
        {"height", double(int64_t(metrics.maxY) - metrics.minY), true},
        {"nb_lines", double(metrics.lineCount), true},
        {"line_height", double(metrics.cellHeight), true},
        {"nb_chars", double(metrics.length), true},
    };
    // The five fields go out as one table; the widths are differences taken in 64 bits before the
    // conversion to double.
    PushScriptTable(lua, fields, sizeof fields / sizeof fields[0]);
    return 1;
}

int ScriptGetCharPosition(IKVUnit* unit) {
    IKVLua* lua = GetLuaBinding();
    KVGUIText* text = KVGUIText::FromUnit(unit);
    if (!lua || !text) return 0;
    // The argument must be present and a number; if either check fails, no value is returned.
    if (lua->CheckArgCount(kFirstArgument, false) != KV_OK || lua->CheckArgType(kFirstArgument, SCRIPT_NUMBER) != KV_OK)
        return 0;
    KVGUIFont* font = text->GetFontUnit();
    if (!font) {
        // Unlike the other two methods, this one reports a missing font as a script error.
        lua->ReportError("No font defined");
        return 0;
    }
    // The script's integer is looked up as a character index in the unit's shown text; this method
    // takes no text argument.
    KVDeviceRect rect = {0, 0, 0, 0};
    // A character that maps to no glyph has no position to answer.
    if (font->GetCharRect(text->GetShownText(), text->MakeParams(nullptr), lua->ToInteger(kFirstArgument), &rect) !=
        KV_OK)
        return 0;
    const KVScriptField fields[] = {
        {"x", double(rect.left), true},
        {"y", double(rect.top), true},
        {"width", double(int64_t(rect.right) - rect.left), true},
        {"height", double(int64_t(rect.bottom) - rect.top), true},
    };
    PushScriptTable(lua, fields, sizeof fields / sizeof fields[0]);
    return 1;
}

} // namespace

int32_t KVGUIText::RegisterClass() {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    // The class is registered under the Display2D parent; a negative index means there is no class
    // and gives -1.
    const int32_t classIndex = RegisterClassOn(factory, "Text", &KVGUIText::Create, "Display2D", kClassId, "");
    if (classIndex < 0) return -1;

    // This is a local instance whose member addresses the rows take. It is handed to
    // AddAttributeRows along with them and is destroyed when the function returns.
    KVGUIText probe;
    // Every row below except Scale is listed, scriptable and saved.
    const uint16_t kStored = AttributeFlags(KVAF_LISTED, KVAF_SCRIPT, KVAF_PERSISTENT);
    // Color, Scale, NbVisibleChars and NbVisibleLines carry no hook, so changing them lays nothing
    // out again; the TextFile hook rereads the file.
    const KVAttributeRow rows[] = {
        {"Font", KVATTR_UNIT, &probe.m_font, 1, kFontId, kStored, 0, nullptr, UpdateLayoutHook, nullptr, "GUIFont",
         0},
        {"AutoDimension~X~Y", KVATTR_BOOLEAN, &probe.m_autoDimension, 2, kAutoDimensionId, kStored, 0, nullptr,
         UpdateLayoutHook, nullptr, "", 0},
        {"Text", KVATTR_STRING, &probe.m_text, 1, kTextId, kStored, 0, nullptr, UpdateLayoutHook, nullptr, "", 0},
        {"Page", KVATTR_U32, &probe.m_page, 1, kPageId, kStored, 0, nullptr, UpdateLayoutHook, nullptr, "", 0},
        {"Color", KVATTR_COLOR, &probe.m_color, 1, kColorId, kStored, 0, nullptr, nullptr, nullptr, "", 0},
        // The 2D base's pair under the class's own id, as sprites keep it.
        {"Scale~X~Y", KVATTR_F32, &probe.m_scale, 2, kScaleId, AttributeFlags(KVAF_APPLIED), 0, nullptr, nullptr,
         nullptr, "", 0},
        {"CharSpacing", KVATTR_S32, &probe.m_charSpacing, 1, kCharSpacingId, kStored, 0, nullptr, UpdateLayoutHook,
         nullptr, "", 0},
        {"LineSpacing", KVATTR_S32, &probe.m_lineSpacing, 1, kLineSpacingId, kStored, 0, nullptr, UpdateLayoutHook,
         nullptr, "", 0},
        {"FixedWidth", KVATTR_BOOLEAN, &probe.m_fixedWidth, 1, kFixedWidthId, kStored, 0, nullptr, UpdateLayoutHook,
         nullptr, "", 0},
        {"Alignment~Left~Center~Right", KVATTR_ENUM, &probe.m_alignment, 1, kAlignmentId, kStored, 0, nullptr,
         UpdateLayoutHook, nullptr, "", 0},
        {"WordWrap", KVATTR_BOOLEAN, &probe.m_wordWrap, 1, kWordWrapId, kStored, 0, nullptr, UpdateLayoutHook,
         nullptr, "", 0},
        {"TextFile@Text files|*.txt", KVATTR_PATH, &probe.m_textFile, 1, kTextFileId, kStored, 0, nullptr,
         LoadTextFileHook, nullptr, "", 0},
        {"NbVisibleChars", KVATTR_S32, &probe.m_nbVisibleChars, 1, kNbVisibleCharsId, kStored, 0, nullptr, nullptr,
         nullptr, "", 0},
        {"NbVisibleLines", KVATTR_S32, &probe.m_nbVisibleLines, 1, kNbVisibleLinesId, kStored, 0, nullptr, nullptr,
         nullptr, "", 0},
    };
    // The row count is taken from the array itself, so adding a row needs no count changed by
    // hand.
    AddAttributeRows(factory, classIndex, &probe, rows, sizeof rows / sizeof rows[0]);

    // Without a script engine the class still registers, only without its three script methods.
    if (KVLua* lua = KVLua::Instance()) {
        lua->RegisterClassFunction(classIndex, "GetTextNbLines", &ScriptGetTextNbLines);
        lua->RegisterClassFunction(classIndex, "GetTextSize", &ScriptGetTextSize);
        lua->RegisterClassFunction(classIndex, "GetCharPosition", &ScriptGetCharPosition);
    }
    return classIndex;
}

// The unit factory's built-in table registers the class through this.
int32_t RegisterTextClass() { return KVGUIText::RegisterClass(); }

} // namespace kvl
