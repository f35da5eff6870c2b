// The containers' layout and drawing: vertical and horizontal boxes, the border arrangement and the
// scrolling area.
#include "toolkit/widgets/containers.h"

#include "toolkit/widgets/focus.h"
#include "toolkit/widgets/theme.h"

#include <imgui_internal.h>

#include <algorithm>

namespace toolkit {

namespace {

float spacing(const DrawContext& ctx) { return ctx.px(ctx.theme->spacing); }

// The current clip rectangle, in screen coordinates.
Rect clipRect() {
    ImDrawList* list = ImGui::GetWindowDrawList();
    return Rect{list->GetClipRectMin(), list->GetClipRectMax()};
}

}  // namespace

// ---- structure versions

void Element::structureChanged() {
    // The parent links are the tree's: every ancestor's subtree changed too.
    for (Element* e = this; e; e = dynamic_cast<Element*>(e->accessParent())) e->countStructureChange();
}

// ---- construction, and the parent links containers keep for their children

// Each child is let go of as it is disowned: one pass over a long list, not two.
VBox::~VBox() {
    for (ElementPtr& child : children_) {
        if (child) disown(*child);
        child.reset();
    }
}

HBox::HBox(std::vector<ElementPtr> children) : children_(std::move(children)) {
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i]) adopt(*children_[i], i);
}

HBox::~HBox() {
    for (ElementPtr& child : children_) {
        if (child) disown(*child);
        child.reset();
    }
}

void HBox::addMade(ElementPtr child) {
    if (child) adopt(*child, children_.size());
    children_.push_back(std::move(child));
}

void HBox::add(ElementPtr child) {
    makeOnce();
    if (child) adopt(*child, children_.size());
    children_.push_back(std::move(child));
    structureChanged();
    access::childrenAdded(*this, children_.size() - 1, 1);
}

Border::Border(ElementPtr bottom, ElementPtr centre) : bottom_(std::move(bottom)), centre_(std::move(centre)) {
    if (centre_) adopt(*centre_, 0);
    if (bottom_) adopt(*bottom_, 1);
}

Border::~Border() {
    if (centre_) disown(*centre_);
    if (bottom_) disown(*bottom_);
}

VScroll::VScroll(ElementPtr content) : content_(std::move(content)) {
    if (content_) adopt(*content_, 0);
}

VScroll::~VScroll() {
    if (content_) disown(*content_);
}

// ---- VBox


void VBox::add(ElementPtr child) {
    structureChanged();
    if (child) adopt(*child, children_.size());
    children_.push_back(std::move(child));
    dirty_ = true;
    access::childrenAdded(*this, children_.size() - 1, 1);
}

void VBox::clear() {
    for (ElementPtr& child : children_) {
        if (child) disown(*child);
        child.reset();
    }
    children_.clear();
    dirty_ = true;
    structureChanged();
}

void VBox::updateLayout(const DrawContext& ctx) const {
    if (!dirty_ && layoutGeneration_ == ctx.layoutGeneration) return;
    const float gap = spacing(ctx);
    tops_.resize(children_.size());
    heights_.resize(children_.size());
    minSize_ = ImVec2(0, 0);
    widthKnown_ = false;
    tallest_ = 0;
    ordinaryWidth_ = -1;
    float y = 0;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (i > 0) y += gap;
        const float height = children_[i]->minHeight(ctx);
        tops_[i] = y;
        heights_[i] = height;
        tallest_ = std::max(tallest_, height);
        y += height;
    }
    minSize_.y = y;
    dirty_ = false;
    layoutGeneration_ = ctx.layoutGeneration;
}

ImVec2 VBox::minSize(const DrawContext& ctx) const {
    updateLayout(ctx);
    if (!widthKnown_) {
        for (const ElementPtr& child : children_) minSize_.x = std::max(minSize_.x, child->minSize(ctx).x);
        widthKnown_ = true;
    }
    return minSize_;
}

float VBox::minHeight(const DrawContext& ctx) const {
    updateLayout(ctx);
    return minSize_.y;
}

ImVec2 VBox::minViewSize(const DrawContext& ctx) const {
    updateLayout(ctx);
    if (ordinaryWidth_ < 0) {
        std::vector<float> widths;
        const std::size_t n = children_.size();
        const std::size_t samples = std::min(n, kViewSample);
        for (std::size_t s = 0; s < samples; ++s)
            widths.push_back(children_[samples == n ? s : s * (n - 1) / (samples - 1)]->minSize(ctx).x);
        ordinaryWidth_ = 0;
        if (!widths.empty()) {
            std::nth_element(widths.begin(), widths.begin() + std::ptrdiff_t(widths.size() / 2), widths.end());
            ordinaryWidth_ = widths[widths.size() / 2];
        }
    }
    return ImVec2(ordinaryWidth_, tallest_);
}

