// The Linux backend as a screen reader meets it: a stand-in application (access_fake_app) exports
// a launcher-shaped model through the real ATK objects and AT-SPI bridge, and libatspi in this
// process reads and drives it over a private session bus and accessibility bus.
#include "access_support.h"

#include "toolkit/access/accessible.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace access_test;
namespace fs = std::filesystem;
using Event = Events::Event;

const std::string kFakeApp = TEST_BINARY_DIR "/tests/access_fake_app";

class Bridge : public StackSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(stack->ok()) << stack->error();
        dir = fs::temp_directory_path() / ("access_bridge." + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // Every test ends with the client still connected: the application closes promptly.
        if (app.pid() > 0 && app.send("quit")) {
            EXPECT_EQ(app.waitExit(5s * slowdown()), 0);
        }
        EXPECT_EQ(fs::exists(dir / "errors") ? fs::file_size(dir / "errors") : 0u, 0u)
            << "standard error:\n" << std::ifstream(dir / "errors").rdbuf();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Starts the application with `rows` rows, the first ones named `names`, and finds it.
    void start(std::size_t rows, const std::vector<std::string>& names = {}) {
        std::vector<std::string> argv{kFakeApp, std::to_string(rows)};
        if (!names.empty()) {
            std::ofstream file(dir / "names", std::ios::binary);
            for (const std::string& n : names) file << n.size() << "\n" << n;
            argv.push_back((dir / "names").string());
        }
        ASSERT_TRUE(app.start(argv, stack->environment(), dir / "errors"));
        ASSERT_EQ(app.readLine(10s * slowdown()), "connected 1");
        root = findApplication(app.pid(), 10s * slowdown());
        ASSERT_TRUE(root) << "the application never showed on the desktop";
        frame = root.child(0);
        list = frame.child(0).child(0);
        log = frame.child(1);
    }
    // The button `column` (0 Generate, 1 Start, 2 X) of row `row`.
    Object button(int row, int column) const { return list.child(row).child(2 + column); }
    // What the application answers to `command`, a line starting with `reply`.
    std::string ask(const std::string& command, const std::string& reply) {
        EXPECT_TRUE(app.send(command));
        return app.waitFor(reply, 10s * slowdown()).value_or("(no answer to " + command + ")");
    }
    // The number of ATK objects alive in the application.
    long objects() { return std::stol(ask("objects", "objects ").substr(8)); }
    // Waits until the application has handled everything sent before, event registrations too.
    void settle() { EXPECT_FALSE(root.name().empty()); }

    fs::path dir;
    Child app;
    Object root, frame, list, log;
};

TEST_F(Bridge, TreeHasTheRolesNamesAndOrderOfTheWindow) {
    start(3, {"Orbit", "Nebula", "Lighthouse"});
    EXPECT_EQ(root.role(), "application");
    EXPECT_EQ(root.name(), "Access Fake");
    GError* error = nullptr;
    gchar* toolkit = atspi_accessible_get_toolkit_name(root.get(), &error);
    EXPECT_STREQ(toolkit, "Zarvik Toolkit");
    g_free(toolkit);

    EXPECT_EQ(frame.role(), "frame");
    EXPECT_EQ(frame.name(), "Zarvik Project Launcher");
    EXPECT_TRUE(frame.has(ATSPI_STATE_ACTIVE));
    // The grouping between the frame and its parts is not there for clients.
    ASSERT_EQ(frame.childCount(), 2);
    EXPECT_EQ(frame.child(0).role(), "scroll pane");
    EXPECT_EQ(list.role(), "list");
    // Its rows near the view, walkable as any children, and told as they come and go.
    EXPECT_FALSE(list.has(ATSPI_STATE_MANAGES_DESCENDANTS));
    ASSERT_EQ(list.childCount(), 3);

    const char* names[] = {"Orbit", "Nebula", "Lighthouse"};
    for (int r = 0; r < 3; ++r) {
        Object row = list.child(r);
        expectRow(row, "list item", names[r]);
        EXPECT_EQ(row.indexInParent(), r);
        EXPECT_EQ(row.parent().path(), list.path());
        for (int b = 2; b < 5; ++b) {
            Object button = row.child(b);
            EXPECT_TRUE(button.has(ATSPI_STATE_SENSITIVE) && button.has(ATSPI_STATE_SHOWING) &&
                        button.has(ATSPI_STATE_VISIBLE));
            EXPECT_FALSE(button.has(ATSPI_STATE_FOCUSED));
        }
    }

    EXPECT_EQ(log.role(), "text");
    EXPECT_TRUE(log.has(ATSPI_STATE_MULTI_LINE) && log.has(ATSPI_STATE_READ_ONLY));
    EXPECT_FALSE(log.has(ATSPI_STATE_EDITABLE));
    EXPECT_EQ(log.characterCount(), 0);
    EXPECT_EQ(log.caret(), 0);
    EXPECT_EQ(log.indexInParent(), 1);
}

