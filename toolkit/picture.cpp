// PNG decoding and scaling for the toolkit's pictures (decoder body to follow).
#include "toolkit/picture.h"

namespace toolkit {

std::optional<Pixels> decodePicture(std::span<const std::uint8_t>, int, int) {
    return std::nullopt;
}

}  // namespace toolkit
