// Finding the session bus's address without starting a bus.
#include "base/session_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace base {

namespace {

// `value` escaped for a D-Bus address: bytes outside [-0-9A-Za-z_/.\*] as %XX.
std::string escapeAddressValue(const std::string& value) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // Read as unsigned, so a byte of 0x80 or more gives a hex index from 8 to 15, not a negative
    // one: 0xC3 becomes %c3.
    for (unsigned char c : value) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || std::strchr("-_/.\\*", c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> sessionBusAddress() {
    const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (env && *env) {
        // An address may list several alternatives, so the word is looked for anywhere in it; one
        // hit gives up the whole value, without trying XDG_RUNTIME_DIR.
        if (std::strstr(env, "autolaunch:")) return std::nullopt;
        return std::string(env);
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    const std::string path = std::string(runtime) + "/bus";
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid()) return std::nullopt;
    // Only the path is escaped: the ':' and '=' of the prefix are address syntax and would become
    // %3a and %3d.
    return "unix:path=" + escapeAddressValue(path);
}

}  // namespace base
