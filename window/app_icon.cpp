// The application icon's built-in PNGs decoded into pixels for the window.
#include "window/app_icon.h"

#include "window/app_icon_data.h"

namespace launcher {

std::vector<toolkit::Pixels> applicationIcon() {
    std::vector<toolkit::Pixels> sizes;
    for (const EmbeddedPicture& png : kApplicationIconPngs) {
        base::Result<toolkit::Pixels> pixels = toolkit::decodePicture(png.bytes, png.side, png.side);
        if (pixels) sizes.push_back(std::move(pixels).value());
    }
    return sizes;
}

}  // namespace launcher
