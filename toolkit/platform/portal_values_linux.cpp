// Reading the portal's settings out of its messages: the values of the keys followed, from a
// ReadAll or Read reply or a SettingChanged signal, with libdbus message iterators.
#include "toolkit/platform/portal_values_linux.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace toolkit::portal {

namespace {

// `iter` with its variants unwrapped: ReadAll, ReadOne and the signal give v(x), Read gives v(v(x)).
DBusMessageIter unwrapped(DBusMessageIter iter) {
    for (int depth = 0; depth < 4 && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT; ++depth) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(&iter, &inner);
        iter = inner;
    }
    return iter;
}

// The unsigned value at `at` (an int32 is taken too); nullopt for any other type or none.
std::optional<std::uint32_t> readUint(const DBusMessageIter* at) {
    if (!at) return std::nullopt;
    DBusMessageIter iter = unwrapped(*at);
    const int type = dbus_message_iter_get_arg_type(&iter);
    if (type != DBUS_TYPE_UINT32 && type != DBUS_TYPE_INT32) return std::nullopt;
    std::uint32_t value = 0;
    dbus_message_iter_get_basic(&iter, &value);
    return value;
}

// The double at `at`; nullopt for any other type or none, and for NaN or infinity.
std::optional<double> readDouble(const DBusMessageIter* at) {
    if (!at) return std::nullopt;
    DBusMessageIter iter = unwrapped(*at);
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_DOUBLE) return std::nullopt;
    double value = 0;
    dbus_message_iter_get_basic(&iter, &value);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// The (ddd) colour at `at`; nullopt for any other type or none, and for a channel outside [0, 1].
std::optional<Rgb> readColour(const DBusMessageIter* at) {
    if (!at) return std::nullopt;
    DBusMessageIter iter = unwrapped(*at);
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT) return std::nullopt;
    DBusMessageIter field;
    dbus_message_iter_recurse(&iter, &field);
    double channels[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !dbus_message_iter_next(&field)) return std::nullopt;
        const std::optional<double> c = readDouble(&field);
        if (!c || *c < 0 || *c > 1) return std::nullopt;
        channels[i] = *c;
    }
    if (dbus_message_iter_next(&field)) return std::nullopt;  // more than three
    return Rgb{float(channels[0]), float(channels[1]), float(channels[2])};
}

}  // namespace

bool apply(Appearance& into, const char* space, const char* key, const DBusMessageIter* iter) {
    if (std::strcmp(space, appearanceNamespace) == 0) {
        if (std::strcmp(key, "color-scheme") == 0) {
            into.dark = readUint(iter) == 1u;
            return true;
        }
        if (std::strcmp(key, "contrast") == 0) {
            into.highContrast = readUint(iter) == 1u;
            return true;
        }
        if (std::strcmp(key, "accent-color") == 0) {
            into.accent = readColour(iter);
            return true;
        }
    } else if (std::strcmp(space, interfaceNamespace) == 0 && std::strcmp(key, "text-scaling-factor") == 0) {
        std::optional<double> factor = readDouble(iter);
        into.textScale = factor && *factor > 0 ? clampTextScale(float(*factor)) : 1.0f;
        return true;
    }
    return false;
}

const char* nextString(DBusMessageIter* iter) {
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_STRING) return nullptr;
    const char* text = nullptr;
    dbus_message_iter_get_basic(iter, &text);
    dbus_message_iter_next(iter);
    return text ? text : "";
}

Appearance readAllReply(DBusMessage* msg) {
    Appearance read;
    DBusMessageIter args, spaces;
    if (dbus_message_iter_init(msg, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY &&
        dbus_message_iter_get_element_type(&args) == DBUS_TYPE_DICT_ENTRY) {
        dbus_message_iter_recurse(&args, &spaces);
        for (; dbus_message_iter_get_arg_type(&spaces) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&spaces)) {
            DBusMessageIter entry, settings;
            dbus_message_iter_recurse(&spaces, &entry);
            const char* space = nextString(&entry);
            if (!space || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_ARRAY) continue;
            dbus_message_iter_recurse(&entry, &settings);
            for (; dbus_message_iter_get_arg_type(&settings) == DBUS_TYPE_DICT_ENTRY;
                 dbus_message_iter_next(&settings)) {
                DBusMessageIter setting;
                dbus_message_iter_recurse(&settings, &setting);
                if (const char* key = nextString(&setting)) apply(read, space, key, &setting);
            }
        }
    }
    return read;
}

}  // namespace toolkit::portal
