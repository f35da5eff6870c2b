// What a backend exports, on the model alone: which children get platform objects (all, or those
// near a long list's view and the one leading to the focus), which node is under a point, the
// UTF-16 offsets and lines that NSAccessibility's text queries count in, and the bytes a query's
// range touches.
#include "toolkit/access/exported_tree.h"
#include "toolkit/access/utf16_index.h"
#include "toolkit/access/utf16_text.h"

#include "base/utf8.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace toolkit::access;

// A node with adopted children, a role, extents and, for a long list, the range it drew.
class TestNode : public Node {
public:
    explicit TestNode(Role role, Extents at = {}, bool shown = true) : role_(role), at_(at), shown_(shown) {}
    ~TestNode() override {
        for (auto& c : children_) disown(*c);
    }
    TestNode& add(std::unique_ptr<TestNode> c) {
        adopt(*c, children_.size());
        children_.push_back(std::move(c));
        return *children_.back();
    }
    TestNode& add(Role role, Extents at = {}, bool shown = true) {
        return add(std::make_unique<TestNode>(role, at, shown));
    }
    void setShownRange(std::size_t first, std::size_t last) {
        many_ = true;
        first_ = first;
        last_ = last;
    }

    Role accessRole() const override { return role_; }
    States accessStates() const override { return (shown_ ? States(showing) : 0) | (many_ ? States(manyChildren) : 0); }
    std::optional<Extents> accessExtents() const override { return at_; }
    std::size_t accessChildCount() const override { return children_.size(); }
    Node* accessChild(std::size_t i) const override { return i < children_.size() ? children_[i].get() : nullptr; }
    std::pair<std::size_t, std::size_t> accessShownRange() const override {
        return many_ ? std::pair{first_, last_} : std::pair<std::size_t, std::size_t>{0, children_.size()};
    }
    // A root's model, where the focus is kept.
    Model* accessModel() const override { return model_; }
    void setModel(Model* model) { model_ = model; }

private:
    Role role_;
    Extents at_;
    bool shown_;
    bool many_ = false;
    std::size_t first_ = 0, last_ = 0;
    Model* model_ = nullptr;
    std::vector<std::unique_ptr<TestNode>> children_;
};

// The positions among `list`'s children of `nodes`.
std::vector<std::size_t> indices(const std::vector<Node*>& nodes) {
    std::vector<std::size_t> out;
    for (Node* n : nodes) out.push_back(n->accessIndex());
    return out;
}

std::vector<std::size_t> range(std::size_t first, std::size_t last) {
    std::vector<std::size_t> out;
    for (std::size_t i = first; i < last; ++i) out.push_back(i);
    return out;
}

TEST(ExportedTree, AnOrdinaryNodeExportsEveryChildWithGroupsFlattened) {
    TestNode root(Role::frame);
    TestNode& label = root.add(Role::label);
    TestNode& group = root.add(Role::none);
    TestNode& a = group.add(Role::pushButton);
    TestNode& b = group.add(Role::pushButton);
    TestNode& log = root.add(Role::text);
    EXPECT_EQ(exportedChildren(root), (std::vector<Node*>{&label, &a, &b, &log}));
}

