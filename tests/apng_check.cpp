// A strict decoder of the animated pictures the headless program writes, and the clip
// they must hold.
#include "tests/apng_check.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace {

// Decodes an animated PNG chunk by chunk into full 640 x 480 screens with their delays, works out
// which frames a clip should hold from a list of timed screens, and compares the two. decodeApng
// stops at the first broken rule and leaves the reason in error. compareClip passes that reason on
// before it looks at frames, and returns an empty string for a match.
uint32_t get32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

uint16_t get16(const std::string& s, size_t at)
{
    return uint16_t(uint8_t(s[at]) << 8 | uint8_t(s[at + 1]));
}

}  // namespace

Decoded decodeApng(const std::string& png)
{
    Decoded d;
    auto fail = [&](const std::string& why) {
        d.error = why;
        return d;
    };
    if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return fail("no PNG signature");
    size_t at = 8;
    // One counter serves fcTL and fdAT together: the first fcTL carries 0, the second 1, and the
    // fdAT after it 2.
    uint32_t expectedSequence = 0;
    // The screen is carried from frame to frame and not cleared, so a partial frame changes only
    // its own rectangle.
    std::vector<uint32_t> palette, screen(640 * 480, 0);
    uint32_t fx = 0, fy = 0, fw = 0, fh = 0;
    bool haveControl = false, sawIdat = false, sawEnd = false;
    std::vector<std::string> order;
    while (at < png.size()) {
        // Twelve bytes are the least a chunk takes: length, type and CRC, four each. The check
        // keeps the reads of length and type inside the string.
        if (at + 12 > png.size())
            return fail("a chunk runs past the end of the file");
        const uint32_t length = get32(png, at);
        const std::string type = png.substr(at + 4, 4);
        if (at + 12 + length > png.size())
            return fail(type + " runs past the end of the file");
        const std::string data = png.substr(at + 8, length);
        // The CRC covers the type and the data but not the length field, hence the start at + 4
        // and the count of length + 4.
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4));
        if (crc != get32(png, at + 8 + length))
            return fail("bad CRC in " + type);
        at += 12 + length;
        order.push_back(type);
        if (sawEnd)
            return fail("a chunk after IEND");
        if (order.size() == 1 && type != "IHDR")
            return fail("IHDR is not first");
        const std::map<std::string, uint32_t> lengths = {{"IHDR", 13}, {"acTL", 8}, {"fcTL", 26}, {"IEND", 0}};
        // Must come before the branches below, which read fixed offsets such as data[25] of an
        // fcTL without checking the size again.
        if (lengths.count(type) && length != lengths.at(type))
            return fail(type + " of a wrong length");
        if (type == "fdAT" && length < 4)
            return fail("fdAT without its sequence number");
        if (type == "IHDR") {
            if (get32(data, 0) != 640 || get32(data, 4) != 480 || data[9] != 3)
                return fail("not a 640 x 480 palette picture");
            if (data[8] != 8)
                return fail("not 8 bits a pixel, which every decoder reads in every frame");
        } else if (type == "acTL") {
            if (sawIdat)
                return fail("acTL after IDAT");
            d.declaredFrames = get32(data, 0);
        } else if (type == "PLTE") {
            if (length % 3 != 0 || length > 768 || !palette.empty() || sawIdat)
                return fail("a bad PLTE");
            for (size_t i = 0; i + 2 < data.size(); i += 3)
                palette.push_back(0xFF000000u | uint32_t(uint8_t(data[i])) << 16 | uint32_t(uint8_t(data[i + 1])) << 8 |
                                  uint8_t(data[i + 2]));
        } else if (type == "fcTL") {
            if (get32(data, 0) != expectedSequence++)
                return fail("fcTL out of sequence");
            fw = get32(data, 4), fh = get32(data, 8), fx = get32(data, 12), fy = get32(data, 16);
            if (fw == 0 || fh == 0 || fx + fw > 640 || fy + fh > 480)
                return fail("a frame outside the picture");
            // Later frames may be partial only because the first one has filled the whole screen
            // beneath them.
            if (d.screens.empty() && (fw != 640 || fh != 480))
                return fail("the first frame is not the whole picture");
            // Both 0 means a frame's pixels stay afterwards and replace what was there, which is
            // what the plain copying into screen relies on.
            if (data[24] != 0 || data[25] != 0)
                return fail("unexpected dispose or blend operation");
            const uint16_t denominator = get16(data, 22);
            // The delay is a fraction of a second; a denominator of 0 counts as 100, so 5 over 0
            // gives 0.05 s.
            d.delays.push_back(double(get16(data, 20)) / (denominator ? denominator : 100));
            haveControl = true;
        } else if (type == "IDAT" || type == "fdAT") {
            // haveControl is cleared once a frame is decoded, so the pixels of a frame must come
            // in a single chunk and the next one needs its own fcTL.
            if (!haveControl)
                return fail(type + " without its fcTL");
            std::string compressed = data;
            if (type == "fdAT") {
                if (get32(data, 0) != expectedSequence++)
                    return fail("fdAT out of sequence");
                compressed = data.substr(4);
            } else if (sawIdat || d.screens.size() != 0) {
                return fail("more than one IDAT");
            }
            sawIdat = true;
            const size_t rowBytes = fw;
            // Each row is one filter byte followed by one palette index per pixel: a whole picture
            // takes 641 x 480 = 307680 bytes.
            std::string raw((rowBytes + 1) * fh, '\0');
            uLongf size = uLongf(raw.size());
            // Data that inflates to more than raw holds makes uncompress fail, and less leaves
            // size smaller, so only the exact length passes.
            if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                           reinterpret_cast<const Bytef*>(compressed.data()), uLong(compressed.size())) != Z_OK ||
                size != raw.size())
                return fail("a frame does not inflate to its size");
            for (uint32_t y = 0; y < fh; ++y) {
                if (raw[y * (rowBytes + 1)] != 0)
                    return fail("a row with a filter");
                for (uint32_t x = 0; x < fw; ++x) {
                    const uint8_t number = uint8_t(raw[y * (rowBytes + 1) + 1 + x]);
                    if (number >= palette.size())
                        return fail("a colour beyond the palette");
                    screen[(fy + y) * 640 + fx + x] = palette[number];
                }
            }
            // Stores a copy of the whole screen, even when the frame covered only a part of it.
            d.screens.push_back(screen);
            haveControl = false;
        } else if (type == "IEND") {
            sawEnd = true;
        } else if (std::isupper(uint8_t(type[0]))) {
            // A capital first letter marks a chunk a decoder must understand; other unknown chunks
            // are passed over.
            return fail("an unknown critical chunk " + type);
        }
    }
    if (!sawEnd)
        return fail("no IEND");
    // An fcTL with no pixels after it adds a delay but no screen, which the second comparison
    // catches.
    if (d.declaredFrames != d.screens.size() || d.delays.size() != d.screens.size())
        return fail("acTL counts " + std::to_string(d.declaredFrames) + " frames, the file holds " +
                    std::to_string(d.screens.size()));
    return d;
}


