// The Linux bridge: whether the accessibility bus can be reached, registration with the AT-SPI
// bridge (atk-bridge, whose D-Bus connections live on GLib's default main context, which the
// event loop serves through GlibSource), the ATK object made for each node a client asks about,
// and the model's notices turned into ATK signals; a long list's exported rows kept in step with
// its view.
#include "toolkit/access/atk_objects.h"

#include "base/session_bus.h"
#include "toolkit/access/exported_tree.h"

#include <atk-bridge.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>
#include <utility>

namespace toolkit::access {

namespace {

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

// Whether the accessibility bus can be reached without starting a bus: named directly, or
// through a session bus.
bool accessibilityBusReachable() {
    const char* atspi = std::getenv("AT_SPI_BUS_ADDRESS");
    return (atspi && *atspi) || base::sessionBusAddress();
}

// The parent clients see `node` under: `node` itself unless it groups without showing.
Node* shownParent(Node& node) { return node.accessRole() == Role::none ? parentOf(node) : &node; }

bool hasManyChildren(const Node* node) { return node && (node->accessStates() & manyChildren); }

// Whether `node` is `top` or under it.
bool within(const Node* node, const Node* top) {
    for (; node; node = node->accessParent())
        if (node == top) return true;
    return false;
}

}  // namespace

LinuxBridge::LinuxBridge(Node& root, Model& model, Host host) : root_(root), model_(model), host_(std::move(host)) {
    atk::setRootBridge(this);
    model_.setListener(this);
}

LinuxBridge::~LinuxBridge() {
    model_.setListener(nullptr);
    if (connected_) {
        atk::removeBusFilter();
        atk_bridge_adaptor_cleanup();
    }
    for (auto& [node, link] : objects_) {
        node->setAccessExported(false);
        link->node = nullptr;
        g_object_unref(link->object);
    }
    objects_.clear();
    lists_.clear();
    retired_.clear();
    source_.reset();
    atk::setRootBridge(nullptr);
}

bool LinuxBridge::connect() {
    if (tried_) return connected_;
    tried_ = true;
    connected_ = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
    if (!connected_) return false;
    atk::installBusFilter();
    source_ = std::make_unique<GlibSource>();
    return connected_;
}

AtkObject* LinuxBridge::objectFor(Node* node) {
    if (!node) return nullptr;
    if (AtkObject* object = existing(node)) return object;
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
    AtkObject* object = ATK_OBJECT(g_object_new(type, nullptr));
    auto* link = new Link;
    link->bridge = this;
    link->node = node;
    link->object = object;
    link->role = node == &notice_ ? ATK_ROLE_NOTIFICATION : atkRole(role);
    reinterpret_cast<ToolkitAccessible*>(object)->link = link;
    object->role = link->role;
    node->setAccessExported(true);
    objects_.emplace(node, link);
    return object;
}

const std::vector<Node*>& LinuxBridge::listChildren(Node& list) {
    auto it = lists_.find(&list);
    if (it == lists_.end()) {
        // Every row exported has an object, so that the model tells when it goes.
        objectFor(&list);
        std::vector<Node*> rows = exportedChildren(list);
        for (Node* row : rows) objectFor(row);
        it = lists_.emplace(&list, std::move(rows)).first;
    }
    return it->second;
}

int LinuxBridge::listIndex(Node& list, const Node& row) {
    const std::vector<Node*>& rows = listChildren(list);
    const auto at = std::find(rows.begin(), rows.end(), &row);
    return at == rows.end() ? -1 : clampInt(std::size_t(at - rows.begin()));
}

void LinuxBridge::refreshList(Node& list) {
    auto it = lists_.find(&list);
    AtkObject* object = existing(&list);
    if (it == lists_.end() || !object || !connected_) return;
    std::vector<Node*> now = exportedChildren(list);
    if (now == it->second) return;
    const std::vector<Node*> before = std::exchange(it->second, now);
    const ChildrenChange change = childrenChange(before, now);
    // What left, then what came. The rows that left retire, as does any other row of the list
    // that a client reached some other way (a point under the pointer) and is not exported now.
    for (std::size_t i : change.removed)
        g_signal_emit_by_name(object, "children-changed::remove", guint(clampInt(i)), existing(before[i]));
    for (std::size_t i : change.added) {
        std::erase(retired_, now[i]);
        g_signal_emit_by_name(object, "children-changed::add", guint(clampInt(i)), objectFor(now[i]));
    }
    const std::unordered_set<const Node*> exported(now.begin(), now.end());
    std::vector<Node*> leaving;
    for (const auto& [node, link] : objects_)
        if (node != &list && parentOf(*node) == &list && !exported.count(node)) leaving.push_back(node);
    for (Node* row : leaving) retire(*row);
}

void LinuxBridge::retire(Node& row) {
    if (std::find(retired_.begin(), retired_.end(), &row) != retired_.end()) return;
    retired_.push_back(&row);
    if (retired_.size() <= kMostRetired) return;
    Node* oldest = retired_.front();
    retired_.pop_front();
    release({oldest});
}

void LinuxBridge::release(const std::vector<Node*>& tops) {
    if (tops.empty()) return;
    std::vector<Node*> leaving;
    for (const auto& [node, link] : objects_)
        for (Node* top : tops)
            if (within(node, top)) {
                leaving.push_back(node);
                break;
            }
    for (Node* node : leaving) {
        auto it = objects_.find(node);
        Link* link = it->second;
        objects_.erase(it);
        lists_.erase(node);
        std::erase(retired_, node);
        if (focused_ == node) focused_ = nullptr;
        node->setAccessExported(false);
        link->node = nullptr;
        g_object_unref(link->object);  // may delete `link`
    }
}

void LinuxBridge::frameStarting() {
    if (!connected_ || lists_.empty()) return;
    // The lists whose view the latest frame may have moved; one refreshed may release another.
    std::vector<Node*> lists;
    for (const auto& [list, rows] : lists_) lists.push_back(list);
    for (Node* list : lists) refreshList(*list);
}

void LinuxBridge::nodeGone(Node& node) {
    lists_.erase(&node);
    std::erase(retired_, &node);
    auto it = objects_.find(&node);
    if (it == objects_.end()) return;
    Link* link = it->second;
    AtkObject* object = link->object;
    objects_.erase(it);
    if (focused_ == &node) focused_ = nullptr;
    link->node = nullptr;
    if (connected_) atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(object);  // may delete `link`
}

void LinuxBridge::subtreeLeaving(Node& top) {
    std::vector<Node*> leaving;
    for (const auto& [node, link] : objects_)
        if (within(node, top)) leaving.push_back(node);
    for (Node* node : leaving) nodeGone(*node);
}

void LinuxBridge::childrenAdded(Node& parent, std::size_t first, std::size_t count) {
    Node* shown = shownParent(parent);
    // A long list exports the rows near its view, which may be among the new ones.
    if (hasManyChildren(shown)) return refreshList(*shown);
    AtkObject* object = connected_ ? existing(shown) : nullptr;
    if (!object) return;  // no client has seen the parent: nothing to tell
    // Each new child, up to a bound: a list that gains thousands of rows at once is read on demand.
    constexpr std::size_t kMostReported = 64;
    for (std::size_t i = first; i < first + count && i < first + kMostReported; ++i) {
        Node* c = parent.accessChild(i);
        if (!c || c->accessRole() == Role::none) continue;
        g_signal_emit_by_name(object, "children-changed::add", guint(clampInt(indexOf(*c))), objectFor(c));
    }
}

void LinuxBridge::childRemoved(Node& parent, Node& child) {
    Node* shown = shownParent(parent);
    if (hasManyChildren(shown)) {
        // The exported rows that are `child` or under it (a grouping), last first; the model
        // tells of their objects next.
        auto it = lists_.find(shown);
        AtkObject* object = connected_ && it != lists_.end() ? existing(shown) : nullptr;
        if (!object) return;
        std::vector<Node*>& rows = it->second;
        for (std::size_t i = rows.size(); i-- > 0;)
            if (within(rows[i], &child)) {
                g_signal_emit_by_name(object, "children-changed::remove", guint(clampInt(i)), existing(rows[i]));
                rows.erase(rows.begin() + std::ptrdiff_t(i));
            }
        return;
    }
    AtkObject* gone = existing(&child);
    AtkObject* object = connected_ && gone ? existing(shown) : nullptr;
    if (!object) return;
    // The child's index among what clients see, while it is still linked.
    g_signal_emit_by_name(object, "children-changed::remove", guint(clampInt(indexOf(child))), gone);
}

void LinuxBridge::textInserted(Node& node, std::size_t offset, std::size_t count) {
    Text* text = node.accessTextPart();
    if (!connected_ || !text) return;
    AtkObject* object = objectFor(&node);
    const CharIndex& chars = text->accessChars();
    const std::size_t a = chars.byteOf(offset), b = chars.byteOf(offset + count);
    const std::string inserted = exportable(text->accessText().substr(a, b - a), true);
    g_signal_emit_by_name(object, "text-insert", gint(clampInt(offset)), gint(clampInt(count)), inserted.c_str());
}

void LinuxBridge::textRemoved(Node& node, std::size_t offset, std::string_view removed) {
    if (!connected_ || !node.accessTextPart()) return;
    AtkObject* object = objectFor(&node);
    const std::string gone = exportable(removed, true);
    const glong chars = g_utf8_strlen(gone.c_str(), glong(gone.size()));
    g_signal_emit_by_name(object, "text-remove", gint(clampInt(offset)), gint(clampInt(std::size_t(chars))),
                          gone.c_str());
}

void LinuxBridge::selectionChanged(Node& node) {
    if (AtkObject* object = connected_ ? existing(&node) : nullptr)
        g_signal_emit_by_name(object, "text-selection-changed");
}

void LinuxBridge::caretMoved(Node& node) {
    Text* text = node.accessTextPart();
    if (AtkObject* object = connected_ && text ? existing(&node) : nullptr)
        g_signal_emit_by_name(object, "text-caret-moved", gint(clampInt(text->accessCaret())));
}

void LinuxBridge::focusMoved(Node* node) {
    if (!connected_) return;
    if (node == focused_) return;
    // A long list exports the row that leads to the focus: clients hear it come before the focus.
    for (Node* up = node ? parentOf(*node) : nullptr; up; up = parentOf(*up))
        if (lists_.count(up)) refreshList(*up);
    if (AtkObject* old = existing(focused_)) atk_object_notify_state_change(old, ATK_STATE_FOCUSED, FALSE);
    focused_ = node;
    if (AtkObject* now = objectFor(node)) atk_object_notify_state_change(now, ATK_STATE_FOCUSED, TRUE);
}

void LinuxBridge::statesChanged(Node& node, States changed) {
    AtkObject* object = connected_ ? existing(&node) : nullptr;
    if (!object) return;
    const States states = node.accessStates();
    changed &= ~States(focused);  // focus moves through focusMoved()
    for (const StateMapping& m : kStates)
        if (changed & m.state) atk_object_notify_state_change(object, m.atk, (states & m.state) != 0);
    if ((changed & active) && ATK_IS_WINDOW(object))
        g_signal_emit_by_name(object, states & active ? "activate" : "deactivate");
}

void LinuxBridge::announce(Node&, std::string_view message) {
    if (!connected_) return;
    notice_.message = exportable(message);
    AtkObject* object = noticeObject();
    g_object_notify(G_OBJECT(object), "accessible-name");
    // Orca speaks a notification each time it becomes showing.
    notice_.shown = false;
    atk_object_notify_state_change(object, ATK_STATE_SHOWING, FALSE);
    notice_.shown = true;
    atk_object_notify_state_change(object, ATK_STATE_SHOWING, TRUE);
}

std::unique_ptr<Bridge> Bridge::create(Node& application, Host host) {
    Model* model = application.accessModel();
    if (!model || model->listener() || atk::rootBridge()) return nullptr;
    // The bridge's own switch: it would refuse to start, and we load nothing for it.
    if (const char* off = std::getenv("NO_AT_BRIDGE"); off && std::atoi(off) == 1) return nullptr;
    if (!accessibilityBusReachable()) return nullptr;
    return std::make_unique<LinuxBridge>(application, *model, std::move(host));
}

}  // namespace toolkit::access
