// portal_stub: a private session bus with a stand-in desktop portal on it (the tests' portal,
// serving org.freedesktop.portal.Settings with the color-scheme), for measuring programs that
// follow the desktop's light or dark setting without touching the user's own session.
//
//   portal_stub [SCHEME]
//
// SCHEME is the color-scheme the portal reports (0 no preference, 1 dark, 2 light; default 0).
// Prints "address ADDRESS" once the portal serves on the bus, then runs until it gets SIGTERM,
// SIGINT or SIGHUP, or its parent ends; on the way out it releases the name and stops the bus.
// Output on failure: one "error ..." line and status 1.
#include "stand_in_portal.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    portal::StandInPortal::Options options;
    if (argc > 1) options.scheme = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const pid_t parent = getppid();
    // The daemon first: it must not inherit the blocked signals below, or it could not be stopped.
    portal::PrivateBus bus;
    if (bus.address.empty()) {
        std::puts("error cannot start a private dbus-daemon");
        return 1;
    }
    // From here the ending signals are only waited for, so that none ends us before the bus is
    // stopped; the portal's thread inherits the mask. The parent's end sends SIGTERM too.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 1;  // the parent ended already; the bus stops on return
    {
        portal::StandInPortal portal(bus.address, options);
        if (!portal.running()) {
            std::puts("error the stand-in portal cannot take its name on the bus");
            return 1;
        }
        std::printf("address %s\n", bus.address.c_str());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&ending, &signal);
    }
    bus.stop();
    return 0;
}
