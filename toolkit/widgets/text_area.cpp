// The read-only text area: lines measured and drawn, scrolling, caret and selection by mouse and
// keys, copying.
#include "toolkit/widgets/text_area.h"

#include "base/utf8.h"
#include "toolkit/text/text.h"
#include "toolkit/text/word_breaks.h"
#include "toolkit/widgets/theme.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace toolkit {

void TextArea::setText(std::string text) {
    const bool extends = text.size() >= text_.size() &&
                         std::memcmp(text.data(), text_.data(), text_.size()) == 0;
    const std::size_t oldSize = text_.size(), oldChars = chars_.chars();
    const bool caretWasAtStart = caret_ == Position{};
    std::string replaced;  // what a client is told went, when the text is not only extended
    if (!extends && access::listenerOf(*this)) replaced = std::move(text_);
    text_ = std::move(text);
    revealStart_ = true;  // the caret stays at the start, and the view keeps it in sight
    if (extends) {
        // The last line may have grown: measure and shape it again.
        measured_ = std::min(measured_, lineStarts_.size() - 1);
        paragraphs_.erase(lineStarts_.size() - 1);
    } else {
        lineStarts_.assign(1, 0);
        measured_ = 0;
        widest_ = 0;
        paragraphs_.clear();
        anchor_ = end_ = offeredAnchor_ = offeredEnd_ = Position{};
    }
    caret_ = Position{};
    caretX_ = -1;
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
    if (!caretWasAtStart) access::caretMoved(*this);
}

TextArea::Position TextArea::positionOf(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    const std::size_t i = std::size_t(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) - lineStarts_.begin()) - 1;
    return Position{i, offset - lineStarts_[i]};
}

std::optional<std::pair<std::size_t, std::size_t>> TextArea::accessSelection() const {
    if (anchor_ == end_) return std::nullopt;
    const Position a = std::min(anchor_, end_), b = std::max(anchor_, end_);
    return std::make_pair(chars_.charOf(lineStarts_[a.line] + a.column), chars_.charOf(lineStarts_[b.line] + b.column));
}

std::size_t TextArea::accessCaret() const { return chars_.charOf(lineStarts_[caret_.line] + caret_.column); }

bool TextArea::accessSelect(std::size_t start, std::size_t end) {
    const Position before = caret_;
    select(positionOf(chars_.byteOf(start)), positionOf(chars_.byteOf(end)));
    access::selectionChanged(*this);
    if (caret_ != before) access::caretMoved(*this);
    return true;
}

bool TextArea::accessUnselect() {
    if (anchor_ == end_) return false;
    anchor_ = end_;
    access::selectionChanged(*this);
    return true;
}

std::string_view TextArea::line(std::size_t i) const {
    std::size_t begin = lineStarts_[i];
    std::size_t end = i + 1 < lineStarts_.size() ? lineStarts_[i + 1] - 1 : text_.size();
    return std::string_view(text_).substr(begin, end - begin);
}

std::string TextArea::selectedText() const {
    Position a = std::min(anchor_, end_);
    Position b = std::max(anchor_, end_);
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
    end_ = caret_ = clamp(to);
    caretX_ = -1;
}

ImVec2 TextArea::minSize(const DrawContext& ctx) const {
    const ImGuiStyle& style = ImGui::GetStyle();
    float pad = ctx.px(ctx.theme->fieldPadding);
    float rows = float(minRows_) * text::lineHeight(*ctx.text);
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
    text::Engine& engine = *ctx.text;
    for (; measured_ < lineStarts_.size(); ++measured_) {
        auto known = paragraphs_.find(measured_);
        widest_ = std::max(widest_, known != paragraphs_.end() && known->second.shaped(engine)
                                        ? known->second.size(engine).x
                                        : text::estimateWidth(engine, line(measured_)));
    }
}

const text::Paragraph& TextArea::paragraph(std::size_t i) const {
    auto known = paragraphs_.find(i);
    if (known != paragraphs_.end()) return known->second;
    if (paragraphs_.size() >= kShapedLines) paragraphs_.clear();  // lines scrolled out of view long ago
    return paragraphs_.emplace(i, text::Paragraph(std::string(line(i)))).first->second;
}

float TextArea::columnX(text::Engine& engine, std::size_t i, std::size_t column) const {
    return paragraph(i).xOf(engine, column);
}

TextArea::Position TextArea::hit(text::Engine& engine, ImVec2 point, ImVec2 origin, float lineHeight) const {
    Position p;
    float row = std::floor((point.y - origin.y) / lineHeight);
    if (row < 0) return p;
    p.line = std::min(std::size_t(row), lineStarts_.size() - 1);
    p.column = paragraph(p.line).offsetAt(engine, point.x - origin.x);
    return p;
}