std::size_t VBox::childAPageAway(std::size_t child, bool down) const {
    const std::size_t n = tops_.size();
    if (n == 0 || child >= n) return child;
    // As many children as fit whole in the view with `child` at its top (going down) or at its
    // bottom (going up), at least one, so that Page Down then Page Up comes back to `child`.
    std::size_t last = child;
    if (down) {
        while (last + 1 < n && tops_[last + 1] + heights_[last + 1] - tops_[child] <= viewHeight_) ++last;
        return std::min(n - 1, last + 1);
    }
    while (last > 0 && tops_[child] + heights_[child] - tops_[last - 1] <= viewHeight_) --last;
    return last > 0 ? last - 1 : 0;
}

void VBox::draw(DrawContext& ctx, const Rect& area) {
    updateLayout(ctx);
    markDrawn(area);
    const Rect clip = clipRect();
    viewHeight_ = std::max(0.0f, std::min(clip.max.y, area.max.y) - std::max(clip.min.y, area.min.y));
    // Scrolls the window it is in so that the child holding the keyboard focus shows whole, with
    // a spacing's margin (the new position applies from the next frame).
    std::size_t focused = 0;
    if (ctx.focus && ctx.focus->takeScroll(*this, focused) && focused < tops_.size()) {
        const float margin = spacing(ctx);
        const float top = area.min.y + tops_[focused] - margin;
        const float bottom = area.min.y + tops_[focused] + heights_[focused] + margin;
        if (top < clip.min.y)
            ImGui::SetScrollY(ImGui::GetScrollY() - (clip.min.y - top));
        else if (bottom > clip.max.y)
            ImGui::SetScrollY(ImGui::GetScrollY() + std::min(bottom - clip.max.y, top - clip.min.y));
    }
    const float visibleTop = clip.min.y - area.min.y;
    const float visibleBottom = clip.max.y - area.min.y;
    // The first child whose bottom edge is at or below the top of the clip rectangle.
    std::size_t first = std::partition_point(tops_.begin(), tops_.end(),
                                             [&](const float& top) {
                                                 std::size_t i = &top - tops_.data();
                                                 return top + heights_[i] < visibleTop;
                                             }) -
                        tops_.begin();
    std::size_t i = first;
    for (; i < children_.size() && tops_[i] <= visibleBottom; ++i) {
        ImVec2 min(area.min.x, area.min.y + tops_[i]);
        ImGui::PushID(children_[i].get());
        children_[i]->draw(ctx, Rect{min, ImVec2(area.max.x, min.y + heights_[i])});
        ImGui::PopID();
    }
    const std::size_t shownFirst = std::min(first, i);
    if (shownFirst != shownFirst_ || i != shownLast_) {
        shownFirst_ = shownFirst;
        shownLast_ = i;
        belowTo_ = shownLast_;
        aboveFrom_ = shownFirst_;
    }
    if (ctx.nearby && (belowTo_ < nearbyEnd() || aboveFrom_ > nearbyBegin())) ctx.nearby->add(*this);
}

std::size_t VBox::nearbyBegin() const {
    const std::size_t view = std::max<std::size_t>(shownLast_ - shownFirst_, 1);
    return shownFirst_ > view ? shownFirst_ - view : 0;
}

std::size_t VBox::nearbyEnd() const {
    const std::size_t view = std::max<std::size_t>(shownLast_ - shownFirst_, 1);
    return std::min(children_.size(), shownLast_ + view);
}

bool VBox::prepareNearby(const DrawContext& ctx, const std::function<bool()>& stop) {
    // Children gained or lost since the frame: the frame notes what is left to do again.
    if (dirty_ || belowTo_ > children_.size() || aboveFrom_ > children_.size()) return false;
    const std::size_t end = nearbyEnd(), begin = nearbyBegin();
    while (belowTo_ < end || aboveFrom_ > begin) {
        const std::size_t child = belowTo_ < end ? belowTo_++ : --aboveFrom_;
        if (children_[child]) children_[child]->minSize(ctx);
        if (stop()) break;
    }
    return belowTo_ < end || aboveFrom_ > begin;
}

void NearbyLists::add(VBox& box) {
    // A list no shared pointer owns cannot be watched for going away; it is not prepared ahead.
    if (std::weak_ptr<VBox> list = box.weak_from_this(); !list.expired()) lists_.push_back(std::move(list));
}

bool NearbyLists::prepare(const DrawContext& ctx, const std::function<bool()>& stop) {
    bool more = false;
    for (const std::weak_ptr<VBox>& list : lists_)
        if (std::shared_ptr<VBox> box = list.lock()) more = box->prepareNearby(ctx, stop) || more;
    if (!more) lists_.clear();
    return more;
}

void VBox::collectFocusable(FocusOrder& order) {
    // Rows that all count the same focusables enter as one span, made only when focused.
    std::size_t perRow = 0;
    bool rows = !children_.empty();
    for (std::size_t i = 0; rows && i < children_.size(); ++i) {
        const FocusRow* row = children_[i] ? children_[i]->focusRow() : nullptr;
        if (!row || (i > 0 && row->focusableCount() != perRow)) rows = false;
        else perRow = row->focusableCount();
    }
    if (rows) {
        order.addRows(*this, children_.size(), perRow);
        return;
    }
    const FocusOrder::Place outside = order.place();
    for (std::size_t i = 0; i < children_.size(); ++i) {
        order.enterChild(*this, i);
        children_[i]->collectFocusable(order);
        order.endLine();
    }
    order.leave(outside);
}

