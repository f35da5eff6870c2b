// The model exported through NSAccessibility, for VoiceOver: an element per node that VoiceOver
// has asked about, made on demand and kept until the node is destroyed, under the GLFW window's
// content view (AppKit itself gives the application and the window). AppKit asks from its own
// event loop, which GLFW runs while the window waits, so no source joins the toolkit's loop;
// presses are queued and the loop woken, as on Linux. Untested: we build and test on Linux only.
#include "toolkit/access/bridge.h"

#import <AppKit/AppKit.h>

#include <string>
#include <unordered_map>

namespace toolkit::access {
class MacBridge;
}

// One node as AppKit sees it.
@interface ToolkitElement : NSAccessibilityElement
@property(nonatomic, assign) toolkit::access::Node* node;  // nullptr once the node is gone
@property(nonatomic, assign) toolkit::access::MacBridge* bridge;
@end

namespace toolkit::access {

namespace {

NSString* nsString(const std::string& utf8) {
    const std::string text = exportable(utf8);
    return [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding] ?: @"";
}

NSAccessibilityRole macRole(Role role) {
    switch (role) {
    case Role::none: return NSAccessibilityGroupRole;
    case Role::application: return NSAccessibilityApplicationRole;
    case Role::frame: return NSAccessibilityWindowRole;
    case Role::scrollPane: return NSAccessibilityScrollAreaRole;
    case Role::list: return NSAccessibilityListRole;
    case Role::listItem: return NSAccessibilityRowRole;
    case Role::group: return NSAccessibilityGroupRole;
    case Role::image: return NSAccessibilityImageRole;
    case Role::label: return NSAccessibilityStaticTextRole;
    case Role::pushButton: return NSAccessibilityButtonRole;
    case Role::text: return NSAccessibilityTextAreaRole;
    }
    return NSAccessibilityUnknownRole;
}

}  // namespace

class MacBridge final : public Bridge, public Listener {
public:
    MacBridge(Node& root, Host host) : root_(root), host_(std::move(host)) { setListener(this); }
    ~MacBridge() override {
        setListener(nullptr);
        NSWindow* window = (__bridge NSWindow*)host_.nativeWindow;
        [[window contentView] setAccessibilityChildren:nil];
        for (auto& [node, element] : elements_) {
            node->setAccessExported(false);
            element.node = nullptr;
        }
        elements_.clear();
    }

    bool connect() override {
        NSWindow* window = (__bridge NSWindow*)host_.nativeWindow;
        if (!window) return false;
        // The frame is the window; its children hang under the content view.
        NSMutableArray* children = [NSMutableArray array];
        if (Node* frame = child(root_, 0))
            for (std::size_t i = 0, n = childCount(*frame); i < n; ++i)
                if (ToolkitElement* e = elementFor(child(*frame, i))) [children addObject:e];
        [[window contentView] setAccessibilityChildren:children];
        return true;
    }
    PollSource* loopSource() override { return nullptr; }
    std::size_t objectCount() const override { return elements_.size(); }

    ToolkitElement* elementFor(Node* node) {
        if (!node) return nil;
        auto it = elements_.find(node);
        if (it != elements_.end()) return it->second;
        ToolkitElement* element = [[ToolkitElement alloc] init];
        element.node = node;
        element.bridge = this;
        elements_.emplace(node, element);
        node->setAccessExported(true);
        return element;
    }

    // The object AppKit knows as the parent of `node`'s element.
    id parentOf(Node* node) {
        Node* parent = access::parentOf(*node);
        if (!parent || parent->accessRole() == Role::frame)
            return [(__bridge NSWindow*)host_.nativeWindow contentView];
        return elementFor(parent);
    }

    // `e` (window coordinates: points from the content area's top left) in screen coordinates.
    NSRect toScreen(const Extents& e) const {
        NSWindow* window = (__bridge NSWindow*)host_.nativeWindow;
        const NSRect content = [window contentRectForFrameRect:[window frame]];
        return NSMakeRect(content.origin.x + e.x, content.origin.y + content.size.height - e.y - e.height, e.width,
                          e.height);
    }

    void wake() {
        if (host_.wake) host_.wake();
    }

    // Listener
    void childrenAdded(Node& parent, std::size_t, std::size_t) override {
        if (ToolkitElement* e = existing(&parent)) NSAccessibilityPostNotification(e, NSAccessibilityLayoutChangedNotification);
    }
    void childRemoved(Node&, Node& child) override {
        if (ToolkitElement* e = existing(&child)) NSAccessibilityPostNotification(e, NSAccessibilityUIElementDestroyedNotification);
    }
    void nodeGone(Node& node) override {
        auto it = elements_.find(&node);
        if (it == elements_.end()) return;
        it->second.node = nullptr;
        NSAccessibilityPostNotification(it->second, NSAccessibilityUIElementDestroyedNotification);
        elements_.erase(it);
    }
    void textInserted(Node& node, std::size_t, std::size_t) override {
        if (ToolkitElement* e = existing(&node)) NSAccessibilityPostNotification(e, NSAccessibilityValueChangedNotification);
    }
    void textRemoved(Node& node, std::size_t, std::string_view) override { textInserted(node, 0, 0); }
    void selectionChanged(Node& node) override {
        if (ToolkitElement* e = existing(&node))
            NSAccessibilityPostNotification(e, NSAccessibilitySelectedTextChangedNotification);
    }
    void focusMoved(Node* node) override {
        if (ToolkitElement* e = node ? elementFor(node) : nil)
            NSAccessibilityPostNotification(e, NSAccessibilityFocusedUIElementChangedNotification);
    }
    void statesChanged(Node&, States) override {}
    void announce(Node&, std::string_view message) override {
        NSAccessibilityPostNotificationWithUserInfo(NSApp, NSAccessibilityAnnouncementRequestedNotification, @{
            NSAccessibilityAnnouncementKey : nsString(std::string(message)),
            NSAccessibilityPriorityKey : @(NSAccessibilityPriorityMedium),
        });
    }
    void actionQueued() override { wake(); }

private:
    ToolkitElement* existing(Node* node) const {
        auto it = elements_.find(node);
        return it == elements_.end() ? nil : it->second;
    }