void TextArea::draw(DrawContext& ctx, const Rect& area) {
    if (area.width() <= 0 || area.height() <= 0) return;
    markDrawn(area);
    const std::optional<std::pair<std::size_t, std::size_t>> selectedBefore = accessSelection();
    const Position caretBefore = caret_;
    measure(ctx);
    text::Engine& engine = *ctx.text;
    const float lineHeight = text::lineHeight(engine);
    const float pad = ctx.px(ctx.theme->fieldPadding);

    ImGui::SetCursorScreenPos(area.min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad, pad));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ctx.theme->field);
    // Explicit on both axes (0 would mean "measure the items"), so the scroll ranges follow the
    // text. The empty line after a final line feed shows nothing.
    const std::size_t shownLines =
        lineStarts_.size() > 1 && lineStarts_.back() == text_.size() ? lineStarts_.size() - 1
                                                                     : lineStarts_.size();
    const std::size_t room = roomLines();
    if (revealStart_) {
        ImGui::SetNextWindowScroll(ImVec2(0, 0));
        revealStart_ = false;
    }
    ImGui::SetNextWindowContentSize(ImVec2(std::max(widest_, 1.0f), float(room) * lineHeight));
    ImGui::BeginChild("text", area.size(), true,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const Rect view{window->InnerRect.Min, window->InnerRect.Max};
    const ImVec2 origin = ImGui::GetCursorScreenPos();  // the first line's top left, scrolled
    lastView_ = view;

    // Mouse selection over the view, then the keys that came since the last frame.
    if (view.width() > 0 && view.height() > 0) {
        ImGui::SetCursorScreenPos(view.min);
        ImGui::InvisibleButton("select", view.size());
        const ImGuiIO& io = ImGui::GetIO();
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
        if (ImGui::IsItemActivated()) {
            if (ctx.focus) ctx.focus->pressedOn(*this);
            press(engine, hit(engine, io.MousePos, origin, lineHeight), io.MousePos.x - origin.x);
        } else if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
            dragTo(engine, hit(engine, io.MousePos, origin, lineHeight), io.MousePos.x - origin.x);
            // Dragging past an edge scrolls that way.
            if (io.MousePos.y < view.min.y) ImGui::SetScrollY(ImGui::GetScrollY() - lineHeight);
            if (io.MousePos.y > view.max.y) ImGui::SetScrollY(ImGui::GetScrollY() + lineHeight);
            if (io.MousePos.x < view.min.x) ImGui::SetScrollX(ImGui::GetScrollX() - lineHeight);
            if (io.MousePos.x > view.max.x) ImGui::SetScrollX(ImGui::GetScrollX() + lineHeight);
        }
        if (ImGui::IsItemDeactivated()) offerSelection(ctx);
        if (!keys_.empty()) {
            takeKeys(engine, view, origin, lineHeight, room);
            offerSelection(ctx);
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
    const Position selFrom = std::min(anchor_, end_);
    const Position selTo = std::max(anchor_, end_);
    const ImU32 selectionColour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    const ImU32 textColour = ImGui::GetColorU32(ImGuiCol_Text);
    for (std::size_t i = first; i < last; ++i) {
        const float y = origin.y + float(i) * lineHeight;
        const text::Paragraph& shown = paragraph(i);
        const float width = shown.size(engine).x;
        // The widest line so far may be one that shaped wider than estimated.
        widest_ = std::max(widest_, width);
        if (selFrom != selTo && i >= selFrom.line && i <= selTo.line) {
            // A range of bytes shows as one or more pieces where directions mix.
            const std::size_t from = i == selFrom.line ? selFrom.column : 0;
            const std::size_t to = i == selTo.line ? selTo.column : line(i).size();
            auto pieces = shown.selection(engine, from, to);
            // A selection that goes on to the next line shows past this one's end.
            if (i != selTo.line) pieces.emplace_back(width, width + lineHeight * 0.3f);
            for (const auto& [x0, x1] : pieces)
                if (x1 > x0)
                    list->AddRectFilled(ImVec2(origin.x + x0, y), ImVec2(origin.x + x1, y + lineHeight),
                                        selectionColour);
        }
        shown.draw(engine, *list, ImVec2(origin.x, y), textColour);
    }
    // The caret, while the area has the keyboard: a bar of one unit before the character at it.
    if (ctx.windowFocused && ctx.focus && ctx.focus->has(*this)) {
        const float width = std::max(1.0f, std::round(ctx.px(1)));
        const float x = std::floor(origin.x + columnX(engine, caret_.line, caret_.column));
        const float y = origin.y + float(caret_.line) * lineHeight;
        list->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + lineHeight), textColour);
    }
    // The focus ring: the theme's focus colour over the field's edge, drawn in the field's own
    // window (the parent's drawing would lie beneath it) with the clipping widened to its frame.
    if (ctx.focus && ctx.focus->ringOn(*this)) {
        const float width = std::max(1.0f, std::round(ctx.px(2)));
        const float half = width * 0.5f;
        list->PushClipRect(area.min, area.max, false);
        list->AddRect(ImVec2(area.min.x + half, area.min.y + half), ImVec2(area.max.x - half, area.max.y - half),
                      ImGui::GetColorU32(ctx.theme->focus), ImGui::GetStyle().ChildRounding, 0, width);
        list->PopClipRect();
    }
    ImGui::EndChild();
    if (accessSelection() != selectedBefore) access::selectionChanged(*this);
    if (caret_ != caretBefore) access::caretMoved(*this);
}

