// PNG files through zlib: screenshots and icons out, golden images in (see png_file.h).
#include "hosts/common/png_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/files.h"

namespace {

const char signature[] = "\x89PNG\r\n\x1a\n";
// The writer cuts the compressed picture into data chunks of this size, as libpng does.
constexpr size_t idatSize = 8192;

// How far a filtered byte is from zero, taking 128 and up as negative: a row's sum of
// these is what the filter choice keeps smallest.
size_t distance(uint8_t v)
{
    return v < 128 ? v : 256 - v;
}

uint8_t paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row filtered each of the five ways, the one with the smallest sum kept (the first
// of equals, in the order None, Sub, Up, Average, Paeth); written to out after its type.
// Only the filters of the set are tried (bit n: filter type n).
void filterRow(const uint8_t* row, const uint8_t* above, size_t length, size_t bpp, unsigned filters,
               std::string& out)
{
    std::string best, trial(length, '\0');
    size_t bestSum = 0;
    for (int type = 0; type < 5; ++type) {
        if (!(filters >> type & 1))
            continue;
        size_t sum = 0;
        for (size_t i = 0; i < length; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int up = above[i];
            const int upLeft = i >= bpp ? above[i - bpp] : 0;
            uint8_t predicted = 0;
            switch (type) {
            case 1: predicted = uint8_t(left); break;
            case 2: predicted = uint8_t(up); break;
            case 3: predicted = uint8_t((left + up) / 2); break;
            case 4: predicted = paeth(left, up, upLeft); break;
            default: break;
            }
            const uint8_t v = uint8_t(row[i] - predicted);
            trial[i] = char(v);
            sum += distance(v);
        }
        if (best.empty() || sum < bestSum) {
            bestSum = sum;
            best = char(type) + trial;
        }
    }
    out += best;
}

// The rows deflated as libpng deflates them: the default level, the "filtered" strategy
// unless the rows are unfiltered, a smaller window for a small picture, and fed a row at
// a time (which can change the stream of a tiny picture). False when zlib fails.
bool deflateRows(const std::string& rows, size_t rowLength, bool filtered, std::string& out)
{
    int windowBits = 15;
    if (rows.size() <= 16384) {
        for (size_t half = size_t(1) << (windowBits - 1); rows.size() + 262 <= half; half >>= 1)
            --windowBits;
    }
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8,
                     filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.clear();
    int result = Z_OK;
    for (size_t at = 0; result == Z_OK && at <= rows.size(); at += rowLength) {
        const bool last = at == rows.size();
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rows.data() + at));
        stream.avail_in = last ? 0 : uInt(rowLength);
        for (;;) {
            char buffer[idatSize];
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
            if (result == Z_BUF_ERROR && !last)
                result = Z_OK;   // the row is taken and nothing more is ready
            if (result != Z_OK || (!last && stream.avail_in == 0 && stream.avail_out > 0))
                break;
        }
    }
    deflateEnd(&stream);
    if (result != Z_STREAM_END || out.size() < 2)
        return false;
    // The stream's header names the smallest window that holds the whole picture.
    const unsigned cmf = uint8_t(out[0]);
    if (rows.size() <= 16384 && (cmf & 0x0f) == 8 && (cmf & 0xf0) <= 0x70) {
        unsigned info = cmf >> 4;
        size_t half = size_t(1) << (info + 7);
        if (rows.size() <= half) {
            do {
                half >>= 1;
                --info;
            } while (info > 0 && rows.size() <= half);
            const unsigned newCmf = (cmf & 0x0f) | (info << 4);
            unsigned flags = uint8_t(out[1]) & 0xe0;
            flags += 0x1f - ((newCmf << 8) + flags) % 0x1f;
            out[0] = char(newCmf);
            out[1] = char(flags);
        }
    }
    return true;
}

bool writeAll(std::FILE* file, const std::string& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::string reason;
    return !bytes.empty() && writeWholeFile(path, bytes, reason);
}

// --- Reading ---------------------------------------------------------------------------

uint32_t get32(const std::string& in, size_t at)
{
    return uint32_t(uint8_t(in[at])) << 24 | uint32_t(uint8_t(in[at + 1])) << 16 |
           uint32_t(uint8_t(in[at + 2])) << 8 | uint8_t(in[at + 3]);
}

struct PngHeader {
    uint32_t width = 0, height = 0;
    int colourType = -1;
    size_t channels = 0;
};

