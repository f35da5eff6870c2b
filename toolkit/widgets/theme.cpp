// The default theme's table: the four palettes (light, dark, each in a higher-contrast form) and
// how the desktop's accent colour and text size adjust their entries.
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// `hex` is read as 0xRRGGBB, so 0x4d8ef0 gives 77/255, 142/255 and 240/255; bits above the low 24
// are masked off, and alpha comes only from `alpha`.
ImVec4 rgb(int hex, float alpha = 1.0f) {
    return ImVec4(((hex >> 16) & 0xff) / 255.0f, ((hex >> 8) & 0xff) / 255.0f, (hex & 0xff) / 255.0f,
                  alpha);
}

// Interpolates the encoded sRGB channels, not linear light, and keeps `a`'s alpha. `t` is not
// clamped here, so callers pass 0 to 1.
ImVec4 mix(const ImVec4& a, const ImVec4& b, float t) {
    return ImVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w);
}

// The sRGB channel's linear value, as WCAG 2 defines relative luminance.
float linear(float channel) {
    return channel <= 0.04045f ? channel / 12.92f : std::pow((channel + 0.055f) / 1.055f, 2.4f);
}

// The weights sum to 1, so black gives 0 and white 1. Alpha plays no part, so a translucent colour
// has to go through blend() first.
float luminance(const ImVec4& c) {
    return 0.2126f * linear(c.x) + 0.7152f * linear(c.y) + 0.0722f * linear(c.z);
}

// Text over each selection must stay this readable (WCAG's AA for body text; AAA in higher
// contrast); edges and the focus ring in higher contrast reach 3:1 against the window.
constexpr float kReadable = 4.5f, kReadableHigh = 7.0f, kNonText = 3.0f;

// `colour` moved toward `toward` just far enough to reach `ratio` against `against` (all the way
// when nothing less reaches it).
ImVec4 reaching(const ImVec4& colour, const ImVec4& toward, const ImVec4& against, float ratio) {
    // Step 0 tries `colour` unchanged, so one that already reaches the ratio is returned as it is;
    // step 32 tries `toward`'s own channels.
    for (int step = 0; step <= 32; ++step) {
        const ImVec4 c = mix(colour, toward, float(step) / 32);
        // The first step that passes is the smallest change among those tried. White moved toward
        // black against white, for 3:1, fails at step 13 (about 2.9) and stops at step 14, a grey
        // of 0.5625 (about 3.2).
        if (contrastRatio(c, against) >= ratio) return c;
    }
    return toward;
}

// `selection`'s alpha lowered, where need be, until `text` over it (on `field`) reaches `ratio`.
ImVec4 readableSelection(ImVec4 selection, const ImVec4& field, const ImVec4& text, float ratio) {
    // The contrast is measured on the blended colour, since that is what lies behind the text.
    // Stopping at alpha 0, where only the field shows, ends the loop even if the ratio is out of
    // reach. With a white accent in the dark palette, alpha goes from 0.55 to 0.35, where the
    // ratio is about 4.6.
    while (selection.w > 0 && contrastRatio(text, blend(field, selection)) < ratio)
        selection.w = std::max(0.0f, selection.w - 0.05f);
    return selection;
}

// Sets every colour in Theme, which lets the higher-contrast form start from it and override only
// some; sizes keep their defaults.
void lightPalette(Theme& t) {
    t.background = rgb(0xf3f3f5);
    t.text = rgb(0x1d1d1f);
    t.textDisabled = rgb(0x8a8a8e);
    t.button = rgb(0xdedfe3);
    t.buttonHovered = rgb(0xcfd1d6);
    t.buttonPressed = rgb(0xc0c2c8);
    // Zero alpha makes Button::draw skip the edge while the button is not pressed.
    t.buttonEdge = rgb(0xdedfe3, 0.0f);
    t.field = rgb(0xffffff);
    t.border = rgb(0xc3c4c9);
    t.scrollbar = rgb(0xf3f3f5, 0.0f);
    t.scrollbarGrab = rgb(0xb9bbc0);
    t.scrollbarGrabHovered = rgb(0x9c9ea4);
    t.selection = rgb(0x4d8ef0, 0.35f);
    t.focus = rgb(0x2f6fd6);
    // This copies the value, so it has to come after `focus` is set.
    t.buttonPressedEdge = t.focus;
    t.iconPaper = rgb(0xffffff);
    t.iconFold = rgb(0xd3d5da);
    t.iconInk = rgb(0x7b7e86);
}

