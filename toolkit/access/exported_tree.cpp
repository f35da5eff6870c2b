// Which children a backend exports, the node under a point and a list child's place, worked out on
// the model.
#include "toolkit/access/exported_tree.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace toolkit::access {

namespace {

// Appends accessChild(`index`) of `node`, or its children in its place when it has role none.
void appendChild(const Node& node, std::size_t index, std::vector<Node*>& out) {
    Node* c = node.accessChild(index);
    if (!c) return;
    if (c->accessRole() != Role::none) {
        out.push_back(c);
        return;
    }
    for (std::size_t i = 0, n = childCount(*c); i < n; ++i)
        if (Node* g = child(*c, i)) out.push_back(g);
}

// The accessChild() index of `node`'s child on the way up from the focused node, if the focus is
// below `node`.
std::optional<std::size_t> focusedChildIndex(const Node& node) {
    const Model* model = modelOf(node);
    for (const Node* n = model ? model->focused() : nullptr; n; n = n->accessParent())
        if (n->accessParent() == &node) return n->accessIndex();
    return std::nullopt;
}

bool contains(const Node& node, float x, float y) {
    if (!(node.accessStates() & showing)) return false;
    const std::optional<Extents> e = node.accessExtents();
    return e && x >= e->x && y >= e->y && x < e->x + e->width && y < e->y + e->height;
}

}  // namespace

std::vector<Node*> exportedChildren(const Node& node) {
    std::vector<Node*> out;
    if (!(node.accessStates() & manyChildren)) {
        for (std::size_t i = 0, n = childCount(node); i < n; ++i)
            if (Node* c = child(node, i)) out.push_back(c);
        return out;
    }
    const std::size_t count = node.accessChildCount();
    auto [first, last] = node.accessShownRange();
    last = std::min(last, count);
    first = std::min(first, last);
    const std::size_t view = std::max<std::size_t>(last - first, 1);
    const std::size_t from = first > view ? first - view : 0;
    const std::size_t to = std::min(count, last + view);
    const std::optional<std::size_t> focused = focusedChildIndex(node);
    if (focused && *focused < from) appendChild(node, *focused, out);
    for (std::size_t i = from; i < to; ++i) appendChild(node, i, out);
    if (focused && *focused >= to && *focused < count) appendChild(node, *focused, out);
    return out;
}

std::optional<ListPlace> placeInList(const Node& node) {
    const Node* parent = node.accessParent();
    if (!parent || !(parent->accessStates() & manyChildren) || node.accessRole() == Role::none) return std::nullopt;
    return ListPlace{node.accessIndex() + 1, parent->accessChildCount()};
}

ChildrenChange childrenChange(const std::vector<Node*>& before, const std::vector<Node*>& after) {
    // Both are in the list's order, so what stays keeps its order: removing what left, last
    // first, leaves the ones that stay at the front in order, and adding what came, first first,
    // puts each where `after` has it.
    const std::unordered_set<const Node*> was(before.begin(), before.end()), is(after.begin(), after.end());
    ChildrenChange change;
    for (std::size_t i = before.size(); i-- > 0;)
        if (!is.count(before[i])) change.removed.push_back(i);
    for (std::size_t i = 0; i < after.size(); ++i)
        if (!was.count(after[i])) change.added.push_back(i);
    return change;
}

Node& nodeAt(Node& from, float x, float y) {
    Node* at = &from;
    for (;;) {
        Node* under = nullptr;
        const auto [first, last] = at->accessShownRange();
        std::vector<Node*> candidates;
        for (std::size_t i = first; i < last && i < at->accessChildCount(); ++i) appendChild(*at, i, candidates);
        for (Node* c : candidates)
            if (contains(*c, x, y)) {
                under = c;
                break;
            }
        if (!under) return *at;
        at = under;
    }
}

}  // namespace toolkit::access
