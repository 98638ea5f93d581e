// Turns an 8 x 16 PSF version 1 console font (already gunzipped, or gzip, which we
// unpack with the system's gzip) into the C++ table of the adapter's character set.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

static std::vector<unsigned char> readAll(const std::string& path)
{
    std::vector<unsigned char> bytes;
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
        std::string command = "gzip -dc '" + path + "'";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return bytes;
        int c;
        while ((c = std::fgetc(pipe)) != EOF)
            bytes.push_back((unsigned char)c);
        pclose(pipe);
        return bytes;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kess-font-converter FONT.psf[.gz] OUTPUT.cpp\n");
        return 64;
    }
    std::vector<unsigned char> font = readAll(argv[1]);
    // PSF 1: magic 36 04, mode, character height; then 256 (or 512) glyphs.
    if (font.size() < 4 + 256 * 16 || font[0] != 0x36 || font[1] != 0x04 || font[3] != 16) {
        std::fprintf(stderr, "kess-font-converter: %s is not an 8x16 PSF version 1 font\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2]);
    out << "// Generated from " << argv[1] << " by kess-font-converter; do not edit.\n"
        << "#include \"platform/font.h\"\n\n"
        << "const uint8_t GlyphFont[256][glyphHeight] = {\n";
    for (int g = 0; g < 256; ++g) {
        out << "    {";
        for (int r = 0; r < 16; ++r) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", font[4 + g * 16 + r]);
            out << hex << (r < 15 ? ", " : "");
        }
        out << "},\n";
    }
    out << "};\n";
    return out ? 0 : 1;
}
