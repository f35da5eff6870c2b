// The accessibility model: what each element of a window tells assistive technologies (screen
// readers, voice control) about itself, whatever the platform's accessibility interface.
//
// Supports:
//  - a role, name, description, states and named actions ("click") per node;
//  - extents in window coordinates (the backend converts them to the screen's);
//  - children on demand, as a count and the child at an index, so that a list of 100,000 rows
//    costs nothing until a client asks for a row;
//  - grouping nodes without an object of their own (role none), whose children take their place;
//  - read-only text with character offsets, a caret and a selection;
//  - change notices (children, text, focus, states, announcements, a frame's start) that cost
//    one branch while no backend listens;
//  - actions that clients ask for queued and run later, where the event loop runs input;
//  - one Model per tree (a window's), held by the tree's root: its listener, focus, drawn table
//    and action queue, so two trees (two windows, two tests) share nothing.
// Does not: talk to any platform (bridge.h does), own nodes, or run threads. Everything here is
// used from the thread that runs the event loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace toolkit::access {

enum class Role {
    none,  // a grouping that clients do not see: its children stand in its place
    application,
    frame,
    scrollPane,
    list,
    listItem,
    group,  // controls that belong together under one name (a list's row of buttons)
    image,
    label,
    pushButton,
    text,
};

// State bits; a node's states are any combination.
enum State : std::uint32_t {
    focusable = 1u << 0,
    focused = 1u << 1,
    showing = 1u << 2,  // on screen now (drawn in the latest frame)
    visible = 1u << 3,  // would be on screen if nothing covered it or scrolled it away
    enabled = 1u << 4,
    multiLine = 1u << 5,
    readOnly = 1u << 6,
    selectableText = 1u << 7,
    active = 1u << 8,         // a frame whose window has the keyboard
    manyChildren = 1u << 9,   // children are many and made on demand: backends export those near the view
};
using States = std::uint32_t;

// A rectangle in window coordinates (Dear ImGui's: pixels on X11, points on macOS).
struct Extents {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const Extents&) const = default;
};

// Character offsets over UTF-8 text: counts characters as base::nextCodePoint decodes them (an
// ill-formed sequence is one U+FFFD), and maps offsets both ways in time that follows a 1 KiB
// stretch, not the text's length.
class CharIndex {
public:
    // Re-indexes `text` after a change that left its first `unchanged` bytes as they were (0: all
    // of it is new). Costs what the changed tail costs.
    void update(std::string_view text, std::size_t unchanged);
    // The number of characters.
    std::size_t chars() const { return chars_; }
    // The byte where character `offset` starts; the text's size for offsets at or past the end.
    std::size_t byteOf(std::size_t offset) const;
    // The character that byte `offset` belongs to; chars() at or past the end.
    std::size_t charOf(std::size_t offset) const;

private:
    struct Mark {
        std::size_t byte;
        std::size_t chars;
    };
    std::string_view text_;
    std::vector<Mark> marks_{Mark{0, 0}};  // a character start about every 1 KiB
    std::size_t chars_ = 0;
};

// `text` as the screen shows it (base::shownText), which every platform interface can carry:
// each control character (NUL too, which D-Bus and C strings cannot hold), DEL and ill-formed
// sequence becomes U+FFFD, but line feeds in a `multiLine` text, which end its lines. One
// character in, one character out, so CharIndex offsets hold for the result.
std::string exportable(std::string_view text, bool multiLine = false);

class Node;
class Model;
class Listener;

// The read-only text of a node (the log).
class Text {
public:
    // The whole text, UTF-8 (exported as it shows: see exportable()).
    virtual std::string_view accessText() const = 0;
    // Character offsets over accessText(), kept up to date by the text's owner.
    virtual const CharIndex& accessChars() const = 0;
    // The caret's character offset.
    virtual std::size_t accessCaret() const { return 0; }
    // The selection as character offsets [first, second); nullopt without one.
    virtual std::optional<std::pair<std::size_t, std::size_t>> accessSelection() const { return std::nullopt; }
    // Selects characters [start, end) as the user would; false when the text cannot be selected.
    virtual bool accessSelect(std::size_t, std::size_t) { return false; }
    // Removes the selection; false when there was none.
    virtual bool accessUnselect() { return false; }

protected:
    ~Text() = default;
};

// One node of the model. Elements of the toolkit are nodes; a copy is a new node with no parent.
class Node {
public:
    Node() = default;
    Node(const Node&) {}
    Node& operator=(const Node&) { return *this; }
    virtual ~Node();

