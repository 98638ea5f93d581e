// Animated PNG written chunk by chunk with zlib:
// one palette for all frames, 8 bits a pixel (what every common decoder reads in the
// frames after the first; smaller depths garble them in some), each frame after the
// first only the rectangle that changed, drawn over the last one.
#include "hosts/headless/apng_file.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include "hosts/common/png_file.h"
#include "platform/files.h"
#include "platform/shown_text.h"
#include "platform/vga_adapter.h"

namespace {

void put16(std::string& out, uint16_t v)
{
    out += char(v >> 8);
    out += char(v);
}

void chunk(std::string& out, const char* type, const std::string& data)
{
    pngChunk(out, type, data.data(), data.size());
}

// A delay in the fraction the frame control holds: milliseconds while they fit.
void putDelay(std::string& out, long long ms)
{
    uint16_t numerator = 0, denominator = 1000;
    if (ms <= 65535) {
        numerator = uint16_t(std::max(0LL, ms));
    } else if (ms / 10 <= 65535) {
        numerator = uint16_t((ms + 5) / 10);
        denominator = 100;
    } else {
        numerator = uint16_t(std::min(65535LL, (ms + 500) / 1000));
        denominator = 1;
    }
    put16(out, numerator);
    put16(out, denominator);
}

// The frame's rows, a byte a pixel, each after filter type 0, deflated. Level 7 packs
// nearly as tight as 9, in a sixth of the time on a whole screen.
bool imageData(const std::vector<uint8_t>& pixels, int width, int height, std::string& out)
{
    std::string raw;
    raw.reserve((size_t(width) + 1) * size_t(height));
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(pixels.data() + size_t(y) * width), size_t(width));
    }
    uLongf size = compressBound(uLong(raw.size()));
    out.resize(size);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 7) != Z_OK)
        return false;
    out.resize(size);
    return true;
}

}  // namespace

ApngRecorder::ApngRecorder(double from, double to) : from(from), to(to) {}

std::vector<uint8_t> ApngRecorder::colourNumbers(const uint32_t* rgb, int x, int y, int width, int height)
{
    std::vector<uint8_t> numbers(size_t(width) * height);
    uint8_t* out = numbers.data();
    uint32_t last = rgb[size_t(y) * screenWidth + x] & 0xFFFFFF;
    uint8_t lastNumber = colourNumber(last);
    for (int row = y; row < y + height; ++row) {
        const uint32_t* in = rgb + size_t(row) * screenWidth + x;
        for (int i = 0; i < width; ++i) {
            const uint32_t c = in[i] & 0xFFFFFF;
            if (c != last) {
                last = c;
                lastNumber = colourNumber(c);
            }
            *out++ = lastNumber;
        }
    }
    return numbers;
}

// A colour's number in the palette, given it on its first use; the numbers of recent
// colours are remembered by a hash of the colour.
uint8_t ApngRecorder::colourNumber(uint32_t c)
{
    Recent& recent = recentColours[(c * 0x9E3779B1u) >> 26];
    if (recent.used && recent.colour == c)
        return recent.number;
    auto it = std::find(colours.begin(), colours.end(), c);
    if (it == colours.end()) {
        if (colours.size() == 256) {
            tooManyColours = true;
            return 0;
        }
        colours.push_back(c);
        it = colours.end() - 1;
    }
    recent = {true, c, uint8_t(it - colours.begin())};
    return recent.number;
}

void ApngRecorder::open(double time, const uint32_t* rgb)
{
    screen = colourNumbers(rgb, 0, 0, screenWidth, screenHeight);
    frames.push_back({time, 0, 0, screenWidth, screenHeight, screen});
    beforeFrom = {};
    beforeFromMemory.reset();
}

// Kept as shown, to open the clip with; converted only if it does.
void ApngRecorder::keepBeforeFrom(const uint32_t* rgb, int x, int y, int width, int height)
{
    if (!rgb) {
        // From display memory: the rectangle's rows (one block in each plane), and the
        // palette.
        if (!beforeFromMemory) {
            beforeFromMemory = std::make_unique<VgaType>(vga);
            beforeFrom = {};
            return;
        }
        const size_t start = size_t(y) * bytesPerRow, bytes = size_t(height) * bytesPerRow;
        for (int p = 0; p < 4; ++p)
            std::memcpy(beforeFromMemory->plane[p] + start, vga.plane[p] + start, bytes);
        std::memcpy(beforeFromMemory->dac, vga.dac, sizeof vga.dac);
        return;
    }
    if (beforeFrom.empty()) {
        beforeFrom.assign(rgb, rgb + size_t(screenWidth) * screenHeight);
        beforeFromMemory.reset();
        return;
    }
    for (int row = y; row < y + height; ++row)
        std::copy(rgb + size_t(row) * screenWidth + x, rgb + size_t(row) * screenWidth + x + width,
                  beforeFrom.begin() + size_t(row) * screenWidth + x);
}

