// The accessibility model's own logic, without any backend: character offsets over UTF-8 that may
// be invalid, the text every platform can carry, children flattened past grouping nodes, and
// queued actions that outlive or do not outlive their nodes.
#include "toolkit/access/accessible.h"

#include "base/utf8.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace toolkit::access;

// Character starts of `text` by walking base::nextCodePoint, the reference for CharIndex.
std::vector<std::size_t> starts(std::string_view text) {
    std::vector<std::size_t> out;
    for (std::size_t at = 0; at < text.size(); base::nextCodePoint(text, at)) out.push_back(at);
    return out;
}

// Every offset both ways agrees with the reference.
void expectIndexed(const CharIndex& index, std::string_view text) {
    const std::vector<std::size_t> s = starts(text);
    ASSERT_EQ(index.chars(), s.size());
    for (std::size_t c = 0; c < s.size(); ++c) ASSERT_EQ(index.byteOf(c), s[c]) << "char " << c;
    EXPECT_EQ(index.byteOf(s.size()), text.size());
    EXPECT_EQ(index.byteOf(s.size() + 7), text.size());
    std::size_t c = 0;
    for (std::size_t b = 0; b < text.size(); ++b) {
        if (c + 1 < s.size() && s[c + 1] == b) ++c;
        ASSERT_EQ(index.charOf(b), c) << "byte " << b;
    }
    EXPECT_EQ(index.charOf(text.size()), s.size());
}

// One character per ill-formed sequence, as everywhere in the program.
TEST(Access, CharIndexCountsCharactersAsTheDecoderDoes) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t chars;
    } cases[] = {
        {"empty", "", 0},
        {"ASCII", "Start Project Orbit\n", 20},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x80", 3},
        {"a stray continuation byte", "a\x80z", 3},
        {"a cut sequence", "a\xE2\x82", 2},
        {"an overlong slash", "\xC0\xAF", 2},
        {"a surrogate", "\xED\xA0\x80", 3},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 4},
        {"NUL and controls", std::string("\0\x01\t\x7f", 4), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CharIndex index;
        index.update(c.text, 0);
        EXPECT_EQ(index.chars(), c.chars);
        expectIndexed(index, c.text);
    }
}

// A log that grows line by line, past many marks, indexed as it grows, including a character
// whose bytes arrive in two steps.
TEST(Access, CharIndexFollowsAGrowingText) {
    std::string text;
    CharIndex index;
    for (int i = 0; i < 400; ++i) {
        const std::size_t old = text.size();
        text += "Start Project \xC3\x96rbit \xE2\x82\xAC" + std::to_string(i) + "\n";
        index.update(text, old);
    }
    expectIndexed(index, text);
    const std::size_t old = text.size();
    text += "\xE2\x82";
    index.update(text, old);
    text += "\xAC";
    index.update(text, old + 2);
    expectIndexed(index, text);
    // A replacement that keeps nothing starts over.
    text = "x\xC3\xA9";
    index.update(text, 0);
    expectIndexed(index, text);
}

