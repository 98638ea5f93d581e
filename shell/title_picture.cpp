// The title picture behind the main menu: the palette the whole game relies on, the
// picture drawn over whatever the screen shows, and the two ship images taken from it.
#include "shell/title_picture.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "playfield/colours.h"
#include "playfield/game_state.h"
#include "vga/pcx.h"

namespace {

// The message on its own line, and what helps the player find the fault on the next.
[[noreturn]] void leaveWithMessage(const std::string& message, const std::string& detail = "")
{
    clearScreen();
    setScreenMode(ScreenMode::Text);
    printText(message, true);
    if (!detail.empty())
        printText(detail, true);
    endProgram(1);
}

Image captureShip(const ShipImageArea& area)
{
    return captureImage(area.x1, area.y1, area.x2, area.y2);
}

}  // namespace

void setTitlePalette()
{
    setPalette(Colour::LightBody, 0, 0, 63);
    setPalette(Colour::MidBody, 0, 0, 35);
    setPalette(Colour::DarkBody, 0, 0, 23);
    setPalette(Colour::RedTrail, 20, 0, 0);
    setPalette(Colour::GreenTrail, 0, 20, 0);
}

void showTitlePicture()
{
    setTitlePalette();

    const DataFileSearch found = findDataFile(titlePictureName);
    const std::string& path = found.path;
    const int32_t size = getFileSize(path);
    // The load buffer is at most 64 KiB; a larger picture is refused before any of it
    // is read. The report gives the size as it is, beyond what getFileSize can tell.
    if (size > largestTitlePicture) {
        std::error_code error;
        const std::uintmax_t realSize = std::filesystem::file_size(path, error);
        leaveWithMessage("The title picture " + path + " is too large to load: " +
                         std::to_string(error ? std::uintmax_t(size) : realSize) +
                         " bytes, at most " + std::to_string(largestTitlePicture) + ".");
    }

    // Room for at least size + 5 bytes, zero-filled: an empty file reads as encoding 0.
    std::vector<uint16_t> buffer(size_t(2 * (size / 4 + 2)), 0);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer.data());
    long loadedBytes = 0;
    if (loadWholeFile(path, bytes, long(buffer.size() * 2), loadedBytes) == 0)
        leaveWithMessage("Error loading KESSMAR2.GPH",
                         found.places.empty() ? path + " could not be read." : found.places);

    drawPcxPicture(bytes, loadedBytes, 0);
    redShipImage = captureShip(redShipArea);
    greenShipImage = captureShip(greenShipArea);
}
