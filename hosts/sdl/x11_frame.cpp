// The window's pixels in X11 shared memory (see x11_frame.h).
#include "hosts/sdl/x11_frame.h"

#include <algorithm>

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(__linux__) && defined(KESS_X11_FRAME)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

// Exists exactly as long as the frame is open. The display and window are SDL's and are only
// borrowed; the graphics context, image and memory segment are the frame's own to release.
struct X11Frame::State {
    Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool attached = false;

    // Copes with a half-built image, since each part is tested and reset on its own: makeImage
    // calls it before building and after a failure.
    void freeImage()
    {
        if (attached) {
            XShmDetach(display, &shm);
            XSync(display, False);   // the server lets go of the memory before it goes
            attached = false;
        }
        if (image) {
            image->data = nullptr;   // the memory is the segment's, not Xlib's
            XDestroyImage(image);
            image = nullptr;
        }
        if (shm.shmaddr) {
            shmdt(shm.shmaddr);
            shm.shmaddr = nullptr;
        }
    }

    bool makeImage(int width, int height);
};

namespace {

// An Xlib error handler gets no user data, so its finding comes back through this variable.
bool attachFailed = false;

// Replaces Xlib's default handler, which would end the program on a refused attach.
int noteAttachError(Display*, XErrorEvent*)
{
    attachFailed = true;
    return 0;
}

}  // namespace

bool X11Frame::State::makeImage(int width, int height)
{
    freeImage();
    // No pixels are allocated yet: the image comes first because its bytes_per_line sets the
    // segment's size.
    image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &shm, unsigned(width), unsigned(height));
    // The frame's pixels go in as they are: 32 bits, red, green and blue bytes as ours.
    if (!image || image->bits_per_pixel != 32 || image->byte_order != LSBFirst || image->red_mask != 0xFF0000 ||
        image->green_mask != 0xFF00 || image->blue_mask != 0xFF) {
        freeImage();
        return false;
    }
    // At 640 x 400 with unpadded rows, that is 2560 bytes a row and 1,024,000 in all.
    shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
    if (shm.shmid < 0) {
        freeImage();
        return false;
    }
    void* memory = shmat(shm.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(shm.shmid, IPC_RMID, nullptr);
        freeImage();
        return false;
    }
    shm.shmaddr = image->data = static_cast<char*>(memory);
    shm.readOnly = False;
    // A display on another machine refuses the memory: that shows only once it answered.
    attachFailed = false;
    // Errors from earlier requests arrive here, under the previous handler, and are not mistaken
    // for a refused attach.
    XSync(display, False);
    int (*before)(Display*, XErrorEvent*) = XSetErrorHandler(noteAttachError);
    attached = XShmAttach(display, &shm) != 0;
    // XShmAttach only queues its request; this waits for the server's verdict while
    // noteAttachError is still installed.
    XSync(display, False);
    XSetErrorHandler(before);
    shmctl(shm.shmid, IPC_RMID, nullptr);   // gone once both sides let go
    if (!attached || attachFailed) {
        // Keeps freeImage from detaching a segment the server never took.
        attached = false;
        freeImage();
        return false;
    }
    return true;
}

X11Frame::X11Frame() = default;

X11Frame::~X11Frame()
{
    close();
}

bool X11Frame::open(SDL_Window* window)
{
    close();
    SDL_SysWMinfo info;
    // SDL fills in the info only when the caller has stated the version it was built with.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    if (!XShmQueryExtension(display))
        return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes))
        return false;
    state = std::make_unique<State>();
    state->display = display;
    state->window = info.info.x11.window;
    state->visual = attributes.visual;
    state->depth = attributes.depth;
    state->gc = XCreateGC(display, state->window, 0, nullptr);
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    // At least 1 x 1, as X has no empty images.
    if (!state->gc || !state->makeImage(std::max(width, 1), std::max(height, 1))) {
        close();
        return false;
    }
    return true;
}

void X11Frame::close()
{
    if (!state)
        return;
    state->freeImage();
    if (state->gc)
        XFreeGC(state->display, state->gc);
    state.reset();
}

bool X11Frame::isOpen() const
{
    return state != nullptr;
}

// A change of size discards the old pixels and any pointer to them, so the caller must draw the
// whole window again. After a failed rebuild the frame stays open without an image, and the next
// call tries again.
uint32_t* X11Frame::pixels(int width, int height, int& pitch)
{
    if (!state || width <= 0 || height <= 0)
        return nullptr;
    if ((!state->image || state->image->width != width || state->image->height != height) &&
        !state->makeImage(width, height))
        return nullptr;
    // Counted in pixels, not bytes: 2560 bytes a row gives 640.
    pitch = state->image->bytes_per_line / 4;
    return reinterpret_cast<uint32_t*>(state->image->data);
}

// The rectangle has the same place in image and window. False asks for no completion event, so the
// server may still be reading the pixels after this returns.
void X11Frame::push(int x, int y, int width, int height)
{
    if (!state || !state->image || width <= 0 || height <= 0)
        return;
    XShmPutImage(state->display, state->window, state->gc, state->image, x, y, x, y, unsigned(width),
                 unsigned(height), False);
    XFlush(state->display);
}

#else

// Without X11 shared memory open always refuses; the empty State is still needed, as unique_ptr
// must see a complete type to destroy it.
struct X11Frame::State {};
X11Frame::X11Frame() = default;
X11Frame::~X11Frame() = default;
bool X11Frame::open(SDL_Window*) { return false; }
void X11Frame::close() {}
bool X11Frame::isOpen() const { return false; }
uint32_t* X11Frame::pixels(int, int, int&) { return nullptr; }
void X11Frame::push(int, int, int, int) {}

#endif
