// The real launcher under its own Xvfb as a screen reader meets it: libatspi in this process, on a
// private session bus and accessibility bus (access_support), reads the window's tree, presses its
// buttons, reads the log, follows the keyboard focus, and floods it; the launcher closes cleanly
// while connected and starts as before without a bus.
#include "access_support.h"
#include "e2e_support.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace access_test;
using Event = Events::Event;

const std::string kButton("\xde\xdf\xe3", 3);  // a button's face in the light palette
const std::string kLight("\xf3\xf3\xf5", 3);   // the window's background in it

class AccessE2e : public StackSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(stack->ok()) << stack->error();
        root = fs::temp_directory_path() / ("access_e2e." + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "work");
    }
    void TearDown() override {
        launcher.kill();
        x.stop();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Writes a catalogue of `names`, starts the server (at `scale`) and the launcher, and finds it
    // on the desktop.
    void start(const std::vector<std::string>& names, int scale = 1) {
        std::ofstream catalogue(root / "work" / "projects.json");
        catalogue << "[";
        for (std::size_t i = 0; i < names.size(); ++i) catalogue << (i ? "," : "") << "{\"path\": \"" << names[i] << "\"}";
        catalogue << "]";
        catalogue.close();
        std::string error;
        ASSERT_TRUE(x.start(error)) << error;
        if (scale != 1) {
            std::ofstream(root / "resources") << "Xft.dpi: " << 96 * scale << "\n";
            x.run("xrdb -nocpp -merge " + (root / "resources").string());
        }
        ASSERT_TRUE(launcher.start(x, root / "work", root / "launcher", error)) << error;
        window = launcher.waitForWindow(10s * slowdown());
        ASSERT_NE(window, 0u) << launcher.errors();
        app = findApplication(launcher.pid(), 10s * slowdown());
        ASSERT_TRUE(app) << "the launcher never showed on the desktop; stderr:\n" << launcher.errors();
        frame = app.child(0);
        list = frame.child(0).child(0);
        log = frame.child(1);
    }
    Object button(int row, int column) const { return list.child(row).child(2 + column); }
    // Closes the window as a title bar's button does: status 0 soon, nothing on standard error.
    void closeCleanly() {
        ASSERT_TRUE(launcher.requestClose(window));
        EXPECT_EQ(launcher.waitExit(5s * slowdown()), 0);
        EXPECT_EQ(launcher.errors(), "");
    }

    fs::path root;
    e2e::XServer x;
    e2e::Launcher launcher;
    unsigned long window = 0;
    Object app, frame, list, log;
};

TEST_F(AccessE2e, TheTreeHasTheWindowsRolesAndNamesInOrder) {
    const std::vector<std::string> names{"Orbit", "Nebula", "Lighthouse"};
    ASSERT_NO_FATAL_FAILURE(start(names));
    EXPECT_EQ(app.role(), "application");
    EXPECT_EQ(frame.role(), "frame");
    EXPECT_EQ(frame.name(), "Zarvik Project Launcher");
    ASSERT_EQ(frame.childCount(), 2);
    EXPECT_EQ(frame.child(0).role(), "scroll pane");
    EXPECT_EQ(list.role(), "list");
    ASSERT_EQ(list.childCount(), 3);
    for (int r = 0; r < 3; ++r) {
        Object row = list.child(r);
        expectRow(row, "panel", names[r]);
        EXPECT_TRUE(row.has(ATSPI_STATE_SHOWING) && row.has(ATSPI_STATE_VISIBLE));
    }
    EXPECT_EQ(log.role(), "text");
    EXPECT_TRUE(log.has(ATSPI_STATE_MULTI_LINE) && log.has(ATSPI_STATE_READ_ONLY));
    EXPECT_FALSE(log.has(ATSPI_STATE_EDITABLE));
    EXPECT_EQ(log.text(), "");
    closeCleanly();
}

