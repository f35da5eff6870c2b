// The default theme: one flat table of sizes (in device-independent units) and colours, in a light
// and a dark palette, each also in a higher-contrast form, applied to Dear ImGui's style once per
// change of theme or display scale.
//
// Supports: spacing, text size, padding, rounding and scroll bar sizes; the colours of the
// window, text, buttons and their edges, text fields, scroll bars, selection, the focus ring and
// the built-in "file" icon; the desktop's preferences (Appearance) selecting the palette and
// adjusting its entries: an accent colour for the focus ring, the selection and a pressed button's
// edge; higher contrast (text at least 7:1 against what is behind it, button edges and the
// field's frame at least 3:1 against the window, by the WCAG 2 contrast ratio); a text size
// multiplier.
// Does not: read the desktop's preferences by itself (the caller passes them), or load fonts.
#pragma once

#include <imgui.h>

#include <optional>

namespace toolkit {

// A colour in sRGB, each channel in [0, 1].
struct Rgb {
    float r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// What the desktop prefers, as far as the theme follows it.
struct Appearance {
    bool dark = false;          // the dark palette
    bool highContrast = false;  // the higher-contrast form of the palette
    std::optional<Rgb> accent;  // none: the theme's own blue
    float textScale = 1;        // body text's size multiplier; outside [0.5, 3] it is clamped
    bool operator==(const Appearance&) const = default;
};

// The text scale the theme uses for `factor`: clamped to [0.5, 3]; 1 for NaN.
float clampTextScale(float factor);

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
    float borderSize = 1;        // a field's frame and a button's edge

    // Colours.
    ImVec4 background;
    ImVec4 text;
    ImVec4 textDisabled;
    ImVec4 button;
    ImVec4 buttonHovered;
    ImVec4 buttonPressed;
    ImVec4 buttonEdge;           // alpha 0: buttons have no edge drawn
    ImVec4 buttonPressedEdge;    // a pressed button's edge
    ImVec4 field;                // text area background
    ImVec4 border;               // text area frame
    ImVec4 scrollbar;
    ImVec4 scrollbarGrab;
    ImVec4 scrollbarGrabHovered;
    ImVec4 selection;            // selected text's background, drawn over the field
    ImVec4 focus;                // keyboard focus ring
    ImVec4 iconPaper;            // the "file" icon's sheet
    ImVec4 iconFold;             // its folded corner
    ImVec4 iconInk;              // its outline and lines of text
};

// The default theme for what the desktop prefers.
Theme defaultTheme(const Appearance& appearance);
// The default theme with its light (dark == false) or dark palette and no other preference.
Theme defaultTheme(bool dark);

// The WCAG 2 contrast ratio of two opaque colours (alpha is ignored): 1 to 21.
float contrastRatio(const ImVec4& a, const ImVec4& b);
// `over` drawn with its alpha on the opaque `under`, as an opaque colour.
ImVec4 blend(const ImVec4& under, const ImVec4& over);

// Sets `style` from `theme`, with every size multiplied by `unitScale` (ImGui coordinates per unit).
void applyTheme(const Theme& theme, float unitScale, ImGuiStyle& style);

}  // namespace toolkit
