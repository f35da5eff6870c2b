// A buggy or hostile accessibility client against the real launcher under its own Xvfb: random and
// invalid calls through raw D-Bus and libatspi (offsets and counts at the ends of an int, unknown
// kinds, wrong signatures, unknown methods and paths, long strings, large Collection rules), with
// presses by "click" and by real mouse clicks among them, from a fixed seed. It holds the launcher
// to this: every call answered within a second and a Ping answered within a second throughout
// (both scaled for the sanitizer build), resident memory growing by a bound, the log's text being
// exactly the presses made, and a clean close with no sanitizer report.
//
// The test command runs it for a short while; ACCESS_FUZZ_SECONDS runs it longer by hand,
// ACCESS_FUZZ_SEED from another seed, and ACCESS_FUZZ_TRACE=1 prints each call before it is made.
#include "access_support.h"
#include "e2e_support.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace access_test;
using Clock = std::chrono::steady_clock;

// How long the test command runs it: the sanitizer build's calls cost several times more.
std::chrono::seconds duration() {
    if (const char* given = std::getenv("ACCESS_FUZZ_SECONDS")) return std::chrono::seconds(std::atol(given));
    return std::chrono::seconds(sanitizerBuild() ? 15 : 30);
}

unsigned seed() {
    const char* given = std::getenv("ACCESS_FUZZ_SEED");
    return given ? unsigned(std::strtoul(given, nullptr, 10)) : 20241225u;
}

// A method as the fuzz client calls it: its arguments by D-Bus type code, with R for a Collection
// rule (aiia{ss}iaiiasib).
struct Method {
    const char* interface;
    const char* member;
    const char* args;
};

constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kCollection = "org.a11y.atspi.Collection";

const Method kMethods[] = {
    {kText, "GetStringAtOffset", "iu"},       {kText, "GetText", "ii"},
    {kText, "SetCaretOffset", "i"},           {kText, "GetTextBeforeOffset", "iu"},
    {kText, "GetTextAtOffset", "iu"},         {kText, "GetTextAfterOffset", "iu"},
    {kText, "GetCharacterAtOffset", "i"},     {kText, "GetAttributeValue", "is"},
    {kText, "GetAttributes", "i"},            {kText, "GetDefaultAttributes", ""},
    {kText, "GetCharacterExtents", "iu"},     {kText, "GetOffsetAtPoint", "iiu"},
    {kText, "GetNSelections", ""},            {kText, "GetSelection", "i"},
    {kText, "AddSelection", "ii"},            {kText, "RemoveSelection", "i"},
    {kText, "SetSelection", "iii"},           {kText, "GetRangeExtents", "iiu"},
    {kText, "GetBoundedRanges", "iiiiuuu"},   {kText, "GetAttributeRun", "ib"},
    {kText, "GetDefaultAttributeSet", ""},    {kText, "ScrollSubstringTo", "iiu"},
    {kText, "ScrollSubstringToPoint", "iiuii"},
    {kComponent, "Contains", "iiu"},          {kComponent, "GetAccessibleAtPoint", "iiu"},
    {kComponent, "GetExtents", "u"},          {kComponent, "GetPosition", "u"},
    {kComponent, "GetSize", ""},              {kComponent, "GetLayer", ""},
    {kComponent, "GetMDIZOrder", ""},         {kComponent, "GrabFocus", ""},
    {kComponent, "GetAlpha", ""},             {kComponent, "SetExtents", "iiiiu"},
    {kComponent, "SetPosition", "iiu"},       {kComponent, "SetSize", "ii"},
    {kComponent, "ScrollTo", "u"},            {kComponent, "ScrollToPoint", "uii"},
    {kAction, "GetDescription", "i"},         {kAction, "GetName", "i"},
    {kAction, "GetLocalizedName", "i"},       {kAction, "GetKeyBinding", "i"},
    {kAction, "GetActions", ""},              {kAction, "DoAction", "i"},
    {kAccessible, "GetChildAtIndex", "i"},    {kAccessible, "GetChildren", ""},
    {kAccessible, "GetIndexInParent", ""},    {kAccessible, "GetRelationSet", ""},
    {kAccessible, "GetRole", ""},             {kAccessible, "GetState", ""},
    {kAccessible, "GetAttributes", ""},       {kAccessible, "GetApplication", ""},
    {kAccessible, "GetInterfaces", ""},       {"org.freedesktop.DBus.Properties", "Get", "ss"},
    {"org.freedesktop.DBus.Properties", "GetAll", "s"},
    {kCollection, "GetMatches", "Ruib"},      {kCollection, "GetMatchesTo", "oRuubib"},
    {kCollection, "GetMatchesFrom", "oRuuib"}, {kCollection, "GetActiveDescendant", ""},
    {"org.a11y.atspi.Application", "GetLocale", "u"},
    {"org.a11y.atspi.EditableText", "SetTextContents", "s"},
    {"org.a11y.atspi.EditableText", "InsertText", "isi"},
    {"org.a11y.atspi.EditableText", "DeleteText", "ii"},
    {"org.a11y.atspi.Image", "GetImageExtents", "u"},
    {"org.freedesktop.DBus.Introspectable", "Introspect", ""},
    {kText, "NoSuchMethod", "i"},
};

