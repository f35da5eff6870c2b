// Elements as nodes of the accessibility model: what their kinds and parents say of them, and the
// actions they offer.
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

// ---- actions

void Button::accessDoAction(std::size_t action) {
    if (action == 0) tap();
}

}  // namespace toolkit