void ApngRecorder::openBeforeFrom()
{
    std::vector<uint32_t> shownAtFrom = std::move(beforeFrom);
    if (beforeFromMemory) {
        shownAtFrom.resize(size_t(screenWidth) * screenHeight);
        vgaToRgb(*beforeFromMemory, shownAtFrom.data(), VgaArea{0, 0, bytesPerRow, screenHeight});
    }
    open(from, shownAtFrom.data());
}

// Only the rectangle can differ from what the clip shows: the frame is the part of it
// that does.
void ApngRecorder::add(double time, const uint32_t* rgb, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const std::vector<uint8_t> shown = colourNumbers(rgb, x, y, width, height);
    int left = width, right = -1, top = height, bottom = -1;
    for (int row = 0; row < height; ++row) {
        const uint8_t* now = shown.data() + size_t(row) * width;
        const uint8_t* was = screen.data() + size_t(y + row) * screenWidth + x;
        for (int i = 0; i < width; ++i)
            if (now[i] != was[i]) {
                left = std::min(left, i);
                right = std::max(right, i);
                top = std::min(top, row);
                bottom = row;
            }
    }
    if (right < 0)
        return;   // nothing changed: the frame before simply stays longer
    Frame f{time, x + left, y + top, right - left + 1, bottom - top + 1, {}};
    f.pixels.reserve(size_t(f.width) * f.height);
    for (int row = top; row <= bottom; ++row) {
        const uint8_t* now = shown.data() + size_t(row) * width;
        f.pixels.insert(f.pixels.end(), now + left, now + right + 1);
        std::copy(now + left, now + right + 1, screen.begin() + size_t(y + row) * screenWidth + x + left);
    }
    frames.push_back(std::move(f));
}

void ApngRecorder::frame(double time, const uint32_t* rgb, int x, int y, int width, int height)
{
    if (time > to)
        return;
    if (time < from) {
        keepBeforeFrom(rgb, x, y, width, height);
        return;
    }
    const bool keptBefore = !beforeFrom.empty() || beforeFromMemory;
    if (frames.empty()) {
        if (!keptBefore || time == from) {
            open(time, rgb);   // the rgb frame always holds the whole screen
            return;
        }
        openBeforeFrom();   // the clip opens with what was on the screen at `from`
    }
    add(time, rgb, x, y, width, height);
}

VgaArea ApngRecorder::endArea(const VgaArea& changedSincePresent) const
{
    return frames.empty() ? VgaArea{0, 0, bytesPerRow, screenHeight} : changedSincePresent;
}

bool ApngRecorder::finish(double endTime, const uint32_t* rgb, const std::string& path, std::string& error, int x,
                          int y, int width, int height)
{
    if (endTime <= to)
        frame(endTime, rgb, x, y, width, height);
    if (frames.empty() && (!beforeFrom.empty() || beforeFromMemory) && endTime > from)
        openBeforeFrom();
    if (frames.empty()) {
        error = "no frame to write: the run shows nothing between --from and --to";
        return false;
    }
    if (tooManyColours) {
        error = "the run shows more than 256 colours, more than one picture palette holds";
        return false;
    }
    const double clipEnd = std::min(endTime, to);
    auto ms = [&](double t) { return std::llround((t - from) * 1000); };

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    pngPut32(header, screenWidth);
    pngPut32(header, screenHeight);
    header += char(8);                     // bits a pixel
    header += char(3);                     // palette colours
    header += std::string(3, '\0');        // deflate, adaptive filtering, no interlace
    chunk(png, "IHDR", header);
    std::string control;
    pngPut32(control, uint32_t(frames.size()));
    pngPut32(control, 0);                     // loop for ever
    chunk(png, "acTL", control);
    std::string palette;
    for (uint32_t c : colours) {
        palette += char(c >> 16);
        palette += char(c >> 8);
        palette += char(c);
    }
    chunk(png, "PLTE", palette);

    uint32_t sequence = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        long long delay = ms(i + 1 < frames.size() ? frames[i + 1].time : clipEnd) - ms(f.time);
        if (i + 1 == frames.size())
            delay = std::max(delay, 1000LL);
        std::string fc;
        pngPut32(fc, sequence++);
        pngPut32(fc, uint32_t(f.width));
        pngPut32(fc, uint32_t(f.height));
        pngPut32(fc, uint32_t(f.x));
        pngPut32(fc, uint32_t(f.y));
        putDelay(fc, delay);
        fc += char(0);                     // leave the frame in place for the next one
        fc += char(0);                     // the rectangle replaces what was there
        chunk(png, "fcTL", fc);
        std::string data;
        if (!imageData(f.pixels, f.width, f.height, data)) {
            error = "cannot compress a frame";
            return false;
        }
        if (i == 0) {
            chunk(png, "IDAT", data);      // the still picture for viewers without APNG
        } else {
            std::string fd;
            pngPut32(fd, sequence++);
            chunk(png, "fdAT", fd + data);
        }
    }
    chunk(png, "IEND", "");

    std::string reason;
    if (!writeWholeFile(path, png, reason)) {
        error = "cannot write " + quotedValue(path, 200) + ": " + reason;
        return false;
    }
    return true;
}
