// AtkComponent for every object: its extents in screen, window or parent coordinates, the child
// under a point (any int a client gives: the point is worked out in floating point), and its layer.
#include "toolkit/access/atk_objects.h"

#include <algorithm>
#include <cmath>

namespace toolkit::access::atk {

namespace {

// `node`'s extents in `type` coordinates; false when it was never drawn.
bool extentsIn(Link& link, AtkCoordType type, Extents& out) {
    if (!link.node) return false;
    std::optional<Extents> at = link.node->accessExtents();
    if (!at) return false;
    out = *at;
    if (type == ATK_XY_SCREEN) {
        int x = 0, y = 0;
        link.bridge->origin(x, y);
        out.x += float(x);
        out.y += float(y);
    } else if (type == ATK_XY_PARENT) {
        if (Node* parent = parentOf(*link.node))
            if (std::optional<Extents> p = parent->accessExtents()) {
                out.x -= p->x;
                out.y -= p->y;
            }
    }
    return true;
}

AtkObject* componentAt(AtkComponent* component, gint x, gint y, AtkCoordType type) {
    Link* link = linkOf(component);
    if (!link || !link->node) return nullptr;
    // The point in window coordinates.
    float px = float(x), py = float(y);
    if (type == ATK_XY_SCREEN) {
        int ox = 0, oy = 0;
        link->bridge->origin(ox, oy);
        px -= float(ox);
        py -= float(oy);
    } else if (type == ATK_XY_PARENT) {
        if (std::optional<Extents> own = link->node->accessExtents()) {
            px += own->x;
            py += own->y;
        }
    }
    const auto inside = [&](const Node& n) {
        if (!(n.accessStates() & showing)) return false;
        std::optional<Extents> e = n.accessExtents();
        return e && px >= e->x && py >= e->y && px < e->x + e->width && py < e->y + e->height;
    };
    // Only the children drawn in the latest frame can be under the point; a long list says which.
    const auto [first, last] = link->node->accessShownRange();
    for (std::size_t i = first; i < last; ++i) {
        Node* c = link->node->accessChild(i);
        if (!c) continue;
        if (c->accessRole() == Role::none) {
            for (std::size_t j = 0, n = childCount(*c); j < n; ++j)
                if (Node* g = child(*c, j); g && inside(*g))
                    return ATK_OBJECT(g_object_ref(link->bridge->objectFor(g)));
        } else if (inside(*c)) {
            return ATK_OBJECT(g_object_ref(link->bridge->objectFor(c)));
        }
    }
    return nullptr;
}

AtkLayer componentLayer(AtkComponent* component) {
    Link* link = linkOf(component);
    return link && link->role == ATK_ROLE_FRAME ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

}  // namespace

void componentExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType type) {
    Extents e;
    Link* link = linkOf(component);
    if (!link || !extentsIn(*link, type, e)) e = Extents{};
    // Whole pixels that cover the rectangle, within what an int holds.
    const auto pixels = [](float v) { return gint(std::clamp(double(v), double(INT_MIN), double(INT_MAX))); };
    const float left = std::floor(e.x), top = std::floor(e.y);
    if (x) *x = pixels(left);
    if (y) *y = pixels(top);
    if (width) *width = pixels(std::ceil(e.x + e.width) - left);
    if (height) *height = pixels(std::ceil(e.y + e.height) - top);
}

void componentInit(AtkComponentIface* iface) {
    iface->get_extents = componentExtents;
    iface->ref_accessible_at_point = componentAt;
    iface->get_layer = componentLayer;
}

}  // namespace toolkit::access::atk
