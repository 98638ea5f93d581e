// The window's pixels in X11 shared memory, pushed with MIT-SHM without waiting for the
// X server to answer: SDL's window surface makes a round trip at every update, which
// costs the server a reply and the game a wait each frame. Only for a window on a local
// X11 display with 32-bit true colour; the SDL host uses the window surface otherwise.
#pragma once
#include <cstdint>
#include <memory>

struct SDL_Window;

class X11Frame {
public:
    X11Frame();
    ~X11Frame();
    X11Frame(const X11Frame&) = delete;
    X11Frame& operator=(const X11Frame&) = delete;

    // For this SDL window: false (and closed) when it is not on X11 or the display has no
    // shared memory for it.
    bool open(SDL_Window* window);
    void close();
    bool isOpen() const;
    // The pixels (0xAARRGGBB) of a window of width x height, made anew when its size
    // changed, and the pixels from one row to the next; null when that failed.
    uint32_t* pixels(int width, int height, int& pitch);
    // Sends a rectangle of the pixels to the window.
    void push(int x, int y, int width, int height);

private:
    struct State;
    std::unique_ptr<State> state;
};
