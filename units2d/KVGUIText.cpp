/*
 * Runs the "Text" unit: it holds the text and its settings, turns them into TextLayoutParams, and
 * leaves the measuring and drawing to the font unit that its Font reference names. UpdateLayout
 * sizes each automatic axis from the font's bounds. It is reached from resizes, window and
 * transform updates, attribute hooks and Draw; Draw retries it while m_layoutPending says the font
 * could not measure. m_busy keeps UpdateLayout from running inside itself. LoadTextFile decodes
 * TextFile into m_fileText, which GetShownText prefers over Text while it is not empty.
 */
#include "KVGUIText.h"

#include "../kernel/IKVFile.h"
#include "../kernel/IKVLog.h"
#include "../kernel/KVCore.h"
#include "../kernel/KVFormat.h"
#include "../kernel/KVFileAsNamed.h"
#include "../units/IKVUnitRef.h"
#include "../units/KVSerialize.h"
#include "../units/KVUnitFactory.h"
#include "KVGUIFont.h"
#include "KVTextDecoder.h"

namespace kvl {

namespace {

// Scene files up to this version stored the colour's transparency, not its
// opacity.
constexpr uint32_t kLastTransparencyVersion = 0x10004;

} // namespace

// The result of GetUnit is cast, so a unit of any other class gives null, just as a null unit
// does.
KVGUIText* KVGUIText::FromUnit(IKVUnit* unit) { return unit ? dynamic_cast<KVGUIText*>(unit->GetUnit()) : nullptr; }

int32_t KVGUIText::QueryInterface(const KVInterfaceId& id, void** out) {
    if (id == IID_IKVGUIText) return AnswerInterface(static_cast<IKVGUIText*>(this), out);
    return KVUnitDisplay2D::QueryInterface(id, out);
}

void KVGUIText::Init() {
    KVUnitDisplay2D::Init();
    KVUnitFactory* factory = KVUnitFactory::Instance();
    // The reference is made only when there is none yet, so a second Init keeps the existing
    // reference and its index.
    if (factory && !m_font) m_font = factory->MakeUnitRef(GetIndex(), &kFontId);
    m_autoDimension[0] = m_autoDimension[1] = true;
    m_text.clear();
    m_page = 0;
    m_color = 0xFFFFFFFFu;
    m_charSpacing = 2;
    m_lineSpacing = 0;
    m_fixedWidth = false;
    m_alignment = KVTEXT_ALIGN_LEFT;
    m_wordWrap = false;
    m_textFile.clear();
    m_nbVisibleChars = -1;
    m_nbVisibleLines = -1;
    m_fileText.clear();
    m_layoutPending = false;
    m_busy = false;
    SetDrawable(true);
}

void KVGUIText::Close() {
    if (m_font) m_font->Release();
    m_font = nullptr;
    KVUnitDisplay2D::Close();
}

int32_t KVGUIText::Load() {
    const int32_t result = KVUnitDisplay2D::Load();
    if (result != KV_OK) return result;
    KVSerialize* serializer = KVSerialize::Instance();
    // Older files kept transparency in the top byte, and here it is turned into opacity. For
    // example, a stored 0x40FFFFFF becomes 0xBFFFFFFF, with the colour bytes unchanged.
    if (serializer && serializer->GetFileVersion() <= kLastTransparencyVersion)
        m_color = (m_color & 0x00FFFFFFu) | ((255u - (m_color >> 24)) << 24);
    return KV_OK;
}

void KVGUIText::OnResize() {
    KVUnitDisplay2D::OnResize();
    // A resize matters only when an axis is fixed; with both axes automatic, the text alone sets
    // the size.
    if (!(m_autoDimension[0] && m_autoDimension[1])) UpdateLayout();
}

void KVGUIText::UpdateWindow() {
    KVUnitDisplay2D::UpdateWindow();
    if (m_autoDimension[0] || m_autoDimension[1]) UpdateLayout();
}

void KVGUIText::UpdateTransform(int32_t value) {
    KVUnitDisplay2D::UpdateTransform(value);
    UpdateLayout();
}

KVGUIFont* KVGUIText::GetFontUnit() const {
    const int32_t index = m_font ? m_font->GetIndex() : -1;
    KVUnitFactory* factory = KVUnitFactory::Instance();
    return index != -1 && factory ? KVGUIFont::FromUnit(factory->GetUnit(index)) : nullptr;
}

TextLayoutParams KVGUIText::MakeParams(TextClipWindow* window) const {
    TextLayoutParams params;
    // An automatic axis gets zero. With both zero the layout has no box and does not wrap, and
    // right or center alignment offsets the lines from zero.
    params.width = m_autoDimension[0] ? 0 : m_dimension.x;
    params.height = m_autoDimension[1] ? 0 : m_dimension.y;
    params.charSpacing = m_charSpacing;
    params.lineSpacing = m_lineSpacing;
    params.page = ClampToInt32(int64_t(m_page));
    params.alignment = int32_t(m_alignment);
    params.vAlignment = KVTEXT_VALIGN_TOP;
    params.fixedWidth = m_fixedWidth ? 1 : 0;
    params.wordWrap = m_wordWrap ? 1 : 0;
    // Glyph sources are cells picked by the character code, 16 to a row, with rows counted from
    // the font's start line.
    params.cellSource = 1;
    if (KVGUIFont* font = GetFontUnit()) params.startLine = font->GetStartLine();
    params.color = m_color;
    params.pixelShader = GetPixelShader();
    params.nbVisibleChars = m_nbVisibleChars;
    params.nbVisibleLines = m_nbVisibleLines;
    // The window is written into the caller's storage and the params keep its address, so that
    // storage must outlive them, as the local in Draw does.
    if (window) {
        const KVDeviceRect& w = GetEffectiveWindow();
        *window = TextClipWindow{float(w.left), float(w.top), float(w.right), float(w.bottom)};
        params.clipWindow = window;
    }
    return params;
}

void KVGUIText::UpdateLayout() {
    // m_busy is held across the font's measuring and the base OnResize, so any nested call returns
    // at once.
    if (m_busy) return;
    if (!m_autoDimension[0] && !m_autoDimension[1]) {
        m_bounds = {0, 0, m_dimension.x, m_dimension.y};
        return;
    }
    m_busy = true;
    if (KVGUIFont* font = GetFontUnit()) {
        KVDeviceRect box = {0, 0, 0, 0};
        if (font->GetTextBounds(GetShownText(), MakeParams(nullptr), &box) != KV_OK) {
            // The font could not measure yet, so the sizes are left as they were. Draw retries the
            // layout while this flag stays set.
            m_layoutPending = true;
            m_busy = false;
            return;
        }
        m_layoutPending = false;
        if (m_autoDimension[0]) {
            m_bounds.left = box.left;
            m_bounds.right = box.right;
            // The width is worked in 64 bits. A box from -2 to 98 gives a width of 100, with the
            // left bound kept at -2.
            m_dimension.x = ClampToInt32(int64_t(box.right) - box.left);
        } else {
            m_bounds.left = 0;
            m_bounds.right = m_dimension.x;
        }
        if (m_autoDimension[1]) {
            m_bounds.top = box.top;
            m_bounds.bottom = box.bottom;
            m_dimension.y = ClampToInt32(int64_t(box.bottom) - box.top);
        } else {
            m_bounds.top = 0;
            m_bounds.bottom = m_dimension.y;
        }
    } else {
        m_bounds = {0, 0, 0, 0};
        m_dimension = {0, 0};
    }
    // This calls the base's own handler, so the new size reaches it without this class's OnResize
    // running UpdateLayout again.
    KVUnitDisplay2D::OnResize();
    m_busy = false;
}

void KVGUIText::Draw() {
    KVGUIFont* font = GetFontUnit();
    // A font with no frames has nothing to draw from, so nothing is drawn, the base part included.
    if (!font || font->GetFrameListSize() == 0) return;
    KVUnitDisplay2D::Draw();
    if (m_layoutPending) UpdateLayout();
    TextClipWindow window;
    const TextLayoutParams params = MakeParams(&window);
    font->DrawText(GetShownText(), GetWorldTransform(), params);
}

int32_t KVGUIText::LoadTextFile() {
    // A disabled unit reads nothing and keeps its current file text.
    if (!IsEnabled()) return KV_OK;
    m_fileText.clear();
    // A path taken away takes its text with it.
    if (m_textFile.empty()) {
        m_fileCopy.Forget();
        UpdateLayout();
        return KV_OK;
    }
    IKVFile* file = QueryCoreInterface<IKVFile>(IID_IKVFile);
    std::string path = m_textFile;
    if (KVSerialize* serializer = KVSerialize::Instance()) serializer->MakeAbsolutePath(m_textFile, &path);
    std::string bytes;
    const bool opened = ReadFileAsNamed(file, path, &bytes);
    // Settle gets the path, whether the file opened, and the bytes by pointer. On false the file
    // text stays cleared, so the Text attribute is what shows.
    if (!m_fileCopy.Settle(m_textFile, opened, &bytes)) {
        if (IKVLog* log = GetLog()) log->WriteStringLevel(Format("Unable to open {0}", m_textFile), KVLOG_ERROR);
        return KV_FAILED;
    }
    ShowFileBytes(bytes);
    return KV_OK;
}

void KVGUIText::ShowFileBytes(const std::string& bytes) {
    DecodeByteText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &m_fileText);
    UpdateLayout();
}

void KVGUIText::OnAttributesCopied(KVUnit* source) {
    KVUnitDisplay2D::OnAttributesCopied(source);
    // Before the copy's enable reads the file: one that no longer opens
    // shows the source's text, silently.
    if (const KVGUIText* original = dynamic_cast<KVGUIText*>(source))
        m_fileCopy.TakeFrom(original->m_fileCopy, m_textFile);
}

int32_t KVGUIText::SetText(const std::string& text) {
    m_text = text;
    return KV_OK;
}

int32_t KVGUIText::GetFont() { return m_font ? m_font->GetIndex() : -1; }

int32_t KVGUIText::SetFont(int32_t unitIndex) {
    if (m_font) m_font->SetIndex(unitIndex);
    return KV_OK;
}

int32_t KVGUIText::SetPage(uint32_t page) {
    m_page = page;
    return KV_OK;
}

int32_t KVGUIText::SetColor(uint32_t color) {
    m_color = color;
    return KV_OK;
}

} // namespace kvl
