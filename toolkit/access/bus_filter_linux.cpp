// Calls that the launcher answers or refuses on the bridge's own D-Bus connection before the
// AT-SPI bridge sees them: Application.GetApplicationBusAddress, answered with no address, so that
// clients keep talking over the bus, through this filter, rather than over the bridge's private
// socket, which it has no way to filter; Application.GetLocale, which the bridge never answers;
// Collection.GetMatchesFrom and GetMatchesTo with a tree value the bridge does not know, which it
// never answers either, keeping what it parsed for good (a client could fill memory with them);
// Text.GetRangeExtents of a range that ATK refuses before asking the object (an empty or reversed
// one, or one from a negative offset), which would reply with extents nobody set and write ATK's
// complaint on standard error; Text.GetTextBeforeOffset, GetTextAtOffset and GetTextAfterOffset
// with a boundary type, and GetStringAtOffset with a granularity, that AT-SPI does not define, or
// GetStringAtOffset from a negative offset (ATK gives nothing for it, and the bridge's fallback has
// no paragraphs), on which the bridge aborts the process.
#include "toolkit/access/atk_objects.h"

#include <dbus/dbus.h>

#include <clocale>
#include <cstring>

// libatspi's connection to the accessibility bus, which the bridge registers on and serves.
extern "C" DBusConnection* atspi_get_a11y_bus(void);

namespace toolkit::access::atk {

namespace {

constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kCollection = "org.a11y.atspi.Collection";
// AT-SPI's Collection tree values: restrict to children, restrict to siblings, in order.
constexpr dbus_uint32_t kMostTree = 2;

void replyError(DBusConnection* bus, DBusMessage* call, const char* message) {
    if (DBusMessage* reply = dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, message)) {
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
    }
}

// Application.GetLocale(u lctype) -> s: the process's locale for that category.
DBusHandlerResult answerLocale(DBusConnection* bus, DBusMessage* call) {
    static constexpr int kCategories[] = {LC_MESSAGES, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
    dbus_uint32_t type = 0;
    if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_UINT32, &type, DBUS_TYPE_INVALID) ||
        type >= std::size(kCategories)) {
        replyError(bus, call, "GetLocale takes a locale type from 0 to 5");
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    const char* locale = std::setlocale(kCategories[type], nullptr);
    if (!locale) locale = "C";
    if (DBusMessage* reply = dbus_message_new_method_return(call)) {
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &locale, DBUS_TYPE_INVALID);
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

// GetMatchesFrom/To(o, rule, u sortby, u tree, ...): refused when `tree` is none the bridge knows.
DBusHandlerResult checkMatches(DBusConnection* bus, DBusMessage* call) {
    DBusMessageIter args;
    dbus_uint32_t tree = 0;
    bool read = dbus_message_iter_init(call, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_OBJECT_PATH &&
                dbus_message_iter_next(&args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRUCT &&
                dbus_message_iter_next(&args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_UINT32 &&
                dbus_message_iter_next(&args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_UINT32;
    if (read) dbus_message_iter_get_basic(&args, &tree);
    if (read && tree <= kMostTree) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    // A call that does not even read as one is the bridge's to refuse; one with an unknown tree,
    // ours.
    if (!read) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    replyError(bus, call, "the tree value must be 0, 1 or 2");
    return DBUS_HANDLER_RESULT_HANDLED;
}

// Text.GetRangeExtents(i start, i end, u coords) -> iiii: nowhere, for a range ATK would refuse.
DBusHandlerResult checkRangeExtents(DBusConnection* bus, DBusMessage* call) {
    dbus_int32_t start = 0, end = 0;
    dbus_uint32_t coords = 0;
    if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_UINT32,
                               &coords, DBUS_TYPE_INVALID) ||
        (start >= 0 && start < end))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const dbus_int32_t zero = 0;
    if (DBusMessage* reply = dbus_message_new_method_return(call)) {
        dbus_message_append_args(reply, DBUS_TYPE_INT32, &zero, DBUS_TYPE_INT32, &zero, DBUS_TYPE_INT32, &zero,
                                 DBUS_TYPE_INT32, &zero, DBUS_TYPE_INVALID);
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

// Text.GetText{Before,At,After}Offset(i offset, u type) and GetStringAtOffset(i offset, u
// granularity): refused for a kind past the last AT-SPI defines (`last`: ATSPI_TEXT_BOUNDARY_LINE_END,
// ATSPI_TEXT_GRANULARITY_PARAGRAPH), or, when `fromZero`, for a negative offset.
DBusHandlerResult checkUnit(DBusConnection* bus, DBusMessage* call, dbus_uint32_t last, bool fromZero) {
    DBusMessageIter args;
    dbus_int32_t offset = 0;
    dbus_uint32_t kind = 0;
    if (!dbus_message_iter_init(call, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_INT32)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    dbus_message_iter_get_basic(&args, &offset);
    if (!dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    dbus_message_iter_get_basic(&args, &kind);
    if (kind <= last && !(fromZero && offset < 0)) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    replyError(bus, call, kind > last ? "no such kind of text unit" : "the offset must not be negative");
    return DBUS_HANDLER_RESULT_HANDLED;
}

DBusHandlerResult filter(DBusConnection* bus, DBusMessage* message, void*) {
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* interface = dbus_message_get_interface(message);
    const char* member = dbus_message_get_member(message);
    if (!interface || !member) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    if (std::strcmp(interface, kApplication) == 0 && std::strcmp(member, "GetLocale") == 0)
        return answerLocale(bus, message);
    if (std::strcmp(interface, kApplication) == 0 && std::strcmp(member, "GetApplicationBusAddress") == 0) {
        const char* none = "";
        if (DBusMessage* reply = dbus_message_new_method_return(message)) {
            dbus_message_append_args(reply, DBUS_TYPE_STRING, &none, DBUS_TYPE_INVALID);
            dbus_connection_send(bus, reply, nullptr);
            dbus_message_unref(reply);
        }
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (std::strcmp(interface, kCollection) == 0 &&
        (std::strcmp(member, "GetMatchesFrom") == 0 || std::strcmp(member, "GetMatchesTo") == 0))
        return checkMatches(bus, message);
    if (std::strcmp(interface, "org.a11y.atspi.Text") == 0) {
        if (std::strcmp(member, "GetRangeExtents") == 0) return checkRangeExtents(bus, message);
        if (std::strcmp(member, "GetTextBeforeOffset") == 0 || std::strcmp(member, "GetTextAtOffset") == 0 ||
            std::strcmp(member, "GetTextAfterOffset") == 0)
            return checkUnit(bus, message, 6, false);
        if (std::strcmp(member, "GetStringAtOffset") == 0) return checkUnit(bus, message, 4, true);
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

DBusConnection* filtered = nullptr;

}  // namespace

void installBusFilter() {
    if (filtered) return;
    DBusConnection* bus = atspi_get_a11y_bus();
    if (!bus || !dbus_connection_add_filter(bus, filter, nullptr, nullptr)) return;
    filtered = dbus_connection_ref(bus);
}

void removeBusFilter() {
    if (!filtered) return;
    dbus_connection_remove_filter(filtered, filter, nullptr);
    dbus_connection_unref(filtered);
    filtered = nullptr;
}

}  // namespace toolkit::access::atk
