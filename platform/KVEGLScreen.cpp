#include "KVEGLScreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KVWindowColours.h"

namespace kvl {
namespace {

struct Screen {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    bool window = false;
    // Non-zero when a window's picture is drawn off-screen and copied into
    // SDL's video surface: the format glReadPixels reads in that surface's
    // byte order, or GL_RGBA with `convert` set when each pixel is packed
    // into the surface's own layout (a 16-bit display, say), or into the
    // nearest of `colours` (a display of 8 bits a pixel). The rows arrive
    // bottom first and wait in `rows`.
    GLenum copyFormat = 0;
    bool convert = false;
    KVWindowColours colours;
    bool mapped = false;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rows;
};

Screen g_screen;
// What the last ScreenOpen had to say (ScreenNote).
std::string g_note;

// Says why no screen could be made: on standard error, as the log may not
// reach the disk yet, and in the note for the log.
void Fail(const std::string& why) {
    g_note = "Screen: " + why;
    std::fprintf(stderr, "%s\n", g_note.c_str());
}

// Why a screen could not be made, with EGL's error of that moment.
struct Failure {
    const char* what = nullptr;
    EGLint error = EGL_SUCCESS;
};

void Report(const Failure& failure) {
    char error[32];
    std::snprintf(error, sizeof error, " (EGL error 0x%x)", unsigned(failure.error));
    Fail(std::string(failure.what) + error);
}

// Mesa unloads its driver at eglTerminate and loses what the driver had
// allocated for itself, which the leak checker of a sanitizer build then
// reports at exit. The driver stays loaded for the rest of the process
// instead; a screen opened again finds it in place.
int KeepDriver(dl_phdr_info* info, size_t, void*) {
    const char* path = info->dlpi_name;
    if (path && (std::strstr(path, "_dri.so") || std::strstr(path, "libgallium")))
        dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

// Mesa's software driver takes the memory of each frame's draw lists from
// the top of the heap and frees it once the frame is drawn. The C library
// would give that memory back to the system every frame and the next frame
// would fault it in again page by page, which costs the drawing thread a
// fifth of a 10,000-sprite frame. The heap keeps up to 64 MB it has freed.
void KeepHeapTop() {
    static const bool kept = mallopt(M_TRIM_THRESHOLD, 64 << 20) == 1;
    (void)kept;
}

// The X11 display and window of SDL's video surface, when SDL runs on X11.
bool GetX11Window(Display** display, Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return false;
    if (!info.info.x11.display || !info.info.x11.window) return false;
    *display = info.info.x11.display;
    *window = info.info.x11.window;
    return true;
}

EGLDisplay GetPlatformDisplay(EGLenum platform, void* nativeDisplay) {
    auto getDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay) return EGL_NO_DISPLAY;
    return getDisplay(platform, nativeDisplay, nullptr);
}

int BitCount(uint32_t mask) {
    int n = 0;
    for (; mask; mask &= mask - 1) ++n;
    return n;
}

// A window's configuration has the channel sizes of SDL's video surface
// (that is, of the window's visual): a 16-bit display's window takes no
// 8/8/8 picture. EGL lists deeper configurations first, so the exact sizes
// are looked for among all that qualify.
bool ChooseConfig(EGLDisplay display, bool window, EGLConfig* config) {
    int red = 8, green = 8, blue = 8;
    const SDL_Surface* video = window ? SDL_GetVideoSurface() : nullptr;
    if (video && video->format->BytesPerPixel > 1) {
        red = BitCount(video->format->Rmask);
        green = BitCount(video->format->Gmask);
        blue = BitCount(video->format->Bmask);
    }
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 window ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE,
                                 red,
                                 EGL_GREEN_SIZE,
                                 green,
                                 EGL_BLUE_SIZE,
                                 blue,
                                 // A window takes the visual's alpha; the
                                 // pbuffer keeps one so read-backs see it.
                                 EGL_ALPHA_SIZE,
                                 window ? 0 : 8,
                                 EGL_DEPTH_SIZE,
                                 16,
                                 EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(display, attributes, nullptr, 0, &count) != EGL_TRUE || count <= 0) return false;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    if (eglChooseConfig(display, attributes, configs.data(), count, &count) != EGL_TRUE || count <= 0) return false;
    *config = configs[0];
    for (EGLint i = 0; i < count; ++i) {
        EGLint r = 0, g = 0, b = 0;
        eglGetConfigAttrib(display, configs[size_t(i)], EGL_RED_SIZE, &r);
        eglGetConfigAttrib(display, configs[size_t(i)], EGL_GREEN_SIZE, &g);
        eglGetConfigAttrib(display, configs[size_t(i)], EGL_BLUE_SIZE, &b);
        if (r == red && g == green && b == blue) {
            *config = configs[size_t(i)];
            break;
        }
    }
    return true;
}

// Makes the display, surface and context of `s` current: a window surface on
// `x11Window`, or a pbuffer of width x height when `x11Window` is 0. On
// failure nothing stays open and `failure` says why.
bool MakeCurrent(Screen& s, EGLDisplay display, Window x11Window, int32_t width, int32_t height, Failure* failure) {
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
        *failure = {"no EGL display", eglGetError()};
        return false;
    }
    dl_iterate_phdr(&KeepDriver, nullptr);
    EGLConfig config = nullptr;
    if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE || !ChooseConfig(display, x11Window != 0, &config)) {
        *failure = {"no OpenGL ES 2 configuration", eglGetError()};
        eglTerminate(display);
        return false;
    }
    EGLSurface surface = EGL_NO_SURFACE;
    if (x11Window) {
        surface = eglCreateWindowSurface(display, config, EGLNativeWindowType(x11Window), nullptr);
    } else {
        const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, size);
    }
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = EGL_NO_CONTEXT;
    if (surface != EGL_NO_SURFACE) context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    if (context == EGL_NO_CONTEXT || eglMakeCurrent(display, surface, surface, context) != EGL_TRUE) {
        *failure = {"no OpenGL ES 2 context", eglGetError()};
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        eglTerminate(display);
        return false;
    }
    s.display = display;
    s.surface = surface;
    s.context = context;
    return true;
}

