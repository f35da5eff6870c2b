// The model exported over AT-SPI: an ATK object per node that a client has asked about, made on
// demand and kept until the node is destroyed; an AtkUtil that hands the bridge our root; the
// bridge itself (atk-bridge), whose D-Bus connections live on GLib's default main context, which
// the event loop serves through GlibSource.
#include "toolkit/access/bridge.h"
#include "toolkit/access/glib_source.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace toolkit::access {

namespace {

// Translates between the toolkit's node tree and ATK in both directions. Questions from clients
// come in through the C callbacks, which go from the GObject to its Link and on to the Node, and
// answer with neutral values once the node is gone. Changes in the tree come in through the
// Listener overrides of LinuxBridge, which turn them into ATK signals. Both sides share the table
// of objects in the bridge and the single global pointer to it. Bridge::create() checks that a bus
// is there, connect() then starts the adaptor, and until it succeeds the change signals are
// suppressed.
class LinuxBridge;
LinuxBridge* theBridge = nullptr;  // ATK's root and util are process-wide: one bridge at a time

constexpr const char* kToolkitName = "Zarvik Toolkit";
constexpr const char* kToolkitVersion = "1.0";

// The C++ side of one ATK object.
struct Link {
    // Read only after `node` has been found non-null. A client's reference can keep the object,
    // and so this link, alive after the bridge is destroyed, but the bridge's destructor clears
    // `node` first.
    LinuxBridge* bridge = nullptr;
    Node* node = nullptr;  // nullptr once the node is destroyed: the object is defunct then
    AtkObject* object = nullptr;
    // Fixed when the object is made, so the role can still be answered after the node is
    // destroyed.
    AtkRole role = ATK_ROLE_UNKNOWN;
    // What the last calls handed out; ATK returns these strings without passing ownership.
    std::string name, description;
    // One slot per action index, so that asking for the name of action 1 does not overwrite the
    // text of action 0.
    std::vector<std::string> actionNames, actionDescriptions;
};

// ATK counts and offsets are gint, so a larger size saturates at INT_MAX instead of turning
// negative.
int clampInt(std::size_t n) { return n > std::size_t(INT_MAX) ? INT_MAX : int(n); }

// The node that speaks announcements: an ATK notification, which Orca reads out when it shows.
class NoticeNode final : public Node {
public:
    // Used for the states and the text only: objectFor() recognises this node by its address and
    // gives its object the notification role instead.
    Role accessRole() const override { return Role::label; }
    std::string accessName() const override { return message; }
    States accessStates() const override { return enabled | visible | (shown ? States(showing) : 0); }
    std::string message;
    bool shown = false;
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// Role added later; a value outside the enumeration falls through to the unknown role.
AtkRole atkRole(Role role) {
    switch (role) {
    case Role::none: return ATK_ROLE_FILLER;
    case Role::application: return ATK_ROLE_APPLICATION;
    case Role::frame: return ATK_ROLE_FRAME;
    case Role::scrollPane: return ATK_ROLE_SCROLL_PANE;
    case Role::list: return ATK_ROLE_LIST;
    case Role::listItem: return ATK_ROLE_LIST_ITEM;
    // A panel: the role whose name Orca says when the focus moves into it ("Orbit panel").
    case Role::group: return ATK_ROLE_PANEL;
    case Role::image: return ATK_ROLE_IMAGE;
    case Role::label: return ATK_ROLE_LABEL;
    case Role::pushButton: return ATK_ROLE_PUSH_BUTTON;
    case Role::text: return ATK_ROLE_TEXT;
    }
    return ATK_ROLE_UNKNOWN;
}

// Our state bits and the ATK states each stands for.
struct StateMapping {
    State state;
    AtkStateType atk;
};
// One bit may stand in several rows: `enabled` yields both ENABLED and SENSITIVE, so
// objectStates() sets both and statesChanged() notifies both. Code that walks the table must not
// stop at the first match.
constexpr StateMapping kStates[] = {
    {focusable, ATK_STATE_FOCUSABLE},
    {focused, ATK_STATE_FOCUSED},
    {showing, ATK_STATE_SHOWING},
    {visible, ATK_STATE_VISIBLE},
    {enabled, ATK_STATE_ENABLED},
    {enabled, ATK_STATE_SENSITIVE},
    {multiLine, ATK_STATE_MULTI_LINE},
    {readOnly, ATK_STATE_READ_ONLY},
    {selectableText, ATK_STATE_SELECTABLE_TEXT},
    {active, ATK_STATE_ACTIVE},
    {manyChildren, ATK_STATE_MANAGES_DESCENDANTS},
};

// Owns the exported objects through one reference each and borrows the nodes. The root must
// outlive the bridge, since it is held by reference, and other nodes have to be reported through
// nodeGone() before they die, because the table is keyed by their addresses.
class LinuxBridge final : public Bridge, public Listener {
public:
    LinuxBridge(Node& root, Host host) : root_(root), host_(std::move(host)) {
        theBridge = this;
        setListener(this);
    }
    ~LinuxBridge() override;

    bool connect() override;
    PollSource* loopSource() override { return source_.get(); }
    std::size_t objectCount() const override { return objects_.size(); }

