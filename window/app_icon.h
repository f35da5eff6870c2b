// The launcher's own icon, for the window's task bar entry: the application icon's PNGs, built
// into the program so that it needs no installed file.
#pragma once

#include "toolkit/pictures/picture.h"

#include <vector>

namespace launcher {

// The icon at the sizes built in (32 and 64 pixels); empty should they fail to decode.
std::vector<toolkit::Pixels> applicationIcon();

}  // namespace launcher
