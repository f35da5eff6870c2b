// The process's choice to keep GLib's, ATK's and the AT-SPI bridge's messages off standard error.
#include "toolkit/access/bridge.h"

#include <glib.h>

namespace toolkit::access {

namespace {

void quietLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

void silencePlatformLogs() {
    // The bridge warns under the default domain too, so that one goes with its own. Criticals
    // too: the bridge and ATK report there the calls a client got wrong (a Text method on an
    // object without text, a range backwards), which they refuse.
    constexpr auto levels = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                           G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
    for (const char* domain : {static_cast<const char*>(nullptr), "dbind", "atk-bridge", "Atk"})
        g_log_set_handler(domain, levels, quietLog, nullptr);
}

}  // namespace toolkit::access
