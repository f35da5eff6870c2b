#include "access_support.h"

#include "child_process.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace access_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kRegistry = "/usr/libexec/at-spi2-registryd";

// This process's environment with `changes` applied (an empty value removes the variable), as
// execve takes it; built before fork, since the child may not allocate.
struct Environment {
    std::vector<std::string> entries;
    std::vector<char*> pointers;
    explicit Environment(const std::map<std::string, std::string>& changes) {
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            std::string key = entry.substr(0, entry.find('='));
            if (!changes.count(key)) entries.push_back(entry);
        }
        for (const auto& [key, value] : changes)
            if (!value.empty()) entries.push_back(key + "=" + value);
        for (std::string& entry : entries) pointers.push_back(entry.data());
        pointers.push_back(nullptr);
    }
};

struct Arguments {
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    explicit Arguments(std::vector<std::string> argv) : strings(std::move(argv)) {
        for (std::string& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

using test_process::exitStatus;
using test_process::reap;

// Ends the process group that `leader` leads, and reaps the leader.
void endGroup(pid_t& leader) {
    if (leader <= 0) return;
    kill(-leader, SIGTERM);
    if (!reap(leader, 3s)) {
        kill(-leader, SIGKILL);
        reap(leader, 3s);
    }
    // Members that outlived their leader (the bus the launcher started) go too.
    kill(-leader, SIGKILL);
    leader = -1;
}

// Starts `argv` in a process group of its own with `env`, its output to `log` (or nowhere);
// `printFd` (when >= 0) stays open in the child as descriptor 3.
pid_t spawnGroup(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const fs::path& log, int printFd = -1) {
    Environment environment(env);
    Arguments arguments(argv);
    const std::string logPath = log.string();
    pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // should the test itself be killed
    int null = open("/dev/null", O_RDWR);
    int out = logPath.empty() ? null : open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out < 0 ? null : out, 1);
    dup2(out < 0 ? null : out, 2);
    if (printFd >= 0) dup2(printFd, 3);
    execve(arguments.pointers[0], arguments.pointers.data(), environment.pointers.data());
    _exit(127);
}

// A private connection to the bus at `address`, registered; nullptr when it cannot be had.
DBusConnection* connectTo(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    if (bus && !dbus_bus_register(bus, &error)) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
    }
    dbus_error_free(&error);
    if (bus) dbus_connection_set_exit_on_disconnect(bus, FALSE);
    return bus;
}

void disconnect(DBusConnection* bus) {
    if (!bus) return;
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

// The accessibility bus's address as org.a11y.Bus gives it on `session`; empty while it cannot.
std::string askAccessibilityAddress(DBusConnection* session) {
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(session, call, 1000, &error);
    dbus_message_unref(call);
    std::string address;
    const char* text = nullptr;
    if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) && text)
        address = text;
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&error);
    return address;
}

bool hasOwner(DBusConnection* bus, const char* name) {
    DBusError error;
    dbus_error_init(&error);
    bool owned = dbus_bus_name_has_owner(bus, name, &error);
    dbus_error_free(&error);
    return owned;
}

}  // namespace


// ---- Stack

Stack::Stack(bool accessibility) {
    std::string pattern = (fs::temp_directory_path() / "access.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        error_ = "no temporary directory";
        return;
    }
    dir_ = pattern;
    runtime_ = dir_ / "run";
    fs::create_directory(runtime_);
    chmod(runtime_.c_str(), 0700);

    // The session bus: nothing to activate, so only what we start answers.
    const fs::path config = dir_ / "session.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << dir_.string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return;
    }
    session_pid_ = spawnGroup({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config.string(),
                               "--print-address=3"},
                              {}, dir_ / "session.log", fds[1]);
    close(fds[1]);
    std::string line;
    pollfd pfd{fds[0], POLLIN, 0};
    char c;
    while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, 5000 * slowdown()) > 0 && read(fds[0], &c, 1) == 1)
        line += c;
    close(fds[0]);
    if (line.find('\n') == std::string::npos) {
        error_ = "dbus-daemon did not start";
        return;
    }
    session_ = line.substr(0, line.find('\n'));

    if (!accessibility) return;
    DBusConnection* session = connectTo(session_);
    if (!session) {
        error_ = "cannot connect to the session bus";
        return;
    }
    // The bus launcher starts the accessibility bus at once and names it on the session bus.
    launcher_ = spawnGroup({kBusLauncher, "--launch-immediately"}, environment(), dir_ / "launcher.log");
    std::string a11y;
    const auto deadline = Clock::now() + 10s * slowdown();
    while (a11y.empty() && Clock::now() < deadline) {
        a11y = askAccessibilityAddress(session);
        if (a11y.empty()) std::this_thread::sleep_for(20ms);
    }
    disconnect(session);
    a11y_ = a11y;
    DBusConnection* bus = a11y.empty() ? nullptr : connectTo(a11y);
    if (!bus) {
        error_ = "the accessibility bus did not come up";
        return;
    }
    // Our own registry, before anything could make the bus start one.
    registry_ = spawnGroup({kRegistry}, environment(), dir_ / "registry.log");
    while (!hasOwner(bus, "org.a11y.atspi.Registry") && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    const bool registered = hasOwner(bus, "org.a11y.atspi.Registry");
    disconnect(bus);
    if (!registered) error_ = "the registry did not start";
}