    // The object for `node`, made the first time it is asked for; nullptr for nullptr.
    AtkObject* objectFor(Node* node);
    // Looks up without creating, which lets most change reports stay silent about nodes that have
    // no object. A null node is never stored, so it simply yields nullptr.
    AtkObject* existing(Node* node) const {
        auto it = objects_.find(node);
        return it == objects_.end() ? nullptr : it->second->object;
    }
    AtkObject* rootObject() { return objectFor(&root_); }
    bool isRoot(const Link& link) const { return link.node == &root_; }
    bool isNotice(const Link& link) const { return link.node == &notice_; }
    AtkObject* noticeObject() { return objectFor(&notice_); }
    Node& root() const { return root_; }
    // Where window coordinates start on the screen.
    void origin(int& x, int& y) const {
        // Zeroed first: with no windowOrigin callback, screen coordinates come out equal to window
        // coordinates.
        x = y = 0;
        if (host_.windowOrigin) host_.windowOrigin(x, y);
    }

    // Listener
    void childrenAdded(Node& parent, std::size_t first, std::size_t count) override;
    void childRemoved(Node& parent, Node& child) override;
    void nodeGone(Node& node) override;
    void textInserted(Node& node, std::size_t offset, std::size_t count) override;
    void textRemoved(Node& node, std::size_t offset, std::string_view removed) override;
    void selectionChanged(Node& node) override;
    void focusMoved(Node* node) override;
    void statesChanged(Node& node, States changed) override;
    void nameChanged(Node& node) override;
    void announce(Node& source, std::string_view message) override;
    // The callback is optional. It rouses the event loop, which is what runs a queued action;
    // without it the action could sit until something else woke the loop.
    void actionQueued() override {
        if (host_.wake) host_.wake();
    }

private:
    Node& root_;
    Host host_;
    NoticeNode notice_;
    std::unordered_map<Node*, Link*> objects_;  // holds one reference to each link's object
    // Empty until connect() succeeds, so loopSource() gives nullptr before that.
    std::unique_ptr<GlibSource> source_;
    Node* focused_ = nullptr;  // tracked only while connected, when it always has an object
    // Set by the first connect(), whatever its result, so the adaptor is initialised at most once
    // per bridge.
    bool tried_ = false;
    bool connected_ = false;
};

}  // namespace
}  // namespace toolkit::access

// ---- the GObject types
//
// ToolkitAccessible: every node, with AtkComponent. Subclasses add the interface a role needs:
// ToolkitButton (AtkAction), ToolkitText (AtkText), ToolkitImage (AtkImage), ToolkitFrame
// (AtkWindow, for window activation events).

struct ToolkitAccessible {
    // Must stay the first member. GObject casts between a type and its parent by reinterpreting
    // the same address, and linkOf() relies on this for the subclasses below too.
    AtkObject parent_instance;
    // Owned by the object and deleted in objectFinalize(). It is null from construction until
    // objectFor() fills it in, which is why the callbacks test it.
    toolkit::access::Link* link;
};
struct ToolkitAccessibleClass {
    AtkObjectClass parent_class;
};
struct ToolkitButton {
    ToolkitAccessible parent_instance;
};
struct ToolkitButtonClass {
    ToolkitAccessibleClass parent_class;
};
struct ToolkitText {
    ToolkitAccessible parent_instance;
};
struct ToolkitTextClass {
    ToolkitAccessibleClass parent_class;
};
struct ToolkitImage {
    ToolkitAccessible parent_instance;
};
struct ToolkitImageClass {
    ToolkitAccessibleClass parent_class;
};
struct ToolkitFrame {
    ToolkitAccessible parent_instance;
};
struct ToolkitFrameClass {
    ToolkitAccessibleClass parent_class;
};
struct ToolkitUtil {
    AtkUtil parent_instance;
};
struct ToolkitUtilClass {
    AtkUtilClass parent_class;
};

namespace {

using toolkit::access::Link;
using toolkit::access::Node;

// The cast is unchecked: the object must be a ToolkitAccessible or one of its subclasses.
Link* linkOf(gpointer object) { return reinterpret_cast<ToolkitAccessible*>(object)->link; }
// Gives nullptr both for an object not yet linked and for a defunct one, so a caller needs a
// single test.
Node* nodeOf(gpointer object) {
    Link* link = linkOf(object);
    return link ? link->node : nullptr;
}

// Declared ahead because the type macros below name these functions, while their bodies come after
// the callbacks they install.
void componentInit(AtkComponentIface* iface);
void actionInit(AtkActionIface* iface);
void textInit(AtkTextIface* iface);
void imageInit(AtkImageIface* iface);
// Nothing to install: the interface is implemented for its signals, "activate" and "deactivate",
// which statesChanged() emits on frames.
void windowInit(AtkWindowIface*) {}

}  // namespace

// Each macro also declares the static init and class_init functions that are defined further down.
// The subclasses derive from this type, so they inherit its AtkObject callbacks and AtkComponent
// and add one interface each.
G_DEFINE_TYPE_WITH_CODE(ToolkitAccessible, toolkit_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, componentInit))
G_DEFINE_TYPE_WITH_CODE(ToolkitButton, toolkit_button, toolkit_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, actionInit))
G_DEFINE_TYPE_WITH_CODE(ToolkitText, toolkit_text, toolkit_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, textInit))
G_DEFINE_TYPE_WITH_CODE(ToolkitImage, toolkit_image, toolkit_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_IMAGE, imageInit))
G_DEFINE_TYPE_WITH_CODE(ToolkitFrame, toolkit_frame, toolkit_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, windowInit))
G_DEFINE_TYPE(ToolkitUtil, toolkit_util, ATK_TYPE_UTIL)

