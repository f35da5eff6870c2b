// The part of the model tree a backend makes platform objects for, worked out on the model alone
// so that every platform exports the same shape (and the Linux tests check it).
//
// Supports: a node's children as clients see them (role none children replaced by theirs), all of
// them for an ordinary node and, for one with many (manyChildren), only those near its view: the
// children drawn in the latest frame and as many again on either side, what one scroll reaches,
// plus the one that leads to the keyboard focus wherever it is; the deepest drawn node under a
// point, looking only at children drawn in the latest frame; a long list's child's place in the
// whole list (its position from 1 and the list's length), which an exported part of it cannot
// tell; the change from one exported set of children to the next, as the removals and additions
// that a client applying them in order follows.
// Does not: make platform objects, or touch children that are neither near the view nor focused,
// so a list of 100,000 rows costs what its view costs.
#pragma once

#include "toolkit/access/accessible.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace toolkit::access {

// The children of `node` to export, in order (for a long list, ascending in the list).
std::vector<Node*> exportedChildren(const Node& node);

// A child's place in a long list: its position from 1 among the list's children, and their count.
struct ListPlace {
    std::size_t position;
    std::size_t size;
    bool operator==(const ListPlace&) const = default;
};
// `node`'s place when its parent has many children (manyChildren); nullopt otherwise.
std::optional<ListPlace> placeInList(const Node& node);

// From the exported children `before` to `after` (each in a list's order, as exportedChildren
// gives them): `removed` holds the indices into `before` of those that left, last first, and
// `added` the indices into `after` of those that came, first first, so that removing and then
// adding them one by one at those indices turns `before` into `after`.
struct ChildrenChange {
    std::vector<std::size_t> removed;
    std::vector<std::size_t> added;
};
ChildrenChange childrenChange(const std::vector<Node*>& before, const std::vector<Node*>& after);

// The deepest node at (x, y), window coordinates, among `from` and its descendants that were drawn
// in the latest frame and are showing: `from` when none of its children is under the point.
Node& nodeAt(Node& from, float x, float y);

}  // namespace toolkit::access
