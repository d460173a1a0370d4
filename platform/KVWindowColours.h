#pragma once
// A window on a display of 8 bits a pixel has no channels to put the
// picture in: each pixel is an entry of the window's colour map. The
// screen shows the picture there in the nearest colours that map holds,
// whatever the display's visual (palette colours, fixed colours, true
// colour of 3-3-2 bits), and on a map of greys each colour in the grey of
// its brightness.
// SDL would take a palette visual of its own on such a display even when
// the display's own visual has fixed colours, and its colour map shows only
// while installed (by a window manager, if at all): on those displays SDL
// is told to take the display's own visual, whose colours always show.
#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

// Before SDL's video starts (it picks its visual then): on an X display of
// 8 bits a pixel or fewer whose own visual has fixed colours, SDL is told
// to use that visual, unless the user told it something else. What an
// earlier call told SDL is taken back first.
void ChooseDisplayVisual();

class KVWindowColours {
public:
    // Reads the colours of SDL's X window when its pixels are 8 bits or
    // fewer; false otherwise (another kind of window, or no window).
    bool Read();
    // The window's pixel value nearest a colour.
    uint8_t Nearest(uint8_t red, uint8_t green, uint8_t blue) const {
        return m_nearest[size_t(red >> 3) << 10 | size_t(green >> 3) << 5 | size_t(blue >> 3)];
    }
    // What the window shows of the picture, for the log: "in the 256
    // colours it holds only", "in 256 shades of grey only".
    const std::string& Shown() const { return m_shown; }

private:
    // Indexed by a colour of 5 bits a channel.
    std::vector<uint8_t> m_nearest;
    std::string m_shown;
};

} // namespace kvl
