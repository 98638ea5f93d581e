// Animated PNG written chunk by chunk with zlib:
// one palette for all frames, 4 bits a pixel while the run shows at most 16 colours,
// each frame after the first only the rectangle that changed, drawn over the last one.
#include "hosts/headless/apng_file.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/vga_adapter.h"

namespace {

void put32(std::string& out, uint32_t v)
{
    out += char(v >> 24);
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
}

void put16(std::string& out, uint16_t v)
{
    out += char(v >> 8);
    out += char(v);
}

void chunk(std::string& out, const char* type, const std::string& data)
{
    put32(out, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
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

// The frame's rows, each after filter type 0, packed at the bit depth, deflated.
bool imageData(const std::vector<uint8_t>& pixels, int width, int height, int depth, std::string& out)
{
    const size_t rowBytes = depth == 4 ? size_t(width + 1) / 2 : size_t(width);
    std::string raw;
    raw.reserve((rowBytes + 1) * size_t(height));
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        const uint8_t* row = pixels.data() + size_t(y) * width;
        if (depth == 8) {
            raw.append(reinterpret_cast<const char*>(row), size_t(width));
            continue;
        }
        for (int x = 0; x < width; x += 2)
            raw += char(row[x] << 4 | (x + 1 < width ? row[x + 1] : 0));
    }
    uLongf size = compressBound(uLong(raw.size()));
    out.resize(size);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 9) != Z_OK)
        return false;
    out.resize(size);
    return true;
}

}  // namespace

ApngRecorder::ApngRecorder(double from, double to) : from(from), to(to) {}

std::vector<uint8_t> ApngRecorder::colourNumbers(const uint32_t* rgb)
{
    std::vector<uint8_t> numbers(size_t(screenWidth) * screenHeight);
    uint32_t last = 0;
    uint8_t lastNumber = 0;
    bool haveLast = false;
    for (size_t i = 0; i < numbers.size(); ++i) {
        const uint32_t c = rgb[i] & 0xFFFFFF;
        if (!haveLast || c != last) {
            auto it = std::find(colours.begin(), colours.end(), c);
            if (it == colours.end()) {
                if (colours.size() == 256) {
                    tooManyColours = true;
                    it = colours.begin();
                } else {
                    colours.push_back(c);
                    it = colours.end() - 1;
                }
            }
            last = c;
            lastNumber = uint8_t(it - colours.begin());
            haveLast = true;
        }
        numbers[i] = lastNumber;
    }
    return numbers;
}

void ApngRecorder::add(double time, const std::vector<uint8_t>& shown)
{
    if (frames.empty()) {
        frames.push_back({time, 0, 0, screenWidth, screenHeight, shown});
        screen = shown;
        return;
    }
    int left = screenWidth, right = -1, top = screenHeight, bottom = -1;
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x)
            if (shown[size_t(y) * screenWidth + x] != screen[size_t(y) * screenWidth + x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return;   // nothing changed: the frame before simply stays longer
    Frame f{time, left, top, right - left + 1, bottom - top + 1, {}};
    f.pixels.reserve(size_t(f.width) * f.height);
    for (int y = top; y <= bottom; ++y)
        f.pixels.insert(f.pixels.end(), shown.begin() + y * screenWidth + left,
                        shown.begin() + y * screenWidth + right + 1);
    frames.push_back(std::move(f));
    screen = shown;
}

void ApngRecorder::frame(double time, const uint32_t* rgb)
{
    if (time > to)
        return;
    std::vector<uint8_t> shown = colourNumbers(rgb);
    if (time < from) {
        screen = std::move(shown);   // what the clip will open with
        return;
    }
    if (frames.empty() && !screen.empty() && time > from) {
        std::vector<uint8_t> before = screen;
        add(from, before);
    }
    add(time, shown);
}

bool ApngRecorder::finish(double endTime, const uint32_t* rgb, const std::string& path, std::string& error)
{
    if (endTime <= to)
        frame(endTime, rgb);
    if (frames.empty() && !screen.empty() && endTime > from) {
        std::vector<uint8_t> before = screen;
        add(from, before);
    }
    if (frames.empty()) {
        error = "no frame to write: the run shows nothing between --from and --to";
        return false;
    }
    if (tooManyColours) {
        error = "the run shows more than 256 colours, more than one picture palette holds";
        return false;
    }
    const int depth = colours.size() <= 16 ? 4 : 8;
    const double clipEnd = std::min(endTime, to);
    auto ms = [&](double t) { return std::llround((t - from) * 1000); };

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, screenWidth);
    put32(header, screenHeight);
    header += char(depth);
    header += char(3);                     // palette colours
    header += std::string(3, '\0');        // deflate, adaptive filtering, no interlace
    chunk(png, "IHDR", header);
    std::string control;
    put32(control, uint32_t(frames.size()));
    put32(control, 0);                     // loop for ever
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
        put32(fc, sequence++);
        put32(fc, uint32_t(f.width));
        put32(fc, uint32_t(f.height));
        put32(fc, uint32_t(f.x));
        put32(fc, uint32_t(f.y));
        putDelay(fc, delay);
        fc += char(0);                     // leave the frame in place for the next one
        fc += char(0);                     // the rectangle replaces what was there
        chunk(png, "fcTL", fc);
        std::string data;
        if (!imageData(f.pixels, f.width, f.height, depth, data)) {
            error = "cannot compress a frame";
            return false;
        }
        if (i == 0) {
            chunk(png, "IDAT", data);      // the still picture for viewers without APNG
        } else {
            std::string fd;
            put32(fd, sequence++);
            chunk(png, "fdAT", fd + data);
        }
    }
    chunk(png, "IEND", "");

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << png;
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