// The number of samples a pixel has for a colour type of 8-bit samples; 0 for another.
size_t channelsOf(int colourType)
{
    switch (colourType) {
    case 0: return 1;   // grey
    case 2: return 3;   // RGB
    case 3: return 1;   // palette
    case 4: return 2;   // grey and alpha
    case 6: return 4;   // RGB and alpha
    default: return 0;
    }
}

// Undoes the row filters in place; false on a filter type that does not exist.
bool unfilter(std::string& data, size_t rowBytes, size_t rows, size_t bpp)
{
    std::vector<uint8_t> zero(rowBytes, 0);
    for (size_t y = 0; y < rows; ++y) {
        uint8_t* row = reinterpret_cast<uint8_t*>(&data[y * (rowBytes + 1) + 1]);
        const uint8_t* above = y ? row - (rowBytes + 1) : zero.data();
        const int type = row[-1];
        if (type > 4)
            return false;
        for (size_t i = 0; i < rowBytes; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int upLeft = i >= bpp ? above[i - bpp] : 0;
            int predicted = 0;
            switch (type) {
            case 1: predicted = left; break;
            case 2: predicted = above[i]; break;
            case 3: predicted = (left + above[i]) / 2; break;
            case 4: predicted = paeth(left, above[i], upLeft); break;
            default: break;
            }
            row[i] = uint8_t(row[i] + predicted);
        }
    }
    return true;
}

bool inflateExactly(const std::string& compressed, std::string& out)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.total_out == out.size();
    inflateEnd(&stream);
    return whole;
}

uint32_t blendOverBlack(uint32_t rgb, unsigned alpha)
{
    auto scale = [alpha](uint32_t c) { return (c * alpha + 127) / 255; };
    return 0xFF000000u | scale(rgb >> 16 & 0xFF) << 16 | scale(rgb >> 8 & 0xFF) << 8 | scale(rgb & 0xFF);
}

}  // namespace

void pngPut32(std::string& out, uint32_t v)
{
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

void pngChunk(std::string& out, const char* type, const char* data, size_t size)
{
    pngPut32(out, uint32_t(size));
    const size_t start = out.size();
    out.append(type, 4);
    out.append(data, size);
    pngPut32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), uInt(size + 4))));
}

std::string encodePng(const uint32_t* argb, int width, int height, bool alpha)
{
    if (width <= 0 || height <= 0)
        return "";
    const size_t bpp = alpha ? 4 : 3;
    const size_t rowBytes = size_t(width) * bpp;
    std::vector<uint8_t> rows[2] = {std::vector<uint8_t>(rowBytes, 0), std::vector<uint8_t>(rowBytes, 0)};
    // The filters libpng tries: those that need a row above or a pixel to the left only
    // where there is one; bit n is filter type n.
    unsigned filters = 0x1f;
    if (height == 1)
        filters &= ~0x1cu;   // no Up, Average, Paeth
    if (width == 1)
        filters &= ~0x1au;   // no Sub, Average, Paeth
    std::string filtered;
    filtered.reserve((rowBytes + 1) * size_t(height));
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t>& row = rows[y % 2];
        const uint32_t* pixels = argb + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            uint8_t* out = &row[size_t(x) * bpp];
            out[0] = uint8_t(pixels[x] >> 16);
            out[1] = uint8_t(pixels[x] >> 8);
            out[2] = uint8_t(pixels[x]);
            if (alpha)
                out[3] = uint8_t(pixels[x] >> 24);
        }
        // The row above the first is all zeros.
        filterRow(row.data(), rows[(y + 1) % 2].data(), rowBytes, bpp, filters, filtered);
    }
    std::string compressed;
    if (!deflateRows(filtered, rowBytes + 1, filters != 1, compressed))
        return "";

    std::string png(signature, 8);
    std::string header;
    pngPut32(header, uint32_t(width));
    pngPut32(header, uint32_t(height));
    header += char(8);                  // bits a sample
    header += char(alpha ? 6 : 2);      // RGB, with alpha or without
    header.append(3, '\0');             // deflate, adaptive filters, not interlaced
    pngChunk(png, "IHDR", header.data(), header.size());
    pngChunk(png, "sRGB", "\0", 1);        // perceptual
    for (size_t at = 0; at < compressed.size(); at += idatSize)
        pngChunk(png, "IDAT", compressed.data() + at, std::min(idatSize, compressed.size() - at));
    pngChunk(png, "IEND", "", 0);
    return png;
}