Stack::~Stack() {
    stopAccessibility();
    endGroup(session_pid_);
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

int Stack::applications() const {
    DBusConnection* bus = a11y_.empty() ? nullptr : connectTo(a11y_);
    if (!bus) return -1;
    DBusMessage* call = dbus_message_new_method_call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                                     "org.a11y.atspi.Accessible", "GetChildren");
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 2000, &error);
    dbus_message_unref(call);
    int count = -1;
    DBusMessageIter iter, array;
    if (reply && dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_ARRAY) {
        count = 0;
        dbus_message_iter_recurse(&iter, &array);
        while (dbus_message_iter_get_arg_type(&array) != DBUS_TYPE_INVALID) {
            ++count;
            dbus_message_iter_next(&array);
        }
    }
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&error);
    disconnect(bus);
    return count;
}

void Stack::stopAccessibility() {
    endGroup(registry_);
    endGroup(launcher_);
}

std::map<std::string, std::string> Stack::environment() const {
    return {
        {"DBUS_SESSION_BUS_ADDRESS", session_},
        {"XDG_RUNTIME_DIR", runtime_.string()},
        {"GSETTINGS_BACKEND", "memory"},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
        {"AT_SPI_BUS_ADDRESS", ""},
        {"NO_AT_BRIDGE", ""},
        // What the sanitizer build's suppressions matched is no error of the child's.
        {"LSAN_OPTIONS", "print_suppressions=0"},
    };
}

void Stack::useHere() const {
    for (const auto& [key, value] : environment()) {
        if (value.empty())
            unsetenv(key.c_str());
        else
            setenv(key.c_str(), value.c_str(), 1);
    }
}

// ---- Child

Child::~Child() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        reap(pid_, 10s);
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
}

bool Child::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                  const fs::path& errors, const fs::path& dir) {
    int input[2], output[2];
    if (pipe(input) != 0) return false;
    if (pipe(output) != 0) {
        close(input[0]);
        close(input[1]);
        return false;
    }
    Environment environment(env);
    Arguments arguments(argv);
    const std::string errorPath = errors.string(), dirPath = dir.string();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(input[0], 0);
        dup2(output[1], 1);
        int err = errorPath.empty() ? open("/dev/null", O_WRONLY) : open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        close(input[1]);
        close(output[0]);
        if (!dirPath.empty() && chdir(dirPath.c_str()) != 0) _exit(126);
        execve(arguments.pointers[0], arguments.pointers.data(), environment.pointers.data());
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    in_ = input[1];
    out_ = output[0];
    fcntl(in_, F_SETFD, FD_CLOEXEC);
    fcntl(out_, F_SETFD, FD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);  // a child that died must not take the test with it
    return true;
}

bool Child::send(const std::string& line) {
    const std::string data = line + "\n";
    return in_ >= 0 && write(in_, data.data(), data.size()) == ssize_t(data.size());
}

std::optional<std::string> Child::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (out_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char chunk[4096];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, std::size_t(n));
    }
}

std::optional<std::string> Child::waitFor(const std::string& prefix, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        std::optional<std::string> line = readLine(left);
        if (!line) return std::nullopt;
        if (line->rfind(prefix, 0) == 0) return line;
    }
    return std::nullopt;
}

std::optional<int> Child::waitExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    if (!status_) status_ = reap(pid_, timeout);
    return status_;
}

