// The system appearance on macOS (Aqua or Dark Aqua), followed without a timer: key-value observing
// of the application's effectiveAppearance, which AppKit changes on the main thread when the
// system's setting changes, marks the watcher and wakes the event loop with an empty GLFW event;
// poll() then reads the appearance again. Untested: we build and test on Linux only.
#include "toolkit/platform/appearance.h"

#import <AppKit/AppKit.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// Told by KVO that NSApp's effective appearance changed.
@interface ToolkitAppearanceObserver : NSObject
@property(nonatomic) BOOL changed;  // since poll() last looked
@end

namespace {

// Tells our observations apart from any a superclass made.
int observationContext;

toolkit::Appearance systemAppearance() {
    @autoreleasepool {
        if (!NSApp) return toolkit::Appearance::light;  // GLFW makes NSApp in glfwInit
        NSAppearanceName best = [[NSApp effectiveAppearance]
            bestMatchFromAppearancesWithNames:@[ NSAppearanceNameAqua, NSAppearanceNameDarkAqua ]];
        return [best isEqualToString:NSAppearanceNameDarkAqua] ? toolkit::Appearance::dark
                                                               : toolkit::Appearance::light;
    }
}

}  // namespace

@implementation ToolkitAppearanceObserver

- (void)observeValueForKeyPath:(NSString*)keyPath
                      ofObject:(id)object
                        change:(NSDictionary<NSKeyValueChangeKey, id>*)change
                       context:(void*)context {
    if (context != &observationContext) {
        [super observeValueForKeyPath:keyPath ofObject:object change:change context:context];
        return;
    }
    self.changed = YES;
    // glfwWaitEvents sleeps in AppKit's event queue, which a property change does not reach: an
    // empty event ends the wait, and the loop's sources (this watcher among them) are looked at.
    glfwPostEmptyEvent();
}

@end

namespace toolkit {

struct AppearanceWatcher::Impl {
    Appearance value = Appearance::light;
    ToolkitAppearanceObserver* observer = nil;  // strong (ARC); nil without NSApp
};

AppearanceWatcher::AppearanceWatcher() : impl(std::make_unique<Impl>()) {
    impl->value = systemAppearance();
    if (!NSApp) return;
    impl->observer = [[ToolkitAppearanceObserver alloc] init];
    [NSApp addObserver:impl->observer forKeyPath:@"effectiveAppearance" options:0 context:&observationContext];
}

AppearanceWatcher::~AppearanceWatcher() {
    if (impl->observer)
        [NSApp removeObserver:impl->observer forKeyPath:@"effectiveAppearance" context:&observationContext];
}

Appearance AppearanceWatcher::current() const { return impl->value; }

bool AppearanceWatcher::watching() const { return impl->observer != nil; }

int AppearanceWatcher::descriptor() const { return -1; }

bool AppearanceWatcher::hasOutput() const { return false; }

int AppearanceWatcher::pollIntervalMs() const { return -1; }

bool AppearanceWatcher::poll() {
    if (!impl->observer || !impl->observer.changed) return false;
    impl->observer.changed = NO;
    const Appearance now = systemAppearance();
    const bool changed = now != impl->value;
    impl->value = now;
    return changed;
}

}  // namespace toolkit
