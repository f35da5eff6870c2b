// The platform's primary selection: on X11, the text a middle click pastes in another program,
// offered by the program where text was last selected. macOS has none.
#pragma once

#include <string>

namespace toolkit {

// Makes `text` the primary selection (selection_<platform>); nothing where there is none.
void setPrimarySelection(const std::string& text);

}  // namespace toolkit