// "click" does what a press does, through the application's own loop: exactly its line in the
// log, told as text inserted and as a notification.
TEST_F(Bridge, ClickAddsExactlyItsLineAndAnnouncesIt) {
    start(2, {"Orbit", "Nebula"});
    Events events({"object:text-changed:insert", "object:state-changed:showing"});
    settle();
    ASSERT_TRUE(button(1, 1).doAction(0));
    EXPECT_EQ(app.waitFor("clicked", 5s * slowdown()), "clicked Start Project Nebula");
    std::optional<Event> inserted =
        events.waitFor([](const Event& e) { return e.type == "object:text-changed:insert"; }, 5s * slowdown());
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->text, "Start Project Nebula\n");
    EXPECT_EQ(inserted->detail1, 0);
    EXPECT_EQ(inserted->detail2, 21);
    std::optional<Event> notice = events.waitFor(
        [](const Event& e) { return e.sourceRole == "notification" && e.detail1 == 1; }, 5s * slowdown());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->sourceName, "Start Project Nebula");

    ASSERT_TRUE(button(0, 0).doAction(0));
    ASSERT_TRUE(button(0, 2).doAction(0));
    EXPECT_EQ(app.waitFor("clicked", 5s * slowdown()), "clicked Generate Project: Orbit");
    EXPECT_EQ(app.waitFor("clicked", 5s * slowdown()), "clicked Delete Project Orbit");
    const std::string all = "Start Project Nebula\nGenerate Project: Orbit\nDelete Project Orbit\n";
    EXPECT_TRUE(pumpUntil([&] { return log.text() == all; }, 5s * slowdown())) << log.text();
    EXPECT_EQ(log.characterCount(), int(all.size()));
    EXPECT_EQ(log.caret(), 0);
    // An action the object does not have does nothing.
    button(0, 0).doAction(1);
    app.send("ping");
    EXPECT_EQ(app.readLine(5s * slowdown()).value_or("").substr(0, 4), "pong");
}

TEST_F(Bridge, FocusAndWindowActivationSendEvents) {
    start(3);
    Events events({"object:state-changed:focused", "window:activate", "window:deactivate"});
    settle();
    auto focusEvent = [&](const std::string& name, int on) {
        return events.waitFor(
            [&](const Event& e) { return e.sourceName == name && e.detail1 == on && e.sourceRole == "push button"; },
            5s * slowdown());
    };
    app.send("focus 0 1");
    EXPECT_TRUE(focusEvent("Start", 1));
    EXPECT_TRUE(button(0, 1).has(ATSPI_STATE_FOCUSED));
    events.clear();
    app.send("focus 1 0");
    EXPECT_TRUE(focusEvent("Start", 0));
    EXPECT_TRUE(focusEvent("Generate", 1));
    EXPECT_FALSE(button(0, 1).has(ATSPI_STATE_FOCUSED));
    EXPECT_TRUE(button(1, 0).has(ATSPI_STATE_FOCUSED));

    app.send("active 0");
    EXPECT_TRUE(events.waitFor([](const Event& e) { return e.type == "window:deactivate"; }, 5s * slowdown()));
    EXPECT_FALSE(frame.has(ATSPI_STATE_ACTIVE));
    app.send("active 1");
    EXPECT_TRUE(events.waitFor([](const Event& e) { return e.type == "window:activate"; }, 5s * slowdown()));
}

// Depth first from `from`, as Orca looks for the focused object when it starts: every child of
// every object, up to `most` objects. The objects visited, and the first focused one.
struct Walk {
    int visited = 0;
    Object focused;
};
void walk(const Object& from, int most, Walk& w) {
    if (w.visited >= most) return;
    ++w.visited;
    if (!w.focused && from.has(ATSPI_STATE_FOCUSED)) w.focused = from;
    for (int i = 0, n = from.childCount(); i < n && w.visited < most; ++i) walk(from.child(i), most, w);
}

