// AtkAction for nodes with actions (buttons): their names and descriptions, and doing one, which
// queues it for the event loop.
#include "toolkit/access/atk_objects.h"

namespace toolkit::access::atk {

namespace {

gboolean actionDo(AtkAction* action, gint i) {
    Node* node = nodeOf(action);
    if (!node || i < 0 || std::size_t(i) >= node->accessActionCount()) return FALSE;
    // Run later by the event loop, in order with input, never inside this D-Bus dispatch.
    queueAction(*node, std::size_t(i));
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

}  // namespace

void actionInit(AtkActionIface* iface) {
    iface->do_action = actionDo;
    iface->get_n_actions = actionCount;
    iface->get_name = actionName;
    iface->get_localized_name = actionName;
    iface->get_description = actionDescription;
    iface->get_keybinding = actionKeybinding;
}

}  // namespace toolkit::access::atk
