// Elements as nodes of the accessibility model: what their kinds and parents say of them, and the
// parent links that containers keep for their children.
#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/widgets.h"

namespace toolkit {

access::Role Element::accessRole() const { return accessKind(); }

std::string Element::accessName() const {
    if (const access::Node* parent = accessParent())
        if (std::string name = parent->accessChildName(*this); !name.empty()) return name;
    return accessKindName();
}

std::string Element::accessDescription() const {
    const access::Node* parent = accessParent();
    return parent ? parent->accessChildDescription(*this) : std::string();
}

access::States Element::accessStates() const {
    access::States states = accessKindStates() | access::enabled;
    if (accessDrawn()) states |= access::showing | access::visible;
    return states;
}

std::optional<access::Extents> Element::accessExtents() const {
    return access::drawnAt(*this);
}

// ---- parents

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

// ---- actions

void Button::accessDoAction(std::size_t action) {
    if (action == 0) tap();
}

}  // namespace toolkit
