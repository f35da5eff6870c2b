/*
 * Draws two leaf elements, a line of text and a push button, through Dear ImGui. Both report a
 * minimum size, then paint into the rectangle they are handed. The label measures, draws and
 * collects code points from one cleaned copy of its text, so the three agree. The button reports
 * clicks to the focus object, when there is one, then runs its callback.
 */
#include "toolkit/widgets.h"

#include "toolkit/focus.h"
#include "toolkit/fonts.h"
#include "toolkit/theme.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// `text` with every C0 control character and DEL replaced by U+FFFD.
std::string oneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Plain char may be signed: without the cast, UTF-8 bytes from 0x80 up could be negative
        // and pass for control characters.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

}  // namespace

// ---- Label

Label::Label(std::string text) : text_(std::move(text)), shown_(oneLine(text_)) {}

ImVec2 Label::minSize(const DrawContext&) const {
    return ImGui::CalcTextSize(shown_.data(), shown_.data() + shown_.size());
}

void Label::draw(DrawContext&, const Rect& area) {
    ImVec2 size = ImGui::CalcTextSize(shown_.data(), shown_.data() + shown_.size());
    // Centred vertically on whole pixels: 17 high text in a 30 high area starts 6 down, not 6.5.
    ImVec2 at(area.min.x, area.min.y + std::floor((area.height() - size.y) * 0.5f));
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), shown_.data(),
                                        shown_.data() + shown_.size());
}

void Label::collectCodePoints(CodePoints& out) const { out.addUtf8(shown_); }

// ---- Button

Button::Button(std::string label, std::function<void()> onTap)
    : label_(std::move(label)), onTap_(std::move(onTap)) {}

Button::Button(std::string label, ImVec2 size, std::function<void()> onTap)
    : label_(std::move(label)), size_(size), onTap_(std::move(onTap)) {}

void Button::tap() const {
    // Calling an empty std::function throws, so a button without a callback does nothing.
    if (onTap_) onTap_();
}

ImVec2 Button::minSize(const DrawContext& ctx) const {
    if (size_) return ImVec2(ctx.px(size_->x), ctx.px(size_->y));
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 text = ImGui::CalcTextSize(label_.c_str(), nullptr, true);
    // Adding 0.99 before the floor rounds fractions up, so 48.2 becomes 49 and 48 stays 48.
    return ImVec2(std::floor(text.x + style.FramePadding.x * 2 + 0.99f),
                  std::floor(text.y + style.FramePadding.y * 2 + 0.99f));
}

void Button::draw(DrawContext& ctx, const Rect& area) {
    lastRect_ = area;
    ImGui::SetCursorScreenPos(area.min);
    if (ImGui::Button(label_.c_str(), area.size())) {
        // The callback must not destroy this button, as the ring code below still uses it.
        if (ctx.focus) ctx.focus->clicked(*this);
        tap();
    }
    // The focus ring: the theme's focus colour, just inside the button's edge so that neither
    // neighbours nor the list's edge clip it.
    if (ctx.focus && ctx.focus->ringOn(*this)) {
        const float width = std::max(1.0f, std::round(ctx.px(2)));
        // A stroke straddles its path, hence the inset of half its width.
        const float half = width * 0.5f;
        ImGui::GetWindowDrawList()->AddRect(
            ImVec2(area.min.x + half, area.min.y + half), ImVec2(area.max.x - half, area.max.y - half),
            ImGui::GetColorU32(ctx.theme->focus), ImGui::GetStyle().FrameRounding, 0, width);
    }
}

void Button::collectCodePoints(CodePoints& out) const { out.addUtf8(label_); }

void Button::collectFocusable(FocusOrder& order) { order.add(*this); }

}  // namespace toolkit
