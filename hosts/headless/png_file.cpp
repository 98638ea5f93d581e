// PNG files through libpng: screenshots out, golden images in.
#include "hosts/headless/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// 0xAARRGGBB pixels as 8-bit RGB, or RGBA where the alpha matters (icons).
// To the path, or (when file is given) into that open file.
bool writePngPixels(const std::string& path, const uint32_t* argb, int width, int height, bool alpha,
                    FILE* file = nullptr)
{
    png_image image;
    // libpng's simplified interface requires the structure to be zeroed and its version set before
    // any other call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const size_t channels = alpha ? 4 : 3;
    // The cast comes first so that the product is computed in size_t and not in int.
    std::vector<png_byte> bytes(size_t(width) * height * channels);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        png_byte* out = &bytes[i * channels];
        // Each cast keeps the low eight bits: 0xFF336699 gives 33, 66, 99 in hexadecimal, and FF
        // as the alpha when it is wanted.
        out[0] = png_byte(argb[i] >> 16);
        out[1] = png_byte(argb[i] >> 8);
        out[2] = png_byte(argb[i]);
        if (alpha)
            out[3] = png_byte(argb[i] >> 24);
    }
    // The row stride of 0 tells libpng that the rows are packed without gaps. The open file stays
    // the caller's to close.
    if (file)
        return png_image_write_to_stdio(&image, file, 0, bytes.data(), 0, nullptr) != 0;
    return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

}  // namespace

bool writePng(const std::string& path, const uint32_t* rgb, int width, int height)
{
    return writePngPixels(path, rgb, width, height, false);
}

// Creates the file only if the name is free. O_EXCL makes the test and the creation one step, so
// two programs cannot both take the same name; Exists lets the caller tell a taken name from a
// real failure.
PngCreation writeNewPng(const std::string& path, const uint32_t* rgb, int width, int height)
{
#ifdef _WIN32
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, S_IREAD | S_IWRITE);
#else
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
#endif
    if (fd < 0)
        return errno == EEXIST ? PngCreation::Exists : PngCreation::Failed;
    FILE* file = fdopen(fd, "wb");
    // Without a stream the descriptor is still owned here, and the empty file just created would
    // keep the name taken.
    if (!file) {
        close(fd);
        std::remove(path.c_str());
        return PngCreation::Failed;
    }
    bool written = writePngPixels(path, rgb, width, height, false, file);
    // fclose stands first so that it runs even after a failed write. Buffered data may reach the
    // disk only now, so a full disk can show up here.
    written = std::fclose(file) == 0 && written;
    if (!written) {
        // A half-written screenshot is worth nothing, and would hold its number.
        std::remove(path.c_str());
        return PngCreation::Failed;
    }
    return PngCreation::Written;
}

bool writePngWithAlpha(const std::string& path, const uint32_t* argb, int width, int height)
{
    return writePngPixels(path, argb, width, height, true);
}

// The three outputs are touched only after the whole picture has been read, so a failure leaves
// them as they were.
bool readPng(const std::string& path, std::vector<uint32_t>& rgb, int& width, int& height)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Asking for RGB makes libpng convert whatever the file stores. It must be set before
    // PNG_IMAGE_SIZE, which works out the buffer from the format.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = int(image.width);
    height = int(image.height);
    rgb.resize(size_t(width) * height);
    // The pixels come back opaque, with the top byte FF: bytes 33, 66, 99 become 0xFF336699.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = 0xFF000000u | uint32_t(bytes[i * 3]) << 16 | uint32_t(bytes[i * 3 + 1]) << 8 |
                 bytes[i * 3 + 2];
    return true;
}