    virtual Role accessRole() const = 0;
    // What the node is called: a button's function, a row's project, a label's text.
    virtual std::string accessName() const { return {}; }
    // What it does or holds, beyond its name ("Start project Orbit").
    virtual std::string accessDescription() const { return {}; }
    virtual States accessStates() const { return 0; }
    // Where it was last drawn; nullopt when it never was.
    virtual std::optional<Extents> accessExtents() const { return std::nullopt; }

    // Children, counted and fetched on demand. Role none children are flattened by the helpers
    // below; backends use those, not these.
    virtual std::size_t accessChildCount() const { return 0; }
    virtual Node* accessChild(std::size_t) const { return nullptr; }
    // The children drawn in the latest frame, as a range [first, last) of accessChild() indices:
    // where a client's "what is at this point" looks. All of them, unless a long list knows better.
    virtual std::pair<std::size_t, std::size_t> accessShownRange() const { return {0, accessChildCount()}; }

    // What this node calls or says of its child `child` ("Delete" for "X", "Start project Orbit"),
    // when it knows better than the child; empty: the child's own.
    virtual std::string accessChildName(const Node&) const { return {}; }
    virtual std::string accessChildDescription(const Node&) const { return {}; }

    // Named actions ("click"). accessDoAction() runs one now; only runQueuedActions() calls it.
    virtual std::size_t accessActionCount() const { return 0; }
    virtual std::string accessActionName(std::size_t) const { return {}; }
    virtual std::string accessActionDescription(std::size_t) const { return {}; }
    virtual void accessDoAction(std::size_t) {}

    // The node's text; nullptr for nodes without one.
    virtual Text* accessTextPart() { return nullptr; }

    // For the root of a tree: the model that keeps the tree's state, the same for as long as the
    // root has children; nullptr for every other node. In a tree without a model nothing is
    // recorded as drawn, focused or queued, and notices go nowhere.
    virtual Model* accessModel() const { return nullptr; }

    // The parent that adopted this node, and the index it gave; nullptr for a root.
    Node* accessParent() const { return parent_; }
    std::size_t accessIndex() const { return index_; }
    // Makes this node `child`'s parent, at index `index` of accessChild(). A parent disowns the
    // children it still holds before it is destroyed, should any of them outlive it (a root
    // before its model goes); a child destroyed while adopted leaves its parent as if disowned.
    void adopt(Node& child, std::size_t index);
    // Forgets `child` (a parent that drops it, or before it goes to another parent). The tree's
    // model forgets the child and everything under it: clients that saw them hear that they
    // left, and their objects are defunct.
    void disown(Node& child);

    // Whether it was drawn in the latest frame (see drawnAt()).
    bool accessDrawn() const { return drawn_; }

    // For backends: whether a platform object was made for this node. The listener hears when
    // such a node goes (Listener::nodeGone), and when it leaves its parent.
    bool accessExported() const { return exported_; }
    void setAccessExported(bool exported);

private:
    friend class Model;
    friend void queueAction(Node&, std::size_t);
    // Marks this node and its ancestors as holding state in the model (or above a node that does).
    void holdsState();
    // Kept small: a long list holds six nodes a row.
    Node* parent_ = nullptr;
    std::uint32_t index_ = 0;
    std::uint32_t noneChildren_ = 0;  // adopted children of role none, which flattening expands
    std::uint16_t queued_ = 0;        // actions waiting in the queue
    bool countedNone_ = false;        // counted in the parent's noneChildren_
    bool exported_ = false;
    bool drawn_ = false;              // in the latest frame's table of drawn nodes
    // This node or one under it has been drawn, focused, queued or exported: when it leaves the
    // tree, the model has something to forget. Set on every ancestor of such a node; never reset.
    bool holds_ = false;
    friend std::size_t childCount(const Node&);
    friend Node* child(const Node&, std::size_t);
    friend std::size_t indexOf(const Node&);
    friend void markDrawn(Node&, const Extents&);
    friend std::optional<Extents> drawnAt(const Node&);
};

// The children that clients see: `node`'s, with role none children replaced by theirs.
std::size_t childCount(const Node& node);
Node* child(const Node& node, std::size_t index);
// The parent that clients see (role none parents skipped), and the index among its children
// that clients see; nullptr for a root.
Node* parentOf(const Node& node);
std::size_t indexOf(const Node& node);
// Whether `node` is `top` or lies under it (false for nullptr).
bool within(const Node* node, const Node& top);