void darkPalette(Theme& t) {
    t.background = rgb(0x1e1f22);
    t.text = rgb(0xe8e8ea);
    t.textDisabled = rgb(0x8a8c91);
    t.button = rgb(0x3a3c42);
    t.buttonHovered = rgb(0x4a4d55);
    // Pressing darkens the button here while hovering lightens it, so the two states differ in
    // direction.
    t.buttonPressed = rgb(0x2a2c31);
    t.buttonEdge = rgb(0x3a3c42, 0.0f);
    t.field = rgb(0x141517);
    t.border = rgb(0x4a4c52);
    t.scrollbar = rgb(0x1e1f22, 0.0f);
    t.scrollbarGrab = rgb(0x5a5d64);
    t.scrollbarGrabHovered = rgb(0x74777f);
    t.selection = rgb(0x2f6fd6, 0.55f);
    t.focus = rgb(0x4d8ef0);
    t.buttonPressedEdge = t.focus;
    t.iconPaper = rgb(0xd9dbe0);
    t.iconFold = rgb(0xa9acb4);
    t.iconInk = rgb(0x6b6e76);
}

// Black on white with strong edges.
void lightHighContrastPalette(Theme& t) {
    // Must come first, as the lines below overwrite its entries. The icon's paper and fold colours
    // are kept from it.
    lightPalette(t);
    t.background = rgb(0xffffff);
    t.text = rgb(0x000000);
    t.textDisabled = rgb(0x3d3d42);
    t.button = rgb(0xe4e5e8);
    t.buttonHovered = rgb(0xd2d3d8);
    t.buttonPressed = rgb(0xbdbfc5);
    t.buttonEdge = rgb(0x3d3d42);
    t.field = rgb(0xffffff);
    t.border = rgb(0x3d3d42);
    t.scrollbar = rgb(0xffffff, 0.0f);
    t.scrollbarGrab = rgb(0x5c5d63);
    t.scrollbarGrabHovered = rgb(0x3d3d42);
    t.selection = rgb(0x2f6fd6, 0.35f);
    t.focus = rgb(0x1f5bc0);
    // Repeated because lightPalette() copied its own focus colour here, and changing `focus` does
    // not update that copy.
    t.buttonPressedEdge = t.focus;
    t.iconInk = rgb(0x3d3d42);
}

// White on black with strong edges.
void darkHighContrastPalette(Theme& t) {
    // Supplies all three icon colours, which are not overridden below.
    darkPalette(t);
    t.background = rgb(0x000000);
    t.text = rgb(0xffffff);
    t.textDisabled = rgb(0xc8c9cc);
    t.button = rgb(0x2a2b2f);
    t.buttonHovered = rgb(0x3a3c42);
    t.buttonPressed = rgb(0x4a4d55);
    t.buttonEdge = rgb(0xb0b2b8);
    t.field = rgb(0x000000);
    t.border = rgb(0xb0b2b8);
    t.scrollbar = rgb(0x000000, 0.0f);
    t.scrollbarGrab = rgb(0x9a9ca3);
    t.scrollbarGrabHovered = rgb(0xc8c9cc);
    t.selection = rgb(0x4d8ef0, 0.45f);
    t.focus = rgb(0x6aa2f5);
    t.buttonPressedEdge = t.focus;
}

}  // namespace

float clampTextScale(float factor) {
    // Every comparison with NaN is false, so std::clamp would hand NaN back and the text size
    // would become NaN too.
    if (std::isnan(factor)) return 1;
    return std::clamp(factor, 0.5f, 3.0f);
}

