#include "toolkit/widgets/focus.h"

#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/widgets.h"

#include <algorithm>

namespace toolkit {

// ---- FocusOrder

void FocusOrder::add(Focusable& element) {
    if (!entries_.empty() && !lineOpen_) ++line_;
    std::size_t column = lineOpen_ && !entries_.empty() ? entries_.back().column + 1 : 0;
    element.focusSlot_ = entries_.size();
    entries_.push_back(Entry{&element, line_, column, box_, child_, !element.ownsNavigationKeys()});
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

void Focus::key(KeyPress key) { queue_.push_back(key); }

void Focus::refresh() {
    // The tree changed since the elements were collected: some may be gone, so collect them
    // again and let go of the focus rather than keep a pointer to a destroyed element.
    if (version_ == structureVersion()) return;
    std::deque<KeyPress> queued = std::move(queue_);
    reset(root_);
    queue_ = std::move(queued);
}

bool Focus::apply() {
    refresh();
    bool acted = false;
    while (!queue_.empty()) {
        const KeyPress key = queue_.front();
        queue_.pop_front();
        if (entries_.empty()) continue;
        acted = true;
        if (index_ >= 0 && entries_[std::size_t(index_)].element->focusedKey(key, ring_)) continue;
        // Nothing focused takes it: a press or a shortcut with no target does nothing.
        if (key.key == FocusKey::press || key.key == FocusKey::selectAll || key.key == FocusKey::copy) continue;
        move(key);
        ring_ = scroll_ = index_ >= 0;
    }
    return acted;
}

std::ptrdiff_t Focus::onLine(std::size_t line, std::size_t column) const {
    std::ptrdiff_t found = -1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const FocusOrder::Entry& e = entries_[i];
        if (e.line != line || !e.grid) continue;
        found = std::ptrdiff_t(i);
        if (e.column >= column) break;
    }
    return found;
}

void Focus::move(const KeyPress& key) {
    // A focus without a ring (after a click) is where moving starts from.
    const std::ptrdiff_t count = std::ptrdiff_t(entries_.size());
    if (key.key == FocusKey::next) {
        index_ = index_ < 0 ? 0 : (index_ + 1) % count;
        return;
    }
    if (key.key == FocusKey::previous) {
        index_ = index_ < 0 ? count - 1 : (index_ + count - 1) % count;
        return;
    }

    // The navigation keys move among the grid: the entries that do not own those keys.
    std::vector<std::size_t> grid, lines;  // grid entries in order; their lines, each once
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].grid) continue;
        grid.push_back(i);
        if (lines.empty() || lines.back() != entries_[i].line) lines.push_back(entries_[i].line);
    }
    if (grid.empty()) return;
    const bool fromNothing = index_ < 0 || !entries_[std::size_t(index_)].grid;
    const bool forward = key.key == FocusKey::right || key.key == FocusKey::down ||
                         key.key == FocusKey::pageDown || key.key == FocusKey::end;
    if (fromNothing && key.key != FocusKey::home && key.key != FocusKey::end) {
        index_ = std::ptrdiff_t(forward ? grid.front() : grid.back());
        return;
    }
    const FocusOrder::Entry at = fromNothing ? entries_[grid.front()] : entries_[std::size_t(index_)];
    const std::size_t lineIndex = std::size_t(std::lower_bound(lines.begin(), lines.end(), at.line) - lines.begin());
    std::size_t targetLine = at.line;
    switch (key.key) {
    case FocusKey::left:
    case FocusKey::right: {
        const std::size_t here = std::size_t(std::find(grid.begin(), grid.end(), std::size_t(index_)) - grid.begin());
        const std::size_t n = grid.size();
        index_ = std::ptrdiff_t(grid[forward ? (here + 1) % n : (here + n - 1) % n]);
        return;
    }
    case FocusKey::up:
    case FocusKey::down: {
        const std::size_t n = lines.size();
        targetLine = lines[forward ? (lineIndex + 1) % n : (lineIndex + n - 1) % n];
        break;
    }
    case FocusKey::home: targetLine = lines.front(); break;
    case FocusKey::end: targetLine = lines.back(); break;
    case FocusKey::pageUp:
    case FocusKey::pageDown: {
        // A page of the list that holds the row, then the nearest row with buttons, not past
        // either end.
        std::size_t target = lineIndex;
        if (at.box) {
            const std::size_t child = at.box->childAPageAway(at.child, forward);
            auto childOf = [&](std::size_t li) {
                for (std::size_t i : grid)
                    if (entries_[i].line == lines[li]) return entries_[i].box == at.box ? entries_[i].child : at.child;
                return at.child;
            };
            target = lineIndex;
            if (forward)
                while (target + 1 < lines.size() && childOf(target) < child) ++target;
            else
                while (target > 0 && childOf(target) > child) --target;
        } else {
            target = forward ? std::min(lineIndex + 1, lines.size() - 1) : (lineIndex > 0 ? lineIndex - 1 : 0);
        }
        targetLine = lines[target];
        break;
    }
    default: return;
    }
    const std::ptrdiff_t found = onLine(targetLine, at.column);
    if (found >= 0) index_ = found;
}

void Focus::pressedOn(const Focusable& element) {
    refresh();
    claimed_ = true;
    const std::size_t slot = element.focusSlot_;
    if (slot < entries_.size() && entries_[slot].element == &element) index_ = std::ptrdiff_t(slot);
    ring_ = false;
}

void Focus::clear() {
    index_ = -1;
    ring_ = scroll_ = false;
}

bool Focus::ringOn(const Focusable& element) { return ring_ && has(element); }

bool Focus::has(const Focusable& element) {
    refresh();
    return index_ >= 0 && entries_[std::size_t(index_)].element == &element;
}

bool Focus::takeScroll(const VBox& box, std::size_t& child) {
    refresh();
    if (!scroll_ || index_ < 0 || entries_[std::size_t(index_)].box != &box) return false;
    child = entries_[std::size_t(index_)].child;
    scroll_ = false;
    return true;
}

Focusable* Focus::focused() {
    refresh();
    return index_ >= 0 ? entries_[std::size_t(index_)].element : nullptr;
}

Button* Focus::current() { return dynamic_cast<Button*>(focused()); }

}  // namespace toolkit
