// What the Linux backend's files share: the link from each ATK object to its node, the bridge as
// the objects see it, the GObject types (one per ATK interface a role needs) and the set-up of
// each interface. Private to toolkit/access.
#pragma once

#include "toolkit/access/bridge.h"
#include "toolkit/access/glib_source.h"

#include <atk/atk.h>

#include <climits>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace toolkit::access {

class LinuxBridge;

// The C++ side of one ATK object.
struct Link {
    LinuxBridge* bridge = nullptr;
    Node* node = nullptr;  // nullptr once the node is destroyed: the object is defunct then
    AtkObject* object = nullptr;
    AtkRole role = ATK_ROLE_UNKNOWN;
    // What the last calls handed out; ATK returns these strings without passing ownership.
    std::string name, description;
    std::vector<std::string> actionNames, actionDescriptions;
};

// `n`, or INT_MAX when it does not fit ATK's int.
inline int clampInt(std::size_t n) { return n > std::size_t(INT_MAX) ? INT_MAX : int(n); }

// Our state bits and the ATK states each stands for. manyChildren stands for none: a long list
// exports the rows near its view, which clients may walk, and the AT-SPI bridge tells no
// children-changed of a list that says it manages its descendants.
struct StateMapping {
    State state;
    AtkStateType atk;
};
inline constexpr StateMapping kStates[] = {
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
};

// The node that speaks announcements: an ATK notification, which Orca reads out when it shows.
class NoticeNode final : public Node {
public:
    Role accessRole() const override { return Role::label; }
    std::string accessName() const override { return message; }
    States accessStates() const override { return enabled | visible | (shown ? States(showing) : 0); }
    std::string message;
    bool shown = false;
};

// The bridge (bridge_linux.cpp): owns one ATK object per node a client asked about, and turns
// the model's notices into ATK signals. A long list (manyChildren) has as its ATK children only
// the rows exported_tree.h picks, near its view and the focused one: clients walk it as any
// other (Orca looks for the focus through every child), and it is told children-changed as its
// view moves. The rows that leave keep their objects for a while (a client may still be reading
// the one it was on), the last kMostRetired of them; older ones lose theirs.
class LinuxBridge final : public Bridge, public Listener {
public:
    // Exports the tree under `root`, whose model it listens to.
    LinuxBridge(Node& root, Model& model, Host host);
    ~LinuxBridge() override;

    bool connect() override;
    PollSource* loopSource() override { return source_.get(); }
    std::size_t objectCount() const override { return objects_.size(); }

    // The object for `node`, made the first time it is asked for; nullptr for nullptr.
    AtkObject* objectFor(Node* node);
    // The object for `node` if it has one.
    AtkObject* existing(Node* node) const {
        auto it = objects_.find(node);
        return it == objects_.end() ? nullptr : it->second->object;
    }
    AtkObject* rootObject() { return objectFor(&root_); }
    bool isRoot(const Link& link) const { return link.node == &root_; }
    bool isNotice(const Link& link) const { return link.node == &notice_; }
    AtkObject* noticeObject() { return objectFor(&notice_); }
    // The children clients see of `list` (a node with manyChildren), each with an object: the
    // rows exported when a client first asked, kept up to date from then on.
    const std::vector<Node*>& listChildren(Node& list);
    // The index of `row` among listChildren(`list`); -1 when it is not among them.
    int listIndex(Node& list, const Node& row);
    Node& root() const { return root_; }
    Model& model() const { return model_; }
    // Where window coordinates start on the screen.
    void origin(int& x, int& y) const {
        x = y = 0;
        if (host_.windowOrigin) host_.windowOrigin(x, y);
    }

    // Listener
    void childrenAdded(Node& parent, std::size_t first, std::size_t count) override;
    void childRemoved(Node& parent, Node& child) override;
    void nodeGone(Node& node) override;
    void subtreeLeaving(Node& top) override;
    void textInserted(Node& node, std::size_t offset, std::size_t count) override;
    void textRemoved(Node& node, std::size_t offset, std::string_view removed) override;
    void selectionChanged(Node& node) override;
    void caretMoved(Node& node) override;
    void focusMoved(Node* node) override;
    void statesChanged(Node& node, States changed) override;
    void announce(Node& source, std::string_view message) override;
    void actionQueued() override {
        if (host_.wake) host_.wake();
    }
    void frameStarting() override;

private:
    // Brings `list`'s exported rows up to date, telling clients what left and what came.
    void refreshList(Node& list);
    // Drops the objects of `tops` and everything under them, which left what clients see: a
    // client that still holds one finds it defunct.
    void release(const std::vector<Node*>& tops);
    // `row` left its list's exported rows: its objects stay until kMostRetired rows left since.
    void retire(Node& row);

    Node& root_;
    Model& model_;
    Host host_;
    NoticeNode notice_;
    std::unordered_map<Node*, Link*> objects_;  // holds one reference to each link's object
    std::unordered_map<Node*, std::vector<Node*>> lists_;  // the long lists' exported rows
    static constexpr std::size_t kMostRetired = 128;
    std::deque<Node*> retired_;  // rows that left them and still have objects, oldest first
    std::unique_ptr<GlibSource> source_;
    Node* focused_ = nullptr;  // tracked only while connected, when it always has an object
    bool tried_ = false;
    bool connected_ = false;
};

}  // namespace toolkit::access

// The GObject types (atk_object.cpp). ToolkitAccessible: every node, with AtkComponent.
// Subclasses add the interface a role needs: ToolkitButton (AtkAction), ToolkitText (AtkText),
// ToolkitImage (AtkImage), ToolkitFrame (AtkWindow, for window activation events). ToolkitUtil
// (atk_util.cpp) hands ATK the one bridge's root.
struct ToolkitAccessible {
    AtkObject parent_instance;
    toolkit::access::Link* link;
};
GType toolkit_accessible_get_type();
GType toolkit_button_get_type();
GType toolkit_text_get_type();
GType toolkit_image_get_type();
GType toolkit_frame_get_type();

namespace toolkit::access::atk {

// The link of an object made by objectFor(), and its node (nullptr once the node is gone).
inline Link* linkOf(gpointer object) { return reinterpret_cast<ToolkitAccessible*>(object)->link; }
inline Node* nodeOf(gpointer object) {
    Link* link = linkOf(object);
    return link ? link->node : nullptr;
}

// Each interface's functions, filled into its vtable (atk_component.cpp, atk_action.cpp,
// atk_text.cpp, atk_image.cpp).
void componentInit(AtkComponentIface* iface);
void actionInit(AtkActionIface* iface);
void textInit(AtkTextIface* iface);
void imageInit(AtkImageIface* iface);

// The object's name, as AtkObject gives it (atk_object.cpp).
const gchar* objectName(AtkObject* object);
// The object's extents in `type` coordinates, as AtkComponent gives them (atk_component.cpp).
void componentExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType type);

// Registers `bridge` as the process's ATK root, or forgets it (nullptr); ATK has one root per
// process (atk_util.cpp).
void setRootBridge(LinuxBridge* bridge);
// The bridge registered as ATK's root; nullptr when there is none.
LinuxBridge* rootBridge();

// Puts the launcher's own answers and refusals ahead of the bridge's on the connection the bridge
// serves (bus_filter_linux.cpp), once it is registered; and takes them away again, before it
// leaves. The connection is the process's one to the accessibility bus.
void installBusFilter();
void removeBusFilter();

}  // namespace toolkit::access::atk
