// The tree's links: a node's parent and children as kept, and as clients see them, with nodes of
// role none flattened away.
#include "toolkit/access/accessible.h"

namespace toolkit::access {

namespace {

// How many nodes clients see in place of `node`: itself, or its children when it has role none.
std::size_t flatCount(const Node& node) {
    return node.accessRole() == Role::none ? childCount(node) : 1;
}

}  // namespace

Node::~Node() {
    if (holds_)
        if (Model* model = modelOf(*this)) model->forgetNode(*this);
    if (parent_ && countedNone_) --parent_->noneChildren_;
}

void Node::adopt(Node& child, std::size_t index) {
    if (child.parent_) child.parent_->disown(child);
    child.parent_ = this;
    child.index_ = std::uint32_t(index);
    child.countedNone_ = child.accessRole() == Role::none;
    if (child.countedNone_) ++noneChildren_;
    if (child.holds_) holdsState();  // what the child still marks stays findable from above
}

void Node::disown(Node& child) {
    if (child.parent_ != this) return;
    if (child.holds_)
        if (Model* model = modelOf(*this)) model->forget(child);
    if (child.countedNone_) --noneChildren_;
    child.parent_ = nullptr;
    child.index_ = 0;
    child.countedNone_ = false;
}

void Node::setAccessExported(bool exported) {
    exported_ = exported;
    if (exported) holdsState();
}

void Node::holdsState() {
    for (Node* n = this; n && !n->holds_; n = n->parent_) n->holds_ = true;
}

std::size_t childCount(const Node& node) {
    if (node.noneChildren_ == 0) return node.accessChildCount();
    std::size_t count = 0;
    for (std::size_t i = 0, n = node.accessChildCount(); i < n; ++i)
        if (const Node* c = node.accessChild(i)) count += flatCount(*c);
    return count;
}

Node* child(const Node& node, std::size_t index) {
    if (node.noneChildren_ == 0) return node.accessChild(index);
    for (std::size_t i = 0, n = node.accessChildCount(); i < n; ++i) {
        Node* c = node.accessChild(i);
        if (!c) continue;
        const std::size_t here = flatCount(*c);
        if (index < here) return c->accessRole() == Role::none ? child(*c, index) : c;
        index -= here;
    }
    return nullptr;
}

Node* parentOf(const Node& node) {
    Node* parent = node.accessParent();
    while (parent && parent->accessRole() == Role::none) parent = parent->accessParent();
    return parent;
}

std::size_t indexOf(const Node& node) {
    // The offset of `node` among its parent's flattened children, then of that parent among its
    // own, while the parents are of role none.
    std::size_t index = 0;
    const Node* at = &node;
    while (const Node* parent = at->accessParent()) {
        if (parent->noneChildren_ == 0) {
            index += at->accessIndex();
        } else {
            for (std::size_t i = 0; i < at->accessIndex() && i < parent->accessChildCount(); ++i)
                if (const Node* c = parent->accessChild(i)) index += flatCount(*c);
        }
        if (parent->accessRole() != Role::none) break;
        at = parent;
    }
    return index;
}

bool within(const Node* node, const Node& top) {
    for (; node; node = node->accessParent())
        if (node == &top) return true;
    return false;
}

}  // namespace toolkit::access