// Where change notices go: the backend that exports the tree. One per model.
class Listener {
public:
    // `parent` has `count` new children, at [first, first + count).
    virtual void childrenAdded(Node& parent, std::size_t first, std::size_t count) = 0;
    // `child`, which is exported, is leaving `parent` (still linked to it: disowned or destroyed).
    // Children that are not leave without a notice: no client has seen them.
    virtual void childRemoved(Node& parent, Node& child) = 0;
    // `node`, which is exported, is being destroyed; nothing may use it after this returns (its
    // derived parts are gone already: only its address and parent links are left).
    virtual void nodeGone(Node& node) = 0;
    // `top` is leaving the tree (still linked to it): every exported node from `top` down is to be
    // treated as gone, since the tree will not hear of them again.
    virtual void subtreeLeaving(Node& top) = 0;
    // `count` characters were inserted at character `offset` of `node`'s text.
    virtual void textInserted(Node& node, std::size_t offset, std::size_t count) = 0;
    // `removed` (the old text from character `offset` on) was taken out of `node`'s text.
    virtual void textRemoved(Node& node, std::size_t offset, std::string_view removed) = 0;
    // The selection of `node`'s text changed.
    virtual void selectionChanged(Node& node) = 0;
    // The caret of `node`'s text moved (Text::accessCaret has where to).
    virtual void caretMoved(Node& node) = 0;
    // The keyboard focus moved to `node`, or to nothing.
    virtual void focusMoved(Node* node) = 0;
    // The bits `changed` of `node`'s states flipped; accessStates() has the new values.
    virtual void statesChanged(Node& node, States changed) = 0;
    // Something happened that a screen reader should say once, politely ("Start Project Orbit").
    virtual void announce(Node& source, std::string_view message) = 0;
    // An action was queued: the event loop should run the queue soon.
    virtual void actionQueued() = 0;
    // A frame starts, the latest one's drawing complete: what it drew (a long list's view, and so
    // the rows it exports) can be compared with what clients were last told.
    virtual void frameStarting() {}

protected:
    ~Listener() = default;
};

// The state of one tree: who exports it, where the keyboard focus is, where the latest frame
// drew its nodes, and the actions that clients asked for. The tree's root holds it
// (Node::accessModel()), and it outlives the root's children.
class Model {
public:
    Model() = default;
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // The backend that exports the tree; nullptr when none does.
    Listener* listener() const { return listener_; }
    void setListener(Listener* listener) { listener_ = listener; }

    // The keyboard focus moved to `node` (in this tree), or to nothing; the listener hears it.
    void focusMoved(Node* node);
    // The node that has the keyboard focus, as the last focusMoved() said (nullptr once it is
    // destroyed or leaves the tree); backends report it as focused whatever its own states say.
    Node* focused() const { return focus_; }

    // A frame starts: nothing is drawn in it yet (see markDrawn()).
    void nextFrame();

    // Runs the queued actions in the order they came; true when any ran.
    bool runQueuedActions();
    // Whether any action waits.
    bool actionsQueued() const;

private:
    friend class Node;
    friend void queueAction(Node&, std::size_t);
    friend void markDrawn(Node&, const Extents&);
    friend std::optional<Extents> drawnAt(const Node&);

    struct QueuedAction {
        Node* node;  // nullptr once the node is gone
        std::size_t action;
    };
    // Forgets `top` and everything under it, which are leaving the tree.
    void forget(Node& top);
    // Forgets `node` alone, which is being destroyed.
    void forgetNode(Node& node);

    Listener* listener_ = nullptr;
    Node* focus_ = nullptr;
    std::unordered_map<const Node*, Extents> drawn_;  // the latest frame's
    std::deque<QueuedAction> queue_;
};

// The model of the tree that `node` is in (its root's); nullptr when the root has none.
Model* modelOf(const Node& node);
// The listener of that model; nullptr when there is none.
Listener* listenerOf(const Node& node);

// Notices for the listener of the node's tree: nothing happens when there is none.
void childrenAdded(Node& parent, std::size_t first, std::size_t count);
void textInserted(Node& node, std::size_t offset, std::size_t count);
void textRemoved(Node& node, std::size_t offset, std::string_view removed);
void selectionChanged(Node& node);
void caretMoved(Node& node);
void statesChanged(Node& node, States changed);
void announce(Node& source, std::string_view message);

// Queues action `action` of `node`, to run at its model's next runQueuedActions(); forgotten if
// the node is destroyed or leaves the tree first, and dropped when 4,096 actions wait already or
// the tree has no model.
void queueAction(Node& node, std::size_t action);

// Records where `node` was drawn in its model's latest frame (nothing without a model): a table
// of the few that were, so that the rows of a long list carry nothing for it.
void markDrawn(Node& node, const Extents& at);
// Where `node` was drawn in its model's latest frame; nullopt when it was not drawn in it.
std::optional<Extents> drawnAt(const Node& node);

}  // namespace toolkit::access
