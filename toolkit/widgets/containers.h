// Containers: vertical box, horizontal box, border arrangement (bottom and centre) and a vertically
// scrolling area.
//
// Supports: children at their minimum sizes with the theme's spacing between neighbours; a
// vertical box that lays out only the children inside the visible clip rectangle (a cached table
// of offsets, binary-searched each frame, so a long list costs what its visible part costs);
// a scroll area with a vertical scroll bar and no horizontal scrolling (wider content is clipped),
// scrolled by the mouse wheel and, through a vertical box in it, to keep the keyboard focus in view,
// whose minimum height is one row of its content (the window's minimum size follows from it);
// focusable children collected in reading order (each child of a vertical box, and each
// horizontal box, a line of its own); for assistive technologies, a vertical box is a list whose
// rows are read on demand, a scroll area a scroll pane, and the other two group their children
// without showing themselves.
// Does not: stretch children along the box's direction, wrap, or scroll horizontally.
#pragma once

#include "toolkit/widgets/element.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace toolkit {

// An element with children: it counts the changes of its subtree's structure.
class Container : public Element {
public:
    std::uint64_t structureVersion() const override { return structure_; }

private:
    void countStructureChange() override { ++structure_; }
    std::uint64_t structure_ = 0;
};

// Children stacked top to bottom, each at its own minimum height and the box's full width.
class VBox : public Container, public std::enable_shared_from_this<VBox> {
public:
    VBox() = default;
    ~VBox() override;
    // Appends `child` at the bottom.
    void add(ElementPtr child);
    // Room for `count` children in all, for a caller about to add many.
    void reserve(std::size_t count) { children_.reserve(count); }
    // Removes every child.
    void clear();
    // The children, top to bottom.
    const std::vector<ElementPtr>& children() const { return children_; }

    // The child a page below `child`, or above it: as many children on as fit whole in the view
    // (as last drawn), at least one, and never past either end.
    std::size_t childAPageAway(std::size_t child, bool down) const;

    // Makes and measures the children next to the view that the latest frame did not draw, a
    // view's worth below it and then above it, so that scrolling onto them costs no more than
    // drawing them (rows made when first needed, names shaped when first measured). Stops early
    // when `stop` returns true (asked after each child). Returns whether any are left.
    bool prepareNearby(const DrawContext& ctx, const std::function<bool()>& stop);

    ImVec2 minSize(const DrawContext& ctx) const override;
    float minHeight(const DrawContext& ctx) const override;
    // As wide as an ordinary child (the median minimum width of up to kViewSample children spread
    // over the list, so that one very long row does not set it) and as high as the tallest child.
    ImVec2 minViewSize(const DrawContext& ctx) const override;
    // Children measured for the width of an ordinary child.
    static constexpr std::size_t kViewSample = 63;
    void draw(DrawContext& ctx, const Rect& area) override;
    void collectFocusable(FocusOrder& order) override;
    std::size_t accessChildCount() const override { return children_.size(); }
    access::Node* accessChild(std::size_t i) const override { return i < children_.size() ? children_[i].get() : nullptr; }
    std::pair<std::size_t, std::size_t> accessShownRange() const override { return {shownFirst_, shownLast_}; }

protected:
    access::Role accessKind() const override { return access::Role::list; }
    access::States accessKindStates() const override { return access::manyChildren; }

private:
    // Recomputes the offsets when the children, the fonts or the scales changed. Only heights:
    // the widest child is found when minSize asks, so rows not yet shown shape no text.
    void updateLayout(const DrawContext& ctx) const;
    // The children prepareNearby prepares: [nearbyBegin(), nearbyEnd()), a view's worth (as many
    // children as the latest frame drew) on each side of the view.
    std::size_t nearbyBegin() const;
    std::size_t nearbyEnd() const;