// Expects presents in time order. With from 1 and to 2, screen A shown at 0.5 and 1.2 and B at
// 1.4, the clip is A at 1 and B at 1.4: A is moved up to the start, and its repeat is dropped.
std::vector<Shown> expectedClip(const std::vector<Shown>& presents, const Shown& end, double from, double to)
{
    std::vector<Shown> clip;
    const Shown* beforeFrom = nullptr;
    std::vector<const Shown*> all;
    for (const Shown& p : presents)
        all.push_back(&p);
    if (end.time <= to)
        all.push_back(&end);
    for (const Shown* p : all) {
        if (p->time > to)
            continue;
        if (p->time < from) {
            beforeFrom = p;
            continue;
        }
        // A screen presented exactly at from opens the clip itself, so the earlier one is not put
        // before it.
        if (clip.empty() && beforeFrom && p->time > from)
            clip.push_back({from, beforeFrom->screen, beforeFrom->tag});
        if (clip.empty() || p->screen != clip.back().screen)
            clip.push_back({p->time, p->screen, p->tag});
    }
    // Nothing was presented within the range, so the screen already standing fills the clip; if
    // the end came before from, the clip stays empty.
    if (clip.empty() && beforeFrom && end.time > from)
        clip.push_back({from, beforeFrom->screen, beforeFrom->tag});
    return clip;
}

std::string compareClip(const Decoded& decoded, const std::vector<Shown>& clip, double clipEnd)
{
    if (!decoded.error.empty())
        return decoded.error;
    if (decoded.screens.size() != clip.size())
        return "the picture holds " + std::to_string(decoded.screens.size()) + " frames, the clip " +
               std::to_string(clip.size());
    for (size_t i = 0; i < clip.size(); ++i) {
        if (decoded.screens[i] != clip[i].screen)
            return "frame " + std::to_string(i) + " is not the screen shown";
        // A frame lasts until the next one's time, the last until clipEnd.
        const double until = i + 1 < clip.size() ? clip[i + 1].time : clipEnd;
        double expected = until - clip[i].time;
        // The last frame is expected to stay at least one second: if clipEnd is 0.3 s after it,
        // 1.0 is compared.
        if (i + 1 == clip.size())
            expected = std::max(expected, 1.0);
        // Whole milliseconds from the clip's start; past 65.535 s hundredths, then seconds.
        const double tolerance = expected < 65 ? 0.0015 : expected < 655 ? 0.011 : 1.001;
        // With 2 s expected, a delay of 2.001 passes and 2.002 does not.
        if (std::fabs(decoded.delays[i] - expected) > tolerance)
            return "frame " + std::to_string(i) + " stays " + std::to_string(decoded.delays[i]) + " s, not " +
                   std::to_string(expected) + " s";
    }
    return "";
}
