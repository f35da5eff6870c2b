// The values of the portal's settings, read out of its messages (libdbus message iterators).
#pragma once

#include "toolkit/platform/appearance.h"

#include <dbus/dbus.h>

namespace toolkit::portal {

inline constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
inline constexpr const char* interfaceNamespace = "org.gnome.desktop.interface";

// Sets the setting `space`/`key` of `into` from the value at `iter`: what it says, or no
// preference when it says nothing we know or there is none (nullptr). False for a key we do not
// follow.
bool apply(Appearance& into, const char* space, const char* key, const DBusMessageIter* iter);

// The next string argument at `iter`, advancing it; nullptr when it is not a string.
const char* nextString(DBusMessageIter* iter);

// The settings in a ReadAll answer: a{sa{sv}}, namespace to key to value. Keys it leaves out have
// no preference.
Appearance readAllReply(DBusMessage* msg);

}  // namespace toolkit::portal
