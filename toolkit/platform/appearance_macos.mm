// The system appearance on macOS (Aqua or Dark Aqua), read again on every poll(): AppKit updates
// the application's effective appearance itself while the event loop runs. Untested: we build and
// test on Linux only.
#include "toolkit/platform/appearance.h"

#import <AppKit/AppKit.h>

namespace toolkit {

namespace {

Appearance systemAppearance() {
    @autoreleasepool {
        if (@available(macOS 10.14, *)) {
            if (!NSApp) return Appearance::light;  // GLFW makes NSApp in glfwInit
            NSAppearanceName best = [[NSApp effectiveAppearance]
                bestMatchFromAppearancesWithNames:@[ NSAppearanceNameAqua, NSAppearanceNameDarkAqua ]];
            return [best isEqualToString:NSAppearanceNameDarkAqua] ? Appearance::dark : Appearance::light;
        }
        return Appearance::light;
    }
}

}  // namespace

struct AppearanceWatcher::Impl {
    Appearance value = Appearance::light;
};

AppearanceWatcher::AppearanceWatcher() : impl(std::make_unique<Impl>()) {
    impl->value = systemAppearance();
}

AppearanceWatcher::~AppearanceWatcher() = default;

Appearance AppearanceWatcher::current() const { return impl->value; }

bool AppearanceWatcher::watching() const { return true; }

int AppearanceWatcher::descriptor() const { return -1; }

bool AppearanceWatcher::hasOutput() const { return false; }

int AppearanceWatcher::pollIntervalMs() const { return 500; }

bool AppearanceWatcher::poll() {
    Appearance now = systemAppearance();
    bool changed = now != impl->value;
    impl->value = now;
    return changed;
}

}  // namespace toolkit