// 100,000 rows: the list's children are the rows near its view, each telling its place in the
// whole list, and the focused row however far away; a client that walks the whole tree, as Orca
// does, visits a few hundred objects and finds the focus.
TEST_F(Bridge, ALongListExportsTheRowsNearItsViewAndTheFocusedOne) {
    start(100000);
    Events events({"object:children-changed:add", "object:state-changed:focused"});
    settle();
    const int near = list.childCount();
    EXPECT_GE(near, 11);  // the 11 in view, and those a scroll reaches
    EXPECT_LE(near, 33);
    Object first = list.child(0);
    EXPECT_EQ(first.name(), "P0");
    EXPECT_EQ(first.indexInParent(), 0);
    EXPECT_EQ(first.attribute("posinset"), "1");
    EXPECT_EQ(first.attribute("setsize"), "100000");
    EXPECT_EQ(list.child(near - 1).attribute("posinset"), std::to_string(near));
    EXPECT_FALSE(list.child(near).get());

    app.send("focus 99999 1");
    std::optional<Event> added = events.waitFor(
        [](const Event& e) { return e.type == "object:children-changed:add"; }, 5s * slowdown());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->detail1, near);
    EXPECT_EQ(added->child.name(), "P99999");
    ASSERT_TRUE(events.waitFor([](const Event& e) { return e.type == "object:state-changed:focused" && e.detail1 == 1; },
                               5s * slowdown()));
    ASSERT_EQ(list.childCount(), near + 1);
    Object last = list.child(near);
    EXPECT_EQ(last.name(), "P99999");
    EXPECT_EQ(last.indexInParent(), near);
    EXPECT_EQ(last.attribute("posinset"), "100000");
    EXPECT_EQ(last.attribute("setsize"), "100000");
    EXPECT_EQ(last.parent().path(), list.path());
    EXPECT_FALSE(last.has(ATSPI_STATE_SHOWING));
    EXPECT_TRUE(last.child(3).has(ATSPI_STATE_FOCUSED));

    Walk w;
    walk(root, 5000, w);
    EXPECT_LT(w.visited, 300);
    ASSERT_TRUE(w.focused);
    EXPECT_EQ(w.focused.description(), "Start project P99999");
    EXPECT_LT(objects(), 300);
}

// As the view moves, the list tells which rows left and which came, at indices that a client
// applying them in order follows; rows that left long ago lose their objects, so a client
// following a list scrolled from end to end keeps a bounded number of them alive.
TEST_F(Bridge, AListsViewMovingChangesItsChildren) {
    start(3000);
    Events events({"object:children-changed:add", "object:children-changed:remove"});
    settle();
    std::vector<std::string> seen;  // the names of the list's children, as the events say
    for (int i = 0, n = list.childCount(); i < n; ++i) seen.push_back(list.child(i).name());
    ASSERT_EQ(seen.size(), 22u);  // rows 0 to 21: the view and one below it

    app.send("view 500");
    ASSERT_TRUE(pumpUntil([&] { return events.all().size() >= 22 + 33; }, 5s * slowdown())) << events.all().size();
    for (const Event& e : events.all()) {
        ASSERT_GE(e.detail1, 0);
        if (e.type == "object:children-changed:remove") {
            ASSERT_LT(std::size_t(e.detail1), seen.size());
            EXPECT_EQ(e.child.name(), seen[std::size_t(e.detail1)]);
            seen.erase(seen.begin() + e.detail1);
        } else {
            ASSERT_LE(std::size_t(e.detail1), seen.size());
            seen.insert(seen.begin() + e.detail1, e.child.name());
        }
    }
    std::vector<std::string> expected;
    for (int r = 489; r < 522; ++r) {
        std::string name = "P";  // (two steps: GCC 12 warns wrongly about "P" + ...)
        expected.push_back(name += std::to_string(r));
    }
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(list.childCount(), 33);
    for (int i = 0; i < 33; i += 8) {
        Object row = list.child(i);
        EXPECT_EQ(row.name(), expected[std::size_t(i)]);
        EXPECT_EQ(row.indexInParent(), i);
        EXPECT_EQ(row.attribute("posinset"), std::to_string(489 + i + 1));
    }

    // From end to end, two views at a time, with the client reading the rows and buttons.
    for (int first = 0; first < 3000; first += 22) {
        app.send("view " + std::to_string(first));
        settle();
        for (int i = 0, n = list.childCount(); i < n; i += 4) list.child(i).child(3).name();
    }
    EXPECT_LT(objects(), 1500);
}

// Window coordinates plus where the window is (100, 50 in the stand-in); the child at a point.
TEST_F(Bridge, ExtentsAreInScreenCoordinates) {
    start(2);
    EXPECT_EQ(button(0, 1).extents(ATSPI_COORD_TYPE_SCREEN), (std::vector<int>{308, 54, 100, 40}));
    EXPECT_EQ(button(0, 1).extents(ATSPI_COORD_TYPE_WINDOW), (std::vector<int>{208, 4, 100, 40}));
    EXPECT_EQ(button(1, 1).extents(ATSPI_COORD_TYPE_PARENT), (std::vector<int>{204, 0, 100, 40}));
    EXPECT_EQ(frame.extents(ATSPI_COORD_TYPE_SCREEN), (std::vector<int>{100, 50, 800, 600}));
    Object row = list.at(100 + 300, 50 + 4 + 44 + 10, ATSPI_COORD_TYPE_SCREEN);
    EXPECT_EQ(row.name(), "P1");
    EXPECT_EQ(row.at(100 + 250, 50 + 60, ATSPI_COORD_TYPE_SCREEN).name(), "Start");
}