// "click" does what a press does: exactly its line in the log, which the log's text then holds,
// told as inserted text and spoken once as a notification.
TEST_F(AccessE2e, ClickAddsExactlyItsLine) {
    ASSERT_NO_FATAL_FAILURE(start({"Orbit", "Nebula"}));
    Events events({"object:text-changed:insert", "object:state-changed:showing"});
    EXPECT_EQ(frame.name(), "Zarvik Project Launcher");  // the registrations have arrived
    ASSERT_TRUE(button(1, 1).doAction(0));
    std::optional<Event> inserted =
        events.waitFor([](const Event& e) { return e.type == "object:text-changed:insert"; }, 5s * slowdown());
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->text, "Start Project Nebula\n");
    EXPECT_EQ(inserted->sourceRole, "text");
    EXPECT_TRUE(events.waitFor(
        [](const Event& e) { return e.sourceRole == "notification" && e.detail1 == 1 && e.sourceName == "Start Project Nebula"; },
        5s * slowdown()));
    EXPECT_EQ(log.text(), "Start Project Nebula\n");
    ASSERT_TRUE(button(0, 2).doAction(0));
    ASSERT_TRUE(button(0, 0).doAction(0));
    const std::string all = "Start Project Nebula\nDelete Project Orbit\nGenerate Project: Orbit\n";
    EXPECT_TRUE(pumpUntil([&] { return log.text() == all; }, 5s * slowdown())) << log.text();
    EXPECT_EQ(log.characterCount(), int(all.size()));
    EXPECT_EQ(log.caret(), 0);
    closeCleanly();
}

// The log has a caret for review: with the keyboard in the log, Down and End move it, each move
// told as text-caret-moved, and the line at it is the one a screen reader then reads; a press
// takes it back to the start.
TEST_F(AccessE2e, TheLogsCaretReviewsItLineByLine) {
    ASSERT_NO_FATAL_FAILURE(start({"Orbit", "Nebula"}));
    ASSERT_TRUE(button(1, 1).doAction(0));  // "Start Project Nebula\n": characters 0 to 21
    ASSERT_TRUE(button(0, 2).doAction(0));  // "Delete Project Orbit\n": 21 to 42
    ASSERT_TRUE(pumpUntil([&] { return log.characterCount() == 42; }, 5s * slowdown())) << log.text();
    Events events({"object:text-caret-moved", "object:state-changed:focused"});
    const std::string keys = "xdotool key --window " + std::to_string(window) + " ";
    auto caretMoved = [&] {
        return events.waitFor([](const Event& e) { return e.type == "object:text-caret-moved"; }, 5s * slowdown());
    };
    x.run(keys + "shift+Tab");  // from nothing to the last in the order: the log
    ASSERT_TRUE(events.waitFor([](const Event& e) { return e.sourceRole == "text" && e.detail1 == 1; }, 5s * slowdown()));
    x.run(keys + "Down");
    std::optional<Event> moved = caretMoved();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->detail1, 21);
    EXPECT_EQ(moved->sourceRole, "text");
    EXPECT_EQ(log.caret(), 21);
    AtspiText* text = atspi_accessible_get_text_iface(log.get());
    GError* error = nullptr;
    AtspiTextRange* line = atspi_text_get_string_at_offset(text, log.caret(), ATSPI_TEXT_GRANULARITY_LINE, &error);
    ASSERT_TRUE(line);
    EXPECT_STREQ(line->content, "Delete Project Orbit\n");
    g_free(line->content);
    g_free(line);
    g_object_unref(text);
    events.clear();
    x.run(keys + "End");
    moved = caretMoved();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->detail1, 41);
    events.clear();
    ASSERT_TRUE(button(0, 0).doAction(0));
    moved = caretMoved();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->detail1, 0);
    EXPECT_EQ(log.caret(), 0);
    closeCleanly();
}

