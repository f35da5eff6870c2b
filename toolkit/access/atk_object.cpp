// The GObject types of the ATK objects, and what every one of them answers as an AtkObject: name,
// description, parent, children, index, states, role and a long list's row's place in the list,
// read from its node when asked.
#include "toolkit/access/atk_objects.h"

#include "toolkit/access/exported_tree.h"

#include <string>

// GObject requires the parent's struct as the first member of each instance and class struct: a
// pointer to a derived object is then also a valid pointer to its base. The derived types add no
// fields, so all of them keep their state in the base instance's link.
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

namespace {

using namespace toolkit::access;
using namespace toolkit::access::atk;

// AtkWindow consists of signals alone, so there is no method to fill in; implementing it lets
// frame objects emit them.
void windowInit(AtkWindowIface*) {}

}  // namespace

// The derived types inherit AtkComponent and the AtkObject methods from this one and add one
// interface each. Clients find out what an object can do by its interfaces, so a node's object
// must be created with the matching type.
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

namespace toolkit::access::atk {

const gchar* objectName(AtkObject* object) {
    Link* link = linkOf(object);
    if (!link) return nullptr;
    // Read afresh at each call and stored in the link, because ATK does not free the returned
    // string. The pointer holds until the next call for this object; once the node is gone, the
    // last stored name is returned.
    if (link->node) link->name = exportable(link->node->accessName());
    return link->name.c_str();
}

}  // namespace toolkit::access::atk

