// Each tree's model: its focus, drawn table, action queue, and the notices sent to its listener.
#include "toolkit/access/accessible.h"

#include <cstdint>

namespace toolkit::access {

namespace {

// Actions waiting at most.
constexpr std::size_t kMostQueued = 4096;

}  // namespace

Model::~Model() {
    // Whatever a root that did not disown its children left behind.
    for (auto& [node, at] : drawn_) const_cast<Node*>(node)->drawn_ = false;
    // A node queued twice comes down by two here. Entries whose node was blanked by forget() or
    // forgetNode() are skipped.
    for (QueuedAction& queued : queue_)
        if (queued.node) --queued.node->queued_;
}

void Model::focusMoved(Node* node) {
    focus_ = node;
    // The mark climbs the parents, so that a later ~Node() or disown() comes back to this model
    // and clears focus_. Without it, focus_ could be left pointing at a destroyed node.
    if (node) node->holdsState();
    if (listener_) listener_->focusMoved(node);
}

void Model::nextFrame() {
    // Told before the clearing, so drawnAt() still answers from the previous frame while the
    // listener runs.
    if (listener_) listener_->frameStarting();
    for (auto& [node, at] : drawn_) const_cast<Node*>(node)->drawn_ = false;
    drawn_.clear();
}

bool Model::runQueuedActions() {
    bool ran = false;
    // Only what was queued before this call: an action that queues another runs it next time.
    for (std::size_t n = queue_.size(); n > 0 && !queue_.empty(); --n) {
        // Copied and taken off the queue before it runs, since the action may queue more or remove
        // nodes, and both change queue_.
        QueuedAction queued = queue_.front();
        queue_.pop_front();
        if (!queued.node) continue;
        // Counted down before the call, because the action may destroy the node; nothing here
        // touches it afterwards.
        --queued.node->queued_;
        queued.node->accessDoAction(queued.action);
        ran = true;
    }
    return ran;
}

// Blanked entries stay in the queue but do not count, so a queue of nothing else gives false.
bool Model::actionsQueued() const {
    for (const QueuedAction& queued : queue_)
        if (queued.node) return true;
    return false;
}

// disown() calls this while `top` is still linked to its parent: childRemoved() is given that
// parent. The listener hears of it first, before focus, extents and queued actions are dropped.
void Model::forget(Node& top) {
    if (listener_) {
        if (top.exported_ && top.parent_) listener_->childRemoved(*top.parent_, top);
        listener_->subtreeLeaving(top);
    }
    // within() climbs from focus_, so focus deep inside the subtree is dropped too; a null focus_
    // gives false.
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
            // Blanked rather than erased: the entry still takes a slot against kMostQueued until
            // runQueuedActions() pops it.
            queued.node = nullptr;
        }
}

// Called from ~Node() for this one node, not its descendants. The drawn_ and queued_ fields spare
// a map lookup and a queue scan when the node has nothing there.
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

// Only the root's accessModel() is asked, so each call costs the node's depth. On null, notices
// and queued actions are dropped.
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
    // Comes last, so a listener that asks actionsQueued() at once gets true.
    if (model->listener_) model->listener_->actionQueued();
}

// ---- frames

void markDrawn(Node& node, const Extents& at) {
    Model* model = modelOf(node);
    if (!model) return;
    node.drawn_ = true;
    node.holdsState();
    // Marking a node again in the same frame replaces its extents.
    model->drawn_[&node] = at;
}

std::optional<Extents> drawnAt(const Node& node) {
    // The flag answers for undrawn nodes without climbing to the root.
    if (!node.drawn_) return std::nullopt;
    Model* model = modelOf(node);
    if (!model) return std::nullopt;
    auto it = model->drawn_.find(&node);
    return it == model->drawn_.end() ? std::nullopt : std::optional<Extents>(it->second);
}

}  // namespace toolkit::access
