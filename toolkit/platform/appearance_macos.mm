// The system's settings on macOS, followed without a timer: the appearance (Aqua or Dark Aqua)
// through key-value observing of the application's effectiveAppearance; the accent colour
// (NSColor.controlAccentColor) and "increase contrast" (NSWorkspace's
// accessibilityDisplayShouldIncreaseContrast) through NSSystemColorsDidChangeNotification and
// NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification. Each marks the watcher and wakes the
// event loop with an empty GLFW event; poll() then reads them all again. macOS has no text size
// setting for such windows: text stays at 1. Untested: we build and test on Linux only.
#include "toolkit/platform/appearance.h"

#import <AppKit/AppKit.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// Told by KVO that NSApp's effective appearance changed, and by notifications that the system's
// colours or display options did.
@interface ToolkitAppearanceObserver : NSObject
@property(nonatomic) BOOL changed;  // since poll() last looked
- (void)settingsChanged:(NSNotification*)notification;
@end

namespace {

// Tells our observations apart from any a superclass made.
int observationContext;

toolkit::Appearance systemAppearance() {
    @autoreleasepool {
        toolkit::Appearance a;
        if (!NSApp) return a;  // GLFW makes NSApp in glfwInit
        NSAppearanceName best = [[NSApp effectiveAppearance]
            bestMatchFromAppearancesWithNames:@[ NSAppearanceNameAqua, NSAppearanceNameDarkAqua ]];
        a.dark = [best isEqualToString:NSAppearanceNameDarkAqua];
        a.highContrast = [[NSWorkspace sharedWorkspace] accessibilityDisplayShouldIncreaseContrast];
        if (@available(macOS 10.14, *)) {
            NSColor* accent = [[NSColor controlAccentColor] colorUsingColorSpace:[NSColorSpace sRGBColorSpace]];
            if (accent)
                a.accent = toolkit::Rgb{float(accent.redComponent), float(accent.greenComponent),
                                        float(accent.blueComponent)};
        }
        return a;
    }
}

// Something changed: poll() reads again. glfwWaitEvents sleeps in AppKit's event queue, which
// neither a property change nor a notification reaches: an empty event ends the wait, and the
// loop's sources (this watcher among them) are looked at.
void marked(ToolkitAppearanceObserver* observer) {
    observer.changed = YES;
    glfwPostEmptyEvent();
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
    marked(self);
}

- (void)settingsChanged:(NSNotification*)notification {
    (void)notification;
    marked(self);
}

@end

namespace toolkit {

struct AppearanceWatcher::Impl {
    Appearance value;
    ToolkitAppearanceObserver* observer = nil;  // strong (ARC); nil without NSApp
};

AppearanceWatcher::AppearanceWatcher() : impl(std::make_unique<Impl>()) {
    impl->value = systemAppearance();
    if (!NSApp) return;
    impl->observer = [[ToolkitAppearanceObserver alloc] init];
    [NSApp addObserver:impl->observer forKeyPath:@"effectiveAppearance" options:0 context:&observationContext];
    [[NSNotificationCenter defaultCenter] addObserver:impl->observer
                                             selector:@selector(settingsChanged:)
                                                 name:NSSystemColorsDidChangeNotification
                                               object:nil];
    [[[NSWorkspace sharedWorkspace] notificationCenter] addObserver:impl->observer
                                                           selector:@selector(settingsChanged:)
                                                               name:NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification
                                                             object:nil];
}

AppearanceWatcher::~AppearanceWatcher() {
    if (!impl->observer) return;
    [[[NSWorkspace sharedWorkspace] notificationCenter] removeObserver:impl->observer];
    [[NSNotificationCenter defaultCenter] removeObserver:impl->observer];
    [NSApp removeObserver:impl->observer forKeyPath:@"effectiveAppearance" context:&observationContext];
}

const Appearance& AppearanceWatcher::current() const { return impl->value; }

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
