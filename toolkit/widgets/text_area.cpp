#include "toolkit/widgets/text_area.h"

#include "toolkit/text/text.h"
#include "toolkit/widgets/theme.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace toolkit {

void TextArea::setText(std::string text) {
    const bool extends = text.size() >= text_.size() &&
                         std::memcmp(text.data(), text_.data(), text_.size()) == 0;
    const std::size_t oldSize = text_.size(), oldChars = chars_.chars();
    std::string replaced;  // what a client is told went, when the text is not only extended
    if (!extends && access::listener()) replaced = std::move(text_);
    text_ = std::move(text);
    revealStart_ = true;  // the caret stays at the start, and the view keeps it in sight
    if (extends) {
        // The last line may have grown: measure it again.
        measured_ = std::min(measured_, lineStarts_.size() - 1);
    } else {
        lineStarts_.assign(1, 0);
        measured_ = 0;
        widest_ = 0;
        anchor_ = caret_ = Position{};
    }
    const char* base = text_.data();
    std::size_t from = lineStarts_.back();
    while (from < text_.size()) {
        const void* nl = std::memchr(base + from, '\n', text_.size() - from);
        if (!nl) break;
        from = std::size_t(static_cast<const char*>(nl) - base) + 1;
        lineStarts_.push_back(from);
    }
    chars_.update(text_, extends ? oldSize : 0);
    const std::size_t kept = extends ? oldChars : 0;
    if (!extends) access::textRemoved(*this, 0, replaced);
    access::textInserted(*this, kept, chars_.chars() - std::min(kept, chars_.chars()));
}

TextArea::Position TextArea::positionOf(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    const std::size_t i = std::size_t(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) - lineStarts_.begin()) - 1;
    return Position{i, offset - lineStarts_[i]};
}

std::optional<std::pair<std::size_t, std::size_t>> TextArea::accessSelection() const {
    if (anchor_ == caret_) return std::nullopt;
    const Position a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
    return std::make_pair(chars_.charOf(lineStarts_[a.line] + a.column), chars_.charOf(lineStarts_[b.line] + b.column));
}

bool TextArea::accessSelect(std::size_t start, std::size_t end) {
    select(positionOf(chars_.byteOf(start)), positionOf(chars_.byteOf(end)));
    access::selectionChanged(*this);
    return true;
}

bool TextArea::accessUnselect() {
    if (anchor_ == caret_) return false;
    anchor_ = caret_;
    access::selectionChanged(*this);
    return true;
}

std::string_view TextArea::line(std::size_t i) const {
    std::size_t begin = lineStarts_[i];
    std::size_t end = i + 1 < lineStarts_.size() ? lineStarts_[i + 1] - 1 : text_.size();
    return std::string_view(text_).substr(begin, end - begin);
}

std::string TextArea::selectedText() const {
    Position a = std::min(anchor_, caret_);
    Position b = std::max(anchor_, caret_);
    if (a == b) return {};
    std::size_t begin = lineStarts_[a.line] + a.column;
    std::size_t end = lineStarts_[b.line] + b.column;
    return text_.substr(begin, end - begin);
}

void TextArea::select(Position from, Position to) {
    auto clamp = [&](Position p) {
        p.line = std::min(p.line, lineStarts_.size() - 1);
        p.column = std::min(p.column, line(p.line).size());
        return p;
    };
    anchor_ = clamp(from);
    caret_ = clamp(to);
}

ImVec2 TextArea::minSize(const DrawContext& ctx) const {
    const ImGuiStyle& style = ImGui::GetStyle();
    float pad = ctx.px(ctx.theme->fieldPadding);
    float rows = float(minRows_) * text::lineHeight();
    // Room for the horizontal scroll bar too, so the rows stay visible when it shows.
    return ImVec2(2 * pad + style.ScrollbarSize,
                  std::ceil(rows + 2 * pad + style.ScrollbarSize + 2 * style.ChildBorderSize));
}

void TextArea::measure(const DrawContext& ctx) {
    if (measuredGeneration_ != ctx.layoutGeneration) {
        measured_ = 0;
        widest_ = 0;
        measuredGeneration_ = ctx.layoutGeneration;
    }
    for (; measured_ < lineStarts_.size(); ++measured_) {
        std::string_view l = line(measured_);
        widest_ = std::max(widest_, text::measure(l).x);
    }
}

float TextArea::columnX(std::size_t i, std::size_t column) const {
    return text::xOf(line(i), column);
}

TextArea::Position TextArea::hit(ImVec2 point, ImVec2 origin, float lineHeight) const {
    Position p;
    float row = std::floor((point.y - origin.y) / lineHeight);
    if (row < 0) return p;
    p.line = std::min(std::size_t(row), lineStarts_.size() - 1);
    p.column = text::offsetAt(line(p.line), point.x - origin.x);
    return p;
}

