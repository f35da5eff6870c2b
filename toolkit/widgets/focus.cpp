// Keyboard focus: the reading order collected from the tree, and each key press moving or pressing
// in it.
#include "toolkit/widgets/focus.h"

#include "base/case_fold.h"

#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/widgets.h"

#include <algorithm>

namespace toolkit {

// ---- FocusOrder

void FocusOrder::append(const Span& span) {
    spans_.push_back(span);
    size_ += span.size();
}

void FocusOrder::add(Focusable& element) {
    if (size_ > 0 && !lineOpen_) ++line_;
    std::size_t column = 0;
    if (lineOpen_ && !spans_.empty() && spans_.back().element) column = spans_.back().spot.column + 1;
    element.focusSlot_ = size_;
    append(Span{size_, &element, Spot{line_, column, box_, child_, !element.ownsNavigationKeys()}, 1, 1});
    lineOpen_ = true;
}

void FocusOrder::endLine() { lineOpen_ = false; }

void FocusOrder::enterChild(const VBox& box, std::size_t child) {
    endLine();
    box_ = &box;
    child_ = child;
}

void FocusOrder::leave(Place place) {
    endLine();
    box_ = place.box;
    child_ = place.child;
}

void FocusOrder::addRows(const VBox& box, std::size_t rows, std::size_t perRow) {
    endLine();
    if (rows == 0 || perRow == 0) return;
    if (size_ > 0) ++line_;
    append(Span{size_, nullptr, Spot{line_, 0, &box, 0, true}, rows, perRow});
    line_ += rows - 1;  // each row a line; the next element starts a new one
}

// ---- Focus

void Focus::reset(Element* root) {
    root_ = root;
    version_ = root ? root->structureVersion() : 0;
    FocusOrder order;
    if (root) root->collectFocusable(order);
    spans_ = std::move(order.spans_);
    size_ = order.size_;
    queue_.clear();
    index_ = -1;
    ring_ = scroll_ = false;
    prefix_.clear();
    prefixFailed_ = false;
    oneLetter_ = true;
}

void Focus::key(KeyPress key) { queue_.push_back(Input{key, 0, 0}); }

void Focus::typed(char32_t character, double time) {
    if (character > 0) queue_.push_back(Input{KeyPress{FocusKey::press}, character, time});
}

void Focus::refresh() {
    // The tree changed since the elements were collected: some may be gone, so collect them
    // again and let go of the focus rather than keep a pointer to a destroyed element.
    if (!root_ || version_ == root_->structureVersion()) return;
    std::deque<Input> queued = std::move(queue_);
    reset(root_);
    queue_ = std::move(queued);
}

const FocusOrder::Span& Focus::spanOf(std::size_t i) const {
    auto after = std::upper_bound(spans_.begin(), spans_.end(), i,
                                  [](std::size_t index, const FocusOrder::Span& s) { return index < s.first; });
    return *(after - 1);
}

Focus::Spot Focus::spot(std::size_t i) const {
    const FocusOrder::Span& s = spanOf(i);
    if (s.element) return s.spot;
    const std::size_t row = (i - s.first) / s.perRow;
    return Spot{s.spot.line + row, (i - s.first) % s.perRow, s.spot.box, row, true};
}

Focusable* Focus::element(std::size_t i) const {
    const FocusOrder::Span& s = spanOf(i);
    if (s.element) return s.element;
    const std::size_t row = (i - s.first) / s.perRow;
    FocusRow* focusRow = s.spot.box->children()[row]->focusRow();
    return &focusRow->focusableAt((i - s.first) % s.perRow);
}

std::ptrdiff_t Focus::find(const Focusable& target) const {
    const std::size_t slot = target.focusSlot_;
    if (slot < size_) {
        const FocusOrder::Span& s = spanOf(slot);
        if (s.element == &target) return std::ptrdiff_t(slot);
    }
    // An element of a row of a list: the row is the ancestor whose parent is the list.
    const auto* node = dynamic_cast<const Element*>(&target);
    while (node) {
        const access::Node* parent = node->accessParent();
        if (!parent) break;
        for (const FocusOrder::Span& s : spans_) {
            if (s.element || s.spot.box != parent) continue;
            const std::size_t row = node->accessIndex();
            FocusRow* focusRow = row < s.rows ? s.spot.box->children()[row]->focusRow() : nullptr;
            const std::ptrdiff_t column = focusRow ? focusRow->focusColumnOf(target) : -1;
            if (column < 0 || std::size_t(column) >= s.perRow) return -1;
            return std::ptrdiff_t(s.first + row * s.perRow + std::size_t(column));
        }
        node = dynamic_cast<const Element*>(parent);
    }
    return -1;
}

bool Focus::apply() {
    refresh();
    bool acted = false;
    while (!queue_.empty()) {
        const Input input = queue_.front();
        queue_.pop_front();
        if (size_ == 0) continue;
        acted = true;
        if (input.character > 0) {
            typedCharacter(input.character, input.time);
            continue;
        }
        const KeyPress key = input.key;
        if (index_ >= 0 && element(std::size_t(index_))->focusedKey(key, ring_)) continue;
        // Nothing focused takes it: a press or a shortcut with no target does nothing.
        if (key.key == FocusKey::press || key.key == FocusKey::selectAll || key.key == FocusKey::copy) continue;
        move(key);
        ring_ = scroll_ = index_ >= 0;
    }
    return acted;
}

std::ptrdiff_t Focus::otherLine(std::size_t i, bool forward) const {
    const std::size_t line = spot(i).line;
    for (std::size_t j = i; forward ? j + 1 < size_ : j > 0;) {
        j = forward ? j + 1 : j - 1;
        const Spot s = spot(j);
        if (s.grid && s.line != line) return std::ptrdiff_t(j);
    }
    return -1;
}

std::size_t Focus::onLine(std::size_t i, std::size_t column) const {
    const std::size_t line = spot(i).line;
    std::size_t j = i;
    while (j > 0 && spot(j - 1).line == line) --j;
    std::size_t found = i;
    for (; j < size_; ++j) {
        const Spot s = spot(j);
        if (s.line != line) break;
        if (!s.grid) continue;
        found = j;
        if (s.column >= column) break;
    }
    return found;
}

std::ptrdiff_t Focus::firstGrid() const {
    for (std::size_t i = 0; i < size_; ++i)
        if (spot(i).grid) return std::ptrdiff_t(i);
    return -1;
}

std::ptrdiff_t Focus::lastGrid() const {
    for (std::size_t i = size_; i-- > 0;)
        if (spot(i).grid) return std::ptrdiff_t(i);
    return -1;
}

void Focus::move(const KeyPress& key) {
    // A focus without a ring (after a click) is where moving starts from.
    const std::ptrdiff_t count = std::ptrdiff_t(size_);
    if (key.key == FocusKey::next) {
        index_ = index_ < 0 ? 0 : (index_ + 1) % count;
        return;
    }
    if (key.key == FocusKey::previous) {
        index_ = index_ < 0 ? count - 1 : (index_ + count - 1) % count;
        return;
    }

    // The navigation keys move among the grid: the elements that do not own those keys.
    const std::ptrdiff_t first = firstGrid();
    if (first < 0) return;
    const std::ptrdiff_t last = lastGrid();
    const bool fromNothing = index_ < 0 || !spot(std::size_t(index_)).grid;
    const bool forward = key.key == FocusKey::right || key.key == FocusKey::down ||
                         key.key == FocusKey::pageDown || key.key == FocusKey::end;
    if (fromNothing && key.key != FocusKey::home && key.key != FocusKey::end) {
        index_ = forward ? first : last;
        return;
    }
    const std::size_t from = std::size_t(fromNothing ? first : index_);
    const Spot at = spot(from);
    std::size_t target = from;  // an element of the line to go to
    switch (key.key) {
    case FocusKey::left:
    case FocusKey::right: {
        // The previous or next grid element in reading order; the first and the last stay.
        if (std::ptrdiff_t(from) == (forward ? last : first)) return;
        std::size_t j = from;
        do j = forward ? j + 1 : j - 1;
        while (!spot(j).grid);
        index_ = std::ptrdiff_t(j);
        return;
    }
    case FocusKey::up:
    case FocusKey::down: {
        // The first row stays on Up, the last on Down.
        const std::ptrdiff_t other = otherLine(from, forward);
        if (other >= 0) target = std::size_t(other);
        break;
    }
    case FocusKey::home: target = std::size_t(first); break;
    case FocusKey::end: target = std::size_t(last); break;
    case FocusKey::pageUp:
    case FocusKey::pageDown: {
        // A page of the list that holds the row, then the nearest row with buttons, not past
        // either end.
        if (at.box) {
            const std::size_t child = at.box->childAPageAway(at.child, forward);
            auto childOf = [&](std::size_t j) {
                const Spot s = spot(j);
                return s.box == at.box ? s.child : at.child;
            };
            for (;;) {
                if (forward ? childOf(target) >= child : childOf(target) <= child) break;
                const std::ptrdiff_t next = otherLine(target, forward);
                if (next < 0) break;
                target = std::size_t(next);
            }
        } else {
            const std::ptrdiff_t next = otherLine(from, forward);
            if (next >= 0) target = std::size_t(next);
        }
        break;
    }
    default: return;
    }
    index_ = std::ptrdiff_t(onLine(target, at.column));
}

void Focus::typedCharacter(char32_t character, double time) {
    if (character <= 0x20 || character == 0x7F || (character >= 0x80 && character < 0xA0)) return;
    // Where the search starts: the focused element's row; nothing focused, before the first row
    // of the first list. An element outside the rows of a list (the log) keeps typed text.
    const FocusOrder::Span* span = nullptr;
    std::size_t row = 0, column = 0;
    bool fromNothing = index_ < 0;
    if (!fromNothing) {
        span = &spanOf(std::size_t(index_));
        if (span->element) return;
        row = (std::size_t(index_) - span->first) / span->perRow;
        column = (std::size_t(index_) - span->first) % span->perRow;
    } else {
        for (const FocusOrder::Span& s : spans_)
            if (!s.element) {
                span = &s;
                break;
            }
        if (!span) return;
    }

    const char32_t folded = base::simpleFold(character);
    const bool continues = !prefix_.empty() && time >= lastTyped_ && time - lastTyped_ < kTypingPause;
    lastTyped_ = time;
    if (!continues) {
        prefix_.clear();
        prefixFailed_ = false;
        oneLetter_ = true;
    }
    oneLetter_ = oneLetter_ && (prefix_.empty() || prefix_[0] == folded);
    // A prefix longer than any name one would type stops growing, so a flood of text costs no
    // more per character than a name's length.
    if (prefix_.size() < kMaxPrefix) prefix_ += folded;
    if (prefixFailed_) return;  // no row started with the shorter prefix
    // One letter, or one letter again and again: the next row that starts with it. A longer
    // prefix may still be the focused row's.
    const std::u32string_view wanted = oneLetter_ ? std::u32string_view(prefix_).substr(0, 1) : prefix_;
    const std::size_t rows = span->rows;
    const std::size_t start = fromNothing ? 0 : oneLetter_ ? row + 1 : row;
    const VBox& box = *span->spot.box;
    for (std::size_t k = 0; k < rows; ++k) {
        const std::size_t candidate = (start + k) % rows;
        const FocusRow* focusRow = box.children()[candidate]->focusRow();
        if (focusRow && base::startsWithFolded(focusRow->findName(), wanted)) {
            index_ = std::ptrdiff_t(span->first + candidate * span->perRow + column);
            ring_ = scroll_ = true;
            return;
        }
    }
    if (!oneLetter_) prefixFailed_ = true;
}

void Focus::pressedOn(const Focusable& element) {
    refresh();
    claimed_ = true;
    const std::ptrdiff_t found = find(element);
    if (found >= 0) index_ = found;
    ring_ = false;
}

void Focus::clear() {
    index_ = -1;
    ring_ = scroll_ = false;
}

bool Focus::ringOn(const Focusable& element) { return ring_ && has(element); }

bool Focus::has(const Focusable& element) {
    refresh();
    return index_ >= 0 && this->element(std::size_t(index_)) == &element;
}

bool Focus::takeScroll(const VBox& box, std::size_t& child) {
    refresh();
    if (!scroll_ || index_ < 0) return false;
    const Spot s = spot(std::size_t(index_));
    if (s.box != &box) return false;
    child = s.child;
    scroll_ = false;
    return true;
}

Focusable* Focus::focused() {
    refresh();
    return index_ >= 0 ? element(std::size_t(index_)) : nullptr;
}

}  // namespace toolkit
