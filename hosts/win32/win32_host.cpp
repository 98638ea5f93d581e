// The Windows window host (see win32_host.h): window and scaling, key messages, clock and
// sleeping, and the speaker.
#include "hosts/win32/win32_host.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hosts/common/local_time.h"
#include "hosts/win32/desktop.h"
#include "hosts/win32/win32_keys.h"
#include "platform/replay.h"
#include "platform/vga_adapter.h"

namespace {

const wchar_t* const windowClass = L"Kessomar2Window";
// The resource number of the program's icon (hosts/win32/kessomar2.rc).
constexpr int iconResource = 1;
constexpr DWORD windowedStyleBits = WS_OVERLAPPEDWINDOW;

HWND handleOf(void* window)
{
    return static_cast<HWND>(window);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(create->lpCreateParams));
    }
    auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (host) {
        const long long handled = host->handleMessage(message, wParam, lParam);
        if (handled >= 0)
            return LRESULT(handled);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The outer size of a window whose inside is width x height.
SIZE outerSize(int width, int height)
{
    RECT rect{0, 0, width, height};
    AdjustWindowRectEx(&rect, windowedStyleBits, FALSE, 0);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

bool registerWindowClass()
{
    static bool registered = false;
    if (registered)
        return true;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = windowProcedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));   // IDC_ARROW
    wc.hbrBackground = nullptr;                                     // every pixel is drawn
    wc.lpszClassName = windowClass;
    wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconResource), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconResource), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    registered = RegisterClassExW(&wc) != 0;
    return registered;
}

}  // namespace

Win32Host::Win32Host(std::optional<double> timeOfDay)
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    startCounter = counter.QuadPart;
    counterFrequency = double(frequency.QuadPart);
    startTimeOfDay = timeOfDay ? *timeOfDay : localTimeOfDay();
}

Win32Host::~Win32Host()
{
    speaker.close();
    closeScreen();
}

bool Win32Host::openScreen()
{
    if (window)
        return true;
    if (!registerWindowClass())
        return false;
    // The first window: the largest whole-number scale that leaves a tenth of the desktop
    // around it.
    RECT work{0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    const int scale = std::max(1, std::min(workWidth * 9 / 10 / screenWidth, workHeight * 9 / 10 / screenHeight));
    const SIZE size = outerSize(screenWidth * scale, screenHeight * scale);
    HWND created = CreateWindowExW(0, windowClass, widen(windowTitle).c_str(), windowedStyleBits,
                                   work.left + std::max(0L, (workWidth - size.cx) / 2),
                                   work.top + std::max(0L, (workHeight - size.cy) / 2), size.cx, size.cy,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!created)
        return false;
    window = created;
    screenClosed();
    RECT client;
    GetClientRect(created, &client);
    resize(client.right, client.bottom);
    // Sleeps to the millisecond, not the system's default tick of 15.6 ms.
    timerRaised = timeBeginPeriod(1) == TIMERR_NOERROR;
    if (fullScreenAtStart)
        toggleFullScreen();
    ShowWindow(created, SW_SHOWNORMAL);
    UpdateWindow(created);
    return true;
}

void Win32Host::closeScreen()
{
    if (window) {
        HWND closing = handleOf(window);
        window = nullptr;   // the messages of its end are not the game's
        DestroyWindow(closing);
    }
    if (timerRaised)
        timeEndPeriod(1);
    timerRaised = false;
    screenClosed();
    buffer.clear();
    bufferWidth = bufferHeight = 0;
}

long long Win32Host::handleMessage(unsigned message, unsigned long long wParam, long long lParam)
{
    if (!window)
        return -1;
    switch (message) {
    case WM_CLOSE:
        closeRequested();
        return 0;
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED)
            resize(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(handleOf(window), &paint);
        EndPaint(handleOf(window), &paint);
        showBuffer(0, 0, bufferWidth, bufferHeight);
        return 0;
    }
    case WM_GETMINMAXINFO: {
        // Smaller, the picture would lose the pixel rows that make its text readable.
        if (!isFullScreen()) {
            const SIZE least = outerSize(screenWidth, screenHeight);
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{least.cx, least.cy};
        }
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        const bool alt = lParam & (1 << 29);
        const bool repeated = lParam & (1 << 30);
        if (const WindowKey key = windowKeyOf(unsigned(wParam), GetKeyState(VK_CONTROL) < 0, alt);
            key != WindowKey::Game) {
            // PrintScreen reaches a window only as it is let go (keyUp).
            if (wParam != VK_SNAPSHOT)
                windowKey(key, repeated);
            return 0;
        }
        // Alt+F4 and the other Alt keys stay the system's; F10 (a "system" key) is the game's.
        if (alt && message == WM_SYSKEYDOWN)
            return -1;
        keyDown(unsigned(wParam), repeated);
        return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        keyUp(unsigned(wParam));
        return message == WM_SYSKEYUP && (lParam & (1 << 29)) ? -1 : 0;
    case WM_CHAR:
        character(unsigned(wParam));
        return 0;
    case WM_SYSCHAR:
        return wParam == ' ' ? -1 : 0;   // no beep for an Alt key the window has no menu for
    default:
        return -1;
    }
}

void Win32Host::keyDown(unsigned virtualKey, bool repeated)
{
    // Alt keys never come here (they are the window's or the system's); Ctrl ones may.
    if (!viewerKeyDown(viewerKeyOf(virtualKey), repeated, GetKeyState(VK_CONTROL) < 0))
        queueKey(translateVirtualKey(virtualKey));
}

void Win32Host::keyUp(unsigned virtualKey)
{
    viewerKeyUp(viewerKeyOf(virtualKey));
    if (virtualKey == VK_SNAPSHOT)
        windowKey(WindowKey::Screenshot, false);
}

void Win32Host::character(unsigned utf16)
{
    // A Space or an R swallowed just after a replay's end comes as a character too.
    if (!textSwallowed() && !replayPlaying())
        queueKey(translateCharacter(utf16));
}

void Win32Host::resize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    bufferWidth = width;
    bufferHeight = height;
    buffer.assign(size_t(width) * size_t(height), 0xFF000000u);
    const bool full = isFullScreen();
    layoutMode = scaleMode ? *scaleMode : defaultScaleMode(full, width, height);
    layout = layoutFrame(width, height, layoutMode);
    if (!frame.empty())
        drawScaled(frame.data(), PixelRect{0, 0, screenWidth, screenHeight}, layout, buffer.data(), width);
    InvalidateRect(handleOf(window), nullptr, FALSE);
}

