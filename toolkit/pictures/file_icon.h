// The built-in "file" icon: a generic document picture drawn with vectors, so it is sharp at any
// size and takes the theme's colours.
#pragma once

#include <imgui.h>

namespace toolkit {

struct FileIconColours {
    ImU32 paper;  // the sheet
    ImU32 fold;   // its folded corner
    ImU32 ink;    // outline and lines of text
};

// Draws the icon (a sheet with a folded corner and lines of text) centred in [min, max], with
// outlines `lineWidth` wide.
void drawFileIcon(ImDrawList& list, ImVec2 min, ImVec2 max, const FileIconColours& colours, float lineWidth);

}  // namespace toolkit