void Release(Screen& s) {
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (s.context != EGL_NO_CONTEXT) eglDestroyContext(s.display, s.context);
    if (s.surface != EGL_NO_SURFACE) eglDestroySurface(s.display, s.surface);
    eglTerminate(s.display);
    eglReleaseThread();
}

// True when EGL's driver for windows of this X display is Mesa's software
// one. It shows each frame of a window surface by sending the whole picture
// through the X connection's socket, which costs the X server more than the
// frame costs the game; SDL's video surface reaches the window through
// shared memory instead.
bool WindowDriverIsSoftware(Display* x11Display) {
    const EGLDisplay display = GetPlatformDisplay(EGL_PLATFORM_X11_EXT, x11Display);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) return false;
    dl_iterate_phdr(&KeepDriver, nullptr);
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    auto driverName =
        reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(eglGetProcAddress("eglGetDisplayDriverName"));
    const char* name = nullptr;
    if (extensions && std::strstr(extensions, "EGL_MESA_query_driver") && driverName) name = driverName(display);
    const bool software = name && std::strcmp(name, "swrast") == 0;
    eglTerminate(display);
    return software;
}

bool HasGLExtension(const char* name) {
    return ExtensionListHas(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
}

// The format that reads the picture in the byte order of SDL's video
// surface; GL_RGBA with `convert` set for a surface of another layout of 2
// to 4 bytes a pixel, whose pixels are packed on the way, or of one byte
// `mapped` to the window's colours; 0 for another surface of one byte.
// Needs the context current.
GLenum CopyFormatOf(const SDL_Surface* video, bool mapped, bool* convert) {
    *convert = false;
    if (!video || !video->pixels) return 0;
    if (video->format->BytesPerPixel < 2) {
        *convert = mapped;
        return mapped ? GL_RGBA : 0;
    }
    const SDL_PixelFormat& f = *video->format;
    if (f.BytesPerPixel == 4 && SDL_BYTEORDER == SDL_LIL_ENDIAN) {
        if (f.Rmask == 0xFF0000 && f.Gmask == 0xFF00 && f.Bmask == 0xFF && HasGLExtension("GL_EXT_read_format_bgra"))
            return GL_BGRA_EXT;
        if (f.Rmask == 0xFF && f.Gmask == 0xFF00 && f.Bmask == 0xFF0000) return GL_RGBA;
    }
    *convert = true;
    return GL_RGBA;
}

// An 8-bit channel value in a channel of `bits` bits: its top bits when
// the channel is narrower, and when it is wider (10 bits a channel on a
// display of 30 bits) its bits again below them, so that full stays full.
// SDL's own loss for such a channel would be negative.
uint32_t FitChannel(uint8_t value, int bits) {
    if (bits <= 0) return 0;
    if (bits <= 8) return uint32_t(value) >> (8 - bits);
    uint32_t wide = 0;
    int filled = 0;
    for (; filled < bits; filled += 8) wide = (wide << 8) | value;
    return wide >> (filled - bits);
}

// One row of RGBA bytes packed into the surface's pixel layout, each
// channel to the width its mask gives.
void PackRow(const SDL_PixelFormat& f, const uint8_t* rgba, int width, uint8_t* out) {
    const int red = BitCount(f.Rmask), green = BitCount(f.Gmask), blue = BitCount(f.Bmask), alpha = BitCount(f.Amask);
    for (int x = 0; x < width; ++x, rgba += 4, out += f.BytesPerPixel) {
        const uint32_t pixel = (FitChannel(rgba[0], red) << f.Rshift) | (FitChannel(rgba[1], green) << f.Gshift) |
                               (FitChannel(rgba[2], blue) << f.Bshift) | (FitChannel(rgba[3], alpha) << f.Ashift);
        if (f.BytesPerPixel == 2) {
            const uint16_t p16 = uint16_t(pixel);
            std::memcpy(out, &p16, 2);
        } else if (f.BytesPerPixel == 3) {
            // Three bytes in the machine's order, as SDL lays them.
            for (int i = 0; i < 3; ++i)
                out[i] = uint8_t(pixel >> (SDL_BYTEORDER == SDL_LIL_ENDIAN ? 8 * i : 8 * (2 - i)));
        } else {
            std::memcpy(out, &pixel, 4);
        }
    }
}

// Copies the drawn frame into SDL's video surface and shows it: rows turned
// top first, as the window wants them. SDL_UpdateRect waits until the X
// server has taken the picture, so the surface can be written again.
int32_t CopyToWindow(Screen& s) {
    SDL_Surface* video = SDL_GetVideoSurface();
    if (!video) return 1;
    // Only what both the picture and the surface hold.
    const int width = std::min(video->w, int(s.width)), height = std::min(video->h, int(s.height));
    const size_t rowBytes = size_t(width) * 4;
    s.rows.resize(rowBytes * size_t(height));
    GLint framebuffer = 0, alignment = 4;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    if (framebuffer != 0) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (alignment != 4) glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, s.copyFormat, GL_UNSIGNED_BYTE, s.rows.data());
    if (alignment != 4) glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    if (framebuffer != 0) glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    if (SDL_MUSTLOCK(video) && SDL_LockSurface(video) != 0) return 1;
    auto* pixels = static_cast<uint8_t*>(video->pixels);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = s.rows.data() + size_t(height - 1 - y) * rowBytes;
        uint8_t* line = pixels + size_t(y) * video->pitch;
        if (s.mapped)
            for (int x = 0; x < width; ++x) line[x] = s.colours.Nearest(row[4 * x], row[4 * x + 1], row[4 * x + 2]);
        else if (s.convert)
            PackRow(*video->format, row, width, line);
        else
            std::memcpy(line, row, rowBytes);
    }
    if (SDL_MUSTLOCK(video)) SDL_UnlockSurface(video);
    SDL_UpdateRect(video, 0, 0, 0, 0);
    return 0;
}

} // namespace