void Win32Host::present(const uint32_t* rgb, int x, int y, int width, int height)
{
    if (!window)
        return;
    const Shown shown = keepFrame(rgb, x, y, width, height);
    if (shown == Shown::Whole)
        redraw();
    else if (shown == Shown::Part)
        draw(x, y, width, height);
    if (!audioTried) {
        // The sound device opens paused once the first frame is up (it can take a while);
        // the first tone then only has to start it.
        audioTried = true;
        speaker.open();
    }
}

void Win32Host::redraw()
{
    if (!window)
        return;
    resize(bufferWidth, bufferHeight);
    showBuffer(0, 0, bufferWidth, bufferHeight);
}

void Win32Host::draw(int x, int y, int width, int height)
{
    if (buffer.empty() || frame.empty())
        return;
    const PixelRect drawn = drawScaled(frame.data(), PixelRect{x, y, width, height}, layout, buffer.data(), bufferWidth);
    showBuffer(drawn.x, drawn.y, drawn.width, drawn.height);
}

// Hands rows y .. y + height of the buffer to GDI, only the columns x .. x + width, pixel
// for pixel. The bitmap given is just those rows (top-down), so no bottom-up origin applies.
void Win32Host::showBuffer(int x, int y, int width, int height)
{
    if (!window || width <= 0 || height <= 0 || buffer.empty())
        return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = bufferWidth;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(handleOf(window));
    StretchDIBits(dc, x, y, width, height, x, 0, width, height, buffer.data() + size_t(y) * bufferWidth, &info,
                  DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(handleOf(window), dc);
}

bool Win32Host::isFullScreen() const
{
    return window && !(GetWindowLongW(handleOf(window), GWL_STYLE) & WS_OVERLAPPEDWINDOW);
}

// Full screen is a window without a frame over the whole monitor it is on.
void Win32Host::toggleFullScreen()
{
    HWND w = handleOf(window);
    if (!isFullScreen()) {
        windowedStyle = GetWindowLongW(w, GWL_STYLE);
        windowedPlacement.assign(sizeof(WINDOWPLACEMENT), 0);
        auto* placement = reinterpret_cast<WINDOWPLACEMENT*>(windowedPlacement.data());
        placement->length = sizeof(WINDOWPLACEMENT);
        GetWindowPlacement(w, placement);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &monitor);
        SetWindowLongW(w, GWL_STYLE, (windowedStyle & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
        const RECT& r = monitor.rcMonitor;
        SetWindowPos(w, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        SetWindowLongW(w, GWL_STYLE, windowedStyle ? windowedStyle : LONG(windowedStyleBits | WS_VISIBLE));
        if (!windowedPlacement.empty())
            SetWindowPlacement(w, reinterpret_cast<WINDOWPLACEMENT*>(windowedPlacement.data()));
        SetWindowPos(w, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    RECT client;
    GetClientRect(w, &client);
    resize(client.right, client.bottom);
}

void Win32Host::showTitle(const std::string& title)
{
    SetWindowTextW(handleOf(window), widen(title).c_str());
}

void Win32Host::pumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    leaveIfAsked();
}

void Win32Host::readEvents()
{
    if (window)
        pumpMessages();
}

double Win32Host::realNow()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart - startCounter) / counterFrequency;
}

// The game sleeps here about 91 times a second at the menu: in MsgWaitForMultipleObjects,
// which wakes for a message or at the time, and costs nothing meanwhile.
void Win32Host::sleepUntil(double t)
{
    restoreTitle();
    for (;;) {
        const double left = t - realNow();
        if (left <= 0)
            return;
        const DWORD ms = DWORD(std::ceil(left * 1000));
        if (!window) {
            Sleep(ms);
            continue;
        }
        if (MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0) {
            pumpMessages();
            if (keyWaiting())
                return;   // a key ends the sleep: the clock is ahead, not behind
        }
    }
}

void Win32Host::sound(double start, double frequencyHz, double durationSeconds)
{
    if (!audioTried) {
        audioTried = true;
        speaker.open();
    }
    speaker.tone(start, frequencyHz, durationSeconds);
}
