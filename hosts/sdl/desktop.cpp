// The window game's manners on a desktop (see desktop.h).
#define SDL_MAIN_HANDLED
#include "hosts/sdl/desktop.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// ALSA's error handler has this shape; one that says nothing keeps its report of a
// missing card (eight lines) off standard error.
extern "C" void silentAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quietLibraries()
{
    // Without a runtime folder no Wayland compositor can be reached, and libwayland
    // says so on stderr when SDL tries. A driver the player chose is left alone.
    if (!isSet("SDL_VIDEODRIVER") && !isSet("XDG_RUNTIME_DIR") && !isSet("WAYLAND_SOCKET"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");

    // SDL loads ALSA itself, by the same name, so the handler set here is the one its
    // ALSA calls use. Without ALSA there is nothing to quieten.
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(&silentAlsa);
        // Kept loaded: the handler must outlive every ALSA call.
    }
}

// SDL's video start asks the session's message bus for the screensaver and the input
// method. Where no bus is known (no address in the environment, no socket in the runtime
// folder), the bus library would fork dbus-launch to find or start one, which costs the
// first frame its time and fails on a machine without a session; an address that cannot
// be reached makes it give up at once. A desktop with a bus is left alone.
bool holdBackBusLaunch()
{
    if (isSet("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat bus{};
        if (stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode))
            return false;
    }
    return setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/no-session-bus", 1) == 0;
}

void releaseBusLaunch(bool heldBack)
{
    // What the game starts afterwards sees the environment it was given.
    if (heldBack)
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

bool anyDisplay()
{
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("SDL_VIDEODRIVER");
}

std::string lastLibraryError()
{
    const char* error = SDL_GetError();
    return error ? error : "";
}

void showFatalDialog(const std::string& text)
{
    if (text.empty() || isatty(STDOUT_FILENO) || !anyDisplay())
        return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Kessomar II", text.c_str(), nullptr);
}

#ifdef KESS_WINDOW_ICON
extern const int windowIconSize;
extern const uint32_t windowIconPixels[];
#endif

void giveWindowIcon(SDL_Window* window)
{
#ifdef KESS_WINDOW_ICON
    // SDL copies the pixels into the window's properties: the surface can go at once.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(windowIconPixels), windowIconSize, windowIconSize, 32,
        windowIconSize * 4, SDL_PIXELFORMAT_ARGB8888);
    if (icon) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
#else
    (void)window;
#endif
}