const char* const kInterfaceNames[] = {kAccessible, kText, kComponent, kAction, "org.a11y.atspi.Application",
                                       "org.a11y.atspi.Nope", ""};
const char* const kPropertyNames[] = {"Name", "Description", "Parent", "ChildCount", "Locale", "CharacterCount",
                                      "CaretOffset", "ToolkitName", "Id", "NMatches", ""};

class Fuzzer {
public:
    explicit Fuzzer(unsigned seed) : rng_(seed) {}

    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return int(below(100)) < percent; }

    dbus_int32_t anInt(int textLength) {
        const dbus_int32_t edges[] = {INT_MIN, INT_MIN + 1, -2, -1, 0, 1, 2, 5, textLength - 1, textLength,
                                      textLength + 1, INT_MAX - 1, INT_MAX, 100, 1000, 40000};
        if (chance(70)) return edges[below(std::size(edges))];
        return std::uniform_int_distribution<dbus_int32_t>(INT_MIN, INT_MAX)(rng_);
    }
    dbus_uint32_t aUint() {
        const dbus_uint32_t edges[] = {0, 1, 2, 3, 4, 5, 6, 7, 99, UINT_MAX, 0x80000000u};
        if (chance(80)) return edges[below(std::size(edges))];
        return std::uniform_int_distribution<dbus_uint32_t>()(rng_);
    }
    std::string aString() {
        if (chance(3)) return std::string(100000, 'x');
        std::string s;
        for (std::size_t i = 0, n = below(40); i < n; ++i) s += char(' ' + below(95));
        if (chance(10)) s += "\xC3\x96\xE2\x82\xAC";
        return s;
    }

    // Appends arguments of the types in `args` (the method's own, or shuffled and cut for a wrong
    // signature) to `message`.
    void append(DBusMessage* message, const std::string& args, const std::string& path, int textLength) {
        DBusMessageIter it;
        dbus_message_iter_init_append(message, &it);
        for (char type : args) {
            switch (type) {
            case 'i': {
                const dbus_int32_t v = anInt(textLength);
                dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &v);
                break;
            }
            case 'u': {
                const dbus_uint32_t v = aUint();
                dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &v);
                break;
            }
            case 'b': {
                const dbus_bool_t v = chance(50);
                dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &v);
                break;
            }
            case 's': {
                const std::string v = chance(50) ? aString()
                                                  : std::string(chance(50) ? kInterfaceNames[below(std::size(kInterfaceNames))]
                                                                           : kPropertyNames[below(std::size(kPropertyNames))]);
                const char* p = v.c_str();
                dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &p);
                break;
            }
            case 'o': {
                const std::string v = chance(80) ? path : "/org/a11y/atspi/accessible/" + std::to_string(below(100000));
                const char* p = v.c_str();
                dbus_message_iter_append_basic(&it, DBUS_TYPE_OBJECT_PATH, &p);
                break;
            }
            case 'R': appendRule(it); break;
            }
        }
    }