// Names as the catalogue may give them: exported as the label draws them, as valid UTF-8, with
// U+FFFD for each control character (NUL too, which D-Bus cannot carry) and DEL.
TEST_F(Bridge, HostileNamesAreExportedAsTheyShow) {
    std::string longName;
    for (int i = 0; i < 100000; ++i) longName += "\xC3\xA9";
    const std::vector<std::string> names{
        "\x01\x1b[1mBold\tTab\x7f", std::string("nul\0inside", 10), "bad \xEF\xBF\xBD bytes", "\xEF\xBF\xBF\xEF\xBF\xBE",
        longName, "",
    };
    start(names.size(), names);
    // Control characters as the label draws them: U+FFFD for SOH, ESC, TAB and DEL.
    EXPECT_EQ(list.child(0).name(), "\xEF\xBF\xBD\xEF\xBF\xBD[1mBold\xEF\xBF\xBDTab\xEF\xBF\xBD");
    EXPECT_EQ(list.child(1).name(), "nul\xEF\xBF\xBDinside");
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string expected = toolkit::access::exportable(names[i]);
        Object row = list.child(int(i));
        EXPECT_EQ(row.name(), expected);
        EXPECT_EQ(row.child(1).name(), expected);
        EXPECT_EQ(row.child(3).description(), "Start project " + expected);
        ASSERT_TRUE(row.child(3).doAction(0));
        EXPECT_TRUE(app.waitFor("clicked", 5s * slowdown()));
    }
    std::string all;
    for (const std::string& n : names) all += "Start Project " + toolkit::access::exportable(n) + "\n";
    EXPECT_TRUE(pumpUntil([&] { return log.text() == all; }, 5s * slowdown()));
    EXPECT_EQ(log.characterCount(), int(g_utf8_strlen(all.c_str(), glong(all.size()))));
}

TEST_F(Bridge, TheLogsSelectionIsTheUsers) {
    start(1);
    Events events({"object:text-selection-changed"});
    settle();
    app.send("log Start Project \xC3\x96rbit");
    EXPECT_TRUE(pumpUntil([&] { return log.characterCount() == 20; }, 5s * slowdown()));
    EXPECT_FALSE(log.selection());
    app.send("select 14 19");
    EXPECT_TRUE(events.waitFor([](const Event&) { return true; }, 5s * slowdown()));
    EXPECT_EQ(log.selection(), std::make_pair(14, 19));
    AtspiText* text = atspi_accessible_get_text_iface(log.get());
    GError* error = nullptr;
    AtspiRange* range = atspi_text_get_selection(text, 0, &error);
    gchar* selected = atspi_text_get_text(text, range->start_offset, range->end_offset, &error);
    EXPECT_STREQ(selected, "\xC3\x96rbit");
    g_free(selected);
    g_free(range);
    // A line as Orca reads it.
    AtspiTextRange* line = atspi_text_get_string_at_offset(text, 3, ATSPI_TEXT_GRANULARITY_LINE, &error);
    EXPECT_STREQ(line->content, "Start Project \xC3\x96rbit\n");
    EXPECT_EQ(line->start_offset, 0);
    EXPECT_EQ(line->end_offset, 20);
    g_free(line->content);
    g_free(line);
    g_object_unref(text);
}

