// The part of the model tree a backend makes platform objects for, worked out on the model alone
// so that every platform exports the same shape (and the Linux tests check it).
//
// Supports: a node's children as clients see them (role none children replaced by theirs), all of
// them for an ordinary node and, for one with many (manyChildren), only those near its view: the
// children drawn in the latest frame and as many again on either side, what one scroll reaches,
// plus the one that leads to the keyboard focus wherever it is; the deepest drawn node under a
// point, looking only at children drawn in the latest frame.
// Does not: make platform objects, or touch children that are neither near the view nor focused,
// so a list of 100,000 rows costs what its view costs.
#pragma once

#include "toolkit/access/accessible.h"

#include <vector>

namespace toolkit::access {

// The children of `node` to export, in order.
std::vector<Node*> exportedChildren(const Node& node);

// The deepest node at (x, y), window coordinates, among `from` and its descendants that were drawn
// in the latest frame and are showing: `from` when none of its children is under the point.
Node& nodeAt(Node& from, float x, float y);

}  // namespace toolkit::access
