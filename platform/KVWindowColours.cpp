#include "KVWindowColours.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kvl {
namespace {

constexpr const char* kVisualVariable = "SDL_VIDEO_X11_VISUALID";
// The variable holds the choice of an earlier call, not the user's.
bool g_visualChosen = false;

int Distance(const std::array<int, 3>& a, int red, int green, int blue) {
    const int r = a[0] - red, g = a[1] - green, b = a[2] - blue;
    return r * r + g * g + b * b;
}

// A colour's brightness, 0 to 255 (red, green and blue weighted as the eye
// sees them).
int Brightness(int red, int green, int blue) { return (299 * red + 587 * green + 114 * blue + 500) / 1000; }

} // namespace

void ChooseDisplayVisual() {
    if (g_visualChosen) {
        unsetenv(kVisualVariable);
        g_visualChosen = false;
    }
    if (std::getenv(kVisualVariable)) return;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && std::strcmp(driver, "x11") != 0) return;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int kind = visual->c_class;
    if (DefaultDepth(display, screen) <= 8 && (kind == StaticGray || kind == StaticColor || kind == TrueColor)) {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", XVisualIDFromVisual(visual));
        setenv(kVisualVariable, id, 1);
        g_visualChosen = true;
    }
    XCloseDisplay(display);
}

bool KVWindowColours::Read() {
    const SDL_Surface* video = SDL_GetVideoSurface();
    if (!video || video->format->BytesPerPixel != 1) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    XWindowAttributes attributes;
    if (!display || !XGetWindowAttributes(display, info.info.x11.window, &attributes)) return false;
    if (attributes.depth <= 0 || attributes.depth > 8) return false;
    // Every pixel value of the window: what its colour map shows for it.
    std::vector<XColor> map(size_t(1) << attributes.depth);
    for (size_t i = 0; i < map.size(); ++i) {
        map[i].pixel = i;
        map[i].flags = DoRed | DoGreen | DoBlue;
    }
    XQueryColors(display, attributes.colormap, map.data(), int(map.size()));
    std::vector<std::array<int, 3>> colours;
    for (const XColor& c : map) colours.push_back({c.red >> 8, c.green >> 8, c.blue >> 8});
    std::vector<std::array<int, 3>> distinct = colours;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const bool greys = std::all_of(distinct.begin(), distinct.end(),
                                  [](const std::array<int, 3>& c) { return c[0] == c[1] && c[1] == c[2]; });
    m_shown = greys ? "in " + std::to_string(distinct.size()) + " shades of grey only"
                   : "in the " + std::to_string(distinct.size()) + " colours it holds only";
    // Each colour of 5 bits a channel stands for the 8-bit colours of its
    // top bits, by its bits repeated below them: none and full stay so.
    m_nearest.assign(size_t(1) << 15, 0);
    auto widen = [](size_t bits) { return int(bits << 3 | bits >> 2); };
    for (size_t key = 0; key < m_nearest.size(); ++key) {
        const int red = widen(key >> 10), green = widen((key >> 5) & 31), blue = widen(key & 31);
        // Greys show a colour by its brightness: red, green and blue stay
        // apart.
        const int bright = Brightness(red, green, blue);
        auto distance = [&](const std::array<int, 3>& c) {
            return greys ? Distance(c, bright, bright, bright) : Distance(c, red, green, blue);
        };
        size_t best = 0;
        int bestDistance = distance(colours[0]);
        for (size_t i = 1; i < colours.size() && bestDistance > 0; ++i) {
            const int d = distance(colours[i]);
            if (d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        m_nearest[key] = uint8_t(best);
    }
    return true;
}

} // namespace kvl