    Node& root_;
    Host host_;
    std::unordered_map<Node*, ToolkitElement*> elements_;  // strong references (ARC)
};

std::unique_ptr<Bridge> Bridge::create(Node& application, Host host) {
    if (!host.nativeWindow || listener()) return nullptr;
    return std::make_unique<MacBridge>(application, std::move(host));
}

// AppKit's accessibility writes nothing on standard error of its own.
void silencePlatformLogs() {}

}  // namespace toolkit::access

using toolkit::access::Node;

@implementation ToolkitElement

- (NSAccessibilityRole)accessibilityRole {
    return self.node ? toolkit::access::macRole(self.node->accessRole()) : NSAccessibilityUnknownRole;
}

- (NSString*)accessibilityLabel {
    return self.node ? toolkit::access::nsString(self.node->accessName()) : @"";
}

- (NSString*)accessibilityHelp {
    return self.node ? toolkit::access::nsString(self.node->accessDescription()) : @"";
}

- (BOOL)isAccessibilityElement {
    return self.node != nullptr;
}

- (BOOL)isAccessibilityEnabled {
    return self.node && (self.node->accessStates() & toolkit::access::enabled);
}

- (BOOL)isAccessibilityFocused {
    return self.node && self.node == toolkit::access::focusedNode();
}

- (id)accessibilityParent {
    return self.node ? self.bridge->parentOf(self.node) : nil;
}

- (NSRect)accessibilityFrame {
    std::optional<toolkit::access::Extents> at = self.node ? self.node->accessExtents() : std::nullopt;
    return at ? self.bridge->toScreen(*at) : NSZeroRect;
}

// Children on demand: a long list hands VoiceOver the rows it asks for, not all of them, through
// the array-attribute methods of the older protocol, which AppKit still calls.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#pragma clang diagnostic ignored "-Wdeprecated-implementations"
- (NSArray*)accessibilityChildren {
    if (!self.node) return @[];
    const std::size_t count = toolkit::access::childCount(*self.node);
    return [self accessibilityArrayAttributeValues:NSAccessibilityChildrenAttribute index:0 maxCount:count];
}

- (NSUInteger)accessibilityArrayAttributeCount:(NSAccessibilityAttributeName)attribute {
    if ([attribute isEqualToString:NSAccessibilityChildrenAttribute])
        return self.node ? toolkit::access::childCount(*self.node) : 0;
    return [super accessibilityArrayAttributeCount:attribute];
}

- (NSArray*)accessibilityArrayAttributeValues:(NSAccessibilityAttributeName)attribute
                                        index:(NSUInteger)index
                                     maxCount:(NSUInteger)maxCount {
    if (![attribute isEqualToString:NSAccessibilityChildrenAttribute])
        return [super accessibilityArrayAttributeValues:attribute index:index maxCount:maxCount];
    NSMutableArray* children = [NSMutableArray array];
    if (!self.node) return children;
    const std::size_t count = toolkit::access::childCount(*self.node);
    for (std::size_t i = index; i < count && i < index + maxCount; ++i)
        if (ToolkitElement* e = self.bridge->elementFor(toolkit::access::child(*self.node, i))) [children addObject:e];
    return children;
}
#pragma clang diagnostic pop

// Press: queued for the toolkit's loop, which runs it as it runs a click.
- (BOOL)accessibilityPerformPress {
    if (!self.node || self.node->accessActionCount() == 0) return NO;
    toolkit::access::queueAction(*self.node, 0);
    return YES;
}

// Text: the log's whole text, its length and the user's selection, in UTF-16 units as AppKit
// counts them.
- (id)accessibilityValue {
    toolkit::access::Text* text = self.node ? self.node->accessTextPart() : nullptr;
    return text ? toolkit::access::nsString(std::string(text->accessText())) : nil;
}

- (NSInteger)accessibilityNumberOfCharacters {
    NSString* value = [self accessibilityValue];
    return value ? (NSInteger)[value length] : 0;
}

- (NSRange)accessibilitySelectedTextRange {
    toolkit::access::Text* text = self.node ? self.node->accessTextPart() : nullptr;
    if (!text) return NSMakeRange(0, 0);
    std::optional<std::pair<std::size_t, std::size_t>> selection = text->accessSelection();
    if (!selection) return NSMakeRange(0, 0);
    const toolkit::access::CharIndex& chars = text->accessChars();
    const std::string_view all = text->accessText();
    auto utf16 = [&](std::size_t charOffset) {
        return [toolkit::access::nsString(std::string(all.substr(0, chars.byteOf(charOffset)))) length];
    };
    const NSUInteger start = utf16(selection->first), end = utf16(selection->second);
    return NSMakeRange(start, end - start);
}

- (NSString*)accessibilitySelectedText {
    NSRange range = [self accessibilitySelectedTextRange];
    NSString* value = [self accessibilityValue];
    return value && range.length ? [value substringWithRange:range] : @"";
}

- (NSInteger)accessibilityInsertionPointLineNumber {
    return 0;
}

@end
