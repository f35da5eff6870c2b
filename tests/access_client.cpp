// The AT-SPI client: libatspi's objects and events, and a raw connection to the accessibility bus.
#include "access_client.h"

#include "sanitizer_build.h"

#include <thread>

namespace access_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_build::slowdown;

// ---- libatspi

bool startClient() {
    if (atspi_init() > 1) return false;  // 1: already started
    // Both limits are in milliseconds: the first for an ordinary call, the second for an
    // application that is still starting. With slowdown() at 2 they become 10 and 30 seconds.
    atspi_set_timeout(5000 * slowdown(), 15000 * slowdown());
    return true;
}

// `done` is tested before the deadline, so even a zero timeout checks it once, and a condition met
// by the last iteration still counts. A slow callback or `done` can overrun the deadline, since
// the clock is read only between steps.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        // The iteration does not block, because a blocking one could sleep past the deadline when
        // no event comes. The short sleep happens only when nothing was dispatched, so a backlog
        // of events is worked off without pauses.
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
    }
    return true;
}

namespace {

// The string a libatspi call returns, freed; empty on error.
std::string take(gchar* s, GError* error) {
    if (error) g_error_free(error);
    // A std::string must not be built from null, so a call that returned no string gives an empty
    // one here.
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
    // An empty Object gives -1, so loops counting from 0 up to this value do not run at all.
    int n = p_ ? atspi_accessible_get_child_count(p_, &error) : -1;
    if (error) g_error_free(error);
    return n;
}

Object Object::child(int i) const {
    GError* error = nullptr;
    // The call returns a reference of the caller's own, which Object adopts without adding
    // another. An empty Object yields an empty child, so chains such as child(0).child(0) need no
    // check at each step.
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
    // The looked-up value belongs to the table, so it must be copied before the table is released
    // below.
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

// Empty when the object has no component interface or the call brings no rectangle, which keeps
// failure distinct from a real rectangle of zeros. The interface pointer is a reference of its own
// and is released on the way out.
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
    // Clearing also sets the pointer back to null, which GLib expects before the variable is
    // handed to the next call.
    if (error) g_clear_error(&error);
    for (int i = 0; i < n; ++i) {
        names.push_back(take(atspi_action_get_action_name(action, i, &error), error));
        // The error location has to hold null again before the next name is asked for.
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
    // An end offset of -1 means up to the end of the text.
    std::string all = take(atspi_text_get_text(text, 0, -1, &error), error);
    g_object_unref(text);
    return all;
}

int Object::characterCount() const {
    AtspiText* text = p_ ? atspi_accessible_get_text_iface(p_) : nullptr;
    // -1 marks an object without a text interface, so it cannot be mistaken for the 0 of an empty
    // text.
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
    // Only the first selection is read. A range of 3 to 7 covers the four characters 3, 4, 5 and
    // 6; having no text interface and having no selection both give nullopt.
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
    // Read from fields libatspi already holds in the object, without a call over the bus. Together
    // with path() it gives the address a raw D-Bus call needs to reach the same object.
    const AtspiObject* o = p_ ? ATSPI_OBJECT(p_) : nullptr;
    return o && o->app && o->app->bus_name ? o->app->bus_name : "";
}

std::string Object::path() const {
    const AtspiObject* o = p_ ? ATSPI_OBJECT(p_) : nullptr;
    return o && o->path ? o->path : "";
}

Object Object::find(const std::string& role, const std::string& name) const {
    if (!p_) return {};
    // The name is asked for only when the role matches, which spares a request on the other nodes.
    // Both comparisons are exact.
    if (this->role() == role && this->name() == name) return *this;
    for (int i = 0, n = childCount(); i < n; ++i)
        if (Object found = child(i).find(role, name)) return found;
    return {};
}

Object findApplication(pid_t pid, std::chrono::milliseconds timeout) {
    // The desktop is fetched once, but its children are counted and read anew on each pass, so an
    // application that registers during the wait is found. On timeout the result is an empty
    // Object.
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
    // The listener keeps a bare pointer to this object, so the object must stay at its address
    // while registered; copying is deleted for that. Events are recorded only while GLib's main
    // context runs, as in pumpUntil().
    listener_ = atspi_event_listener_new(&Events::received, this, nullptr);
    for (const std::string& type : types_) {
        GError* error = nullptr;
        atspi_event_listener_register(listener_, type.c_str(), &error);
        if (error) g_error_free(error);
    }
}

Events::~Events() {
    // Each type is deregistered before the listener is released, so that no later event reaches
    // received() with a pointer to a destroyed object.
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
    // Object releases a reference when destroyed, so it needs one of its own besides the event's.
    // Role and name are read now, and the record keeps them even if the source later changes or
    // disappears.
    Object source(event->source ? static_cast<AtspiAccessible*>(g_object_ref(event->source)) : nullptr);
    e.sourceRole = source.role();
    e.sourceName = source.name();
    e.detail1 = event->detail1;
    e.detail2 = event->detail2;
    if (G_VALUE_HOLDS_STRING(&event->any_data))
        if (const char* s = g_value_get_string(&event->any_data)) e.text = s;
    // The value may hold a null object or one of another class; the type check is false for both,
    // and `child` then stays empty.
    if (G_VALUE_HOLDS_OBJECT(&event->any_data))
        if (auto* child = static_cast<AtspiAccessible*>(g_value_get_object(&event->any_data)); ATSPI_IS_ACCESSIBLE(child))
            e.child = Object(static_cast<AtspiAccessible*>(g_object_ref(child)));
    static_cast<Events*>(self)->events_.push_back(std::move(e));
    // The callback owns the event. It is freed last, after the strings have been copied and the
    // objects given their own references.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

std::optional<Events::Event> Events::waitFor(const std::function<bool(const Event&)>& match,
                                             std::chrono::milliseconds timeout) {
    // Starting at 0 makes events recorded before this call count too, and a match is not removed,
    // so a second wait can return the same event unless clear() came between. Across pump steps
    // the index keeps its place, so each event is tested once per wait.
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

RawBus::RawBus(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other libdbus users in the process, so this class
    // may close it. libdbus requires that close before the last reference is dropped.
    bus_ = dbus_connection_open_private(address.c_str(), &error);
    // The bus accepts ordinary calls only after registration, which gives the connection its
    // unique name. If it fails, the connection is dropped and ok() is false.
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
    // On a timeout libdbus makes up a NoReply error message, so a non-null message alone does not
    // prove that the peer answered.
    return m_ && !(dbus_message_get_type(m_) == DBUS_MESSAGE_TYPE_ERROR &&
                   std::string(dbus_message_get_error_name(m_)) == DBUS_ERROR_NO_REPLY);
}

// This is also true for the NoReply error of a timeout; answered() tells the two apart.
bool RawBus::Reply::isError() const { return m_ && dbus_message_get_type(m_) == DBUS_MESSAGE_TYPE_ERROR; }

// Structs are flattened one level deep: a reply holding the struct (10, 20, 30, 40) and then the
// integer 5 gives {10, 20, 30, 40, 5}. Without a message or arguments the result is empty.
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
                // In a do-while loop `continue` goes to the condition, which advances the
                // iterator, so skipping a member still moves on.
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
            // The pointer refers to memory inside the message; the returned string is a copy and
            // outlives the Reply.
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
    // libdbus can report success and still leave `pending` null when the connection is
    // disconnected, so both are checked. The Reply then stays empty.
    if (dbus_connection_send_with_reply(bus_, message, &pending, int(timeout.count())) && pending) {
        // This waits on the raw connection alone and does not run GLib's main context, so Events
        // records nothing in the meantime.
        dbus_pending_call_block(pending);
        // Stealing passes the message's reference to Reply, which releases it; the pending call
        // can then be dropped.
        reply = Reply(dbus_pending_call_steal_reply(pending));
        dbus_pending_call_unref(pending);
    }
    dbus_message_unref(message);
    return reply;
}

}  // namespace access_test