// Words as a screen reader reads them are the pieces a double click selects (Unicode's word
// boundaries), each from its start to the next word's: "3.14" and "can't" whole, "e-mail" in two.
TEST_F(Bridge, WordsAreTheDoubleClicks) {
    start(1);
    app.send("log can't stop 3.14, e-mail \xC3\x98rbit");
    ASSERT_TRUE(pumpUntil([&] { return log.characterCount() == 30; }, 5s * slowdown()));
    AtspiText* text = atspi_accessible_get_text_iface(log.get());
    struct Case {
        int offset, start, end;
        const char* word;
    } cases[] = {
        {2, 0, 6, "can't "},  {12, 11, 17, "3.14, "}, {15, 11, 17, "3.14, "},
        {18, 17, 19, "e-"},   {20, 19, 24, "mail "},  {25, 24, 30, "\xC3\x98rbit\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        GError* error = nullptr;
        AtspiTextRange* word = atspi_text_get_string_at_offset(text, c.offset, ATSPI_TEXT_GRANULARITY_WORD, &error);
        ASSERT_TRUE(word);
        EXPECT_STREQ(word->content, c.word);
        EXPECT_EQ(word->start_offset, c.start);
        EXPECT_EQ(word->end_offset, c.end);
        g_free(word->content);
        g_free(word);
    }
    g_object_unref(text);
}

// One argument of a raw call.
struct Arg {
    int type;
    dbus_int32_t i = 0;
    dbus_uint32_t u = 0;
    std::string s;
};
Arg I(dbus_int32_t v) { return {DBUS_TYPE_INT32, v, 0, {}}; }
Arg U(dbus_uint32_t v) { return {DBUS_TYPE_UINT32, 0, v, {}}; }
Arg S(std::string v) { return {DBUS_TYPE_STRING, 0, 0, std::move(v)}; }
Arg B(bool v) { return {DBUS_TYPE_BOOLEAN, 0, v, {}}; }

std::function<void(DBusMessage*)> with(std::vector<Arg> args) {
    return [args = std::move(args)](DBusMessage* m) {
        DBusMessageIter it;
        dbus_message_iter_init_append(m, &it);
        for (const Arg& a : args) {
            const char* str = a.s.c_str();
            if (a.type == DBUS_TYPE_INT32) dbus_message_iter_append_basic(&it, a.type, &a.i);
            else if (a.type == DBUS_TYPE_STRING) dbus_message_iter_append_basic(&it, a.type, &str);
            else dbus_message_iter_append_basic(&it, a.type, &a.u);
        }
    };
}

// A Collection rule (aiia{ss}iaiiasib) whose arrays hold `n` entries each.
void appendRule(DBusMessageIter& it, int n) {
    DBusMessageIter rule, array, entry;
    dbus_message_iter_open_container(&it, DBUS_TYPE_STRUCT, nullptr, &rule);
    const dbus_int32_t zero = 0;
    const dbus_bool_t no = FALSE;
    for (int part = 0; part < 2; ++part) {
        dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "i", &array);
        for (dbus_int32_t k = 0; k < n; ++k) dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &k);
        dbus_message_iter_close_container(&rule, &array);
        dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &zero);
        if (part == 0) {
            dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "{ss}", &array);
            for (int k = 0; k < n; ++k) {
                std::string key = "k";  // (in two steps: GCC 12 warns wrongly about "k" + ...)
                key += std::to_string(k);
                const char* kp = key.c_str();
                dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
                dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &kp);
                dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &kp);
                dbus_message_iter_close_container(&array, &entry);
            }
            dbus_message_iter_close_container(&rule, &array);
            dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &zero);
        }
    }
    dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "s", &array);
    const char* text = "org.a11y.atspi.Text";
    for (int k = 0; k < n; ++k) dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &text);
    dbus_message_iter_close_container(&rule, &array);
    dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &zero);
    dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &no);
    dbus_message_iter_close_container(&it, &rule);
}