// ---- libatspi

bool startClient() {
    if (atspi_init() > 1) return false;  // 1: already started
    atspi_set_timeout(5000 * slowdown(), 15000 * slowdown());
    return true;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
    }
    return true;
}

namespace {

// The string a libatspi call returns, freed; empty on error.
std::string take(gchar* s, GError* error) {
    if (error) g_error_free(error);
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

}  // namespace

std::string Object::role() const {
    GError* error = nullptr;
    return p_ ? take(atspi_accessible_get_role_name(p_, &error), error) : "";
}

std::string Object::name() const {
    GError* error = nullptr;
    return p_ ? take(atspi_accessible_get_name(p_, &error), error) : "";
}

std::string Object::description() const {
    GError* error = nullptr;
    return p_ ? take(atspi_accessible_get_description(p_, &error), error) : "";
}

int Object::childCount() const {
    GError* error = nullptr;
    int n = p_ ? atspi_accessible_get_child_count(p_, &error) : -1;
    if (error) g_error_free(error);
    return n;
}

Object Object::child(int i) const {
    GError* error = nullptr;
    Object c(p_ ? atspi_accessible_get_child_at_index(p_, i, &error) : nullptr);
    if (error) g_error_free(error);
    return c;
}

Object Object::parent() const {
    GError* error = nullptr;
    Object c(p_ ? atspi_accessible_get_parent(p_, &error) : nullptr);
    if (error) g_error_free(error);
    return c;
}

int Object::indexInParent() const {
    GError* error = nullptr;
    int i = p_ ? atspi_accessible_get_index_in_parent(p_, &error) : -1;
    if (error) g_error_free(error);
    return i;
}

std::string Object::attribute(const std::string& key) const {
    GError* error = nullptr;
    GHashTable* attributes = p_ ? atspi_accessible_get_attributes(p_, &error) : nullptr;
    if (error) g_error_free(error);
    const auto* value = attributes ? static_cast<const gchar*>(g_hash_table_lookup(attributes, key.c_str())) : nullptr;
    std::string out = value ? value : "";
    if (attributes) g_hash_table_unref(attributes);
    return out;
}

bool Object::has(AtspiStateType state) const {
    if (!p_) return false;
    AtspiStateSet* set = atspi_accessible_get_state_set(p_);
    bool in = set && atspi_state_set_contains(set, state);
    if (set) g_object_unref(set);
    return in;
}

std::vector<int> Object::extents(AtspiCoordType type) const {
    AtspiComponent* component = p_ ? atspi_accessible_get_component_iface(p_) : nullptr;
    if (!component) return {};
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, type, &error);
    std::vector<int> out;
    if (rect) out = {rect->x, rect->y, rect->width, rect->height};
    g_free(rect);
    if (error) g_error_free(error);
    g_object_unref(component);
    return out;
}

std::vector<std::string> Object::actions() const {
    AtspiAction* action = p_ ? atspi_accessible_get_action_iface(p_) : nullptr;
    if (!action) return {};
    GError* error = nullptr;
    std::vector<std::string> names;
    const int n = atspi_action_get_n_actions(action, &error);
    if (error) g_clear_error(&error);
    for (int i = 0; i < n; ++i) {
        names.push_back(take(atspi_action_get_action_name(action, i, &error), error));
        error = nullptr;
    }
    g_object_unref(action);
    return names;
}

bool Object::doAction(int i) const {
    AtspiAction* action = p_ ? atspi_accessible_get_action_iface(p_) : nullptr;
    if (!action) return false;
    GError* error = nullptr;
    bool done = atspi_action_do_action(action, i, &error);
    if (error) g_error_free(error);
    g_object_unref(action);
    return done;
}

std::string Object::text() const {
    AtspiText* text = p_ ? atspi_accessible_get_text_iface(p_) : nullptr;
    if (!text) return "";
    GError* error = nullptr;
    std::string all = take(atspi_text_get_text(text, 0, -1, &error), error);
    g_object_unref(text);
    return all;
}

int Object::characterCount() const {
    AtspiText* text = p_ ? atspi_accessible_get_text_iface(p_) : nullptr;
    if (!text) return -1;
    GError* error = nullptr;
    int n = atspi_text_get_character_count(text, &error);
    if (error) g_error_free(error);
    g_object_unref(text);
    return n;
}