private:
    // A rule with arrays of random length, now and then a long one.
    void appendRule(DBusMessageIter& it) {
        const int n = chance(10) ? int(below(3000)) : int(below(8));
        DBusMessageIter rule, array, entry;
        dbus_message_iter_open_container(&it, DBUS_TYPE_STRUCT, nullptr, &rule);
        const auto ints = [&] {
            dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "i", &array);
            for (int k = 0; k < n; ++k) {
                const dbus_int32_t v = anInt(0);
                dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &v);
            }
            dbus_message_iter_close_container(&rule, &array);
            const dbus_int32_t match = dbus_int32_t(below(6));
            dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &match);
        };
        ints();
        dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "{ss}", &array);
        for (int k = 0; k < n; ++k) {
            const std::string key = aString(), value = aString();
            const char* kp = key.c_str();
            const char* vp = value.c_str();
            dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &kp);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &vp);
            dbus_message_iter_close_container(&array, &entry);
        }
        dbus_message_iter_close_container(&rule, &array);
        const dbus_int32_t match = dbus_int32_t(below(6));
        dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &match);
        ints();
        dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "s", &array);
        for (int k = 0; k < n; ++k) {
            const char* p = kInterfaceNames[below(std::size(kInterfaceNames))];
            dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &p);
        }
        dbus_message_iter_close_container(&rule, &array);
        dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &match);
        const dbus_bool_t invert = chance(50);
        dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert);
        dbus_message_iter_close_container(&it, &rule);
    }

    std::mt19937 rng_;
};

// A button of the window and the line its press writes.
struct Target {
    Object object;
    std::string path;
    std::string line;  // empty: not a button
};

class AccessFuzz : public StackSuite {};