void TextArea::collectFocusable(FocusOrder& order) {
    order.endLine();
    order.add(*this);
    order.endLine();
}

bool TextArea::focusedKey(const KeyPress& key, bool) {
    // Tab and Shift+Tab leave; everything else is the area's, Enter and Space included (they do
    // nothing here, and must not reach a button the focus left).
    if (key.key == FocusKey::next || key.key == FocusKey::previous) return false;
    if (keys_.size() < kMaxQueuedKeys) keys_.push_back(key);
    return true;
}

// ---- Mouse selection

void TextArea::press(text::Engine& engine, Position at, float x) {
    const ImGuiIO& io = ImGui::GetIO();
    const double now = ImGui::GetTime();
    const float dx = io.MousePos.x - lastPressPos_.x, dy = io.MousePos.y - lastPressPos_.y;
    const bool again = now - lastPressTime_ <= double(io.MouseDoubleClickTime) &&
                       dx * dx + dy * dy <= io.MouseDoubleClickMaxDist * io.MouseDoubleClickMaxDist;
    clicks_ = again ? clicks_ % 3 + 1 : 1;
    lastPressTime_ = now;
    lastPressPos_ = io.MousePos;
    caretX_ = -1;
    if (clicks_ == 1) {
        if (!io.KeyShift) anchor_ = at;
        end_ = caret_ = at;
        return;
    }
    std::tie(unitFrom_, unitTo_) = clicks_ == 2 ? wordAt(engine, at, x) : lineAt(at);
    anchor_ = unitFrom_;
    end_ = caret_ = unitTo_;
}

void TextArea::dragTo(text::Engine& engine, Position at, float x) {
    if (clicks_ <= 1) {
        end_ = caret_ = at;
        return;
    }
    // By whole words or lines, the one first selected always inside.
    const auto [from, to] = clicks_ == 2 ? wordAt(engine, at, x) : lineAt(at);
    if (at < unitFrom_) {
        anchor_ = unitTo_;
        end_ = from;
    } else {
        anchor_ = unitFrom_;
        end_ = std::max(to, unitTo_);
    }
    caret_ = end_;
}

std::pair<TextArea::Position, TextArea::Position> TextArea::wordAt(text::Engine& engine, Position at, float x) const {
    const std::string_view l = line(at.line);
    if (l.empty()) return {at, at};
    // The character under the pointer: the one before the nearest boundary when the pointer is
    // left of that boundary.
    std::size_t offset = at.column;
    if (offset >= l.size() || (offset > 0 && x < columnX(engine, at.line, offset))) offset = text::previousCharacter(l, offset);
    const text::Range word = text::wordAt(l, offset);
    return {Position{at.line, word.begin}, Position{at.line, word.end}};
}

std::pair<TextArea::Position, TextArea::Position> TextArea::lineAt(Position at) const {
    const Position end = at.line + 1 < lineStarts_.size() ? Position{at.line + 1, 0}
                                                          : Position{at.line, line(at.line).size()};
    return {Position{at.line, 0}, end};
}

void TextArea::offerSelection(const DrawContext& ctx) {
    if (anchor_ == end_ || (anchor_ == offeredAnchor_ && end_ == offeredEnd_)) return;
    offeredAnchor_ = anchor_;
    offeredEnd_ = end_;
    if (ctx.setPrimarySelection) ctx.setPrimarySelection(selectedText());
}

// ---- Keys

void TextArea::caretLines(text::Engine& engine, std::ptrdiff_t lines) {
    if (caretX_ < 0) caretX_ = columnX(engine, caret_.line, caret_.column);
    const std::ptrdiff_t last = std::ptrdiff_t(lineStarts_.size()) - 1;
    const std::size_t target = std::size_t(std::clamp(std::ptrdiff_t(caret_.line) + lines, std::ptrdiff_t(0), last));
    caret_ = Position{target, paragraph(target).offsetAt(engine, caretX_)};
}