// Exported as the screen shows it: control characters as U+FFFD, as a label draws them.
TEST(Access, ExportableTextIsValidUtf8WithTheSameCharacters) {
    struct Case {
        std::string in, out;
        bool multiLine = false;
    } cases[] = {
        {"Orbit", "Orbit"},
        {std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
        {"\x07\t\x1b[31m\x7f", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD[31m\xEF\xBF\xBD"},  // BEL, TAB, ESC, DEL
        {"a\nb\n", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},  // a name shows its line feeds as U+FFFD
        {"a\nb\t\n", "a\nb\xEF\xBF\xBD\n", true},    // a multi-line text's lines stay
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE2\x82", "\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xEF\xBF\xBD already", "\xEF\xBF\xBD already"},
        {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},  // a noncharacter is still a character
    };
    for (const Case& c : cases) {
        const std::string out = exportable(c.in, c.multiLine);
        EXPECT_EQ(out, c.out);
        CharIndex in, exported;
        in.update(c.in, 0);
        exported.update(out, 0);
        EXPECT_EQ(in.chars(), exported.chars());
        EXPECT_EQ(base::validUtf8(out), out);
    }
}

// A node for the tree tests.
class Plain : public Node {
public:
    explicit Plain(Role role) : role_(role) {}
    Role accessRole() const override { return role_; }
    std::size_t accessChildCount() const override { return children.size(); }
    Node* accessChild(std::size_t i) const override { return i < children.size() ? children[i] : nullptr; }
    std::size_t accessActionCount() const override { return 1; }
    void accessDoAction(std::size_t) override {
        ran.push_back(this);
        if (then) then();
    }
    void add(Plain& c) {
        adopt(c, children.size());
        children.push_back(&c);
    }
    std::vector<Plain*> children;
    std::function<void()> then;
    static std::vector<Plain*> ran;

private:
    Role role_;
};
std::vector<Plain*> Plain::ran;

// frame [ group(none) [ scroll, group(none) [ a, b ] ], log ]: clients see scroll, a, b, log.
TEST(Access, GroupingNodesAreFlattenedAway) {
    Plain frame(Role::frame), outer(Role::none), inner(Role::none), scroll(Role::scrollPane), a(Role::label),
        b(Role::label), log(Role::text);
    frame.add(outer);
    frame.add(log);
    outer.add(scroll);
    outer.add(inner);
    inner.add(a);
    inner.add(b);
    const std::vector<Node*> seen{&scroll, &a, &b, &log};
    ASSERT_EQ(childCount(frame), seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(child(frame, i), seen[i]) << i;
        EXPECT_EQ(parentOf(*seen[i]), &frame) << i;
        EXPECT_EQ(indexOf(*seen[i]), i) << i;
    }
    EXPECT_EQ(child(frame, seen.size()), nullptr);
    EXPECT_EQ(parentOf(frame), nullptr);
}

// The root of a tree with a model, as a window's application node is; it disowns its children
// when it goes, so it is declared after them.
class Top final : public Plain {
public:
    Top() : Plain(Role::application) {}
    ~Top() override {
        for (Plain* c : children) disown(*c);
    }
    Model* accessModel() const override { return &model; }
    mutable Model model;
};

TEST(Access, QueuedActionsRunInOrderAndOnlyForNodesStillThere) {
    Plain::ran.clear();
    Plain first(Role::pushButton), last(Role::pushButton), leaving(Role::pushButton);
    auto gone = std::make_unique<Plain>(Role::pushButton);
    Top top;
    for (Plain* p : {&first, gone.get(), &last, &leaving}) top.add(*p);
    queueAction(first, 0);
    queueAction(*gone, 0);
    queueAction(last, 0);
    queueAction(leaving, 0);
    std::erase(top.children, gone.get());
    gone.reset();
    top.disown(leaving);
    top.children.pop_back();
    queueAction(leaving, 0);  // out of the tree: nowhere to queue it
    EXPECT_TRUE(top.model.actionsQueued());
    // An action that queues another: that one waits for the next run.
    first.then = [&] { queueAction(first, 0); };
    EXPECT_TRUE(top.model.runQueuedActions());
    EXPECT_EQ(Plain::ran, (std::vector<Plain*>{&first, &last}));
    first.then = nullptr;
    EXPECT_TRUE(top.model.runQueuedActions());
    EXPECT_EQ(Plain::ran.size(), 3u);
    EXPECT_FALSE(top.model.actionsQueued());
    EXPECT_FALSE(top.model.runQueuedActions());
}

// Two trees share nothing: each model has its own drawn table, focus and queue, and forgets the
// nodes that leave its tree.
TEST(Access, EachTreeKeepsItsOwnState) {
    Plain::ran.clear();
    Plain a(Role::pushButton), b(Role::pushButton), group(Role::group), inner(Role::pushButton), loose(Role::label);
    Top one, two;
    one.add(a);
    one.add(group);
    group.add(inner);
    two.add(b);
    const Extents at{1, 2, 3, 4};
    markDrawn(a, at);
    markDrawn(inner, at);
    markDrawn(b, at);
    markDrawn(loose, at);  // in no model's tree: nothing to record it in
    EXPECT_EQ(drawnAt(a), at);
    EXPECT_EQ(drawnAt(loose), std::nullopt);
    EXPECT_FALSE(loose.accessDrawn());
    one.model.nextFrame();
    EXPECT_EQ(drawnAt(a), std::nullopt);
    EXPECT_EQ(drawnAt(b), at);

    one.model.focusMoved(&inner);
    EXPECT_EQ(one.model.focused(), &inner);
    EXPECT_EQ(two.model.focused(), nullptr);
    queueAction(a, 0);
    EXPECT_FALSE(two.model.runQueuedActions());
    EXPECT_TRUE(one.model.runQueuedActions());
    EXPECT_EQ(Plain::ran, std::vector<Plain*>{&a});

    // The group leaves with its button: drawn, focused and queued, all forgotten.
    markDrawn(inner, at);
    queueAction(inner, 0);
    one.disown(group);
    one.children.pop_back();
    EXPECT_EQ(one.model.focused(), nullptr);
    EXPECT_EQ(drawnAt(inner), std::nullopt);
    EXPECT_FALSE(inner.accessDrawn());
    EXPECT_FALSE(one.model.runQueuedActions());
}

// The backend hears of exported nodes that leave or go, and of no others.
TEST(Access, TheListenerHearsWhenAnExportedNodeGoes) {
    struct Watch final : Listener {
        std::vector<std::string> heard;
        void childrenAdded(Node&, std::size_t, std::size_t) override {}
        void childRemoved(Node&, Node&) override { heard.push_back("removed"); }
        void nodeGone(Node&) override { heard.push_back("gone"); }
        void subtreeLeaving(Node&) override { heard.push_back("leaving"); }
        void textInserted(Node&, std::size_t, std::size_t) override {}
        void textRemoved(Node&, std::size_t, std::string_view) override {}
        void selectionChanged(Node&) override {}
        void caretMoved(Node&) override {}
        void focusMoved(Node*) override {}
        void statesChanged(Node&, States) override {}
        void announce(Node&, std::string_view) override {}
        void actionQueued() override {}
    } watch;
    Top top;
    top.model.setListener(&watch);
    {
        Plain parent(Role::list);
        top.add(parent);
        Plain seen(Role::label), unseen(Role::label), left(Role::label);
        parent.add(seen);
        parent.add(unseen);
        parent.add(left);
        seen.setAccessExported(true);
        left.setAccessExported(true);
        parent.disown(unseen);
        EXPECT_TRUE(watch.heard.empty());
        parent.disown(left);
        EXPECT_EQ(watch.heard, (std::vector<std::string>{"removed", "leaving"}));
        watch.heard.clear();
    }
    // `left` and `unseen`, out of the tree, go unheard; `seen` leaves its parent and goes.
    EXPECT_EQ(watch.heard, (std::vector<std::string>{"removed", "gone"}));
    top.children.clear();
    top.model.setListener(nullptr);
}

}  // namespace