TEST_F(AccessFuzz, AHostileClientCannotCrashFreezeBloatOrEditTheLauncher) {
    ASSERT_TRUE(stack->ok()) << stack->error();
    e2e::Run run("access_fuzz");
    const std::vector<std::string> names{"Orbit", "Nebula", "Lighthouse"};
    {
        std::ofstream catalogue(run.work / "projects.json");
        catalogue << R"([{"path": "Orbit"}, {"path": "Nebula"}, {"path": "Lighthouse"}])";
    }
    // The sanitizer build holds freed memory back before it reuses it (256 MB by default): a
    // smaller hold, so that what the launcher keeps shows.
    if (sanitizerBuild()) setenv("ASAN_OPTIONS", "quarantine_size_mb=32", 1);
    std::string error;
    ASSERT_NE(run.start(error), 0u) << error;
    Object app = findApplication(run.launcher.pid(), 10s * slowdown());
    ASSERT_TRUE(app) << "the launcher never showed on the desktop";
    Object frame = app.child(0), list = frame.child(0).child(0), log = frame.child(1);
    const std::string name = app.busName();
    ASSERT_EQ(log.text(), "");

    std::vector<Target> targets{{app, app.path(), ""}, {frame, frame.path(), ""}, {list, list.path(), ""},
                                {log, log.path(), ""}};
    const char* presses[] = {"Generate Project: ", "Start Project ", "Delete Project "};
    for (int r = 0; r < 3; ++r) {
        Object row = list.child(r);
        targets.push_back({row, row.path(), ""});
        for (int c = 0; c < 2; ++c) targets.push_back({row.child(c), row.child(c).path(), ""});
        for (int b = 0; b < 3; ++b) {
            Object button = row.child(2 + b);
            targets.push_back({button, button.path(), presses[b] + names[std::size_t(r)]});
        }
    }
    for (const Target& t : targets) ASSERT_FALSE(t.path.empty());

    RawBus bus(stack->accessibilityAddress());
    ASSERT_TRUE(bus.ok());
    const auto limit = std::chrono::milliseconds(1000 * slowdown());
    std::string expected;  // the log, as the presses made it
    int calls = 0, unanswered = 0, presses_ = 0;
    Clock::duration slowest{};
    std::string slowestCall;

    // Every call answered in time, and a Ping between calls answered in time too.
    auto lastPing = Clock::now();
    auto ping = [&] {
        const auto began = Clock::now();
        RawBus::Reply pong = bus.call(name, "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, limit);
        EXPECT_TRUE(pong.answered() && !pong.isError())
            << "no answer to a Ping after " << calls << " calls: "
            << (pong.get() && pong.isError() ? dbus_message_get_error_name(pong.get()) : "nothing");
        lastPing = Clock::now();
        return Clock::now() - began;
    };
    const bool trace = std::getenv("ACCESS_FUZZ_TRACE") != nullptr;
    auto timed = [&](const std::string& what, auto&& call) {
        if (trace) std::printf("call %d: %s\n", calls, what.c_str()), std::fflush(stdout);
        const auto began = Clock::now();
        const bool answered = call();
        const auto took = Clock::now() - began;
        ++calls;
        if (took > slowest) slowest = took, slowestCall = what;
        if (!answered || took > limit) {
            ++unanswered;
            ADD_FAILURE() << what << ": no answer within " << limit.count() << " ms";
        }
        if (Clock::now() - lastPing > 100ms) ping();
    };

    // The cases a careful reading found first, then random ones.
    Fuzzer fuzz(seed());
    auto raw = [&](const Target& t, const char* interface, const char* member, const std::function<void(DBusMessage*)>& args,
                   bool press = false) {
        timed(std::string(interface) + "." + member + " on " + t.path, [&] {
            RawBus::Reply reply = bus.call(name, t.path, interface, member, args, limit);
            if (trace && reply.isError()) std::printf("  %s\n", dbus_message_get_error_name(reply.get()));
            // A press made by a client: "click" (action 0) of a button, the call accepted. (The
            // bridge answers true before it asks the object, whatever the action.)
            if (press && !t.line.empty() && reply.answered() && !reply.isError()) {
                expected += t.line + "\n";
                ++presses_;
            }
            return reply.answered();
        });
    };
    const Target& logTarget = targets[3];
    raw(logTarget, kText, "GetAttributes", [](DBusMessage* m) {
        const dbus_int32_t zero = 0;
        dbus_message_append_args(m, DBUS_TYPE_INT32, &zero, DBUS_TYPE_INVALID);
    });
    raw(logTarget, kText, "GetCharacterAtOffset", [](DBusMessage* m) {
        const dbus_int32_t big = INT_MAX;
        dbus_message_append_args(m, DBUS_TYPE_INT32, &big, DBUS_TYPE_INVALID);
    });
    raw(logTarget, kText, "GetRangeExtents", [](DBusMessage* m) {
        const dbus_int32_t zero = 0, big = INT_MAX;
        const dbus_uint32_t screen = 0;
        dbus_message_append_args(m, DBUS_TYPE_INT32, &zero, DBUS_TYPE_INT32, &big, DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID);
    });
    raw(logTarget, kText, "GetStringAtOffset", [](DBusMessage* m) {
        const dbus_int32_t before = -1;
        const dbus_uint32_t paragraph = 4;
        dbus_message_append_args(m, DBUS_TYPE_INT32, &before, DBUS_TYPE_UINT32, &paragraph, DBUS_TYPE_INVALID);
    });
    raw(targets[0], "org.a11y.atspi.Application", "GetLocale", [](DBusMessage* m) {
        const dbus_uint32_t messages = 0;
        dbus_message_append_args(m, DBUS_TYPE_UINT32, &messages, DBUS_TYPE_INVALID);
    });

    const Target* lastClicked = nullptr;
    Clock::time_point lastClick;
    const long before = residentKiB(run.launcher.pid());
    ASSERT_GT(before, 0);
    const auto end = Clock::now() + duration();
    while (Clock::now() < end && unanswered < 5) {
        const Target& t = targets[fuzz.below(targets.size())];
        const int length = int(expected.size());
        const std::size_t kind = fuzz.below(100);
        if (kind < 70) {
            // A raw call: a method of the table, now and then with a signature that is not its own
            // or on an object that does not exist.
            const Method& m = kMethods[fuzz.below(std::size(kMethods))];
            std::string args = m.args;
            if (fuzz.chance(5) && !args.empty()) args.erase(fuzz.below(args.size()), 1);
            if (fuzz.chance(3)) args += "i";
            Target target = t;
            if (fuzz.chance(3)) target.path = "/org/a11y/atspi/accessible/" + std::to_string(fuzz.below(100000)), target.line.clear();
            if (std::string(m.member) == "DoAction") {
                // Exactly one int, so that whether it presses is known: 0 ("click"), or another.
                dbus_int32_t index = fuzz.chance(50) ? 0 : fuzz.anInt(length);
                if (index == 0 && fuzz.chance(50)) index = 1;
                raw(target, m.interface, m.member, [&](DBusMessage* message) {
                    dbus_message_append_args(message, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
                }, index == 0);
                continue;
            }
            raw(target, m.interface, m.member, [&](DBusMessage* message) { fuzz.append(message, args, t.path, length); });
        } else if (kind < 95) {
            // Through libatspi, as a screen reader asks.
            AtspiAccessible* a = t.object.get();
            const dbus_int32_t offset = fuzz.anInt(length);
            const std::size_t which = fuzz.below(7);
            timed("libatspi " + std::to_string(which) + " on " + t.path + " at " + std::to_string(offset), [&] {
                GError* e = nullptr;
                switch (which) {
                case 0: g_free(atspi_accessible_get_name(a, &e)); break;
                case 1: {
                    AtspiAccessible* c = atspi_accessible_get_child_at_index(a, offset, &e);
                    if (c) g_object_unref(c);
                    break;
                }
                case 2:
                    if (AtspiText* text = atspi_accessible_get_text_iface(a)) {
                        AtspiTextRange* r = atspi_text_get_string_at_offset(
                            text, offset, AtspiTextGranularity(fuzz.below(6)), &e);
                        if (r) g_free(r->content), g_free(r);
                        g_object_unref(text);
                    }
                    break;
                case 3:
                    if (AtspiText* text = atspi_accessible_get_text_iface(a)) {
                        g_free(atspi_text_get_text(text, offset, fuzz.anInt(length), &e));
                        g_object_unref(text);
                    }
                    break;
                case 4:
                    if (AtspiComponent* c = atspi_accessible_get_component_iface(a)) {
                        AtspiAccessible* at = atspi_component_get_accessible_at_point(
                            c, fuzz.anInt(2000), fuzz.anInt(2000), AtspiCoordType(fuzz.below(3)), &e);
                        if (at) g_object_unref(at);
                        g_object_unref(c);
                    }
                    break;
                case 5:
                    if (AtspiStateSet* s = atspi_accessible_get_state_set(a)) g_object_unref(s);
                    break;
                default:
                    if (AtspiText* text = atspi_accessible_get_text_iface(a)) {
                        atspi_text_add_selection(text, offset, fuzz.anInt(length), &e);
                        g_object_unref(text);
                    }
                    break;
                }
                if (trace && e) std::printf("  %s\n", e->message);
                const bool timedOut = e && std::string(e->message).find("reply") != std::string::npos;
                if (e) g_error_free(e);
                return !timedOut;
            });
        } else if (kind < 97 && !t.line.empty()) {
            // A real click on a button, as the user makes one, once the presses clients asked for
            // are in the log; its own line is waited for too, since presses through X and through
            // the bus take different ways, and their order is only that of their arrival.
            EXPECT_TRUE(pumpUntil([&] { return log.text() == expected; }, 5s * slowdown())) << "a press got lost";
            const std::vector<int> at = t.object.extents(ATSPI_COORD_TYPE_SCREEN);
            // Two clicks in one place within the double-click time are one double click.
            if (&t == lastClicked) std::this_thread::sleep_until(lastClick + 600ms);
            lastClicked = &t;
            lastClick = Clock::now();
            if (at.size() == 4 && at[2] > 0 && at[3] > 0) {
                run.x.run("xdotool mousemove " + std::to_string(at[0] + at[2] / 2) + " " + std::to_string(at[1] + at[3] / 2) +
                          " click 1");
                expected += t.line + "\n";
                ++presses_;
                EXPECT_TRUE(pumpUntil([&] { return log.text() == expected; }, 5s * slowdown())) << "a click got lost: " << t.line;
            }
        }
    }
    ping();

    // The log holds exactly the presses, in order; memory grew by a bound; the launcher closes
    // cleanly with nothing on standard error.
    EXPECT_TRUE(pumpUntil([&] { return log.text() == expected; }, 10s * slowdown()))
        << "the log:\n" << log.text() << "\nthe presses:\n" << expected;
    const long after = residentKiB(run.launcher.pid());
    // (In the sanitizer build, its hold of freed memory and the guard bytes around each block.)
    const long bound = sanitizerBuild() ? 160 * 1024 : 48 * 1024;
    EXPECT_LT(after - before, bound) << "KiB grown: " << before << " to " << after;
    std::printf("%d calls, %d presses, the slowest %lld ms (%s), resident %ld KiB to %ld KiB\n", calls, presses_,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()),
                slowestCall.c_str(), before, after);
    EXPECT_TRUE(run.launcher.running()) << "the launcher ended; standard error:\n" << run.launcher.errors();
    EXPECT_EQ(run.close(), "");
}

}  // namespace
