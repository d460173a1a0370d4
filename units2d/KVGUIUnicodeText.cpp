/*
 * Turns a text into a TrueType-rendered texture and draws it. Attribute edits, resizes, window and
 * transform updates and font loads all lead to Render. Render drops the unit's own texture and
 * reads the text bytes, from the file or the Text attribute. With a font it then calls RenderText,
 * which decodes the bytes into m_text and measures them into m_metrics. KVGUI then lays them out
 * into m_layout through this unit's text-provider methods, and the glyphs are rasterised into a
 * texture the size of the layout's bounding box. Draw shows the whole texture, or one source
 * rectangle per glyph when NbVisibleChars stops short of the glyph count.
 */
#include "KVGUIUnicodeText.h"

#include <algorithm>

#include "../graphics/IKVGraphicDevice.h"
#include "../kernel/IKVFile.h"
#include "../kernel/IKVLog.h"
#include "../kernel/KVCore.h"
#include "../kernel/KVFormat.h"
#include "../kernel/KVFileAsNamed.h"
#include "../units/KVSerialize.h"
#include "KVGUI.h"
#include "KVGUITtfFont.h"
#include "KVTextDecoder.h"

namespace kvl {

namespace {

// Errors reach the core log only when a log exists; otherwise they are dropped.
void LogError(const std::string& text) {
    if (IKVLog* log = GetLog()) log->WriteStringLevel(text, KVLOG_ERROR);
}

} // namespace

// Null for a null unit, or for one whose unit object is not a KVGUIUnicodeText.
KVGUIUnicodeText* KVGUIUnicodeText::FromUnit(IKVUnit* unit) {
    return unit ? dynamic_cast<KVGUIUnicodeText*>(unit->GetUnit()) : nullptr;
}

// Gives back the one font reference the unit holds.
KVGUIUnicodeText::~KVGUIUnicodeText() {
    if (m_font) m_font->Release();
    m_font = nullptr;
}

// Resets every attribute to its default and lets go of the font and the kept file bytes. The
// colour starts as opaque white, and NbVisibleChars -1 draws all glyphs.
void KVGUIUnicodeText::Init() {
    KVUnitEmbeddable::Init();
    m_autoDimension[0] = m_autoDimension[1] = true;
    m_lineSpacing = 0;
    m_alignment = KVTEXT_ALIGN_LEFT;
    m_wordWrap = false;
    m_charSize[0] = m_charSize[1] = 16;
    m_textFile.clear();
    m_textAttribute.clear();
    m_fontPath.clear();
    m_autoScale = false;
    m_positionOffset[0] = m_positionOffset[1] = 0;
    m_vAlignment = KVTEXT_VALIGN_TOP;
    m_nbVisibleChars = -1;
    m_charSpacing = 0;
    SetColor(0xFFFFFFFFu);
    if (m_font) m_font->Release();
    m_font = nullptr;
    m_busy = false;
    m_fileCopy.Forget();
    SetDrawable(true);
}

void KVGUIUnicodeText::OnResize() {
    KVUnitEmbeddable::OnResize();
    // MakeParams takes the layout's width and height from the Dimension, so a resize lays the text
    // out again.
    Render();
}

void KVGUIUnicodeText::UpdateWindow() {
    KVUnitEmbeddable::UpdateWindow();
    Render();
}

void KVGUIUnicodeText::UpdateTransform(int32_t value) {
    KVUnitEmbeddable::UpdateTransform(value);
    Render();
}

// The old font is released first, so a disabled unit or an empty Font path ends with no font, and
// the Render below then leaves no texture.
void KVGUIUnicodeText::LoadFont() {
    if (m_font) m_font->Release();
    m_font = nullptr;
    if (IsEnabled() && !m_fontPath.empty()) {
        std::string path = m_fontPath;
        // The path is resolved through the serializer when one exists; otherwise it is used as
        // written.
        if (KVSerialize* serializer = KVSerialize::Instance()) serializer->MakeAbsolutePath(m_fontPath, &path);
        if (KVGUI* gui = KVGUI::Instance()) gui->LoadFont(path.c_str(), &m_font);
    }
    Render();
}

void KVGUIUnicodeText::Render() {
    // Set while RenderText runs: a Render reached from inside it returns at once and leaves the
    // texture being built alone.
    if (m_busy) return;
    // The old texture goes first, so every early return below leaves no texture, and Draw then
    // draws nothing.
    ReleaseOwnTexture();
    // The texture is drawn at its offset: where it lies is worked out anew.
    MarkOnScreenStale();
    if (!IsEnabled() || !m_font) return;
    std::string bytes;
    // Neither a readable file nor a Text attribute gives bytes, so nothing is drawn; the failure
    // is logged.
    if (LoadTextFile(true, &bytes) != KV_OK) return;
    m_busy = true;
    RenderText(bytes);
    m_busy = false;
}

void KVGUIUnicodeText::OnAttributesCopied(KVUnit* source) {
    KVUnitEmbeddable::OnAttributesCopied(source);
    // Before the copy's enable reads the file: one that no longer opens
    // shows the source's text, silently.
    if (const KVGUIUnicodeText* original = dynamic_cast<KVGUIUnicodeText*>(source))
        m_fileCopy.TakeFrom(original->m_fileCopy, m_textFile);
}

// An index outside the text reads as 0 rather than failing.
uint32_t KVGUIUnicodeText::GetChar(int32_t index) {
    return index >= 0 && size_t(index) < m_text.size() ? uint32_t(m_text[size_t(index)]) : 0u;
}

int32_t KVGUIUnicodeText::GetCellSize(int32_t* width, int32_t* height) {
    if (width) *width = m_charSize[0];
    if (height) *height = m_charSize[1];
    return KV_OK;
}

// The page is ignored because MakeParams always asks for page 0. An index past the metrics gives
// an empty box with KV_OK.
int32_t KVGUIUnicodeText::GetGlyphBox(int32_t page, int32_t index, GlyphBox* box) {
    (void)page;
    if (!box) return KV_INVALID;
    *box = index >= 0 && size_t(index) < m_metrics.size() ? ToGlyphBox(m_metrics[size_t(index)]) : GlyphBox();
    return KV_OK;
}

// A TextFile path is used before the Text attribute. With no path, the kept file bytes are
// forgotten so that a later path starts clean. An empty Text then gives KV_FAILED.
int32_t KVGUIUnicodeText::LoadTextFile(bool log, std::string* out) {
    out->clear();
    if (m_textFile.empty()) {
        m_fileCopy.Forget();
        *out = m_textAttribute;
        return out->empty() ? KV_FAILED : KV_OK;
    }
    IKVFile* file = QueryCoreInterface<IKVFile>(IID_IKVFile);
    std::string path = m_textFile;
    if (KVSerialize* serializer = KVSerialize::Instance()) serializer->MakeAbsolutePath(m_textFile, &path);
    // Settle either keeps the bytes just read or, for a failed read, puts in those kept for this
    // same path.
    const bool opened = ReadFileAsNamed(file, path, out);
    const bool shown = m_fileCopy.Settle(m_textFile, opened, out);
    // The message names the path as set, not the resolved one.
    if (!shown && log) LogError(Format("Unable to open {0}", m_textFile));
    return shown ? KV_OK : KV_FAILED;
}

// MeasureText and RenderText both ignore its result code.
int32_t KVGUIUnicodeText::DecodeText(const std::string& bytes) {
    return kvl::DecodeText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &m_text);
}