// Started as a person starts it, with the machine's renderer (llvmpipe, whose JIT once hung the
// sanitizer build at its first draw) and the build's own defaults: it draws, answers a client and
// closes cleanly.
TEST_F(AccessE2e, StartsAsAPersonStartsIt) {
    launcher.byHand = true;
    ASSERT_NO_FATAL_FAILURE(start({"Orbit"}));
    EXPECT_TRUE(pumpUntil([&] { return x.grab(2, 2, 1, 1) == kLight; }, 10s * slowdown())) << "never drawn";
    ASSERT_TRUE(button(0, 1).doAction(0));
    EXPECT_TRUE(pumpUntil([&] { return log.text() == "Start Project Orbit\n"; }, 10s * slowdown())) << log.text();
    closeCleanly();
}

// Registered, read by a client and then left alone, the launcher sleeps: no timer wakes it.
TEST_F(AccessE2e, IdleWithAClientMakesNoWakeUps) {
    ASSERT_NO_FATAL_FAILURE(start({"Orbit", "Nebula"}));
    Events events({"object:state-changed:focused", "object:text-changed:insert"});
    EXPECT_EQ(button(1, 1).name(), "Start");
    EXPECT_EQ(log.text(), "");
    std::this_thread::sleep_for(300ms);
    const long switches = e2e::contextSwitches(launcher.pid());
    std::this_thread::sleep_for(1500ms);
    EXPECT_LE(e2e::contextSwitches(launcher.pid()) - switches, 2) << "wake-ups while idle";
    closeCleanly();
}

// Tab moves the focused state, with focus events, from button to button.
TEST_F(AccessE2e, TabMovesTheFocusedState) {
    ASSERT_NO_FATAL_FAILURE(start({"Orbit", "Nebula"}));
    Events events({"object:state-changed:focused"});
    EXPECT_EQ(frame.name(), "Zarvik Project Launcher");
    auto focused = [&](const std::string& name) {
        return events.waitFor([&](const Event& e) { return e.detail1 == 1 && e.sourceName == name; }, 5s * slowdown());
    };
    x.run("xdotool key --window " + std::to_string(window) + " Tab");
    EXPECT_TRUE(focused("Generate"));
    EXPECT_TRUE(button(0, 0).has(ATSPI_STATE_FOCUSED));
    x.run("xdotool key --window " + std::to_string(window) + " Tab Tab Tab");
    EXPECT_TRUE(focused("Generate"));  // the second row's, after Start and Delete of the first
    EXPECT_TRUE(pumpUntil([&] { return button(1, 0).has(ATSPI_STATE_FOCUSED); }, 5s * slowdown()));
    EXPECT_FALSE(button(0, 0).has(ATSPI_STATE_FOCUSED));
    closeCleanly();
}

