#include "toolkit/widgets/theme.h"

namespace toolkit {

namespace {

ImVec4 rgb(int hex, float alpha = 1.0f) {
    return ImVec4(((hex >> 16) & 0xff) / 255.0f, ((hex >> 8) & 0xff) / 255.0f, (hex & 0xff) / 255.0f,
                  alpha);
}

}  // namespace

Theme defaultTheme(bool dark) {
    Theme t;
    if (dark) {
        t.background = rgb(0x1e1f22);
        t.text = rgb(0xe8e8ea);
        t.textDisabled = rgb(0x8a8c91);
        t.button = rgb(0x3a3c42);
        t.buttonHovered = rgb(0x4a4d55);
        t.buttonPressed = rgb(0x2f6fd6);
        t.field = rgb(0x141517);
        t.border = rgb(0x4a4c52);
        t.scrollbar = rgb(0x1e1f22, 0.0f);
        t.scrollbarGrab = rgb(0x5a5d64);
        t.scrollbarGrabHovered = rgb(0x74777f);
        t.selection = rgb(0x2f6fd6, 0.55f);
        t.focus = rgb(0x4d8ef0);
        t.iconPaper = rgb(0xd9dbe0);
        t.iconFold = rgb(0xa9acb4);
        t.iconInk = rgb(0x6b6e76);
    } else {
        t.background = rgb(0xf3f3f5);
        t.text = rgb(0x1d1d1f);
        t.textDisabled = rgb(0x8a8a8e);
        t.button = rgb(0xdedfe3);
        t.buttonHovered = rgb(0xcfd1d6);
        t.buttonPressed = rgb(0x4d8ef0);
        t.field = rgb(0xffffff);
        t.border = rgb(0xc3c4c9);
        t.scrollbar = rgb(0xf3f3f5, 0.0f);
        t.scrollbarGrab = rgb(0xb9bbc0);
        t.scrollbarGrabHovered = rgb(0x9c9ea4);
        t.selection = rgb(0x4d8ef0, 0.35f);
        t.focus = rgb(0x2f6fd6);
        t.iconPaper = rgb(0xffffff);
        t.iconFold = rgb(0xd3d5da);
        t.iconInk = rgb(0x7b7e86);
    }
    return t;
}

void applyTheme(const Theme& theme, float unitScale, ImGuiStyle& style) {
    style = ImGuiStyle();
    style.WindowPadding = ImVec2(0, 0);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.ChildRounding = theme.rounding;
    style.ChildBorderSize = theme.borderSize;
    style.FramePadding = ImVec2(theme.buttonPaddingX, theme.buttonPaddingY);
    style.FrameRounding = theme.rounding;
    style.FrameBorderSize = 0;
    style.ItemSpacing = ImVec2(theme.spacing, theme.spacing);
    style.ItemInnerSpacing = ImVec2(theme.spacing, theme.spacing);
    style.ScrollbarSize = theme.scrollbarSize;
    style.ScrollbarRounding = theme.rounding;
    style.GrabRounding = theme.rounding;
    style.ButtonTextAlign = ImVec2(0.5f, 0.5f);
    style.ScaleAllSizes(unitScale);

    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = theme.text;
    c[ImGuiCol_TextDisabled] = theme.textDisabled;
    c[ImGuiCol_WindowBg] = theme.background;
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = theme.field;
    c[ImGuiCol_Border] = theme.border;
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_FrameBg] = theme.field;
    c[ImGuiCol_FrameBgHovered] = theme.field;
    c[ImGuiCol_FrameBgActive] = theme.field;
    c[ImGuiCol_Button] = theme.button;
    c[ImGuiCol_ButtonHovered] = theme.buttonHovered;
    c[ImGuiCol_ButtonActive] = theme.buttonPressed;
    c[ImGuiCol_ScrollbarBg] = theme.scrollbar;
    c[ImGuiCol_ScrollbarGrab] = theme.scrollbarGrab;
    c[ImGuiCol_ScrollbarGrabHovered] = theme.scrollbarGrabHovered;
    c[ImGuiCol_ScrollbarGrabActive] = theme.scrollbarGrabHovered;
    c[ImGuiCol_TextSelectedBg] = theme.selection;
    c[ImGuiCol_NavHighlight] = theme.focus;
}

}  // namespace toolkit