// Without a font, the face passed is null. The cell size and CharSpacing are handed in here for
// each record.
int32_t KVGUIUnicodeText::MeasureGlyphs() {
    return kvl::MeasureGlyphs(m_font ? m_font->GetFace() : nullptr, m_charSize[0], m_charSize[1], m_charSpacing,
                              m_text, &m_metrics);
}

// AutoDimension or AutoScale on an axis passes 0 for that axis instead of the Dimension. With
// AutoScale, each axis whose AutoDimension is off is forced to left or top alignment. Example:
// AutoScale on, AutoDimension {false, true} and Alignment Center give width 0, height 0 and Left
// alignment, with vAlignment kept as set.
TextLayoutParams KVGUIUnicodeText::MakeParams() const {
    TextLayoutParams params;
    params.width = m_autoDimension[0] || m_autoScale ? 0 : m_dimension.x;
    params.height = m_autoDimension[1] || m_autoScale ? 0 : m_dimension.y;
    // The spacing is already in each glyph's advance.
    params.charSpacing = 0;
    params.lineSpacing = m_lineSpacing;
    params.page = 0;
    params.alignment = m_autoScale && !m_autoDimension[0] ? KVTEXT_ALIGN_LEFT : int32_t(m_alignment);
    params.vAlignment = m_autoScale && !m_autoDimension[1] ? KVTEXT_VALIGN_TOP : int32_t(m_vAlignment);
    params.fixedWidth = 0;
    params.wordWrap = m_wordWrap ? 1 : 0;
    params.cellSource = 0;
    params.startLine = 0;
    return params;
}

