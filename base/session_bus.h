// Where the desktop session's D-Bus is, found as libdbus finds it but without "autolaunch", which
// would start a bus (and block while doing so) on a desktop that has none.
//
// Supports: DBUS_SESSION_BUS_ADDRESS; else $XDG_RUNTIME_DIR/bus when it is a socket of this user.
// Does not: connect, or check that anything answers there.
#pragma once

#include <optional>
#include <string>

namespace base {

// The session bus's address in D-Bus's address syntax; nullopt when there is none to reach
// without starting one.
std::optional<std::string> sessionBusAddress();

}  // namespace base
