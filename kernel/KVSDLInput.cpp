/*
 * Passes each SDL event to the singleton through a free function that the constructor registers.
 * Between reads it accumulates key events, pointer fields and two touch records. GetPointerState,
 * GetKeyEvents and GetTouches each hand out what accumulated, with coordinates turned by Rotate.
 * They then reset it and return 1, or return 0 when nothing changed. The gamepad calls return
 * fixed values.
 */
#include "KVSDLInput.h"

#include <SDL.h>

#include "../graphics/IKVGraphicDevice.h"
#include "KVPlatformCreators.h"

namespace kvl {
namespace {

int32_t HandleSDLEvent(const SDL_Event* event) {
    KVSDLInput* input = KVSDLInput::Instance();
    // Before the singleton exists, or after it is gone, an event is ignored and the result is
    // still KV_OK.
    return input ? input->HandleEvent(event) : KV_OK;
}

} // namespace

KVSDLInput::KVSDLInput() { SetSDLInputHandler(&HandleSDLEvent); }

KVSDLInput::~KVSDLInput() {
    // The handler is cleared only if it is still this one, so a handler installed since then is
    // left in place.
    if (GetSDLInputHandler() == &HandleSDLEvent) SetSDLInputHandler(nullptr);
}

void KVSDLInput::Start(IKVGraphicDevice* graphic) {
    // SDL fills a key's unicode value only while translation is on, and
    // starting its video turns it off: typed characters come from here.
    SDL_EnableUNICODE(1);
    m_graphic = graphic;
    m_lastX = -1;
    m_lastY = -1;
    m_pointer = KVPointerState();
    m_pointerChanged = false;
    for (uint8_t& code : m_pressedCodes) code = 0;
    for (int i = 0; i < 2; ++i) {
        m_touches[i] = KVTouchRecord();
        m_touchChanged[i] = false;
    }
}

int32_t KVSDLInput::HandleEvent(const SDL_Event* event) {
    if (!event) return KV_OK;
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        KVKeyEvent key;
        key.code = event->key.keysym.scancode;
        key.down = event->type == SDL_KEYDOWN ? 1 : 0;
        const size_t symbol = size_t(event->key.keysym.sym);
        // This is decided before the code may be replaced below. A focus-loss release is still
        // recognised after it borrows its press's scancode.
        const bool released = !key.down && key.code == 0;
        // Symbol 0, and symbols of 512 and above, have no slot. A focus-loss release of such a key
        // keeps code 0 and is dropped.
        if (symbol != 0 && symbol < kKeySymbols) {
            if (key.down) {
                m_pressedCodes[symbol] = key.code;
            } else {
                if (key.code == 0) key.code = m_pressedCodes[symbol];
                m_pressedCodes[symbol] = 0;
            }
        }
        // SDL's release of a key the game never saw pressed (held in
        // another window before the focus came): nothing went down.
        if (released && key.code == 0) break;
        m_keys.keys.push_back(key);
        // A character is pushed for every key, so both vectors keep the same length and share
        // indices.
        m_keys.characters.push_back(event->key.keysym.unicode);
        break;
    }
    case SDL_MOUSEMOTION: {
        const SDL_MouseMotionEvent& motion = event->motion;
        m_pointer.x = motion.x;
        m_pointer.y = motion.y;
        m_pointerChanged = true;
        // Only devices 0 and 1 feed touches; any other device moves only the pointer.
        if (motion.which <= 1) {
            KVTouchRecord& touch = m_touches[motion.which];
            touch.moveX = motion.x;
            touch.moveY = motion.y;
            touch.moved = 1;
            m_touchChanged[motion.which] = true;
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
        OnButton(*event, true);
        break;
    case SDL_MOUSEBUTTONUP:
        OnButton(*event, false);
        break;
    default:
        break;
    }
    return KV_OK;
}

void KVSDLInput::OnButton(const SDL_Event& event, bool down) {
    const SDL_MouseButtonEvent& button = event.button;
    // The left button feeds touch 0 and the right button feeds touch 1. Any other button is
    // ignored, including its position.
    int touch = 0;
    if (button.button == SDL_BUTTON_LEFT) {
        (down ? m_pointer.leftPress : m_pointer.leftRelease) = 1;
    } else if (button.button == SDL_BUTTON_RIGHT) {
        (down ? m_pointer.rightPress : m_pointer.rightRelease) = 1;
        touch = 1;
    } else {
        return;
    }
    m_pointer.x = button.x;
    m_pointer.y = button.y;
    KVTouchRecord& record = m_touches[touch];
    if (down) {
        record.pressX = button.x;
        record.pressY = button.y;
        record.pressed = 1;
    } else {
        record.releaseX = button.x;
        record.releaseY = button.y;
        record.released = 1;
    }
    m_touchChanged[touch] = true;
    m_pointerChanged = true;
}

void KVSDLInput::Rotate(int32_t* x, int32_t* y) {
    if (!m_graphic || m_graphic->GetOrientation() != 3) return;
    const KVDisplayMode* mode = m_graphic->GetScreenSize();
    int32_t width = mode ? mode->width : 0;
    // For a screen 800 wide, the point (100, 50) becomes (750, 100). The 64-bit subtraction cannot
    // overflow; without a mode the width counts as 0.
    int32_t rotatedX = int32_t(int64_t(width) - *y);
    *y = *x;
    *x = rotatedX;
}

uint32_t KVSDLInput::GetCaps() { return KVINPUT_CAP_POINTER | KVINPUT_CAP_KEYBOARD | KVINPUT_CAP_TOUCHES; }

int32_t KVSDLInput::GetPointerState(KVPointerState* out) {
    if (!m_pointerChanged) return 0;
    int32_t x = m_pointer.x;
    int32_t y = m_pointer.y;
    Rotate(&x, &y);
    int32_t dx = 0;
    int32_t dy = 0;
    // A value of -1 marks that there has been no read since Start, so the first read reports a
    // delta of 0.
    if (m_lastX != -1) {
        dx = int32_t(int64_t(x) - m_lastX);
        dy = int32_t(int64_t(y) - m_lastY);
    }
    m_lastX = x;
    m_lastY = y;
    if (out) {
        *out = m_pointer;
        out->dx = dx;
        out->dy = dy;
        out->x = x;
        out->y = y;
    }
    // Clearing here makes each press and release reach exactly one read.
    m_pointer = KVPointerState();
    m_pointerChanged = false;
    return 1;
}

// Moving the pointer is not supported; the arguments are ignored and the result is 1.
int32_t KVSDLInput::SetPointerPosition(int32_t, int32_t) { return 1; }

int32_t KVSDLInput::GetKeyEvents(KVKeyEvents* out) {
    // When nothing was typed, 0 is returned and `out` is left untouched.
    if (m_keys.characters.empty()) return 0;
    if (out) *out = m_keys;
    m_keys = KVKeyEvents();
    return 1;
}

uint32_t KVSDLInput::KeyCodeToChar(uint8_t) { return 0; }
int32_t KVSDLInput::GetPadCount(float) { return 0; }
int32_t KVSDLInput::GetPadInfo(int32_t, KVPadInfo*) { return 1; }
int32_t KVSDLInput::PollPad(int32_t, KVPadState*) { return 1; }
int32_t KVSDLInput::GetPadButtonBits(int32_t, uint32_t*) { return 1; }
int32_t KVSDLInput::GetPadButtonEvents(int32_t, std::vector<uint8_t>*) { return 1; }
int32_t KVSDLInput::SetPadRumble(int32_t, int32_t) { return 1; }
int32_t KVSDLInput::HasPadExtensionChanged(int32_t) { return 0; }
int32_t KVSDLInput::DisconnectPad(int32_t) { return 1; }
int32_t KVSDLInput::GetPadButtonName(int32_t, int32_t, std::string*) { return 1; }
int32_t KVSDLInput::GetPadAccelerometerName(int32_t, int32_t, std::string*) { return 1; }
int32_t KVSDLInput::GetPadStickName(int32_t, int32_t, std::string*) { return 1; }

int32_t KVSDLInput::GetTouches(std::vector<KVTouchRecord>* out) {
    if (!m_touchChanged[0] && !m_touchChanged[1]) return 0;
    if (out) {
        // The records are copied, so the stored positions stay unturned and later reads still
        // carry the last positions.
        out->assign(m_touches, m_touches + 2);
        // The touches lie in the same turned frame as the pointer.
        for (KVTouchRecord& touch : *out) {
            Rotate(&touch.moveX, &touch.moveY);
            Rotate(&touch.pressX, &touch.pressY);
            Rotate(&touch.releaseX, &touch.releaseY);
        }
    }
    // Only the event flags are cleared, and they are cleared even when `out` is null.
    for (int i = 0; i < 2; ++i) {
        m_touches[i].moved = 0;
        m_touches[i].pressed = 0;
        m_touches[i].released = 0;
        m_touchChanged[i] = false;
    }
    return 1;
}

} // namespace kvl
