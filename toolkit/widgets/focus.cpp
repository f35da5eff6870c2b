#include "toolkit/widgets/focus.h"

#include "toolkit/widgets/element.h"
#include "toolkit/widgets/widgets.h"

namespace toolkit {

// ---- FocusOrder

void FocusOrder::add(Button& button) {
    if (!entries_.empty() && !lineOpen_) ++line_;
    std::size_t column = lineOpen_ && !entries_.empty() ? entries_.back().column + 1 : 0;
    entries_.push_back(Entry{&button, line_, column, box_, child_});
    lineOpen_ = true;
}

void FocusOrder::endLine() { lineOpen_ = false; }

void FocusOrder::enterChild(const VBox& box, std::size_t child) {
    endLine();
    box_ = &box;
    child_ = child;
}

// ---- Focus

void Focus::reset(Element* root) {
    root_ = root;
    version_ = structureVersion();
    FocusOrder order;
    if (root) root->collectFocusable(order);
    entries_ = std::move(order.entries_);
    queue_.clear();
    index_ = -1;
    ring_ = scroll_ = false;
}

void Focus::key(FocusKey key) { queue_.push_back(key); }

void Focus::refresh() {
    // The tree changed since the buttons were collected: some may be gone, so collect them again
    // and let go of the focus rather than keep a pointer to a destroyed button.
    if (version_ == structureVersion()) return;
    std::deque<FocusKey> queued = std::move(queue_);
    reset(root_);
    queue_ = std::move(queued);
}

bool Focus::apply() {
    refresh();
    bool acted = false;
    while (!queue_.empty()) {
        FocusKey key = queue_.front();
        queue_.pop_front();
        if (entries_.empty()) continue;
        acted = true;
        if (key == FocusKey::press) {
            // Only a focus the user can see: a click elsewhere leaves no hidden target.
            if (ring_ && index_ >= 0) entries_[std::size_t(index_)].button->tap();
            continue;
        }
        move(key);
        ring_ = scroll_ = true;
    }
    return acted;
}

void Focus::move(FocusKey key) {
    // A focus without a ring (after a click) is where moving starts from.
    const std::ptrdiff_t count = std::ptrdiff_t(entries_.size());
    switch (key) {
    case FocusKey::next:
    case FocusKey::right:
        index_ = index_ < 0 ? 0 : (index_ + 1) % count;
        break;
    case FocusKey::previous:
    case FocusKey::left:
        index_ = index_ < 0 ? count - 1 : (index_ + count - 1) % count;
        break;
    case FocusKey::up:
    case FocusKey::down: {
        if (index_ < 0) {
            index_ = key == FocusKey::down ? 0 : count - 1;
            break;
        }
        const FocusOrder::Entry& at = entries_[std::size_t(index_)];
        const std::size_t lastLine = entries_.back().line;
        const std::size_t line = key == FocusKey::down ? (at.line == lastLine ? 0 : at.line + 1)
                                                       : (at.line == 0 ? lastLine : at.line - 1);
        // The entry of `line` in the same column, or that line's last.
        std::ptrdiff_t found = -1;
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            const FocusOrder::Entry& e = entries_[std::size_t(i)];
            if (e.line != line) continue;
            found = i;
            if (e.column >= at.column) break;
        }
        if (found >= 0) index_ = found;
        break;
    }
    case FocusKey::press: break;
    }
}

void Focus::clicked(const Button& button) {
    refresh();
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].button == &button) index_ = std::ptrdiff_t(i);
    ring_ = false;
}

bool Focus::ringOn(const Button& button) {
    refresh();
    return ring_ && index_ >= 0 && entries_[std::size_t(index_)].button == &button;
}

bool Focus::takeScroll(const VBox& box, std::size_t& child) {
    refresh();
    if (!scroll_ || index_ < 0 || entries_[std::size_t(index_)].box != &box) return false;
    child = entries_[std::size_t(index_)].child;
    scroll_ = false;
    return true;
}

Button* Focus::current() {
    refresh();
    return index_ >= 0 ? entries_[std::size_t(index_)].button : nullptr;
}

}  // namespace toolkit