// What a hostile client sends: offsets and counts at the ends of an int, unknown kinds of
// coordinates, boundaries and scrolling, through every Text, Component and Action method the
// bridge forwards. Each call is answered at once, every offset in a reply lies within the text,
// nothing overflows (the sanitizer build stops at the first overflow), and the application goes
// on, its log unchanged.
TEST_F(Bridge, HostileArgumentsAreAnsweredAtOnce) {
    start(1);
    app.send("log Start Project Orbit");
    ASSERT_TRUE(pumpUntil([&] { return log.characterCount() == 20; }, 5s * slowdown()));
    RawBus bus(stack->accessibilityAddress());
    ASSERT_TRUE(bus.ok());
    const std::string name = log.busName();
    const std::string logPath = log.path(), buttonPath = button(0, 1).path(), rootPath = root.path();
    const dbus_int32_t big = INT_MAX, small = INT_MIN;
    struct Call {
        const std::string& path;
        const char* interface;
        const char* member;
        std::vector<Arg> args;
    };
    const char* text = "org.a11y.atspi.Text";
    const char* component = "org.a11y.atspi.Component";
    const char* action = "org.a11y.atspi.Action";
    const std::vector<Call> calls = {
        {logPath, text, "GetCharacterAtOffset", {I(big)}},
        {logPath, text, "GetCharacterAtOffset", {I(small)}},
        {logPath, text, "GetCharacterAtOffset", {I(20)}},
        {logPath, text, "GetText", {I(small), I(big)}},
        {logPath, text, "GetText", {I(big), I(small)}},
        {logPath, text, "GetTextAtOffset", {I(big), U(1)}},
        {logPath, text, "GetTextBeforeOffset", {I(small), U(99)}},
        {logPath, text, "GetTextAtOffset", {I(0), U(7)}},
        {logPath, text, "GetTextBeforeOffset", {I(5), U(UINT_MAX)}},
        {buttonPath, text, "GetAttributeRun", {I(0), B(true)}},
        {logPath, text, "GetTextAfterOffset", {I(big), U(3)}},
        {logPath, text, "GetStringAtOffset", {I(big), U(99)}},
        {logPath, text, "GetStringAtOffset", {I(-1), U(5)}},
        {logPath, text, "GetStringAtOffset", {I(-1), U(4)}},
        {logPath, text, "GetStringAtOffset", {I(small), U(1)}},
        {logPath, text, "GetAttributes", {I(big)}},
        {logPath, text, "GetAttributeRun", {I(small), B(true)}},
        {logPath, text, "GetAttributeValue", {I(big), S("weight")}},
        {logPath, text, "GetDefaultAttributes", {}},
        {logPath, text, "GetDefaultAttributeSet", {}},
        {logPath, text, "GetCharacterExtents", {I(big), U(99)}},
        {logPath, text, "GetRangeExtents", {I(big), I(small), U(1)}},
        {logPath, text, "GetRangeExtents", {I(small), I(-1), U(0)}},
        {logPath, text, "GetOffsetAtPoint", {I(big), I(small), U(99)}},
        {logPath, text, "GetBoundedRanges", {I(small), I(small), I(big), I(big), U(0), U(99), U(99)}},
        {logPath, text, "GetSelection", {I(big)}},
        {logPath, text, "AddSelection", {I(small), I(big)}},
        {logPath, text, "SetSelection", {I(0), I(big), I(small)}},
        {logPath, text, "RemoveSelection", {I(big)}},
        {logPath, text, "SetCaretOffset", {I(big)}},
        {logPath, text, "ScrollSubstringTo", {I(small), I(big), U(99)}},
        {logPath, text, "ScrollSubstringToPoint", {I(big), I(small), U(99), I(big), I(big)}},
        {logPath, component, "GetAccessibleAtPoint", {I(big), I(small), U(0)}},
        {buttonPath, component, "GetAccessibleAtPoint", {I(small), I(big), U(1)}},
        {buttonPath, component, "Contains", {I(big), I(big), U(99)}},
        {buttonPath, component, "GetExtents", {U(99)}},
        {buttonPath, component, "GetPosition", {U(2)}},
        {buttonPath, component, "SetExtents", {I(big), I(big), I(big), I(big), U(0)}},
        {buttonPath, component, "ScrollToPoint", {U(99), I(big), I(small)}},
        {buttonPath, action, "DoAction", {I(big)}},
        {buttonPath, action, "DoAction", {I(small)}},
        {buttonPath, action, "GetName", {I(big)}},
        {buttonPath, action, "GetLocalizedName", {I(small)}},
        {buttonPath, action, "GetDescription", {I(big)}},
        {buttonPath, action, "GetKeyBinding", {I(small)}},
        {rootPath, "org.a11y.atspi.Accessible", "GetChildAtIndex", {I(big)}},
        {rootPath, "org.a11y.atspi.Accessible", "GetChildAtIndex", {I(small)}},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(std::string(c.member) + " on " + c.path);
        RawBus::Reply reply = bus.call(name, c.path, c.interface, c.member, with(c.args), 1s * slowdown());
        ASSERT_TRUE(reply.answered());
        if (std::string(c.interface) == text) {
            for (int v : reply.ints()) EXPECT_TRUE(v >= -1 && v <= 2000) << v;
        }
    }
    // The same through libatspi, which may talk to the application directly rather than over the bus.
    AtspiText* logText = atspi_accessible_get_text_iface(log.get());
    for (int granularity : {4, 5, 99}) {
        GError* e = nullptr;
        AtspiTextRange* r = atspi_text_get_string_at_offset(logText, -1, AtspiTextGranularity(granularity), &e);
        if (r) g_free(r->content), g_free(r);
        if (e) g_error_free(e);
    }
    g_object_unref(logText);
    // The run of attributes is the whole text; no character is past the end.
    EXPECT_EQ(bus.call(name, logPath, text, "GetAttributes", with({I(0)}), 1s * slowdown()).ints(), (std::vector<int>{0, 20}));
    EXPECT_EQ(bus.call(name, logPath, text, "GetCharacterAtOffset", with({I(big)}), 1s * slowdown()).ints(), std::vector<int>{0});
    // A client cannot take the keyboard focus.
    RawBus::Reply grab = bus.call(name, buttonPath, component, "GrabFocus", nullptr, 1s * slowdown());
    dbus_bool_t grabbed = TRUE;
    ASSERT_TRUE(grab.get() && dbus_message_get_args(grab.get(), nullptr, DBUS_TYPE_BOOLEAN, &grabbed, DBUS_TYPE_INVALID));
    EXPECT_FALSE(grabbed);
    EXPECT_FALSE(button(0, 1).has(ATSPI_STATE_FOCUSED));
    app.send("ping");
    EXPECT_TRUE(app.waitFor("pong", 5s * slowdown()));
    EXPECT_EQ(log.text(), "Start Project Orbit\n");
}