// ---- HBox

void HBox::makeOnce() const {
    if (made_) return;
    made_ = true;
    // Making children is not a change of what the box holds, only of when it is built.
    const_cast<HBox*>(this)->makeChildren();
}

ImVec2 HBox::minSize(const DrawContext& ctx) const {
    makeOnce();
    ImVec2 size(0, 0);
    for (std::size_t i = 0; i < children_.size(); ++i) {
        ImVec2 child = children_[i]->minSize(ctx);
        size.x += child.x + (i > 0 ? spacing(ctx) : 0.0f);
        size.y = std::max(size.y, child.y);
    }
    return size;
}

float HBox::minHeight(const DrawContext& ctx) const {
    makeOnce();
    float height = 0;
    for (const ElementPtr& child : children_) height = std::max(height, child->minHeight(ctx));
    return height;
}

void HBox::draw(DrawContext& ctx, const Rect& area) {
    makeOnce();
    markDrawn(area);
    const float clipRight = clipRect().max.x;
    float x = area.min.x;
    for (std::size_t i = 0; i < children_.size() && x <= clipRight; ++i) {
        float width = children_[i]->minSize(ctx).x;
        ImGui::PushID(int(i));
        children_[i]->draw(ctx, Rect{ImVec2(x, area.min.y), ImVec2(x + width, area.max.y)});
        ImGui::PopID();
        x += width + spacing(ctx);
    }
}

void HBox::collectFocusable(FocusOrder& order) {
    makeOnce();
    order.endLine();
    for (const ElementPtr& child : children_) child->collectFocusable(order);
    order.endLine();
}

// ---- Border

ImVec2 Border::minSize(const DrawContext& ctx) const {
    ImVec2 bottom = bottom_->minSize(ctx);
    ImVec2 centre = centre_->minSize(ctx);
    return ImVec2(std::max(bottom.x, centre.x), bottom.y + spacing(ctx) + centre.y);
}

void Border::draw(DrawContext& ctx, const Rect& area) {
    float bottomHeight = std::min(bottom_->minHeight(ctx), area.height());
    float bottomTop = area.max.y - bottomHeight;
    float centreBottom = std::max(area.min.y, bottomTop - spacing(ctx));
    ImGui::PushID(0);
    centre_->draw(ctx, Rect{area.min, ImVec2(area.max.x, centreBottom)});
    ImGui::PopID();
    ImGui::PushID(1);
    bottom_->draw(ctx, Rect{ImVec2(area.min.x, bottomTop), area.max});
    ImGui::PopID();
}

void Border::collectFocusable(FocusOrder& order) {
    centre_->collectFocusable(order);
    bottom_->collectFocusable(order);
}

// ---- VScroll

ImVec2 VScroll::minSize(const DrawContext& ctx) const {
    // Scrolls vertically, so one row of the content is enough; and it clips what is wider, so the
    // width of an ordinary row is too.
    return content_->minViewSize(ctx);
}

void VScroll::draw(DrawContext& ctx, const Rect& area) {
    if (area.width() <= 0 || area.height() <= 0) return;
    markDrawn(area);
    const float contentHeight = content_->minHeight(ctx);
    ImGui::SetCursorScreenPos(area.min);
    // A content width of 1 (0 would mean "measure the items") leaves nothing to scroll sideways;
    // wider rows are clipped at the view's edge.
    ImGui::SetNextWindowContentSize(ImVec2(1.0f, std::max(contentHeight, 1.0f)));
    ImGui::BeginChild("scroll", area.size(), false, ImGuiWindowFlags_NoSavedSettings);
    ImVec2 origin = ImGui::GetCursorScreenPos();
    // The inner rectangle leaves out the scroll bar (the content region would be the 1 above).
    float width = ImGui::GetCurrentWindow()->InnerRect.Max.x - origin.x;
    content_->draw(ctx, Rect{origin, ImVec2(origin.x + width, origin.y + contentHeight)});
    ImGui::EndChild();
}

void VScroll::collectFocusable(FocusOrder& order) { content_->collectFocusable(order); }

// ---- the root

void drawRoot(Element& root, DrawContext& ctx) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##root", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    // Keys first, so a press shows in this frame's drawing.
    if (ctx.focus) {
        ctx.focus->apply();
        ctx.focus->beginFrame();
    }
    const float inset = ctx.px(ctx.theme->windowPadding);
    root.draw(ctx, Rect{ImVec2(inset, inset),
                        ImVec2(io.DisplaySize.x - inset, io.DisplaySize.y - inset)});
    // A press that no focusable element took, and that grabbed no scroll bar either, landed on
    // empty space (or a label, an icon, the padding): as in a native window, the focus goes.
    if (ctx.focus && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ctx.focus->claimedThisFrame() &&
        !ImGui::IsAnyItemActive())
        ctx.focus->clear();
    ImGui::End();
}

}  // namespace toolkit
