// Fuzzes the picture decoder: any bytes, on either page, must decode within the loaded
// bytes and the adapter's planes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vga_adapter.h"
#include "vga/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 131068)   // loadWholeFile reads no more
        return 0;
    // Exactly the loaded bytes on the heap, so that a read past them is caught.
    std::vector<uint8_t> loaded(data, data + size);
    vgaReset();
    drawPcxPicture(loaded.data(), long(loaded.size()), 0);
    if (size > 0 && (data[0] & 1))
        drawPcxPicture(loaded.data(), long(loaded.size()), int16_t(data[size - 1] % 4));
    return 0;
}