namespace {

using namespace toolkit::access;

// ---- AtkObject

const gchar* objectName(AtkObject* object) {
    // The text is refreshed from the node on each call and kept in the link, so the returned
    // pointer holds until the next call for this object or until it is finalized. After the node
    // is gone, the last name handed out is repeated.
    Link* link = linkOf(object);
    if (!link) return nullptr;
    if (link->node) link->name = exportable(link->node->accessName());
    return link->name.c_str();
}

const gchar* objectDescription(AtkObject* object) {
    Link* link = linkOf(object);
    if (!link) return nullptr;
    if (link->node) link->description = exportable(link->node->accessDescription());
    return link->description.c_str();
}

gint objectChildCount(AtkObject* object) {
    Link* link = linkOf(object);
    if (!link || !link->node) return 0;
    std::size_t count = childCount(*link->node);
    // The notice is not in the node tree; it is presented as one extra child after the real ones.
    // A root with 2 children reports 3, and the notice has index 2. objectChild() and
    // objectIndex() must keep to the same numbering.
    if (link->bridge->isRoot(*link)) ++count;  // the notice
    return clampInt(count);
}

AtkObject* objectChild(AtkObject* object, gint index) {
    Link* link = linkOf(object);
    if (!link || !link->node || index < 0) return nullptr;
    const std::size_t count = childCount(*link->node);
    AtkObject* found = nullptr;
    if (std::size_t(index) < count)
        found = link->bridge->objectFor(child(*link->node, std::size_t(index)));
    else if (std::size_t(index) == count && link->bridge->isRoot(*link))
        found = link->bridge->noticeObject();
    // The caller of ref_child receives a reference of its own, which it will release; the one held
    // by the bridge's table must stay untouched.
    return found ? ATK_OBJECT(g_object_ref(found)) : nullptr;
}

AtkObject* objectParent(AtkObject* object) {
    Link* link = linkOf(object);
    if (!link || !link->node || link->bridge->isRoot(*link)) return nullptr;
    if (link->bridge->isNotice(*link)) return link->bridge->rootObject();
    // Unlike a child, a parent is returned without a new reference: ATK's get_parent leaves
    // ownership where it is.
    return link->bridge->objectFor(parentOf(*link->node));
}

gint objectIndex(AtkObject* object) {
    Link* link = linkOf(object);
    if (!link || !link->node || link->bridge->isRoot(*link)) return -1;
    // The notice comes right after the root's last real child, the position at which objectChild()
    // finds it.
    if (link->bridge->isNotice(*link)) return clampInt(childCount(link->bridge->root()));
    return clampInt(indexOf(*link->node));
}

AtkStateSet* objectStates(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    Node* node = nodeOf(object);
    if (!node) {
        // A defunct object reports this state alone, since there is no node left to ask.
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    const States states = node->accessStates();
    for (const StateMapping& m : kStates)
        if (states & m.state) atk_state_set_add_state(set, m.atk);
    // Derived from the role, as the state bits have no single-line flag to map.
    if (node->accessRole() == Role::label) atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
    // Focus is also taken from the toolkit's own record, whether or not the node sets its
    // `focused` bit. Adding a state that is already in the set changes nothing.
    if (node == focusedNode()) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    return set;
}

AtkRole objectRole(AtkObject* object) {
    Link* link = linkOf(object);
    return link ? link->role : ATK_ROLE_INVALID;
}

// Runs when the last reference goes, which may be a client's, long after the bridge gave up its
// own. nodeGone() and the bridge's destructor clear `link->node` before they release theirs, so a
// destroyed node is not touched here. The parent's finalize has to be called last, as it releases
// what AtkObject itself holds.
void objectFinalize(GObject* object) {
    Link* link = linkOf(object);
    if (link && link->node) link->node->setAccessExported(false);
    delete link;
    reinterpret_cast<ToolkitAccessible*>(object)->link = nullptr;
    G_OBJECT_CLASS(toolkit_accessible_parent_class)->finalize(object);
}

// ---- AtkComponent

// `node`'s extents in `type` coordinates; false when it was never drawn.
bool extentsIn(Link& link, AtkCoordType type, Extents& out) {
    if (!link.node) return false;
    std::optional<Extents> at = link.node->accessExtents();
    if (!at) return false;
    // Nodes keep their extents in window coordinates, so the other systems are reached by
    // shifting. With x = 120, a window at screen x = 300 gives 420, and a parent at x = 100 gives
    // 20.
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

void componentExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType type) {
    Extents e;
    Link* link = linkOf(component);
    // A defunct or never drawn node reports an empty rectangle at 0, 0.
    if (!link || !extentsIn(*link, type, e)) e = Extents{};
    // Whole pixels that cover the rectangle.
    const float left = std::floor(e.x), top = std::floor(e.y);
    if (x) *x = gint(left);
    if (y) *y = gint(top);
    // Measured from the rounded-down corner, so the far edge is still covered: x = 10.4 with width
    // 5.2 ends at 15.6, which gives left 10 and width 16 - 10 = 6. Rounding the width by itself
    // could lose a partly covered pixel.
    if (width) *width = gint(std::ceil(e.x + e.width) - left);
    if (height) *height = gint(std::ceil(e.y + e.height) - top);
}

AtkObject* componentAt(AtkComponent* component, gint x, gint y, AtkCoordType type) {
    Link* link = linkOf(component);
    if (!link || !link->node) return nullptr;
    // The point in window coordinates.
    float px = float(x), py = float(y);
    // The children's extents are in window coordinates, so the window's origin is taken off the
    // point once instead of being added to each child.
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
    // The right and bottom edges are excluded, so a point on the border of two touching children
    // belongs to one of them: with x = 10 and width 5, 14 is inside and 15 is not.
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
        // A child with no role is not shown to clients as a level of its own, so its children are
        // tested in its place, and the object found is one that clients know as a child of this
        // one. The first match in child order wins.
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

void componentInit(AtkComponentIface* iface) {
    iface->get_extents = componentExtents;
    iface->ref_accessible_at_point = componentAt;
    iface->get_layer = componentLayer;
}

// ---- AtkAction

gboolean actionDo(AtkAction* action, gint i) {
    Node* node = nodeOf(action);
    // The index comes from another process, so it is checked here, before anything is queued.
    if (!node || i < 0 || std::size_t(i) >= node->accessActionCount()) return FALSE;
    // Run later by the event loop, in order with input, never inside this D-Bus dispatch.
    queueAction(*node, std::size_t(i));
    // Means that the action was accepted, not that it has run; its effects reach the client later
    // as change signals.
    return TRUE;
}

gint actionCount(AtkAction* action) {
    Node* node = nodeOf(action);
    return node ? clampInt(node->accessActionCount()) : 0;
}

// The string `get` gives for action `i`, kept in `store` slot `i` for as long as ATK wants it.
template <class Get>
const gchar* actionString(AtkAction* action, gint i, std::vector<std::string> Link::*store, Get get) {
    Link* link = linkOf(action);
    // The index is checked before the store is touched, so a bad one cannot make it grow.
    if (!link || !link->node || i < 0 || std::size_t(i) >= link->node->accessActionCount()) return nullptr;
    std::vector<std::string>& strings = link->*store;
    if (strings.size() <= std::size_t(i)) strings.resize(std::size_t(i) + 1);
    strings[std::size_t(i)] = exportable(get(*link->node, std::size_t(i)));
    return strings[std::size_t(i)].c_str();
}

const gchar* actionName(AtkAction* action, gint i) {
    return actionString(action, i, &Link::actionNames,
                        [](const Node& n, std::size_t a) { return n.accessActionName(a); });
}

const gchar* actionDescription(AtkAction* action, gint i) {
    return actionString(action, i, &Link::actionDescriptions,
                        [](const Node& n, std::size_t a) { return n.accessActionDescription(a); });
}

const gchar* actionKeybinding(AtkAction*, gint) { return ""; }

void actionInit(AtkActionIface* iface) {
    iface->do_action = actionDo;
    iface->get_n_actions = actionCount;
    iface->get_name = actionName;
    // The same function serves both slots, so a client gets one string whichever name it asks for.
    iface->get_localized_name = actionName;
    iface->get_description = actionDescription;
    iface->get_keybinding = actionKeybinding;
}

// ---- AtkText

Text* textOf(gpointer object) {
    // Null for a defunct object, and the AtkText callbacks then answer with an empty text, zero or
    // FALSE.
    Node* node = nodeOf(object);
    return node ? node->accessTextPart() : nullptr;
}

// Characters [start, end) of `text` as a new exportable string; end < 0 means to the end.
gchar* textRange(const Text& text, gint start, gint end) {
    const CharIndex& chars = text.accessChars();
    const std::size_t count = chars.chars();
    // Out-of-range values are pulled in instead of refused. In a text of 5 characters, -2 to 9
    // becomes 0 to 5, and 4 to 2 becomes the empty range at 4, because the end is never allowed
    // before the start.
    const std::size_t from = std::min<std::size_t>(std::size_t(std::max(start, 0)), count);
    const std::size_t to = end < 0 ? count : std::clamp<std::size_t>(std::size_t(end), from, count);
    // ATK counts characters, while the text is stored as UTF-8 bytes. In "éa" the first character
    // takes 2 bytes, so characters [1, 2) are bytes [2, 3).
    const std::size_t a = chars.byteOf(from), b = chars.byteOf(to);
    const std::string out = exportable(text.accessText().substr(a, b - a));
    return g_strndup(out.data(), out.size());
}

gchar* textGet(AtkText* object, gint start, gint end) {
    Text* text = textOf(object);
    // The caller frees the result with g_free(), so even the empty answer has to be allocated.
    return text ? textRange(*text, start, end) : g_strdup("");
}

gint textCount(AtkText* object) {
    Text* text = textOf(object);
    return text ? clampInt(text->accessChars().chars()) : 0;
}

gint textCaret(AtkText* object) {
    Text* text = textOf(object);
    return text ? clampInt(text->accessCaret()) : 0;
}

gunichar textCharAt(AtkText* object, gint offset) {
    Text* text = textOf(object);
    if (!text || offset < 0) return 0;
    gchar* one = textRange(*text, offset, offset + 1);
    // At or past the end the range is empty, and the character reported is 0.
    gunichar c = *one ? g_utf8_get_char(one) : 0;
    g_free(one);
    return c;
}

// The character range of the unit `granularity` around character `offset`.
void unitAround(const Text& text, std::size_t offset, AtkTextGranularity granularity,
                std::size_t& start, std::size_t& end) {
    const CharIndex& chars = text.accessChars();
    const std::string_view all = text.accessText();
    const std::size_t count = chars.chars();
    // An offset past the end is treated as the end, which gives an empty range for characters and
    // the last unit for words and lines.
    offset = std::min(offset, count);
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        start = offset;
        end = std::min(offset + 1, count);
        return;
    }
    // The search below runs on bytes. It looks for ASCII characters only, and these never occur
    // inside a multi-byte UTF-8 sequence, so the edges it finds are character edges as well.
    const std::size_t at = chars.byteOf(offset);
    std::size_t a = 0, b = all.size();
    if (granularity == ATK_TEXT_GRANULARITY_WORD) {
        // From the start of the word at (or before) the offset to the start of the next one.
        auto space = [&](std::size_t i) { return all[i] == ' ' || all[i] == '\n' || all[i] == '\t'; };
        // The spaces after a word belong to it, so neighbouring units leave no gap: in "ab cd",
        // offset 1 gives [0, 3) and offset 3 gives [3, 5).
        a = at;
        while (a > 0 && !space(a - 1)) --a;
        b = at;
        while (b < all.size() && !space(b)) ++b;
        while (b < all.size() && space(b)) ++b;
    } else {
        // Lines (and, for this text of one-line entries, sentences and paragraphs): from the
        // line's start to the next line's.
        const std::size_t nl = at == 0 ? std::string_view::npos : all.rfind('\n', at - 1);
        // The search starts before the offset, so a newline belongs to the line it ends. In
        // "ab\ncd", offset 2, the newline itself, gives [0, 3), and offset 3 gives [3, 5).
        a = nl == std::string_view::npos ? 0 : nl + 1;
        const std::size_t next = all.find('\n', at);
        b = next == std::string_view::npos ? all.size() : next + 1;
    }
    // Back from bytes to the character offsets that ATK expects.
    start = chars.charOf(a);
    end = b >= all.size() ? count : chars.charOf(b);
}

gchar* textStringAt(AtkText* object, gint offset, AtkTextGranularity granularity, gint* startOut, gint* endOut) {
    Text* text = textOf(object);
    std::size_t start = 0, end = 0;
    // With a negative offset or a defunct object both ends stay 0, so the client gets an empty
    // string and the range 0 to 0.
    if (text && offset >= 0) unitAround(*text, std::size_t(offset), granularity, start, end);
    if (startOut) *startOut = clampInt(start);
    if (endOut) *endOut = clampInt(end);
    return text ? textRange(*text, clampInt(start), clampInt(end)) : g_strdup("");
}

// The older boundary calls are served by the granularity code. The START and END variants of a
// boundary are treated alike, and both line boundaries fall under the default.
AtkTextGranularity granularityOf(AtkTextBoundary boundary) {
    switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR: return ATK_TEXT_GRANULARITY_CHAR;
    case ATK_TEXT_BOUNDARY_WORD_START:
    case ATK_TEXT_BOUNDARY_WORD_END: return ATK_TEXT_GRANULARITY_WORD;
    case ATK_TEXT_BOUNDARY_SENTENCE_START:
    case ATK_TEXT_BOUNDARY_SENTENCE_END: return ATK_TEXT_GRANULARITY_SENTENCE;
    default: return ATK_TEXT_GRANULARITY_LINE;
    }
}

gchar* textAt(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    return textStringAt(object, offset, granularityOf(boundary), start, end);
}

// The unit before (or after) the one at `offset`.
gchar* textBeside(AtkText* object, gint offset, AtkTextBoundary boundary, gint* startOut, gint* endOut,
                  bool after) {
    Text* text = textOf(object);
    std::size_t start = 0, end = 0;
    if (text && offset >= 0) {
        const AtkTextGranularity g = granularityOf(boundary);
        unitAround(*text, std::size_t(offset), g, start, end);
        if (after) {
            // A non-empty unit ends where the next one begins, so its end serves as the offset to
            // look up.
            if (end > start) unitAround(*text, end, g, start, end);
            else start = end;
        } else if (start > 0) {
            // The character just before this unit lies in the previous one. In "ab cd", offset 3
            // has the unit [3, 5), and looking up character 2 gives [0, 3).
            unitAround(*text, start - 1, g, start, end);
        } else {
            // Nothing precedes the first unit, so the result becomes the empty range at 0.
            end = 0;
        }
    }
    if (startOut) *startOut = clampInt(start);
    if (endOut) *endOut = clampInt(end);
    return text ? textRange(*text, clampInt(start), clampInt(end)) : g_strdup("");
}

gchar* textBefore(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    return textBeside(object, offset, boundary, start, end, false);
}

gchar* textAfter(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    return textBeside(object, offset, boundary, start, end, true);
}

gint textSelections(AtkText* object) {
    Text* text = textOf(object);
    // A text has at most one selection, so index 0 is the only one the functions below accept.
    return text && text->accessSelection() ? 1 : 0;
}

gchar* textSelection(AtkText* object, gint n, gint* startOut, gint* endOut) {
    Text* text = textOf(object);
    std::optional<std::pair<std::size_t, std::size_t>> selection;
    if (text && n == 0) selection = text->accessSelection();
    if (startOut) *startOut = selection ? clampInt(selection->first) : 0;
    if (endOut) *endOut = selection ? clampInt(selection->second) : 0;
    // Here nullptr stands for "no such selection", while the other text getters return an empty
    // string. Both offsets have been set to 0 by then.
    if (!selection) return nullptr;
    return textRange(*text, clampInt(selection->first), clampInt(selection->second));
}

gboolean textAddSelection(AtkText* object, gint start, gint end) {
    Text* text = textOf(object);
    if (!text || start < 0 || end < 0) return FALSE;
    // A client may give the ends in either order: 7 and 3 select [3, 7).
    return text->accessSelect(std::size_t(std::min(start, end)), std::size_t(std::max(start, end)));
}

gboolean textSetSelection(AtkText* object, gint n, gint start, gint end) {
    // Setting selection 0 goes through the same path as adding one.
    return n == 0 ? textAddSelection(object, start, end) : FALSE;
}

gboolean textRemoveSelection(AtkText* object, gint n) {
    Text* text = textOf(object);
    return text && n == 0 && text->accessUnselect();
}

// Clients can read the caret but not move it; FALSE tells them that the request was refused.
gboolean textSetCaret(AtkText*, gint) { return FALSE; }

void textInit(AtkTextIface* iface) {
    iface->get_text = textGet;
    iface->get_character_count = textCount;
    iface->get_caret_offset = textCaret;
    iface->set_caret_offset = textSetCaret;
    iface->get_character_at_offset = textCharAt;
    iface->get_string_at_offset = textStringAt;
    iface->get_text_at_offset = textAt;
    iface->get_text_before_offset = textBefore;
    iface->get_text_after_offset = textAfter;
    iface->get_n_selections = textSelections;
    iface->get_selection = textSelection;
    iface->add_selection = textAddSelection;
    iface->set_selection = textSetSelection;
    iface->remove_selection = textRemoveSelection;
}

// ---- AtkImage

const gchar* imageDescription(AtkImage* image) { return objectName(ATK_OBJECT(image)); }

void imageSize(AtkImage* image, gint* width, gint* height) {
    gint x = 0, y = 0;
    // Only the size is wanted here, so window coordinates do, and the window's screen origin need
    // not be asked for.
    componentExtents(ATK_COMPONENT(image), &x, &y, width, height, ATK_XY_WINDOW);
}

void imagePosition(AtkImage* image, gint* x, gint* y, AtkCoordType type) {
    // componentExtents() skips null outputs, so the size is left out.
    componentExtents(ATK_COMPONENT(image), x, y, nullptr, nullptr, type);
}

void imageInit(AtkImageIface* iface) {
    iface->get_image_description = imageDescription;
    iface->get_image_size = imageSize;
    iface->get_image_position = imagePosition;
}

// ---- AtkUtil

AtkObject* utilRoot() { return theBridge ? theBridge->rootObject() : nullptr; }
const gchar* utilToolkitName() { return kToolkitName; }
const gchar* utilToolkitVersion() { return kToolkitVersion; }

// The bridge's libraries report on standard error what they could not reach; the launcher reports
// nothing of the kind.
void quietLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

// objectFor() sets the link just after construction; a callback that runs before then finds null
// and gives its neutral answer.
static void toolkit_accessible_init(ToolkitAccessible* self) { self->link = nullptr; }

static void toolkit_accessible_class_init(ToolkitAccessibleClass* klass) {
    // Filled in once for the class. GObject copies the parent's class structure into each
    // subclass, so the button, text, image and frame types answer through these same functions.
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = objectName;
    atk->get_description = objectDescription;
    atk->get_n_children = objectChildCount;
    atk->ref_child = objectChild;
    atk->get_parent = objectParent;
    atk->get_index_in_parent = objectIndex;
    atk->ref_state_set = objectStates;
    atk->get_role = objectRole;
    G_OBJECT_CLASS(klass)->finalize = objectFinalize;
}

// These bodies are empty, but the type macros refer to the functions, so they have to exist.
static void toolkit_button_init(ToolkitButton*) {}
static void toolkit_button_class_init(ToolkitButtonClass*) {}
static void toolkit_text_init(ToolkitText*) {}
static void toolkit_text_class_init(ToolkitTextClass*) {}
static void toolkit_image_init(ToolkitImage*) {}
static void toolkit_image_class_init(ToolkitImageClass*) {}
static void toolkit_frame_init(ToolkitFrame*) {}
static void toolkit_frame_class_init(ToolkitFrameClass*) {}
static void toolkit_util_init(ToolkitUtil*) {}

// ATK asks the base class for the root (atk_get_root), so our subclass fills in the base's slots.
static void toolkit_util_class_init(ToolkitUtilClass*) {
    // Peeking takes no reference and cannot find the class missing: a parent class is always
    // initialised before the class derived from it.
    AtkUtilClass* base = ATK_UTIL_CLASS(g_type_class_peek(ATK_TYPE_UTIL));
    base->get_root = utilRoot;
    base->get_toolkit_name = utilToolkitName;
    base->get_toolkit_version = utilToolkitVersion;
}

namespace toolkit::access {

namespace {

// Whether a session bus (which names the accessibility bus) can be reached without starting one:
// libdbus would otherwise "autolaunch" a bus on a desktop that has none.
bool sessionBusReachable() {
    const char* atspi = std::getenv("AT_SPI_BUS_ADDRESS");
    // An explicit accessibility bus address is enough by itself, as the session bus is then not
    // needed to find it.
    if (atspi && *atspi) return true;
    const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // When the variable is set it decides alone, and the socket below is not tried. An address
    // list that mentions autolaunch anywhere counts as unreachable.
    if (env && *env) return std::strstr(env, "autolaunch:") == nullptr;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    const std::string path = std::string(runtime) + "/bus";
    struct stat st;
    // The path must be a socket owned by this user; a plain file or another user's socket does not
    // count as a bus.
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid();
}

LinuxBridge::~LinuxBridge() {
    // Detached first, so that no change in the tree is reported to a bridge that is being taken
    // apart.
    setListener(nullptr);
    // Only a successful init has anything to clean up. It runs while the objects and the GLib
    // source still exist, and both are released after it.
    if (connected_) atk_bridge_adaptor_cleanup();
    for (auto& [node, link] : objects_) {
        node->setAccessExported(false);
        // Cleared before the reference is dropped. A client may hold the object longer, and it
        // must then answer as defunct instead of reaching a node or a bridge that no longer
        // exists.
        link->node = nullptr;
        g_object_unref(link->object);
    }
    objects_.clear();
    source_.reset();
    // From here Bridge::create() can succeed again, and ATK is given no root in the meantime.
    theBridge = nullptr;
}

bool LinuxBridge::connect() {
    // One attempt per bridge: later calls repeat the first result, including a failure.
    if (tried_) return connected_;
    tried_ = true;
    // (The bridge warns under the default domain too; the launcher itself logs nothing there.)
    for (const char* domain : {static_cast<const char*>(nullptr), "dbind", "atk-bridge", "Atk"})
        g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                          quietLog, nullptr);
    // Initialising this class is what fills in ATK's root and toolkit name, so it has to come
    // before the adaptor starts and asks for the root.
    g_type_class_ref(toolkit_util_get_type());  // kept: ATK asks the class from now on
    // The adaptor returns 0 on success; it accepts null in place of the command line.
    connected_ = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
    if (connected_) source_ = std::make_unique<GlibSource>();
    return connected_;
}

AtkObject* LinuxBridge::objectFor(Node* node) {
    if (!node) return nullptr;
    if (AtkObject* object = existing(node)) return object;
    // The first match decides, because each subclass adds just one interface: a node that has both
    // text and actions is exported with its text, and its actions are not offered.
    GType type = toolkit_accessible_get_type();
    const Role role = node->accessRole();
    if (node->accessTextPart())
        type = toolkit_text_get_type();
    else if (node->accessActionCount() > 0)
        type = toolkit_button_get_type();
    else if (role == Role::image)
        type = toolkit_image_get_type();
    else if (role == Role::frame)
        type = toolkit_frame_get_type();
    // The reference that comes with the new object is the one the table holds; it is released in
    // nodeGone() or in the destructor.
    AtkObject* object = ATK_OBJECT(g_object_new(type, nullptr));
    auto* link = new Link;
    link->bridge = this;
    link->node = node;
    link->object = object;
    link->role = node == &notice_ ? ATK_ROLE_NOTIFICATION : atkRole(role);
    reinterpret_cast<ToolkitAccessible*>(object)->link = link;
    object->role = link->role;
    // Tells the node that an object now exists for it; the destructor and objectFinalize() take
    // this back.
    node->setAccessExported(true);
    objects_.emplace(node, link);
    return object;
}

void LinuxBridge::nodeGone(Node& node) {
    auto it = objects_.find(&node);
    if (it == objects_.end()) return;
    Link* link = it->second;
    AtkObject* object = link->object;
    // Out of the table before anything is emitted, so a handler that asks for this node does not
    // find the dying object. With `link->node` cleared as well, a state query made during the
    // signal already answers DEFUNCT.
    objects_.erase(it);
    if (focused_ == &node) focused_ = nullptr;
    link->node = nullptr;
    if (connected_) atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(object);  // may delete `link`
}

void LinuxBridge::childrenAdded(Node& parent, std::size_t first, std::size_t count) {
    // Clients do not see a node without a role, so its children are reported as added to the
    // nearest parent they do see.
    Node* shown = parent.accessRole() == Role::none ? parentOf(parent) : &parent;
    AtkObject* object = connected_ ? existing(shown) : nullptr;
    if (!object) return;  // no client has seen the parent: nothing to tell
    // Each new child, up to a bound: a list that gains thousands of rows at once is read on demand.
    constexpr std::size_t kMostReported = 64;
    // With first = 100 and count = 1000, the rows 100 to 163 are reported.
    for (std::size_t i = first; i < first + count && i < first + kMostReported; ++i) {
        Node* c = parent.accessChild(i);
        if (!c || c->accessRole() == Role::none) continue;
        // The index is recomputed with indexOf(), since `i` counts within `parent`, which may not
        // be the node that clients see. The signal has to carry the child's object, so this
        // creates it if needed.
        g_signal_emit_by_name(object, "children-changed::add", guint(clampInt(indexOf(*c))), objectFor(c));
    }
}

void LinuxBridge::childRemoved(Node& parent, Node& child) {
    // A child without an object was never shown to a client, so its removal is not reported;
    // unlike an addition, a removal creates no object.
    AtkObject* gone = existing(&child);
    Node* shown = parent.accessRole() == Role::none ? parentOf(parent) : &parent;
    AtkObject* object = connected_ && gone ? existing(shown) : nullptr;
    if (!object) return;
    // The child's index among what clients see, while it is still linked.
    g_signal_emit_by_name(object, "children-changed::remove", guint(clampInt(indexOf(child))), gone);
}

void LinuxBridge::textInserted(Node& node, std::size_t offset, std::size_t count) {
    Text* text = node.accessTextPart();
    if (!connected_ || !text) return;
    AtkObject* object = objectFor(&node);
    // Read back from the node, so the text must already contain the insertion when this is called.
    // Offset and count are in characters.
    gchar* inserted = textRange(*text, clampInt(offset), clampInt(offset + count));
    g_signal_emit_by_name(object, "text-insert", gint(clampInt(offset)), gint(clampInt(count)), inserted);
    g_free(inserted);
}

void LinuxBridge::textRemoved(Node& node, std::size_t offset, std::string_view removed) {
    if (!connected_ || !node.accessTextPart()) return;
    AtkObject* object = objectFor(&node);
    // The caller supplies the removed text because the node no longer has it. The signal wants its
    // length in characters, so it is counted here: a lone "é" is 2 bytes but 1 character.
    const std::string gone = exportable(removed);
    const glong chars = g_utf8_strlen(gone.c_str(), glong(gone.size()));
    g_signal_emit_by_name(object, "text-remove", gint(clampInt(offset)), gint(clampInt(std::size_t(chars))),
                          gone.c_str());
}

void LinuxBridge::selectionChanged(Node& node) {
    if (AtkObject* object = connected_ ? existing(&node) : nullptr)
        g_signal_emit_by_name(object, "text-selection-changed");
}

void LinuxBridge::focusMoved(Node* node) {
    if (!connected_) return;
    if (node == focused_) return;
    // The old node loses the focus before the new one gains it, so a client does not see two
    // focused objects. On the first move there is no old node, and nothing is sent for it.
    if (AtkObject* old = existing(focused_)) atk_object_notify_state_change(old, ATK_STATE_FOCUSED, FALSE);
    focused_ = node;
    // Creates the object when none exists, because a client follows the focus to nodes it has not
    // asked about yet. A null node just clears the focus.
    if (AtkObject* now = objectFor(node)) atk_object_notify_state_change(now, ATK_STATE_FOCUSED, TRUE);
}

void LinuxBridge::statesChanged(Node& node, States changed) {
    AtkObject* object = connected_ ? existing(&node) : nullptr;
    if (!object) return;
    // `changed` says which bits to report, and the node's present states give their new values.
    const States states = node.accessStates();
    changed &= ~States(focused);  // focus moves through focusMoved()
    for (const StateMapping& m : kStates)
        if (changed & m.state) atk_object_notify_state_change(object, m.atk, (states & m.state) != 0);
    // Only the frame type implements AtkWindow, so only its objects have these two signals to
    // emit.
    if ((changed & active) && ATK_IS_WINDOW(object))
        g_signal_emit_by_name(object, states & active ? "activate" : "deactivate");
}

void LinuxBridge::nameChanged(Node& node) {
    // Only the change is signalled. The text itself is fetched from the node when objectName() is
    // next asked.
    if (AtkObject* object = connected_ ? existing(&node) : nullptr)
        g_object_notify(G_OBJECT(object), "accessible-name");
}

void LinuxBridge::announce(Node&, std::string_view message) {
    if (!connected_) return;
    // Stored before any signal goes out, as a client may ask for the name while handling one.
    notice_.message = exportable(message);
    AtkObject* object = noticeObject();
    g_object_notify(G_OBJECT(object), "accessible-name");
    // Orca speaks a notification each time it becomes showing.
    notice_.shown = false;
    // `shown` is changed before each of the two signals, so a state query made in response agrees
    // with it. Going through FALSE matters from the second announcement on: the notice is still
    // showing from the one before, and would otherwise not become showing again.
    atk_object_notify_state_change(object, ATK_STATE_SHOWING, FALSE);
    notice_.shown = true;
    atk_object_notify_state_change(object, ATK_STATE_SHOWING, TRUE);
}

}  // namespace

std::unique_ptr<Bridge> Bridge::create(Node& application, Host host) {
    // A nullptr from here means that the program runs without accessibility, so the caller has to
    // allow for it. A second bridge is refused while one exists.
    if (theBridge) return nullptr;
    // The bridge's own switch: it would refuse to start, and we load nothing for it.
    if (const char* off = std::getenv("NO_AT_BRIDGE"); off && std::atoi(off) == 1) return nullptr;
    if (!sessionBusReachable()) return nullptr;
    // Only constructed here: it listens to the tree from now on but exports nothing until
    // connect() is called.
    return std::make_unique<LinuxBridge>(application, std::move(host));
}

}  // namespace toolkit::access