// The extents of a range, however long the range asked for, in time that does not depend on it
// (a loop over the offsets asked for would take most of a minute here).
TEST_F(Bridge, RangeExtentsAreAnsweredForAnyRange) {
    start(1);
    app.send("log Start Project Orbit");
    ASSERT_TRUE(pumpUntil([&] { return log.characterCount() == 20; }, 5s * slowdown()));
    RawBus bus(stack->accessibilityAddress());
    ASSERT_TRUE(bus.ok());
    RawBus::Reply whole = bus.call(log.busName(), log.path(), "org.a11y.atspi.Text", "GetRangeExtents",
                                   with({I(0), I(INT_MAX), U(0)}), 1s * slowdown());
    ASSERT_TRUE(whole.answered());
    EXPECT_EQ(whole.ints(), (std::vector<int>{104, 534, 792, 112}));  // where the log was drawn
    RawBus::Reply none = bus.call(log.busName(), log.path(), "org.a11y.atspi.Text", "GetRangeExtents",
                                  with({I(30), I(INT_MAX), U(0)}), 1s * slowdown());
    EXPECT_EQ(none.ints(), (std::vector<int>{0, 0, 0, 0}));  // past the text: nowhere
}

// The run of attributes of an empty log: offsets that say so, not what happened to be in memory.
TEST_F(Bridge, AttributeRunsOfAnEmptyLogAreEmpty) {
    start(1);
    RawBus bus(stack->accessibilityAddress());
    ASSERT_TRUE(bus.ok());
    for (const char* member : {"GetAttributes", "GetAttributeRun"}) {
        SCOPED_TRACE(member);
        RawBus::Reply reply = bus.call(log.busName(), log.path(), "org.a11y.atspi.Text", member,
                                       member == std::string("GetAttributes") ? with({I(0)}) : with({I(0), B(true)}),
                                       1s * slowdown());
        ASSERT_TRUE(reply.answered());
        EXPECT_EQ(reply.ints(), (std::vector<int>{0, 0}));
    }
}

// The application's locale, for each kind a client may ask about; an unknown kind is an error.
TEST_F(Bridge, TheLocaleIsAnswered) {
    start(1);
    RawBus bus(stack->accessibilityAddress());
    ASSERT_TRUE(bus.ok());
    for (dbus_uint32_t type : {0u, 2u, 5u}) {
        SCOPED_TRACE(type);
        RawBus::Reply reply = bus.call(root.busName(), root.path(), "org.a11y.atspi.Application", "GetLocale",
                                       with({U(type)}), 1s * slowdown());
        ASSERT_TRUE(reply.answered());
        EXPECT_FALSE(reply.isError());
        EXPECT_EQ(reply.firstString(), "C");
    }
    EXPECT_TRUE(bus.call(root.busName(), root.path(), "org.a11y.atspi.Application", "GetLocale", with({U(99)}),
                         1s * slowdown())
                    .isError());
}

// Collection matches with a tree value the bridge does not know are refused at once, and cost
// the application nothing however many come; a known one is answered as before.
TEST_F(Bridge, MatchesWithAnUnknownTreeAreRefused) {
    start(3);
    RawBus bus(stack->accessibilityAddress());
    ASSERT_TRUE(bus.ok());
    const std::string name = root.busName(), path = list.path();
    auto matches = [&](const char* member, dbus_uint32_t tree, int entries) {
        return bus.call(name, path, "org.a11y.atspi.Collection", member,
                        [&](DBusMessage* m) {
                            DBusMessageIter it;
                            dbus_message_iter_init_append(m, &it);
                            const char* from = path.c_str();
                            dbus_message_iter_append_basic(&it, DBUS_TYPE_OBJECT_PATH, &from);
                            appendRule(it, entries);
                            const dbus_uint32_t sortby = 0;
                            dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &sortby);
                            dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &tree);
                            const dbus_bool_t no = FALSE;
                            const dbus_int32_t count = 0;
                            if (member == std::string("GetMatchesTo")) dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &no);
                            dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &count);
                            dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &no);
                        },
                        1s * slowdown());
    };
    RawBus::Reply known = matches("GetMatchesFrom", 0, 1);
    EXPECT_TRUE(known.answered());
    EXPECT_FALSE(known.isError());
    const long before = residentKiB(app.pid());
    for (int i = 0; i < 100; ++i) {
        RawBus::Reply refused = matches(i % 2 ? "GetMatchesTo" : "GetMatchesFrom", 3 + dbus_uint32_t(i), 5000);
        ASSERT_TRUE(refused.answered()) << i;
        EXPECT_TRUE(refused.isError()) << i;
    }
    // (The sanitizer build holds freed memory back for a while, so only the plain one can tell.)
    const long after = residentKiB(app.pid());
    if (!sanitizerBuild()) {
        EXPECT_LT(after - before, 32 * 1024) << "KiB kept for refused matches";
    }
}

// Rows that go are defunct for a client that holds them, and the list tells they left.
TEST_F(Bridge, RemovedRowsBecomeDefunct) {
    start(3);
    Events events({"object:state-changed:defunct"});
    settle();
    Object row = list.child(1);
    EXPECT_EQ(row.name(), "P1");
    app.send("remove");
    EXPECT_TRUE(events.waitFor([](const Event& e) { return e.detail1 == 1; }, 5s * slowdown()));
    EXPECT_EQ(list.childCount(), 0);
    EXPECT_TRUE(row.has(ATSPI_STATE_DEFUNCT));
    EXPECT_LT(objects(), 10);
}