void TextArea::caretCharacter(bool forward) {
    const std::string_view l = line(caret_.line);
    if (forward) {
        if (caret_.column < l.size()) caret_.column = text::nextCharacter(l, caret_.column);
        else if (caret_.line + 1 < lineStarts_.size()) caret_ = Position{caret_.line + 1, 0};
    } else {
        if (caret_.column > 0) caret_.column = text::previousCharacter(l, caret_.column);
        else if (caret_.line > 0) caret_ = Position{caret_.line - 1, line(caret_.line - 1).size()};
    }
}

std::size_t TextArea::roomLines() const {
    const bool emptyLast = lineStarts_.size() > 1 && lineStarts_.back() == text_.size();
    return emptyLast && caret_.line + 1 < lineStarts_.size() ? lineStarts_.size() - 1 : lineStarts_.size();
}

void TextArea::takeKeys(text::Engine& engine, const Rect& view, ImVec2 origin, float lineHeight,
                        std::size_t room) {
    const std::ptrdiff_t pageLines = std::max<std::ptrdiff_t>(1, std::ptrdiff_t(view.height() / lineHeight) - 1);
    const float step = 2 * lineHeight;  // the margin kept beside a caret the view follows sideways
    const float scrolledY = ImGui::GetScrollY();
    float scrollX = ImGui::GetScrollX(), scrollY = scrolledY;
    const float maxX = ImGui::GetScrollMaxX();
    const Position textEnd{lineStarts_.size() - 1, line(lineStarts_.size() - 1).size()};
    bool follow = false;  // whether the view follows the caret
    for (const KeyPress& key : keys_) {
        const bool extend = key.shift;
        const bool vertical = key.key == FocusKey::up || key.key == FocusKey::down || key.key == FocusKey::pageUp ||
                              key.key == FocusKey::pageDown;
        const bool moves = vertical || key.key == FocusKey::left || key.key == FocusKey::right ||
                           key.key == FocusKey::home || key.key == FocusKey::end;
        if (!moves) {
            if (key.key == FocusKey::selectAll) {
                anchor_ = Position{};
                end_ = caret_ = textEnd;
                caretX_ = -1;
            } else if (key.key == FocusKey::copy && anchor_ != end_) {
                // The clipboard takes a C string: a NUL would cut the copy short.
                ImGui::SetClipboardText(base::withoutNul(selectedText()).c_str());
            }
            continue;  // Enter, Space and Tab do nothing here
        }
        // With Shift the selection grows from the caret: a selection the caret has left (it went
        // back to the start when the text changed) gives way to a new one.
        if (extend && (end_ != caret_ || anchor_ == end_)) anchor_ = end_ = caret_;
        if (!vertical) caretX_ = -1;
        switch (key.key) {
        case FocusKey::up:
        case FocusKey::down: caretLines(engine, key.key == FocusKey::down ? 1 : -1); break;
        case FocusKey::pageUp:
        case FocusKey::pageDown: {
            // A page of lines, and the view with it.
            const std::ptrdiff_t lines = key.key == FocusKey::pageDown ? pageLines : -pageLines;
            caretLines(engine, lines);
            scrollY += float(lines) * lineHeight;
            break;
        }
        case FocusKey::left:
        case FocusKey::right: caretCharacter(key.key == FocusKey::right); break;
        case FocusKey::home:
        case FocusKey::end: {
            const bool toEnd = key.key == FocusKey::end;
            if (key.shortcut) caret_ = toEnd ? textEnd : Position{};
            else caret_.column = toEnd ? line(caret_.line).size() : 0;
            break;
        }
        default: break;
        }
        if (!extend) anchor_ = caret_;  // a move without Shift lets the selection go
        end_ = caret_;
        follow = true;
    }
    keys_.clear();
    if (follow) {
        // The view follows the caret until its whole bar shows (the first line starts `lead`
        // below the view's top, inside the padding), sideways with a margin.
        const float x = columnX(engine, caret_.line, caret_.column), y = float(caret_.line) * lineHeight;
        const float lead = origin.y + scrolledY - view.min.y;
        const float width = view.width(), height = view.height();
        if (y < scrollY) scrollY = y;
        if (lead + y + lineHeight > scrollY + height) scrollY = lead + y + lineHeight - height;
        if (x < scrollX) scrollX = std::max(0.0f, x - step);
        if (x > scrollX + width) scrollX = x - width + step;
    }
    // The scroll range as the next frame has it: with the empty last line while the caret is on it.
    const float maxY = ImGui::GetScrollMaxY() + (float(roomLines()) - float(room)) * lineHeight;
    scrollX = std::clamp(scrollX, 0.0f, std::max(maxX, 0.0f));
    scrollY = std::clamp(scrollY, 0.0f, std::max(maxY, 0.0f));
    if (scrollX != ImGui::GetScrollX()) ImGui::SetScrollX(scrollX);
    if (scrollY != ImGui::GetScrollY()) ImGui::SetScrollY(scrollY);
}

}  // namespace toolkit