int Object::caret() const {
    AtspiText* text = p_ ? atspi_accessible_get_text_iface(p_) : nullptr;
    if (!text) return -1;
    GError* error = nullptr;
    int n = atspi_text_get_caret_offset(text, &error);
    if (error) g_error_free(error);
    g_object_unref(text);
    return n;
}

std::optional<std::pair<int, int>> Object::selection() const {
    AtspiText* text = p_ ? atspi_accessible_get_text_iface(p_) : nullptr;
    if (!text) return std::nullopt;
    GError* error = nullptr;
    std::optional<std::pair<int, int>> out;
    if (atspi_text_get_n_selections(text, &error) > 0) {
        AtspiRange* range = atspi_text_get_selection(text, 0, &error);
        if (range) out = std::make_pair(range->start_offset, range->end_offset);
        g_free(range);
    }
    if (error) g_error_free(error);
    g_object_unref(text);
    return out;
}

Object Object::at(int x, int y, AtspiCoordType type) const {
    AtspiComponent* component = p_ ? atspi_accessible_get_component_iface(p_) : nullptr;
    if (!component) return {};
    GError* error = nullptr;
    Object found(atspi_component_get_accessible_at_point(component, x, y, type, &error));
    if (error) g_error_free(error);
    g_object_unref(component);
    return found;
}

std::string Object::busName() const {
    const AtspiObject* o = p_ ? ATSPI_OBJECT(p_) : nullptr;
    return o && o->app && o->app->bus_name ? o->app->bus_name : "";
}

std::string Object::path() const {
    const AtspiObject* o = p_ ? ATSPI_OBJECT(p_) : nullptr;
    return o && o->path ? o->path : "";
}

Object Object::find(const std::string& role, const std::string& name) const {
    if (!p_) return {};
    if (this->role() == role && this->name() == name) return *this;
    for (int i = 0, n = childCount(); i < n; ++i)
        if (Object found = child(i).find(role, name)) return found;
    return {};
}

