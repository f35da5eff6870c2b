#include "toolkit/access/accessible.h"

#include "base/utf8.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace toolkit::access {

namespace {

// A character start about every this many bytes.
constexpr std::size_t kMarkSpacing = 1024;
// Actions waiting at most.
constexpr std::size_t kMostQueued = 4096;

Listener* theListener = nullptr;
Node* theFocus = nullptr;
std::unordered_map<const Node*, Extents> drawnTable;  // the latest frame's

struct QueuedAction {
    Node* node;  // nullptr once the node is gone
    std::size_t action;
};
std::deque<QueuedAction> actionQueue;

// How many nodes clients see in place of `node`: itself, or its children when it has role none.
std::size_t flatCount(const Node& node) {
    return node.accessRole() == Role::none ? childCount(node) : 1;
}

}  // namespace

// ---- UTF-8

std::string exportable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = base::nextCodePoint(text, i);
        if (c == 0 || (c == base::kReplacementCharacter && text.substr(start, i - start) != base::kReplacementUtf8))
            out += base::kReplacementUtf8;
        else
            out.append(text, start, i - start);
    }
    return out;
}

// ---- CharIndex

void CharIndex::update(std::string_view text, std::size_t unchanged) {
    text_ = text;
    unchanged = std::min(unchanged, text.size());
    // Marks at or before the unchanged prefix's end stay; the last of them may sit where a
    // character had been cut off, so decoding restarts from it.
    while (marks_.size() > 1 && marks_.back().byte > unchanged) marks_.pop_back();
    if (unchanged == 0) marks_.assign(1, Mark{0, 0});
    std::size_t at = marks_.back().byte;
    std::size_t chars = marks_.back().chars;
    std::size_t nextMark = at + kMarkSpacing;
    while (at < text.size()) {
        if (at >= nextMark) {
            marks_.push_back(Mark{at, chars});
            nextMark = at + kMarkSpacing;
        }
        base::nextCodePoint(text, at);
        ++chars;
    }
    chars_ = chars;
}

std::size_t CharIndex::byteOf(std::size_t offset) const {
    if (offset >= chars_) return text_.size();
    auto mark = std::prev(std::upper_bound(marks_.begin(), marks_.end(), offset,
                                           [](std::size_t o, const Mark& m) { return o < m.chars; }));
    std::size_t at = mark->byte;
    for (std::size_t c = mark->chars; c < offset; ++c) base::nextCodePoint(text_, at);
    return at;
}

std::size_t CharIndex::charOf(std::size_t offset) const {
    if (offset >= text_.size()) return chars_;
    auto mark = std::prev(std::upper_bound(marks_.begin(), marks_.end(), offset,
                                           [](std::size_t o, const Mark& m) { return o < m.byte; }));
    std::size_t at = mark->byte;
    std::size_t chars = mark->chars;
    while (true) {
        std::size_t next = at;
        base::nextCodePoint(text_, next);
        if (next > offset) return chars;
        at = next;
        ++chars;
    }
}

// ---- Node

Node::~Node() {
    if (theFocus == this) theFocus = nullptr;
    if (drawn_) drawnTable.erase(this);
    if (exported_ && theListener) {
        if (parent_) theListener->childRemoved(*parent_, *this);
        theListener->nodeGone(*this);
    }
    if (parent_ && countedNone_) --parent_->noneChildren_;
    if (queued_)
        for (QueuedAction& queued : actionQueue)
            if (queued.node == this) queued.node = nullptr;
}

void Node::adopt(Node& child, std::size_t index) {
    if (child.parent_) child.parent_->disown(child);
    child.parent_ = this;
    child.index_ = std::uint32_t(index);
    child.countedNone_ = child.accessRole() == Role::none;
    if (child.countedNone_) ++noneChildren_;
}

void Node::disown(Node& child) {
    if (child.parent_ != this) return;
    if (child.exported_ && theListener) theListener->childRemoved(*this, child);
    if (child.countedNone_) --noneChildren_;
    child.parent_ = nullptr;
    child.index_ = 0;
    child.countedNone_ = false;
}