    std::vector<ElementPtr> children_;
    mutable std::vector<float> tops_;      // each child's top, relative to the box
    mutable std::vector<float> heights_;   // each child's minimum height
    mutable ImVec2 minSize_{0, 0};
    mutable bool widthKnown_ = false;      // minSize_.x measured
    mutable float tallest_ = 0;            // the tallest child's height
    mutable float ordinaryWidth_ = -1;     // minViewSize's width; below 0 until measured
    mutable std::uint64_t layoutGeneration_ = ~std::uint64_t{0};
    mutable bool dirty_ = true;
    float viewHeight_ = 0;                 // the visible part's height when last drawn
    std::size_t shownFirst_ = 0, shownLast_ = 0;  // the children drawn in the latest frame
    // The children prepared around the view since it last moved: [aboveFrom_, belowTo_).
    std::size_t belowTo_ = 0, aboveFrom_ = 0;
};

// The lists a frame drew that have rows next to their view still to prepare, for the window to
// prepare between frames (VBox::prepareNearby). It holds them weakly: a list gone since the frame
// is skipped.
class NearbyLists {
public:
    // Starts a frame: the lists of the frame before are forgotten.
    void startFrame() { lists_.clear(); }
    // Notes `box`, when a shared pointer owns it; VBox::draw calls it.
    void add(VBox& box);
    // Forgets every list (the content changed).
    void clear() { lists_.clear(); }
    // Prepares their rows until `stop` returns true; whether any are left.
    bool prepare(const DrawContext& ctx, const std::function<bool()>& stop);

private:
    std::vector<std::weak_ptr<VBox>> lists_;
};

// Children side by side, left to right, each at its own minimum width and the box's full height;
// spare width stays empty on the right.
class HBox : public Container {
public:
    HBox() = default;
    explicit HBox(std::vector<ElementPtr> children);
    ~HBox() override;
    // Appends `child` on the right.
    void add(ElementPtr child);
    // The children, left to right (made now if the box makes them when first needed).
    const std::vector<ElementPtr>& children() const {
        makeOnce();
        return children_;
    }

    ImVec2 minSize(const DrawContext& ctx) const override;
    float minHeight(const DrawContext& ctx) const override;
    void draw(DrawContext& ctx, const Rect& area) override;
    void collectFocusable(FocusOrder& order) override;
    std::size_t accessChildCount() const override { return children().size(); }
    access::Node* accessChild(std::size_t i) const override { return i < children().size() ? children_[i].get() : nullptr; }

protected:
    // For a box whose children are made when first needed (a row of a long list, made when it is
    // first shown, measured, focused or read): adds them with addMade(). Called once, before
    // anything uses the children.
    virtual void makeChildren() {}
    // Appends `child` on the right from makeChildren(): the box is as it always was, so neither
    // the keyboard focus nor assistive technologies hear of a change.
    void addMade(ElementPtr child);
    // Whether the children were made.
    bool made() const { return made_; }

private:
    void makeOnce() const;

    std::vector<ElementPtr> children_;
    mutable bool made_ = false;
};

// A centre element taking all the space that a bottom element (at its minimum height and the full
// width) leaves, with the theme's spacing between them.
class Border : public Container {
public:
    Border(ElementPtr bottom, ElementPtr centre);
    ~Border() override;

    ImVec2 minSize(const DrawContext& ctx) const override;
    void draw(DrawContext& ctx, const Rect& area) override;
    void collectFocusable(FocusOrder& order) override;
    // In reading order: the centre, then the bottom.
    std::size_t accessChildCount() const override { return 2; }
    access::Node* accessChild(std::size_t i) const override { return i == 0 ? centre_.get() : i == 1 ? bottom_.get() : nullptr; }

private:
    ElementPtr bottom_;
    ElementPtr centre_;
};

// A vertically scrolling view of one element drawn at the view's width.
class VScroll : public Container {
public:
    explicit VScroll(ElementPtr content);
    ~VScroll() override;
    // The scrolled element.
    Element& content() const { return *content_; }

    ImVec2 minSize(const DrawContext& ctx) const override;
    void draw(DrawContext& ctx, const Rect& area) override;
    void collectFocusable(FocusOrder& order) override;
    std::size_t accessChildCount() const override { return content_ ? 1 : 0; }
    access::Node* accessChild(std::size_t i) const override { return i == 0 ? content_.get() : nullptr; }

protected:
    access::Role accessKind() const override { return access::Role::scrollPane; }

private:
    ElementPtr content_;
};

}  // namespace toolkit