Object findApplication(pid_t pid, std::chrono::milliseconds timeout) {
    Object desktop(atspi_get_desktop(0));
    Object found;
    pumpUntil(
        [&] {
            for (int i = 0, n = desktop.childCount(); i < n; ++i) {
                Object app = desktop.child(i);
                GError* error = nullptr;
                guint owner = app ? atspi_accessible_get_process_id(app.get(), &error) : 0;
                if (error) g_error_free(error);
                if (app && owner == guint(pid)) {
                    found = app;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

// ---- Events

Events::Events(const std::vector<std::string>& types) : types_(types) {
    listener_ = atspi_event_listener_new(&Events::received, this, nullptr);
    for (const std::string& type : types_) {
        GError* error = nullptr;
        atspi_event_listener_register(listener_, type.c_str(), &error);
        if (error) g_error_free(error);
    }
}

Events::~Events() {
    for (const std::string& type : types_) {
        GError* error = nullptr;
        atspi_event_listener_deregister(listener_, type.c_str(), &error);
        if (error) g_error_free(error);
    }
    g_object_unref(listener_);
}

void Events::received(AtspiEvent* event, void* self) {
    Event e;
    e.type = event->type ? event->type : "";
    Object source(event->source ? static_cast<AtspiAccessible*>(g_object_ref(event->source)) : nullptr);
    e.sourceRole = source.role();
    e.sourceName = source.name();
    e.detail1 = event->detail1;
    e.detail2 = event->detail2;
    if (G_VALUE_HOLDS_STRING(&event->any_data))
        if (const char* s = g_value_get_string(&event->any_data)) e.text = s;
    if (G_VALUE_HOLDS_OBJECT(&event->any_data))
        if (auto* child = static_cast<AtspiAccessible*>(g_value_get_object(&event->any_data)); ATSPI_IS_ACCESSIBLE(child))
            e.child = Object(static_cast<AtspiAccessible*>(g_object_ref(child)));
    static_cast<Events*>(self)->events_.push_back(std::move(e));
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

std::optional<Events::Event> Events::waitFor(const std::function<bool(const Event&)>& match,
                                             std::chrono::milliseconds timeout) {
    std::size_t seen = 0;
    std::optional<Event> found;
    pumpUntil(
        [&] {
            for (; seen < events_.size(); ++seen)
                if (match(events_[seen])) {
                    found = events_[seen];
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

Stack* StackSuite::stack = nullptr;

void StackSuite::SetUpTestSuite() {
    stack = new Stack();
    if (stack->ok()) {
        stack->useHere();  // the programs the tests start inherit it
        startClient();
    }
}

void StackSuite::TearDownTestSuite() {
    atspi_exit();
    delete stack;
    stack = nullptr;
}

void expectRow(const Object& row, const std::string& role, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(row.role(), role);
    EXPECT_EQ(row.name(), name);
    ASSERT_EQ(row.childCount(), 5);
    EXPECT_EQ(row.child(0).role(), "image");
    EXPECT_EQ(row.child(0).name(), name);
    EXPECT_EQ(row.child(1).role(), "label");
    EXPECT_EQ(row.child(1).name(), name);
    const char* buttons[] = {"Generate", "Start", "Delete"};
    for (int b = 0; b < 3; ++b) {
        Object button = row.child(2 + b);
        EXPECT_EQ(button.role(), "push button");
        EXPECT_EQ(button.name(), buttons[b]);
        EXPECT_EQ(button.description(), std::string(buttons[b]) + " project " + name);
        EXPECT_EQ(button.actions(), std::vector<std::string>{"click"});
        EXPECT_TRUE(button.has(ATSPI_STATE_FOCUSABLE) && button.has(ATSPI_STATE_ENABLED));
        EXPECT_EQ(button.indexInParent(), 2 + b);
    }
}

RawBus::RawBus(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    bus_ = dbus_connection_open_private(address.c_str(), &error);
    if (bus_ && !dbus_bus_register(bus_, &error)) {
        dbus_connection_close(bus_);
        dbus_connection_unref(bus_);
        bus_ = nullptr;
    }
    dbus_error_free(&error);
}

RawBus::~RawBus() {
    if (!bus_) return;
    dbus_connection_close(bus_);
    dbus_connection_unref(bus_);
}

RawBus::Reply::~Reply() {
    if (m_) dbus_message_unref(m_);
}

bool RawBus::Reply::answered() const {
    return m_ && !(dbus_message_get_type(m_) == DBUS_MESSAGE_TYPE_ERROR &&
                   std::string(dbus_message_get_error_name(m_)) == DBUS_ERROR_NO_REPLY);
}

bool RawBus::Reply::isError() const { return m_ && dbus_message_get_type(m_) == DBUS_MESSAGE_TYPE_ERROR; }

std::vector<int> RawBus::Reply::ints() const {
    std::vector<int> out;
    DBusMessageIter it;
    if (!m_ || !dbus_message_iter_init(m_, &it)) return out;
    do {
        if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_INT32) {
            dbus_int32_t v = 0;
            dbus_message_iter_get_basic(&it, &v);
            out.push_back(v);
        } else if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRUCT) {
            DBusMessageIter inner;
            dbus_message_iter_recurse(&it, &inner);
            do {
                if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INT32) continue;
                dbus_int32_t v = 0;
                dbus_message_iter_get_basic(&inner, &v);
                out.push_back(v);
            } while (dbus_message_iter_next(&inner));
        }
    } while (dbus_message_iter_next(&it));
    return out;
}

std::string RawBus::Reply::firstString() const {
    DBusMessageIter it;
    if (!m_ || !dbus_message_iter_init(m_, &it)) return {};
    do {
        if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
            const char* s = nullptr;
            dbus_message_iter_get_basic(&it, &s);
            return s ? s : "";
        }
    } while (dbus_message_iter_next(&it));
    return {};
}

RawBus::Reply RawBus::call(const std::string& name, const std::string& path, const char* interface,
                           const char* member, const std::function<void(DBusMessage*)>& append,
                           std::chrono::milliseconds timeout) {
    if (!bus_) return Reply();
    DBusMessage* message = dbus_message_new_method_call(name.c_str(), path.c_str(), interface, member);
    if (!message) return Reply();
    if (append) append(message);
    DBusPendingCall* pending = nullptr;
    Reply reply;
    if (dbus_connection_send_with_reply(bus_, message, &pending, int(timeout.count())) && pending) {
        dbus_pending_call_block(pending);
        reply = Reply(dbus_pending_call_steal_reply(pending));
        dbus_pending_call_unref(pending);
    }
    dbus_message_unref(message);
    return reply;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace access_test