// A client that keeps requests coming, each taking the application 1 ms, faster than they are
// answered: the application still answers its input (a "ping" on its standard input) while they
// keep coming, where starving input would leave the ping waiting for as long as the flood lasts.
TEST_F(Bridge, AFloodOfRequestsDoesNotStarveInput) {
    start(1);
    app.send("slow 1000");
    const long baseline = std::stol(ask("ping", "pong ").substr(5));
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    ASSERT_TRUE(session);
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(session, call, 5000, &error);
    const char* address = nullptr;
    ASSERT_TRUE(reply && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID));
    DBusConnection* bus = dbus_connection_open_private(address, &error);
    ASSERT_TRUE(bus && dbus_bus_register(bus, &error));
    const std::string name = frame.busName(), path = frame.path();
    int sent = 0, replies = 0;
    auto send = [&](int n) {
        for (int i = 0; i < n; ++i, ++sent) {
            DBusMessage* get = dbus_message_new_method_call(name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get");
            const char* interface = "org.a11y.atspi.Accessible";
            const char* property = "Name";
            dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
            dbus_connection_send(bus, get, nullptr);
            dbus_message_unref(get);
        }
        dbus_connection_flush(bus);
        while (dbus_connection_read_write(bus, 0) && dbus_connection_get_dispatch_status(bus) == DBUS_DISPATCH_DATA_REMAINS)
            while (DBusMessage* m = dbus_connection_pop_message(bus)) {
                replies += dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
                dbus_message_unref(m);
            }
    };
    send(2000);
    // Once the application is answering, ask it something through its input, and keep the flood
    // coming until it answers.
    for (auto deadline = std::chrono::steady_clock::now() + 10s * slowdown(); replies == 0 && std::chrono::steady_clock::now() < deadline;) {
        dbus_connection_read_write(bus, 100);
        send(0);
    }
    ASSERT_GT(replies, 0);
    ASSERT_TRUE(app.send("ping"));
    std::optional<std::string> pong;
    for (auto deadline = std::chrono::steady_clock::now() + 10s * slowdown(); !pong && std::chrono::steady_clock::now() < deadline;) {
        if (sent - replies < 1000) send(100);
        pong = app.waitFor("pong ", 10ms);
    }
    ASSERT_TRUE(pong) << "input waited for the flood";
    std::printf("when the ping was answered: %d names asked, %ld answered, %d replies read\n", sent,
                std::stol(pong->substr(5)) - baseline, replies);
    dbus_message_unref(reply);
    dbus_message_unref(call);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    dbus_connection_close(session);
    dbus_connection_unref(session);
    dbus_error_free(&error);
}

// The accessibility bus and registry go away under a connected application: it keeps working
// and closes cleanly. Its own stack, since this process's client stays on the shared one.
TEST_F(Bridge, TheBusGoingAwayIsSurvived) {
    Stack own;
    ASSERT_TRUE(own.ok()) << own.error();
    ASSERT_TRUE(app.start({kFakeApp, "3"}, own.environment(), dir / "errors"));
    ASSERT_EQ(app.readLine(10s * slowdown()), "connected 1");
    ask("ping", "pong ");
    own.stopAccessibility();
    for (const char* command : {"log after the bus", "focus 1 1", "remove", "active 0"}) app.send(command);
    EXPECT_NE(ask("ping", "pong "), "(no answer to ping)");
}

// Without a way to the accessibility bus the application starts as before and says it is not
// connected, writing nothing on standard error.
TEST_F(Bridge, NoBusMeansNoBridge) {
    Stack sessionOnly(false);
    ASSERT_TRUE(sessionOnly.ok()) << sessionOnly.error();
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
    } cases[] = {
        {"NO_AT_BRIDGE=1", {{"NO_AT_BRIDGE", "1"}}},
        {"no session bus", {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", (dir / "nowhere").string()}}},
        {"a session bus that is gone", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "none").string()}}},
        {"a session bus without accessibility", sessionOnly.environment()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> env = stack->environment();
        for (const auto& [key, value] : c.env) env[key] = value;
        Child quiet;
        ASSERT_TRUE(quiet.start({kFakeApp, "3"}, env, dir / "errors"));
        EXPECT_EQ(quiet.readLine(10s * slowdown()), "connected 0");
        EXPECT_TRUE(quiet.send("ping"));
        EXPECT_TRUE(quiet.waitFor("pong", 5s * slowdown()));
        EXPECT_TRUE(quiet.send("quit"));
        EXPECT_EQ(quiet.waitExit(5s * slowdown()), 0);
    }
}

}  // namespace