void TextArea::draw(DrawContext& ctx, const Rect& area) {
    if (area.width() <= 0 || area.height() <= 0) return;
    markDrawn(area);
    const std::optional<std::pair<std::size_t, std::size_t>> selectedBefore = accessSelection();
    measure(ctx);
    const float lineHeight = text::lineHeight();
    const float pad = ctx.px(ctx.theme->fieldPadding);

    ImGui::SetCursorScreenPos(area.min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad, pad));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ctx.theme->field);
    // Explicit on both axes (0 would mean "measure the items"), so the scroll ranges follow the
    // text. The empty line after a final line feed takes no room.
    const std::size_t shownLines =
        lineStarts_.size() > 1 && lineStarts_.back() == text_.size() ? lineStarts_.size() - 1
                                                                     : lineStarts_.size();
    if (revealStart_) {
        ImGui::SetNextWindowScroll(ImVec2(0, 0));
        revealStart_ = false;
    }
    ImGui::SetNextWindowContentSize(
        ImVec2(std::max(widest_, 1.0f), float(shownLines) * lineHeight));
    ImGui::BeginChild("text", area.size(), true,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const Rect view{window->InnerRect.Min, window->InnerRect.Max};
    const ImVec2 origin = ImGui::GetCursorScreenPos();  // the first line's top left, scrolled
    lastView_ = view;

    // Mouse selection over the view.
    if (view.width() > 0 && view.height() > 0) {
        ImGui::SetCursorScreenPos(view.min);
        ImGui::InvisibleButton("select", view.size());
        const ImGuiIO& io = ImGui::GetIO();
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
        if (ImGui::IsItemActivated()) {
            Position at = hit(io.MousePos, origin, lineHeight);
            if (io.MouseDoubleClicked[0]) {
                anchor_ = Position{at.line, 0};
                caret_ = Position{at.line, line(at.line).size()};
            } else {
                caret_ = at;
                if (!io.KeyShift) anchor_ = at;
            }
        } else if (ImGui::IsItemActive() && !io.MouseDoubleClicked[0] &&
                   ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
            caret_ = hit(io.MousePos, origin, lineHeight);
            // Dragging past an edge scrolls that way.
            if (io.MousePos.y < view.min.y) ImGui::SetScrollY(ImGui::GetScrollY() - lineHeight);
            if (io.MousePos.y > view.max.y) ImGui::SetScrollY(ImGui::GetScrollY() + lineHeight);
            if (io.MousePos.x < view.min.x) ImGui::SetScrollX(ImGui::GetScrollX() - lineHeight);
            if (io.MousePos.x > view.max.x) ImGui::SetScrollX(ImGui::GetScrollX() + lineHeight);
        }
        if (ImGui::IsWindowFocused()) {
            const bool shortcut = io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl;
            if (shortcut && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_A), false))
                select(Position{}, Position{lineStarts_.size() - 1, line(lineStarts_.size() - 1).size()});
            if (shortcut && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false) &&
                anchor_ != caret_)
                ImGui::SetClipboardText(selectedText().c_str());
        }
    }

    // Only the lines inside the view.
    const std::size_t count = shownLines;
    std::size_t first = std::size_t(std::max(0.0f, std::floor((view.min.y - origin.y) / lineHeight)));
    std::size_t last = std::size_t(std::max(0.0f, std::ceil((view.max.y - origin.y) / lineHeight)));
    first = std::min(first, count);
    last = std::min(last, count);
    firstDrawn_ = first;
    lastDrawn_ = last;

    ImDrawList* list = ImGui::GetWindowDrawList();
    const Position selFrom = std::min(anchor_, caret_);
    const Position selTo = std::max(anchor_, caret_);
    const ImU32 selectionColour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    const ImU32 textColour = ImGui::GetColorU32(ImGuiCol_Text);
    for (std::size_t i = first; i < last; ++i) {
        const float y = origin.y + float(i) * lineHeight;
        if (selFrom != selTo && i >= selFrom.line && i <= selTo.line) {
            float x0 = i == selFrom.line ? columnX(i, selFrom.column) : 0.0f;
            float x1 = i == selTo.line ? columnX(i, selTo.column)
                                       : columnX(i, line(i).size()) + lineHeight * 0.3f;
            if (x1 > x0)
                list->AddRectFilled(ImVec2(origin.x + x0, y), ImVec2(origin.x + x1, y + lineHeight),
                                    selectionColour);
        }
        text::draw(*list, ImVec2(origin.x, y), textColour, line(i));
    }
    ImGui::EndChild();
    if (accessSelection() != selectedBefore) access::selectionChanged(*this);
}

}  // namespace toolkit