// The order of the arguments does not matter. Adding 0.05 keeps the divisor above zero: black and
// white give 1.05 / 0.05 = 21, equal colours 1.
float contrastRatio(const ImVec4& a, const ImVec4& b) {
    const float la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

ImVec4 blend(const ImVec4& under, const ImVec4& over) {
    ImVec4 c = mix(under, over, std::clamp(over.w, 0.0f, 1.0f));
    // mix() carried over `under`'s alpha; the result is declared opaque whatever that was.
    c.w = 1;
    return c;
}

Theme defaultTheme(const Appearance& appearance) {
    Theme t;
    if (appearance.highContrast)
        appearance.dark ? darkHighContrastPalette(t) : lightHighContrastPalette(t);
    else
        appearance.dark ? darkPalette(t) : lightPalette(t);
    // Scales the default of 14, so a factor of 1.5 gives 21. Padding and spacing stay unscaled.
    t.textSize *= clampTextScale(appearance.textScale);
    if (const std::optional<Rgb>& accent = appearance.accent) {
        const ImVec4 colour(std::clamp(accent->r, 0.0f, 1.0f), std::clamp(accent->g, 0.0f, 1.0f),
                            std::clamp(accent->b, 0.0f, 1.0f), 1.0f);
        t.focus = colour;
        t.buttonPressedEdge = colour;
        // The accent has no alpha of its own, so the palette's is kept as the starting strength.
        t.selection = ImVec4(colour.x, colour.y, colour.z, t.selection.w);
    }
    if (appearance.highContrast) {
        // Whatever the accent, the ring and a pressed button's edge stand out from the window.
        t.focus = reaching(t.focus, t.text, t.background, kNonText);
        t.buttonPressedEdge = reaching(t.buttonPressedEdge, t.text, t.background, kNonText);
    }
    // Comes last because it depends on the final accent, and runs without an accent too. It
    // compares against the field, which the selection is drawn over.
    t.selection = readableSelection(t.selection, t.field, t.text, appearance.highContrast ? kReadableHigh : kReadable);
    return t;
}

Theme defaultTheme(bool dark) {
    Appearance appearance;
    appearance.dark = dark;
    return defaultTheme(appearance);
}

void applyTheme(const Theme& theme, float unitScale, ImGuiStyle& style) {
    // Starting from fresh defaults keeps sizes not set below from being scaled again on each call.
    // Anything the caller had set in `style` is lost.
    style = ImGuiStyle();
    style.WindowPadding = ImVec2(0, 0);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.ChildRounding = theme.rounding;
    style.ChildBorderSize = theme.borderSize;
    style.FramePadding = ImVec2(theme.buttonPaddingX, theme.buttonPaddingY);
    style.FrameRounding = theme.rounding;
    // Keeps ImGui's RenderFrame from adding a border; Button::draw draws the button's edge itself.
    style.FrameBorderSize = 0;
    style.ItemSpacing = ImVec2(theme.spacing, theme.spacing);
    style.ItemInnerSpacing = ImVec2(theme.spacing, theme.spacing);
    style.ScrollbarSize = theme.scrollbarSize;
    style.ScrollbarRounding = theme.rounding;
    style.GrabRounding = theme.rounding;
    style.ButtonTextAlign = ImVec2(0.5f, 0.5f);
    // Has to follow the size assignments, which are in unscaled units; sizes set after it would
    // miss the scale.
    style.ScaleAllSizes(unitScale);

    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = theme.text;
    c[ImGuiCol_TextDisabled] = theme.textDisabled;
    c[ImGuiCol_WindowBg] = theme.background;
    // Transparent, so a child region shows the window's background.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = theme.field;
    c[ImGuiCol_Border] = theme.border;
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_FrameBg] = theme.field;
    // The same colour in all three states, so a field does not change when hovered or active.
    c[ImGuiCol_FrameBgHovered] = theme.field;
    c[ImGuiCol_FrameBgActive] = theme.field;
    c[ImGuiCol_Button] = theme.button;
    c[ImGuiCol_ButtonHovered] = theme.buttonHovered;
    c[ImGuiCol_ButtonActive] = theme.buttonPressed;
    c[ImGuiCol_ScrollbarBg] = theme.scrollbar;
    c[ImGuiCol_ScrollbarGrab] = theme.scrollbarGrab;
    c[ImGuiCol_ScrollbarGrabHovered] = theme.scrollbarGrabHovered;
    // The theme has no separate dragging colour, so a dragged grab keeps its hovered look.
    c[ImGuiCol_ScrollbarGrabActive] = theme.scrollbarGrabHovered;
    c[ImGuiCol_TextSelectedBg] = theme.selection;
    c[ImGuiCol_NavHighlight] = theme.focus;
}

}  // namespace toolkit
