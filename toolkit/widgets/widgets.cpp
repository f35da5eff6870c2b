// The label and the push button: measuring, drawing, and a press by mouse or keyboard calling the
// tap handler.
#include "toolkit/widgets/widgets.h"

#include "toolkit/text/text.h"
#include "toolkit/widgets/focus.h"
#include "toolkit/widgets/theme.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace toolkit {

// ---- Label

// The text engine shows C0 controls and DEL as U+FFFD, so a label never breaks its line.
Label::Label(std::string text) : text_(std::move(text)) {}

ImVec2 Label::minSize(const DrawContext& ctx) const { return text_.size(*ctx.text); }

float Label::minHeight(const DrawContext& ctx) const { return text::lineHeight(*ctx.text); }

void Label::draw(DrawContext& ctx, const Rect& area) {
    markDrawn(area);
    const float height = text::lineHeight(*ctx.text);
    ImVec2 at(area.min.x, area.min.y + std::floor((area.height() - height) * 0.5f));
    text_.draw(*ctx.text, *ImGui::GetWindowDrawList(), at, ImGui::GetColorU32(ImGuiCol_Text));
}

// ---- Button

Button::Button(std::string label, std::function<void()> onTap)
    : label_(std::move(label)), onTap_(std::move(onTap)) {}

Button::Button(std::string label, ImVec2 size, std::function<void()> onTap)
    : label_(std::move(label)), size_(size), onTap_(std::move(onTap)) {}

void Button::tap() const {
    if (onTap_) onTap_();
}

// A button of a given size still grows to hold its caption, as larger text needs.
ImVec2 Button::minSize(const DrawContext& ctx) const {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 size = label_.size(*ctx.text);
    const ImVec2 natural(std::floor(size.x + style.FramePadding.x * 2 + 0.99f),
                         std::floor(size.y + style.FramePadding.y * 2 + 0.99f));
    if (!size_) return natural;
    return ImVec2(std::max(ctx.px(size_->x), natural.x), std::max(ctx.px(size_->y), natural.y));
}

float Button::minHeight(const DrawContext& ctx) const {
    const float natural = std::floor(text::lineHeight(*ctx.text) + ImGui::GetStyle().FramePadding.y * 2 + 0.99f);
    return size_ ? std::max(ctx.px(size_->y), natural) : natural;
}

void Button::draw(DrawContext& ctx, const Rect& area) {
    lastRect_ = area;
    markDrawn(area);
    bool grabbed = false, down = false;
    const bool released = pressed(*ctx.text, area, grabbed, down);
    if (grabbed && ctx.focus) ctx.focus->pressedOn(*this);
    if (released) tap();
    // The edge: the theme's pressed edge (the accent) while pressed, else its edge, if it has one.
    const ImVec4& edge = down ? ctx.theme->buttonPressedEdge : ctx.theme->buttonEdge;
    if (edge.w > 0) {
        const float width = std::max(1.0f, std::round(ctx.px(ctx.theme->borderSize)));
        const float half = width * 0.5f;
        ImGui::GetWindowDrawList()->AddRect(
            ImVec2(area.min.x + half, area.min.y + half), ImVec2(area.max.x - half, area.max.y - half),
            ImGui::GetColorU32(edge), ImGui::GetStyle().FrameRounding, 0, width);
    }
    // The focus ring: the theme's focus colour, just inside the button's edge so that neither
    // neighbours nor the list's edge clip it.
    if (ctx.focus && ctx.focus->ringOn(*this)) {
        const float width = std::max(1.0f, std::round(ctx.px(2)));
        const float half = width * 0.5f;
        ImGui::GetWindowDrawList()->AddRect(
            ImVec2(area.min.x + half, area.min.y + half), ImVec2(area.max.x - half, area.max.y - half),
            ImGui::GetColorU32(ctx.theme->focus), ImGui::GetStyle().FrameRounding, 0, width);
    }
}

bool Button::pressed(text::Engine& engine, const Rect& area, bool& grabbed, bool& down) {
    // Dear ImGui's button behaviour (hover, press on release inside, colours) with the caption
    // drawn by the text room, centred and clipped to the frame.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string& caption = label_.text();
    const ImGuiID id = window->GetID(caption.data(), caption.data() + caption.size());
    const ImRect frame(area.min, area.max);
    ImGui::SetCursorScreenPos(area.min);
    ImGui::ItemSize(area.size(), style.FramePadding.y);
    if (!ImGui::ItemAdd(frame, id)) return false;
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(frame, id, &hovered, &held);
    grabbed = ImGui::IsItemActivated();
    down = held && hovered;
    const ImU32 colour = ImGui::GetColorU32(down ? ImGuiCol_ButtonActive
                                            : hovered       ? ImGuiCol_ButtonHovered
                                                            : ImGuiCol_Button);
    ImGui::RenderFrame(frame.Min, frame.Max, colour, true, style.FrameRounding);
    const ImVec2 size = label_.size(engine);
    const ImVec2 at(std::floor(area.min.x + std::max(style.FramePadding.x, (area.width() - size.x) * 0.5f)),
                    std::floor(area.min.y + std::max(style.FramePadding.y, (area.height() - size.y) * 0.5f)));
    ImDrawList& list = *window->DrawList;
    list.PushClipRect(frame.Min, frame.Max, true);
    label_.draw(engine, list, at, ImGui::GetColorU32(ImGuiCol_Text));
    list.PopClipRect();
    return pressed;
}

void Button::collectFocusable(FocusOrder& order) { order.add(*this); }

bool Button::focusedKey(const KeyPress& key, bool) {
    if (key.key != FocusKey::press) return false;
    // With the ring or without it (after a click): the focus is here either way, as Tab shows.
    tap();
    return true;
}

}  // namespace toolkit
