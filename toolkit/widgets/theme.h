// The default theme: one flat table of sizes (in device-independent units) and colours, in a light
// and a dark palette, applied to Dear ImGui's style once per change of palette or display scale.
//
// Supports: spacing, text size, padding, rounding and scroll bar sizes; the colours of the
// window, text, buttons, text fields, scroll bars, selection and the built-in "file" icon.
// Does not: pick light or dark by itself (the caller passes the desktop's choice), or load fonts.
#pragma once

#include <imgui.h>

namespace toolkit {

struct Theme {
    // Sizes, in device-independent units.
    float spacing = 4;           // between neighbouring elements
    float windowPadding = 4;     // between the window's edges and its content
    float textSize = 14;         // body text, em size
    float buttonPaddingX = 8;    // around a button's text at its natural size
    float buttonPaddingY = 4;
    float fieldPadding = 4;      // inside a text area
    float rounding = 4;          // corners of buttons and fields
    float scrollbarSize = 12;
    float borderSize = 1;

    // Colours.
    ImVec4 background;
    ImVec4 text;
    ImVec4 textDisabled;
    ImVec4 button;
    ImVec4 buttonHovered;
    ImVec4 buttonPressed;
    ImVec4 field;                // text area background
    ImVec4 border;
    ImVec4 scrollbar;
    ImVec4 scrollbarGrab;
    ImVec4 scrollbarGrabHovered;
    ImVec4 selection;            // selected text's background
    ImVec4 focus;                // keyboard focus ring
    ImVec4 iconPaper;            // the "file" icon's sheet
    ImVec4 iconFold;             // its folded corner
    ImVec4 iconInk;              // its outline and lines of text
};

// The default theme with its light (dark == false) or dark palette.
Theme defaultTheme(bool dark);

// Sets `style` from `theme`, with every size multiplied by `unitScale` (ImGui coordinates per unit).
void applyTheme(const Theme& theme, float unitScale, ImGuiStyle& style);

}  // namespace toolkit