// Fails before touching m_text when there is no font or no GUI.
int32_t KVGUIUnicodeText::MeasureText(const std::string& bytes, TextLayout* out) {
    KVGUI* gui = KVGUI::Instance();
    if (!m_font || !gui) return KV_FAILED;
    DecodeText(bytes);
    MeasureGlyphs();
    gui->LayoutText(MakeParams(), this, out);
    return KV_OK;
}

// LayoutText reads m_text and m_metrics back through GetLength, GetChar and GetGlyphBox, so
// decoding and measuring must come first.
int32_t KVGUIUnicodeText::RenderText(const std::string& bytes) {
    DecodeText(bytes);
    MeasureGlyphs();
    KVGUI* gui = KVGUI::Instance();
    if (!gui) return KV_FAILED;
    gui->LayoutText(MakeParams(), this, &m_layout);
    // Worked in 64 bits so that wide layouts cannot wrap; e.g. minX -10 and maxX 90 give w 100.
    const int64_t w = int64_t(m_layout.maxX) - m_layout.minX;
    const int64_t h = int64_t(m_layout.maxY) - m_layout.minY;
    // Glyphs that cover no pixel (zero-width characters) leave nothing to
    // draw, as blanks do.
    if (m_layout.positions.empty() || w <= 0 || h <= 0) return KV_OK;
    // The layout's top-left corner becomes PositionOffset, so texture pixel (0,0) lies at (minX,
    // minY); GetDrawnArea and Draw place the texture there.
    m_positionOffset[0] = m_layout.minX;
    m_positionOffset[1] = m_layout.minY;

    IKVGraphic* graphic = GetGraphicModule();
    IKVGraphicDevice2D* device = graphic ? graphic->GetDevice2D() : nullptr;
    // The 16-entry palette format is used where the 2D device supports it; BGRA is used otherwise,
    // and also when there is no device.
    const bool palette = device && device->IsFormatSupported(KVTEXFMT_PALETTE16);
    const uint32_t format = palette ? KVTEXFMT_PALETTE16 : KVTEXFMT_BGRA;
    const std::string failure = m_textFile + " unable to create text texture (text is too large ?)";
    const KVDeviceSize size = {ClampToInt32(w), ClampToInt32(h)};
    // Sizes over INT32_MAX fail here even though the clamped size would fit, so no truncated
    // texture is made.
    if (w > INT32_MAX || h > INT32_MAX || CreateOwnTexture(&size, false, format) != KV_OK || !IsOwnTexture()) {
        LogError(failure);
        return KV_FAILED;
    }
    void* data = nullptr;
    int32_t pitch = 0;
    // A texture that cannot be written is no texture to show.
    if (Lock(0, &data, &pitch) != KV_OK || !data) {
        LogError(failure);
        ReleaseOwnTexture();
        return KV_FAILED;
    }
    TtfRasterTarget target;
    target.pixels = static_cast<uint8_t*>(data);
    target.pitch = pitch;
    target.width = size.width;
    target.height = size.height;
    target.format = format;
    const int32_t drawn = RasteriseGlyphs(m_font->GetFace(), m_text, m_metrics, m_layout, target);
    // Only the palette format needs colours, and they are set only when rasterising succeeded.
    if (drawn == KV_OK && format == KVTEXFMT_PALETTE16) {
        uint32_t colors[16];
        GetTextPalette(colors);
        if (IKVTexture* texture = GetOwnTexture()->GetDeviceTexture()) texture->SetPalette(colors, 16);
    }
    // Auto-sized axes take the texture's size; the other axis keeps its Dimension.
    if (m_autoDimension[0] || m_autoDimension[1])
        SetDimension(m_autoDimension[0] ? size.width : m_dimension.x, m_autoDimension[1] ? size.height : m_dimension.y);
    // Reached on every path after a successful Lock, including a failed rasterisation.
    Unlock();
    if (drawn != KV_OK) {
        LogError(failure);
        ReleaseOwnTexture();
        return KV_FAILED;
    }
    // The bounds cover the texture at its offset; SaturatingAdd keeps the right and bottom edges
    // from overflowing.
    m_bounds = {m_positionOffset[0], m_positionOffset[1], SaturatingAdd(m_positionOffset[0], size.width),
                SaturatingAdd(m_positionOffset[1], size.height)};
    return KV_OK;
}

