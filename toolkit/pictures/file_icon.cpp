// The built-in "file" icon drawn with Dear ImGui's vector paths in the theme's colours.
#include "toolkit/pictures/file_icon.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

void drawFileIcon(ImDrawList& list, ImVec2 min, ImVec2 max, const FileIconColours& colours, float lineWidth) {
    const float areaWidth = max.x - min.x, areaHeight = max.y - min.y;
    // A sheet about as wide as 3/4 of its height, inset a little from the area.
    float height = std::min(areaHeight, areaWidth * 4.0f / 3.0f) * 0.86f;
    float width = height * 0.75f;
    if (width < 4 || height < 4) return;
    float x0 = std::round(min.x + (areaWidth - width) * 0.5f) + 0.5f;
    float y0 = std::round(min.y + (areaHeight - height) * 0.5f) + 0.5f;
    float x1 = x0 + std::round(width);
    float y1 = y0 + std::round(height);
    float fold = std::round(width * 0.32f);
    float line = std::max(1.0f, lineWidth);

    ImVec2 sheet[] = {{x0, y0}, {x1 - fold, y0}, {x1, y0 + fold}, {x1, y1}, {x0, y1}};
    list.AddConvexPolyFilled(sheet, 5, colours.paper);
    list.AddPolyline(sheet, 5, colours.ink, ImDrawFlags_Closed, line);
    ImVec2 corner[] = {{x1 - fold, y0}, {x1 - fold, y0 + fold}, {x1, y0 + fold}};
    list.AddConvexPolyFilled(corner, 3, colours.fold);
    list.AddPolyline(corner, 3, colours.ink, ImDrawFlags_Closed, line);

    // Three lines of "text" below the fold.
    float margin = std::round(width * 0.2f);
    float gap = std::max(2.0f, std::round((y1 - y0 - fold) / 5.0f));
    for (int i = 1; i <= 3; ++i) {
        float y = y0 + fold + gap * float(i);
        if (y >= y1 - margin * 0.5f) break;
        float right = i == 3 ? x0 + (x1 - x0) * 0.55f : x1 - margin;
        list.AddLine(ImVec2(x0 + margin, y), ImVec2(right, y), colours.ink, line);
    }
}

}  // namespace toolkit
