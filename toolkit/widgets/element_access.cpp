// Elements as nodes of the accessibility model: what the window code says of an element, the
// defaults its kind gives, and the parent links that containers keep for their children.
#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/widgets.h"

namespace toolkit {

struct Element::Described {
    std::optional<access::Role> role;
    std::optional<std::string> name;
    std::string description;
};

Element::Element() = default;
Element::~Element() = default;

void Element::setAccessRole(access::Role role) {
    if (!described_) described_ = std::make_unique<Described>();
    described_->role = role;
}

void Element::setAccessName(std::string name) {
    if (!described_) described_ = std::make_unique<Described>();
    described_->name = std::move(name);
    access::nameChanged(*this);
}

void Element::setAccessDescription(std::string description) {
    if (!described_) described_ = std::make_unique<Described>();
    described_->description = std::move(description);
}

access::Role Element::accessRole() const {
    return described_ && described_->role ? *described_->role : accessKind();
}

std::string Element::accessName() const {
    return described_ && described_->name ? *described_->name : accessKindName();
}

std::string Element::accessDescription() const { return described_ ? described_->description : std::string(); }

access::States Element::accessStates() const {
    access::States states = accessKindStates() | access::enabled;
    if (drawn_.showing()) states |= access::showing | access::visible;
    return states;
}

std::optional<access::Extents> Element::accessExtents() const {
    return drawn_.showing() ? drawn_.at() : std::nullopt;
}

// ---- parents

VBox::~VBox() {
    for (const ElementPtr& child : children_)
        if (child) disown(*child);
}

HBox::HBox(std::vector<ElementPtr> children) : children_(std::move(children)) {
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i]) adopt(*children_[i], i);
}

HBox::~HBox() {
    for (const ElementPtr& child : children_)
        if (child) disown(*child);
}

void HBox::add(ElementPtr child) {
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