std::size_t childCount(const Node& node) {
    if (node.noneChildren_ == 0) return node.accessChildCount();
    std::size_t count = 0;
    for (std::size_t i = 0, n = node.accessChildCount(); i < n; ++i)
        if (const Node* c = node.accessChild(i)) count += flatCount(*c);
    return count;
}

Node* child(const Node& node, std::size_t index) {
    if (node.noneChildren_ == 0) return node.accessChild(index);
    for (std::size_t i = 0, n = node.accessChildCount(); i < n; ++i) {
        Node* c = node.accessChild(i);
        if (!c) continue;
        const std::size_t here = flatCount(*c);
        if (index < here) return c->accessRole() == Role::none ? child(*c, index) : c;
        index -= here;
    }
    return nullptr;
}

Node* parentOf(const Node& node) {
    Node* parent = node.accessParent();
    while (parent && parent->accessRole() == Role::none) parent = parent->accessParent();
    return parent;
}

std::size_t indexOf(const Node& node) {
    // The offset of `node` among its parent's flattened children, then of that parent among its
    // own, while the parents are of role none.
    std::size_t index = 0;
    const Node* at = &node;
    while (const Node* parent = at->accessParent()) {
        if (parent->noneChildren_ == 0) {
            index += at->accessIndex();
        } else {
            for (std::size_t i = 0; i < at->accessIndex() && i < parent->accessChildCount(); ++i)
                if (const Node* c = parent->accessChild(i)) index += flatCount(*c);
        }
        if (parent->accessRole() != Role::none) break;
        at = parent;
    }
    return index;
}

// ---- notices

Listener* listener() { return theListener; }
void setListener(Listener* listener) { theListener = listener; }

void childrenAdded(Node& parent, std::size_t first, std::size_t count) {
    if (theListener && count > 0) theListener->childrenAdded(parent, first, count);
}
void textInserted(Node& node, std::size_t offset, std::size_t count) {
    if (theListener && count > 0) theListener->textInserted(node, offset, count);
}
void textRemoved(Node& node, std::size_t offset, std::string_view removed) {
    if (theListener && !removed.empty()) theListener->textRemoved(node, offset, removed);
}
void selectionChanged(Node& node) {
    if (theListener) theListener->selectionChanged(node);
}
void focusMoved(Node* node) {
    theFocus = node;
    if (theListener) theListener->focusMoved(node);
}
Node* focusedNode() { return theFocus; }
void statesChanged(Node& node, States changed) {
    if (theListener && changed) theListener->statesChanged(node, changed);
}
void announce(Node& source, std::string_view message) {
    if (theListener) theListener->announce(source, message);
}

// ---- actions

void queueAction(Node& node, std::size_t action) {
    // A client that asks faster than the loop runs loses what is past the bound, as keys typed
    // into a full buffer would be.
    if (actionQueue.size() >= kMostQueued || node.queued_ == UINT16_MAX) return;
    actionQueue.push_back(QueuedAction{&node, action});
    ++node.queued_;
    if (theListener) theListener->actionQueued();
}

bool runQueuedActions() {
    bool ran = false;
    // Only what was queued before this call: an action that queues another runs it next time.
    for (std::size_t n = actionQueue.size(); n > 0 && !actionQueue.empty(); --n) {
        QueuedAction queued = actionQueue.front();
        actionQueue.pop_front();
        if (!queued.node) continue;
        --queued.node->queued_;
        queued.node->accessDoAction(queued.action);
        ran = true;
    }
    return ran;
}

bool actionsQueued() {
    for (const QueuedAction& queued : actionQueue)
        if (queued.node) return true;
    return false;
}

// ---- frames

void nextFrame() {
    for (auto& [node, at] : drawnTable) const_cast<Node*>(node)->drawn_ = false;
    drawnTable.clear();
}

void markDrawn(Node& node, const Extents& at) {
    node.drawn_ = true;
    drawnTable[&node] = at;
}

std::optional<Extents> drawnAt(const Node& node) {
    if (!node.drawn_) return std::nullopt;
    auto it = drawnTable.find(&node);
    return it == drawnTable.end() ? std::nullopt : std::optional<Extents>(it->second);
}

}  // namespace toolkit::access