bool writePng(const std::string& path, const uint32_t* rgb, int width, int height)
{
    return writeFile(path, encodePng(rgb, width, height, false));
}

bool writePngWithAlpha(const std::string& path, const uint32_t* argb, int width, int height)
{
    return writeFile(path, encodePng(argb, width, height, true));
}

PngCreation writeNewPng(const std::string& path, const uint32_t* rgb, int width, int height)
{
    const std::string bytes = encodePng(rgb, width, height, false);
    if (bytes.empty())
        return PngCreation::Failed;
#ifdef _WIN32
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, S_IREAD | S_IWRITE);
#else
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
#endif
    if (fd < 0)
        return errno == EEXIST ? PngCreation::Exists : PngCreation::Failed;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        std::remove(path.c_str());
        return PngCreation::Failed;
    }
    bool written = writeAll(file, bytes);
    written = std::fclose(file) == 0 && written;
    if (!written) {
        // A half-written screenshot is worth nothing, and would hold its number.
        std::remove(path.c_str());
        return PngCreation::Failed;
    }
    return PngCreation::Written;
}

bool readPng(const std::string& path, std::vector<uint32_t>& rgb, int& width, int& height)
{
    std::ifstream file(path, std::ios::binary);
    const std::string in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (in.size() < 8 || in.compare(0, 8, signature, 8) != 0)
        return false;
    PngHeader header;
    std::string palette, transparency, compressed;
    bool ended = false;
    for (size_t at = 8; !ended;) {
        if (in.size() - at < 12)
            return false;
        const uint32_t size = get32(in, at);
        if (size > in.size() - at - 12)
            return false;
        const std::string type = in.substr(at + 4, 4);
        const char* body = in.data() + at + 8;
        if (crc32(0, reinterpret_cast<const Bytef*>(in.data() + at + 4), size + 4) != get32(in, at + 8 + size))
            return false;
        if (type == "IHDR") {
            if (size != 13 || header.colourType >= 0)
                return false;
            header.width = get32(in, at + 8);
            header.height = get32(in, at + 12);
            header.colourType = uint8_t(body[9]);
            header.channels = channelsOf(header.colourType);
            // 8 bits a sample, deflate, adaptive filters, not interlaced; a sane size.
            if (body[8] != 8 || body[10] != 0 || body[11] != 0 || body[12] != 0 || header.channels == 0 ||
                header.width == 0 || header.height == 0 || header.width > 16384 || header.height > 16384 ||
                uint64_t(header.width) * header.height > (uint64_t(1) << 25))
                return false;
        } else if (header.colourType < 0) {
            return false;   // the header comes first
        } else if (type == "PLTE") {
            palette.assign(body, size);
        } else if (type == "tRNS") {
            transparency.assign(body, size);
        } else if (type == "IDAT") {
            compressed.append(body, size);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + size_t(size);
    }
    const size_t channels = header.channels;
    const size_t rowBytes = header.width * channels;
    std::string data((rowBytes + 1) * header.height, '\0');
    if (!inflateExactly(compressed, data) || !unfilter(data, rowBytes, header.height, channels))
        return false;
    if (header.colourType == 3 && (palette.empty() || palette.size() % 3 != 0))
        return false;

    width = int(header.width);
    height = int(header.height);
    rgb.resize(size_t(width) * size_t(height));
    for (size_t y = 0; y < header.height; ++y) {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(&data[y * (rowBytes + 1) + 1]);
        for (size_t x = 0; x < header.width; ++x) {
            const uint8_t* s = row + x * channels;
            uint32_t colour = 0;
            unsigned alpha = 255;
            switch (header.colourType) {
            case 0: colour = uint32_t(s[0]) * 0x010101u; break;
            case 4: colour = uint32_t(s[0]) * 0x010101u; alpha = s[1]; break;
            case 2: colour = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2]; break;
            case 6: colour = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2]; alpha = s[3]; break;
            case 3:
                if (size_t(s[0]) * 3 >= palette.size())
                    return false;
                colour = uint32_t(uint8_t(palette[s[0] * 3u])) << 16 |
                         uint32_t(uint8_t(palette[s[0] * 3u + 1])) << 8 | uint8_t(palette[s[0] * 3u + 2]);
                if (s[0] < transparency.size())
                    alpha = uint8_t(transparency[s[0]]);
                break;
            default: break;
            }
            rgb[y * header.width + x] = blendOverBlack(colour, alpha);
        }
    }
    return true;
}