// Without an own texture, the base class's area stands in.
KVDeviceRect KVGUIUnicodeText::GetDrawnArea() {
    IKVResourceTexture* texture = IsOwnTexture() ? GetOwnTexture() : nullptr;
    if (!texture) return KVUnitEmbeddable::GetDrawnArea();
    const int32_t* size = texture->GetImageSize();
    return {m_positionOffset[0], m_positionOffset[1], SaturatingAdd(m_positionOffset[0], size[0]),
            SaturatingAdd(m_positionOffset[1], size[1])};
}

void KVGUIUnicodeText::Draw() {
    if (!IsOwnTexture()) return;
    // A texture the device lost is rebuilt first. The null check below ends drawing when no
    // texture is left after that.
    if (TakeOwnTextureLost()) Render();
    IKVResourceTexture* texture = GetOwnTexture();
    IKVGraphic* graphic = GetGraphicModule();
    if (!texture || !graphic) return;
    KVUnitDisplay2D::Draw();
    graphic->SetTextureStage(0, texture);
    graphic->ResetTextureStages();
    KVDrawState state;
    GetDrawState(0, &state);
    // The glyphs are coverage in the alpha of a texture made empty (which
    // reports no alpha channel of its own): always blended.
    state.blend = 1;
    // The transform before the batch state: set after it, it would reach
    // the device unscaled, and the text alone would miss the game's scale.
    graphic->SetViewTransform(GetWorldTransform().m);
    graphic->SetDrawState(&state, KVDRAW_BATCH);

    // Only glyphs with both a position and a source rectangle count.
    const size_t glyphs = std::min(m_layout.positions.size(), m_layout.sources.size());
    const int32_t n = m_nbVisibleChars;
    ImageDrawRecord record;
    record.color = GetColor();
    // -1, or a count at or past the glyph total, draws the whole texture in one image; 0 and other
    // negatives draw nothing. Example: with 5 glyphs, NbVisibleChars 3 draws glyphs 0 to 2 one at
    // a time, and 7 draws the whole texture.
    if (n == -1 || (n >= 0 && size_t(n) >= glyphs)) {
        const int32_t* size = texture->GetImageSize();
        record.x = float(m_positionOffset[0]);
        record.y = float(m_positionOffset[1]);
        record.sourceRight = float(size[0]);
        record.sourceBottom = float(size[1]);
        graphic->DrawImage(&record);
    } else if (n > 0) {
        for (size_t i = 0; i < size_t(n); ++i) {
            const KVGlyphPosition& p = m_layout.positions[i];
            const KVGlyphRect& s = m_layout.sources[i];
            // An empty source would stand for the whole texture.
            if (s.x1 <= s.x0 || s.y1 <= s.y0) continue;
            record.x = float(p.x);
            record.y = float(p.y);
            // The source is the glyph's place inside the texture, that is, its position minus
            // PositionOffset. E.g. offset (-4, 2) and a glyph at (10, 20) read from (14, 18).
            record.sourceLeft = float(int64_t(p.x) - m_positionOffset[0]);
            record.sourceTop = float(int64_t(p.y) - m_positionOffset[1]);
            record.sourceRight = record.sourceLeft + float(int64_t(s.x1) - s.x0);
            record.sourceBottom = record.sourceTop + float(int64_t(s.y1) - s.y0);
            graphic->DrawImage(&record);
        }
    }
    // Closes the batch opened by SetDrawState, even when no image was drawn.
    graphic->EndDraw();
}

} // namespace kvl