namespace {

const gchar* objectDescription(AtkObject* object) {
    Link* link = linkOf(object);
    if (!link) return nullptr;
    // Kept apart from the name, so that a caller can hold both strings at once.
    if (link->node) link->description = exportable(link->node->accessDescription());
    return link->description.c_str();
}

// Whether `node`'s children are a long list's, of which the bridge exports some.
bool isList(const Node* node) { return node && (node->accessStates() & manyChildren); }

gint objectChildCount(AtkObject* object) {
    Link* link = linkOf(object);
    if (!link || !link->node) return 0;
    // Only the exported rows count here, so this number can be far below the list's length.
    if (isList(link->node)) return clampInt(link->bridge->listChildren(*link->node).size());
    std::size_t count = childCount(*link->node);
    if (link->bridge->isRoot(*link)) ++count;  // the notice
    return clampInt(count);
}

AtkObject* objectChild(AtkObject* object, gint index) {
    Link* link = linkOf(object);
    if (!link || !link->node || index < 0) return nullptr;
    if (isList(link->node)) {
        const std::vector<Node*>& rows = link->bridge->listChildren(*link->node);
        // The index counts exported rows, not rows of the whole list. ref_child hands its caller a
        // reference of its own, hence the g_object_ref here and below.
        AtkObject* found = std::size_t(index) < rows.size() ? link->bridge->objectFor(rows[std::size_t(index)]) : nullptr;
        return found ? ATK_OBJECT(g_object_ref(found)) : nullptr;
    }
    const std::size_t count = childCount(*link->node);
    AtkObject* found = nullptr;
    // The notice comes after the root's real children: with three of them, indices 0 to 2 are
    // children, 3 is the notice and 4 gives nullptr.
    if (std::size_t(index) < count)
        found = link->bridge->objectFor(child(*link->node, std::size_t(index)));
    else if (std::size_t(index) == count && link->bridge->isRoot(*link))
        found = link->bridge->noticeObject();
    return found ? ATK_OBJECT(g_object_ref(found)) : nullptr;
}

AtkObject* objectParent(AtkObject* object) {
    Link* link = linkOf(object);
    if (!link || !link->node || link->bridge->isRoot(*link)) return nullptr;
    // The notice is placed under the root by these functions, so it is answered before the node
    // tree is asked for a parent. Unlike objectChild(), this adds no reference: ATK's get_parent
    // lends its result.
    if (link->bridge->isNotice(*link)) return link->bridge->rootObject();
    return link->bridge->objectFor(parentOf(*link->node));
}

// Has to mirror objectChild(), since clients go from a child to its index and back: the notice's
// index is the root's child count, and a row's is its place among the exported rows. A root or a
// defunct object has none, which is -1.
gint objectIndex(AtkObject* object) {
    Link* link = linkOf(object);
    if (!link || !link->node || link->bridge->isRoot(*link)) return -1;
    if (link->bridge->isNotice(*link)) return clampInt(childCount(link->bridge->root()));
    if (Node* parent = parentOf(*link->node); isList(parent)) return link->bridge->listIndex(*parent, *link->node);
    return clampInt(indexOf(*link->node));
}

// A long list's row tells its place in the whole list, which its index among the exported rows
// does not: "posinset" from 1 and "setsize".
AtkAttributeSet* objectAttributes(AtkObject* object) {
    Node* node = nodeOf(object);
    const std::optional<ListPlace> place = node ? placeInList(*node) : std::nullopt;
    if (!place) return nullptr;
    AtkAttributeSet* set = nullptr;
    for (const auto& [name, value] : {std::pair{"posinset", place->position}, std::pair{"setsize", place->size}}) {
        // The caller owns the set and frees it with atk_attribute_set_free(), which uses g_free on
        // the name, the value and the attribute itself. All three must therefore come from GLib's
        // allocator, not from new or a literal.
        auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
        attribute->name = g_strdup(name);
        attribute->value = g_strdup(std::to_string(value).c_str());
        set = g_slist_append(set, attribute);
    }
    return set;
}

AtkStateSet* objectStates(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    Link* link = linkOf(object);
    Node* node = link ? link->node : nullptr;
    if (!node) {
        // An object can outlive its node, as clients may still hold references. It then reports
        // this one state and nothing else.
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    const States states = node->accessStates();
    for (const StateMapping& m : kStates)
        if (states & m.state) atk_state_set_add_state(set, m.atk);
    if (node->accessRole() == Role::label) atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
    // Focus is taken from the model, so the node counts as focused even if its own states lack the
    // bit. Adding a state that is already in the set changes nothing.
    if (node == link->bridge->model().focused()) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    return set;
}

AtkRole objectRole(AtkObject* object) {
    Link* link = linkOf(object);
    // Kept in the link rather than read from the node, so the role stays the same after the node
    // is gone.
    return link ? link->role : ATK_ROLE_INVALID;
}

void objectFinalize(GObject* object) {
    Link* link = linkOf(object);
    // Runs when the last reference goes, which may be before the node does. Clearing the flag
    // tells the node that it has no platform object any more; this needs the link, so it comes
    // before the delete.
    if (link && link->node) link->node->setAccessExported(false);
    delete link;
    reinterpret_cast<ToolkitAccessible*>(object)->link = nullptr;
    // Chaining up comes last, because the parent's finalize ends with the instance's memory
    // released.
    G_OBJECT_CLASS(toolkit_accessible_parent_class)->finalize(object);
}

}  // namespace

// Until a link is attached, the functions above see null and give their empty answers.
static void toolkit_accessible_init(ToolkitAccessible* self) { self->link = nullptr; }

static void toolkit_accessible_class_init(ToolkitAccessibleClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    // Class structs are copied into derived types before their own class_init runs, so these
    // overrides serve buttons, texts, images and frames too.
    atk->get_name = objectName;
    atk->get_description = objectDescription;
    atk->get_n_children = objectChildCount;
    atk->ref_child = objectChild;
    atk->get_parent = objectParent;
    atk->get_index_in_parent = objectIndex;
    atk->ref_state_set = objectStates;
    atk->get_role = objectRole;
    atk->get_attributes = objectAttributes;
    G_OBJECT_CLASS(klass)->finalize = objectFinalize;
}

// G_DEFINE_TYPE_WITH_CODE declares and refers to an init and a class_init for each type, so they
// must exist even when empty.
static void toolkit_button_init(ToolkitButton*) {}
static void toolkit_button_class_init(ToolkitButtonClass*) {}
static void toolkit_text_init(ToolkitText*) {}
static void toolkit_text_class_init(ToolkitTextClass*) {}
static void toolkit_image_init(ToolkitImage*) {}
static void toolkit_image_class_init(ToolkitImageClass*) {}
static void toolkit_frame_init(ToolkitFrame*) {}
static void toolkit_frame_class_init(ToolkitFrameClass*) {}