int32_t ScreenOpen(int32_t width, int32_t height) {
    if (g_screen.context != EGL_NO_CONTEXT) ScreenClose();
    g_note.clear();
    KeepHeapTop();
    if (width <= 0 || height <= 0) {
        Fail("no size (" + std::to_string(width) + " x " + std::to_string(height) + ")");
        return 1;
    }
    // SDL's video surface: EGL owns the picture; on X11 with the software
    // driver it is copied here to reach the window.
    const SDL_Surface* video = SDL_SetVideoMode(width, height, 0, 0);
    if (!video) {
        Fail(SDL_GetError());
        return 1;
    }
    Display* x11Display = nullptr;
    Window x11Window = 0;
    Screen s;
    s.width = width;
    s.height = height;
    s.window = GetX11Window(&x11Display, &x11Window);
    // A window of 8 bits a pixel takes the picture in the nearest colours
    // its colour map holds (SDL's own conversion of a deeper surface
    // shows one flat colour on most such displays).
    if (s.window && video->format->BytesPerPixel == 1 && s.colours.Read()) {
        s.mapped = true;
        g_note = "Screen: a display of " + std::to_string(int(video->format->BitsPerPixel)) +
                 " bits a pixel shows the picture " + s.colours.Shown();
    }
    Failure failure;
    // The picture drawn off-screen and copied into SDL's video surface.
    auto makeCopied = [&] {
        if (!MakeCurrent(s, GetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY), 0, width, height,
                         &failure))
            return false;
        s.copyFormat = CopyFormatOf(SDL_GetVideoSurface(), s.mapped, &s.convert);
        if (s.copyFormat != 0) return true;
        failure = {"no copy into the window's surface", EGL_SUCCESS};
        Release(s);
        s.display = EGL_NO_DISPLAY;
        s.surface = EGL_NO_SURFACE;
        s.context = EGL_NO_CONTEXT;
        return false;
    };
    bool made = false;
    if (s.window) {
        made = WindowDriverIsSoftware(x11Display) && makeCopied();
        if (!made)
            made = MakeCurrent(s, GetPlatformDisplay(EGL_PLATFORM_X11_EXT, x11Display), x11Window, width, height,
                               &failure);
        // A display EGL draws nothing on (palette colours, say) still
        // takes the copy.
        if (!made) made = makeCopied();
    } else {
        made = MakeCurrent(s, GetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY), 0, width,
                           height, &failure);
    }
    if (!made) {
        Report(failure);
        return 1;
    }
    g_screen = std::move(s);
    return 0;
}

int32_t ScreenSwapBuffers() {
    if (g_screen.context == EGL_NO_CONTEXT) return 1;
    if (g_screen.copyFormat) return CopyToWindow(g_screen);
    // A pbuffer's swap does nothing, and no read-back ends its frame either:
    // the driver would keep every frame's commands queued, and grow.
    if (!g_screen.window) glFlush();
    return eglSwapBuffers(g_screen.display, g_screen.surface) == EGL_TRUE ? 0 : 1;
}

void ScreenClose() {
    if (g_screen.display == EGL_NO_DISPLAY) return;
    Release(g_screen);
    g_screen = Screen();
}

bool ExtensionListHas(const char* list, const char* name) {
    const size_t length = std::strlen(name);
    for (const char* at = list; at && (at = std::strstr(at, name)) != nullptr; at += length)
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
    return false;
}

bool ScreenIsOpen() { return g_screen.context != EGL_NO_CONTEXT; }

bool ScreenIsWindow() { return ScreenIsOpen() && g_screen.window; }

bool ScreenIsShown() { return ScreenIsWindow() && (SDL_GetAppState() & SDL_APPACTIVE) != 0; }

const std::string& ScreenNote() { return g_note; }

} // namespace kvl