// 100,000 projects: the list's children are the rows near its view; End moves the focus to the
// last row, which comes among them with its place in the whole list, and as the view follows,
// the rows at the top leave. A client walking the whole tree, as Orca does when it starts,
// visits a few hundred objects and finds the focus.
TEST_F(AccessE2e, ALongListExportsTheRowsNearItsViewAsItScrolls) {
    std::vector<std::string> names;
    for (int i = 0; i < 100000; ++i) {
        std::string name = "P";  // (two steps: GCC 12 warns wrongly about "P" + ...)
        names.push_back(name += std::to_string(i));
    }
    ASSERT_NO_FATAL_FAILURE(start(names));
    Events events({"object:children-changed:add", "object:children-changed:remove", "object:state-changed:focused"});
    const int near = list.childCount();
    EXPECT_GT(near, 2);
    EXPECT_LT(near, 200);
    EXPECT_EQ(list.child(0).attribute("posinset"), "1");
    EXPECT_EQ(list.child(0).attribute("setsize"), "100000");

    x.run("xdotool key --window " + std::to_string(window) + " Tab");
    ASSERT_TRUE(events.waitFor([](const Event& e) { return e.detail1 == 1 && e.sourceName == "Generate"; }, 5s * slowdown()));
    x.run("xdotool key --window " + std::to_string(window) + " End");
    std::optional<Event> added = events.waitFor(
        [](const Event& e) { return e.type == "object:children-changed:add" && e.child.name() == "P99999"; },
        5s * slowdown());
    ASSERT_TRUE(added);
    std::optional<Event> left = events.waitFor(
        [](const Event& e) { return e.type == "object:children-changed:remove" && e.child.name() == "P0"; },
        5s * slowdown());
    ASSERT_TRUE(left) << "the rows at the top stayed";

    const int count = list.childCount();
    EXPECT_LT(count, 200);
    Object last = list.child(count - 1);
    EXPECT_EQ(last.name(), "P99999");
    EXPECT_EQ(last.indexInParent(), count - 1);
    EXPECT_EQ(last.attribute("posinset"), "100000");
    EXPECT_EQ(last.attribute("setsize"), "100000");
    EXPECT_TRUE(last.has(ATSPI_STATE_SHOWING));
    EXPECT_TRUE(last.child(2).has(ATSPI_STATE_FOCUSED));
    EXPECT_NE(list.child(0).attribute("posinset"), "1");

    // Depth first over every child, as Orca looks for the focused object.
    int visited = 0;
    Object focused;
    const std::function<void(const Object&)> walk = [&](const Object& from) {
        if (++visited > 5000) return;
        if (!focused && from.has(ATSPI_STATE_FOCUSED)) focused = from;
        for (int i = 0, n = from.childCount(); i < n && visited <= 5000; ++i) walk(from.child(i));
    };
    walk(app);
    EXPECT_LT(visited, 1500);
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused.description(), "Generate project P99999");
    closeCleanly();
}

// Extents in screen coordinates land on what the screen shows, at content scale 1 and 2.
class Extents : public AccessE2e, public ::testing::WithParamInterface<int> {};

TEST_P(Extents, AreWhereTheScreenShowsTheButtons) {
    const int scale = GetParam();
    ASSERT_NO_FATAL_FAILURE(start({"Orbit"}, scale));
    ASSERT_TRUE(pumpUntil([&] { return x.grab(2, 2, 1, 1) == kLight; }, 5s * slowdown()));
    const std::vector<int> generate = button(0, 0).extents(ATSPI_COORD_TYPE_SCREEN);
    ASSERT_EQ(generate.size(), 4u);
    EXPECT_EQ(generate[1], 4 * scale);
    EXPECT_EQ(generate[2], 100 * scale);
    EXPECT_EQ(generate[3], 40 * scale);
    // Inside the rectangle the screen shows the button's face; just left of it, the background.
    EXPECT_EQ(x.grab(generate[0] + 2 * scale, generate[1] + 6 * scale, 1, 1), kButton);
    EXPECT_EQ(x.grab(generate[0] - 2 * scale, generate[1] + 6 * scale, 1, 1), kLight);
    const std::vector<int> start = button(0, 1).extents(ATSPI_COORD_TYPE_SCREEN);
    ASSERT_EQ(start.size(), 4u);
    EXPECT_EQ(start[0], generate[0] + generate[2] + 4 * scale);
    EXPECT_EQ(frame.extents(ATSPI_COORD_TYPE_SCREEN), (std::vector<int>{0, 0, 800 * scale, 600 * scale}));
    closeCleanly();
}

INSTANTIATE_TEST_SUITE_P(Scale, Extents, ::testing::Values(1, 2));