// A long list exports a view's worth on either side of the rows it drew, whatever its length, and
// the row that holds the focus however far away it is.
TEST(ExportedTree, AListExportsTheRowsNearItsViewAndTheFocusedOne) {
    Model model;
    TestNode list(Role::list);
    list.setModel(&model);
    std::vector<TestNode*> rows;
    for (int i = 0; i < 1000; ++i) rows.push_back(&list.add(Role::listItem));
    TestNode& button = rows[900]->add(Role::pushButton);

    struct Case {
        const char* what;
        std::size_t first, last;
        std::vector<std::size_t> expected;
    } cases[] = {
        {"in the middle", 100, 110, range(90, 120)},
        {"at the top", 0, 10, range(0, 20)},
        {"near the top", 4, 14, range(0, 24)},
        {"at the bottom", 990, 1000, range(980, 1000)},
        {"nothing drawn yet", 0, 0, range(0, 1)},
        {"a stale range past the end", 1200, 1300, range(999, 1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.setShownRange(c.first, c.last);
        EXPECT_EQ(indices(exportedChildren(list)), c.expected);
    }

    model.focusMoved(&button);
    list.setShownRange(100, 110);
    std::vector<std::size_t> withFocus = range(90, 120);
    withFocus.push_back(900);
    EXPECT_EQ(indices(exportedChildren(list)), withFocus);
    model.focusMoved(rows[3]);
    withFocus = range(90, 120);
    withFocus.insert(withFocus.begin(), 3);
    EXPECT_EQ(indices(exportedChildren(list)), withFocus);
    model.focusMoved(rows[95]);  // among them already: not twice
    EXPECT_EQ(indices(exportedChildren(list)), range(90, 120));
    model.focusMoved(nullptr);
}

// A long list's rows tell their place in the whole list; other nodes have none. The change from
// one exported set to the next, applied in order, gives the next.
TEST(ExportedTree, RowsKnowTheirPlaceAndChangesApplyInOrder) {
    TestNode list(Role::list);
    std::vector<Node*> rows;
    for (int i = 0; i < 50; ++i) rows.push_back(&list.add(Role::listItem));
    EXPECT_EQ(placeInList(*rows[0]), std::nullopt);  // not a long list yet
    list.setShownRange(0, 10);
    EXPECT_EQ(placeInList(*rows[0]), (ListPlace{1, 50}));
    EXPECT_EQ(placeInList(*rows[49]), (ListPlace{50, 50}));
    EXPECT_EQ(placeInList(list), std::nullopt);

    const auto pick = [&](std::vector<std::size_t> at) {
        std::vector<Node*> out;
        for (std::size_t i : at) out.push_back(rows[i]);
        return out;
    };
    struct Case {
        const char* what;
        std::vector<std::size_t> before, after;
    } cases[] = {
        {"scrolled down", range(0, 20), range(10, 30)},
        {"jumped away, keeping the focused row", {3, 4, 5, 6}, {3, 40, 41, 42}},
        {"the focused row after the view", range(0, 5), {0, 1, 2, 3, 4, 49}},
        {"unchanged", range(5, 9), range(5, 9)},
        {"from nothing", {}, range(0, 4)},
        {"to nothing", range(0, 4), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Node*> before = pick(c.before), after = pick(c.after);
        const ChildrenChange change = childrenChange(before, after);
        std::vector<Node*> seen = before;
        for (std::size_t i : change.removed) seen.erase(seen.begin() + std::ptrdiff_t(i));
        for (std::size_t i : change.added) seen.insert(seen.begin() + std::ptrdiff_t(i), after[i]);
        EXPECT_EQ(seen, after);
        EXPECT_EQ(change.removed.size() + after.size(), change.added.size() + before.size());
    }
}

TEST(ExportedTree, TheNodeAtAPointIsTheDeepestShowingOne) {
    TestNode frame(Role::frame, {0, 0, 800, 600});
    TestNode& hidden = frame.add(Role::pushButton, {0, 0, 800, 600}, false);  // not drawn: never found
    TestNode& list = frame.add(Role::list, {0, 0, 800, 500});
    std::vector<TestNode*> rows;
    for (int i = 0; i < 100; ++i)
        rows.push_back(&list.add(Role::listItem, {0, float(i) * 40 - 400, 800, 40}, i >= 10 && i < 22));
    list.setShownRange(10, 22);
    TestNode& group = rows[12]->add(Role::none, {0, 80, 800, 40});
    TestNode& start = group.add(Role::pushButton, {600, 85, 80, 30});
    TestNode& log = frame.add(Role::text, {0, 500, 800, 100});

    struct Case {
        const char* what;
        float x, y;
        Node* expected;
    } cases[] = {
        {"a button in a grouping node", 610, 90, &start},
        {"beside the button: its row", 100, 90, rows[12]},
        {"another row", 100, 45, rows[11]},
        {"the log", 10, 550, &log},
        {"below the rows drawn: the list", 10, 499, &list},
        {"left of everything but in the frame", -1, 10, &frame},
        {"a right edge belongs to the next", 680, 90, rows[12]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(&nodeAt(frame, c.x, c.y), c.expected);
    }
    EXPECT_NE(&nodeAt(frame, 1, 1), &hidden);
}

// ---- UTF-16

// Each character's first unit and line, by walking the decoder: the reference for Utf16Index.
struct Reference {
    std::vector<std::size_t> unitOfChar, lineOfChar;
    std::size_t units = 0, lines = 0;
};

Reference reference(std::string_view text) {
    Reference r;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = base::nextCodePoint(text, at);
        r.unitOfChar.push_back(r.units);
        r.lineOfChar.push_back(r.lines);
        r.units += c > 0xFFFF ? 2 : 1;
        if (c == U'\n') ++r.lines;
    }
    return r;
}

// Every offset and line both ways agrees with the reference.
void expectIndexed(const Utf16Index& index, std::string_view text) {
    const Reference r = reference(text);
    const std::size_t chars = r.unitOfChar.size();
    ASSERT_EQ(index.units(), r.units);
    ASSERT_EQ(index.lines(), r.lines + 1);
    for (std::size_t c = 0; c < chars; ++c) ASSERT_EQ(index.unitOf(c), r.unitOfChar[c]) << "char " << c;
    EXPECT_EQ(index.unitOf(chars), r.units);
    EXPECT_EQ(index.unitOf(chars + 3), r.units);
    std::vector<std::size_t> lineStarts{0}, lineEnds;
    for (std::size_t c = 0; c < chars; ++c) {
        const std::size_t end = c + 1 < chars ? r.unitOfChar[c + 1] : r.units;
        for (std::size_t u = r.unitOfChar[c]; u < end; ++u) {
            ASSERT_EQ(index.charOf(u), c) << "unit " << u;
            ASSERT_EQ(index.lineOf(u), r.lineOfChar[c]) << "unit " << u;
        }
        if (c + 1 < chars && r.lineOfChar[c + 1] != r.lineOfChar[c]) {
            lineEnds.push_back(end);
            lineStarts.push_back(end);
        }
    }
    if (chars && r.lines > r.lineOfChar.back()) {  // a final line feed: an empty last line follows
        lineEnds.push_back(r.units);
        lineStarts.push_back(r.units);
    }
    lineEnds.push_back(r.units);
    EXPECT_EQ(index.charOf(r.units), chars);
    EXPECT_EQ(index.lineOf(r.units), r.lines);
    for (std::size_t l = 0; l < lineStarts.size(); ++l)
        ASSERT_EQ(index.lineRange(l), std::pair(lineStarts[l], lineEnds[l])) << "line " << l;
    EXPECT_EQ(index.lineRange(lineStarts.size()), std::pair(r.units, r.units));
}

TEST(Utf16Index, CountsUnitsAndLinesAsAnNSStringOfTheExportedTextWould) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t units, lines;
    } cases[] = {
        {"empty", "", 0, 1},
        {"ASCII lines", "Start Project Orbit\nGenerate Project Nebula\n", 44, 3},
        {"no final line feed", "a\nb", 3, 2},
        {"two and three bytes: one unit each", "\xC3\xA9\xE2\x82\xAC", 2, 1},
        {"above U+FFFF: two units", "a\xF0\x9F\x9A\x80z\xF0\xA0\xAE\xB7", 6, 1},
        {"ill-formed: one unit per subpart", "a\x80\xE2\x82\n\xF4\x90\x80\x80", 8, 2},
        {"NUL and controls", std::string("\0\x01\t\n\x7f", 5), 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Utf16Index index;
        index.update(c.text, 0);
        EXPECT_EQ(index.units(), c.units);
        EXPECT_EQ(index.lines(), c.lines);
        expectIndexed(index, c.text);
    }
}

// A log's worth of lines, past many marks, changed at its end and at its start as the log changes.
TEST(Utf16Index, FollowsALongTextThroughChanges) {
    const std::string line = "Start Project \xF0\x9F\x9A\x80 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x82\xAC\n";
    std::string text;
    for (int i = 0; i < 80; ++i) text += line;  // past a few marks
    Utf16Index index;
    index.update(text, 0);
    expectIndexed(index, text);

    // Appended: the old text is the unchanged prefix.
    std::size_t old = text.size();
    text += "Generate Project \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\n";
    index.update(text, old);
    expectIndexed(index, text);

    // A cut sequence completed by what follows: the tail is counted again from before it.
    text += "\xE2\x82";
    old = text.size();
    index.update(text, old);
    expectIndexed(index, text);
    text += "\xAC end";
    index.update(text, old);
    expectIndexed(index, text);

    // The first lines dropped: everything moves.
    text.erase(0, line.size() * 3);
    index.update(text, 0);
    expectIndexed(index, text);

    // Cut back in the middle of a multi-byte character.
    text.resize(text.size() / 2 + 1);
    index.update(text, text.size());
    expectIndexed(index, text);
}

// A text as its owner keeps it: the bytes and their character index.
class OwnedText : public Text {
public:
    void set(std::string text, std::size_t unchanged) {
        text_ = std::move(text);
        chars_.update(text_, unchanged);
    }
    std::string_view accessText() const override { return text_; }
    const CharIndex& accessChars() const override { return chars_; }

private:
    std::string text_;
    CharIndex chars_;
};

// "a", a pair, "b", a line feed, a two-byte letter: units a 0, pair 1-2, b 3, LF 4, e 5; bytes
// a 0, pair 1-4, b 5, LF 6, e 7-8.
TEST(Utf16Text, ARangeTouchesWholeCharactersAndSaysWhatToSkip) {
    OwnedText text;
    text.set("a\xF0\x9F\x98\x80" "b\n\xC3\xA9", 0);
    Utf16Text view;
    ASSERT_TRUE(view.refresh(text));
    struct Case {
        const char* what;
        std::size_t start, length;
        std::size_t from, to, skip, kept;
    } cases[] = {
        {"all of it", 0, 6, 0, 9, 0, 6},
        {"the pair", 1, 2, 1, 5, 0, 2},
        {"from the pair's second half", 2, 2, 1, 6, 1, 2},
        {"the pair's first half", 1, 1, 1, 5, 0, 1},
        {"past the end: clipped", 5, 10, 7, 9, 0, 1},
        {"wholly past the end", 7, 3, 0, 0, 0, 0},
        {"empty", 3, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Utf16Text::Slice s = view.slice(c.start, c.length);
        EXPECT_EQ(s.from, c.from);
        EXPECT_EQ(s.to, c.to);
        EXPECT_EQ(s.skip, c.skip);
        EXPECT_EQ(s.length, c.kept);
    }
    using Range = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(view.chars(2, 2), Range(1, 3));
    EXPECT_EQ(view.chars(6, 0), Range(5, 5));
    EXPECT_EQ(view.units(1, 3), Range(1, 4));
    EXPECT_EQ(view.units(3, 1), Range(4, 4));
}

// Re-indexed when told of a change, or when the text moved or resized untold; not otherwise.
TEST(Utf16Text, RefreshesOnlyWhenTheTextChanged) {
    OwnedText text;
    std::string s = "Start Project \xF0\x9F\x9A\x80\n";
    text.set(s, 0);
    Utf16Text view;
    EXPECT_TRUE(view.refresh(text));
    EXPECT_FALSE(view.refresh(text));
    expectIndexed(view.index(), s);

    const std::size_t oldChars = text.accessChars().chars(), oldBytes = s.size();
    s += "Generate Project \xD7\xA9\n";
    text.set(s, oldBytes);
    view.changedFrom(oldChars);
    EXPECT_TRUE(view.refresh(text));
    expectIndexed(view.index(), s);
    EXPECT_FALSE(view.refresh(text));

    // Replaced wholesale without a word: the size differs, so it is all counted again.
    s = "\xF0\x9F\x91\x8D\n";
    text.set(s, 0);
    EXPECT_TRUE(view.refresh(text));
    expectIndexed(view.index(), s);
}

}  // namespace
