// The accessibility model's workings: character offsets, exportable text, the tree's links and
// flattened children, and each tree's model (its focus, drawn table, action queue and notices).
#include "toolkit/access/accessible.h"

#include "base/utf8.h"

#include <algorithm>

namespace toolkit::access {

namespace {

// A character start about every this many bytes.
constexpr std::size_t kMarkSpacing = 1024;
// Actions waiting at most.
constexpr std::size_t kMostQueued = 4096;

// How many nodes clients see in place of `node`: itself, or its children when it has role none.
std::size_t flatCount(const Node& node) {
    return node.accessRole() == Role::none ? childCount(node) : 1;
}

// Whether `node` is `top` or under it.
bool within(const Node* node, const Node& top) {
    for (; node; node = node->accessParent())
        if (node == &top) return true;
    return false;
}

}  // namespace

// ---- UTF-8

std::string exportable(std::string_view text, bool multiLine) { return base::shownText(text, multiLine); }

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
    if (holds_)
        if (Model* model = modelOf(*this)) model->forgetNode(*this);
    if (parent_ && countedNone_) --parent_->noneChildren_;
}

void Node::adopt(Node& child, std::size_t index) {
    if (child.parent_) child.parent_->disown(child);
    child.parent_ = this;
    child.index_ = std::uint32_t(index);
    child.countedNone_ = child.accessRole() == Role::none;
    if (child.countedNone_) ++noneChildren_;
    if (child.holds_) holdsState();  // what the child still marks stays findable from above
}

void Node::disown(Node& child) {
    if (child.parent_ != this) return;
    if (child.holds_)
        if (Model* model = modelOf(*this)) model->forget(child);
    if (child.countedNone_) --noneChildren_;
    child.parent_ = nullptr;
    child.index_ = 0;
    child.countedNone_ = false;
}

void Node::setAccessExported(bool exported) {
    exported_ = exported;
    if (exported) holdsState();
}

void Node::holdsState() {
    for (Node* n = this; n && !n->holds_; n = n->parent_) n->holds_ = true;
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

// ---- the model

Model::~Model() {
    // Whatever a root that did not disown its children left behind.
    for (auto& [node, at] : drawn_) const_cast<Node*>(node)->drawn_ = false;
    for (QueuedAction& queued : queue_)
        if (queued.node) --queued.node->queued_;
}

void Model::focusMoved(Node* node) {
    focus_ = node;
    if (node) node->holdsState();
    if (listener_) listener_->focusMoved(node);
}

void Model::nextFrame() {
    if (listener_) listener_->frameStarting();
    for (auto& [node, at] : drawn_) const_cast<Node*>(node)->drawn_ = false;
    drawn_.clear();
}

bool Model::runQueuedActions() {
    bool ran = false;
    // Only what was queued before this call: an action that queues another runs it next time.
    for (std::size_t n = queue_.size(); n > 0 && !queue_.empty(); --n) {
        QueuedAction queued = queue_.front();
        queue_.pop_front();
        if (!queued.node) continue;
        --queued.node->queued_;
        queued.node->accessDoAction(queued.action);
        ran = true;
    }
    return ran;
}

bool Model::actionsQueued() const {
    for (const QueuedAction& queued : queue_)
        if (queued.node) return true;
    return false;
}

void Model::forget(Node& top) {
    if (listener_) {
        if (top.exported_ && top.parent_) listener_->childRemoved(*top.parent_, top);
        listener_->subtreeLeaving(top);
    }
    if (within(focus_, top)) focus_ = nullptr;
    for (auto it = drawn_.begin(); it != drawn_.end();) {
        if (within(it->first, top)) {
            const_cast<Node*>(it->first)->drawn_ = false;
            it = drawn_.erase(it);
        } else {
            ++it;
        }
    }
    for (QueuedAction& queued : queue_)
        if (queued.node && within(queued.node, top)) {
            --queued.node->queued_;
            queued.node = nullptr;
        }
}

void Model::forgetNode(Node& node) {
    if (focus_ == &node) focus_ = nullptr;
    if (node.drawn_) drawn_.erase(&node);
    if (node.exported_ && listener_) {
        if (node.parent_) listener_->childRemoved(*node.parent_, node);
        listener_->nodeGone(node);
    }
    if (node.queued_)
        for (QueuedAction& queued : queue_)
            if (queued.node == &node) queued.node = nullptr;
}

Model* modelOf(const Node& node) {
    const Node* root = &node;
    while (const Node* parent = root->accessParent()) root = parent;
    return root->accessModel();
}

Listener* listenerOf(const Node& node) {
    Model* model = modelOf(node);
    return model ? model->listener() : nullptr;
}

// ---- notices

void childrenAdded(Node& parent, std::size_t first, std::size_t count) {
    if (count == 0) return;
    if (Listener* listener = listenerOf(parent)) listener->childrenAdded(parent, first, count);
}
void textInserted(Node& node, std::size_t offset, std::size_t count) {
    if (count == 0) return;
    if (Listener* listener = listenerOf(node)) listener->textInserted(node, offset, count);
}
void textRemoved(Node& node, std::size_t offset, std::string_view removed) {
    if (removed.empty()) return;
    if (Listener* listener = listenerOf(node)) listener->textRemoved(node, offset, removed);
}
void selectionChanged(Node& node) {
    if (Listener* listener = listenerOf(node)) listener->selectionChanged(node);
}
void caretMoved(Node& node) {
    if (Listener* listener = listenerOf(node)) listener->caretMoved(node);
}
void statesChanged(Node& node, States changed) {
    if (!changed) return;
    if (Listener* listener = listenerOf(node)) listener->statesChanged(node, changed);
}
void announce(Node& source, std::string_view message) {
    if (Listener* listener = listenerOf(source)) listener->announce(source, message);
}

// ---- actions

void queueAction(Node& node, std::size_t action) {
    Model* model = modelOf(node);
    // A client that asks faster than the loop runs loses what is past the bound, as keys typed
    // into a full buffer would be.
    if (!model || model->queue_.size() >= kMostQueued || node.queued_ == UINT16_MAX) return;
    model->queue_.push_back(Model::QueuedAction{&node, action});
    ++node.queued_;
    node.holdsState();
    if (model->listener_) model->listener_->actionQueued();
}

// ---- frames

void markDrawn(Node& node, const Extents& at) {
    Model* model = modelOf(node);
    if (!model) return;
    node.drawn_ = true;
    node.holdsState();
    model->drawn_[&node] = at;
}

std::optional<Extents> drawnAt(const Node& node) {
    if (!node.drawn_) return std::nullopt;
    Model* model = modelOf(node);
    if (!model) return std::nullopt;
    auto it = model->drawn_.find(&node);
    return it == model->drawn_.end() ? std::nullopt : std::optional<Extents>(it->second);
}

}  // namespace toolkit::access