// A client that keeps sending requests for a 20,000-character name while a key is pressed: the
// window takes the key and draws its result while the requests are still coming.
TEST_F(AccessE2e, AFloodOfRequestsDoesNotStarveInputOrDrawing) {
    ASSERT_NO_FATAL_FAILURE(start({std::string(20000, 'n'), "Orbit"}));
    ASSERT_TRUE(pumpUntil([&] { return x.grab(2, 2, 1, 1) == kLight; }, 5s * slowdown()));
    const std::string row = list.child(0).path(), name = list.child(0).busName();
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(stack->accessibilityAddress().c_str(), &error);
    ASSERT_TRUE(bus && dbus_bus_register(bus, &error));
    int sent = 0, replies = 0;
    auto send = [&](int n) {
        for (int i = 0; i < n; ++i, ++sent) {
            DBusMessage* get = dbus_message_new_method_call(name.c_str(), row.c_str(), "org.freedesktop.DBus.Properties", "Get");
            const char* interface = "org.a11y.atspi.Accessible";
            const char* property = "Name";
            dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
            dbus_connection_send(bus, get, nullptr);
            dbus_message_unref(get);
        }
        // A reply of 20,000 characters takes several reads.
        for (int reads = 0; reads < 256 && dbus_connection_read_write(bus, 0); ++reads)
            while (DBusMessage* m = dbus_connection_pop_message(bus)) {
                replies += dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
                dbus_message_unref(m);
            }
    };
    send(1500);
    // The key comes once the launcher is busy answering.
    for (auto deadline = std::chrono::steady_clock::now() + 5s * slowdown(); replies == 0 && std::chrono::steady_clock::now() < deadline;)
        send(0);
    ASSERT_GT(replies, 0);
    const std::string logBefore = x.grab(8, 484, 300, 20);
    x.run("xdotool key --window " + std::to_string(window) + " Tab Return &");
    bool shown = false;
    for (auto deadline = std::chrono::steady_clock::now() + 10s * slowdown(); !shown && std::chrono::steady_clock::now() < deadline;) {
        send(50);
        shown = x.grab(8, 484, 300, 20) != logBefore;
    }
    EXPECT_TRUE(shown) << "the key waited for the flood";
    EXPECT_LT(replies, sent);
    std::printf("when the key's line showed: %d requests sent, %d answered\n", sent, replies);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    dbus_error_free(&error);
    closeCleanly();
}

// The accessibility bus going away under the launcher: it keeps working and closes cleanly. Its
// own stack, since this process's client stays on the shared one.
TEST_F(AccessE2e, TheBusGoingAwayIsSurvived) {
    Stack own;
    ASSERT_TRUE(own.ok()) << own.error();
    own.useHere();
    std::ofstream(root / "work" / "projects.json") << R"([{"path": "Orbit"}])";
    std::string error;
    ASSERT_TRUE(x.start(error)) << error;
    ASSERT_TRUE(launcher.start(x, root / "work", root / "launcher", error)) << error;
    window = launcher.waitForWindow(10s * slowdown());
    stack->useHere();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(pumpUntil([&] { return own.applications() == 1; }, 5s * slowdown())) << "never registered";
    own.stopAccessibility();
    const std::string logBefore = x.grab(8, 484, 300, 20);
    x.run("xdotool key --window " + std::to_string(window) + " Tab Return");
    EXPECT_TRUE(pumpUntil([&] { return x.grab(8, 484, 300, 20) != logBefore; }, 5s * slowdown()));
    closeCleanly();
}

// Without a bus (or with NO_AT_BRIDGE=1) the launcher shows its window and closes as before.
TEST_F(AccessE2e, StartsWithoutABus) {
    std::ofstream(root / "work" / "projects.json") << R"([{"path": "Orbit"}])";
    struct Case {
        const char* what;
        const char* variable;
        const char* value;
    } cases[] = {{"NO_AT_BRIDGE=1", "NO_AT_BRIDGE", "1"}, {"no session bus", "DBUS_SESSION_BUS_ADDRESS", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.value)
            setenv(c.variable, c.value, 1);
        else
            unsetenv(c.variable);
        e2e::XServer server;
        e2e::Launcher quiet;
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        ASSERT_TRUE(quiet.start(server, root / "work", root / "quiet", error)) << error;
        const unsigned long shown = quiet.waitForWindow(10s * slowdown());
        stack->useHere();
        ASSERT_NE(shown, 0u) << quiet.errors();
        ASSERT_TRUE(quiet.requestClose(shown));
        EXPECT_EQ(quiet.waitExit(5s * slowdown()), 0);
        EXPECT_EQ(quiet.errors(), "");
    }
}

}  // namespace
