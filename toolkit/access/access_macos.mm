// The model exported through NSAccessibility, for VoiceOver, with the NSAccessibility protocol's
// methods only.
//
// Supports: an element per node made when AppKit first meets it and kept until the node is
// destroyed, with the tree's shape taken from exported_tree.h (a long list exports the rows near
// its view, and AppKit hears of a new layout when a frame has moved them); GLFW's content view as
// the elements' container, answering for its children, the focused element and hit tests through
// methods added to its class at run time (GLFW's class is its own; AppKit asks the container for
// these, and asks only the first responder, that view, for the focus); text queries answered over
// a UTF-16 index of the text (utf16_index.h), converting only the range asked for, and the whole
// text only when the value is asked for, once per change of it; presses queued for the toolkit's
// loop, which is woken. AppKit asks from its own event loop, which GLFW runs on the main thread,
// so no source joins the toolkit's loop. Untested: we build and test on Linux only.
#include "toolkit/access/bridge.h"
#include "toolkit/access/exported_tree.h"
#include "toolkit/access/utf16_text.h"

#import <AppKit/AppKit.h>
#import <objc/runtime.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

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

NSString* nsString(std::string_view utf8, bool multiLine = false) {
    const std::string text = exportable(utf8, multiLine);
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

// A node's text as NSAccessibility counts it (utf16_text.h), and the whole text as an NSString
// once something asks for it, until the text changes.
struct TextView {
    Utf16Text text;
    NSString* value = nil;  // strong (ARC)
};

class MacBridge;

namespace {

MacBridge* theBridge = nullptr;  // the one bridge, while it exists

// Type encodings of the methods added to the content view's class: id (id, SEL) and
// id (id, SEL, NSPoint).
const std::string kGetterTypes = std::string(@encode(id)) + @encode(id) + @encode(SEL);
const std::string kHitTestTypes = kGetterTypes + @encode(NSPoint);

}  // namespace

class MacBridge final : public Bridge, public Listener {
public:
    MacBridge(Node& root, Model& model, Host host) : root_(root), model_(model), host_(std::move(host)) {
        model_.setListener(this);
        theBridge = this;
    }
    ~MacBridge() override {
        theBridge = nullptr;
        model_.setListener(nullptr);
        for (auto& [node, element] : elements_) {
            node->setAccessExported(false);
            element.node = nullptr;
        }
        elements_.clear();
        texts_.clear();
        if (NSView* view = contentView()) NSAccessibilityPostNotification(view, NSAccessibilityLayoutChangedNotification);
    }

    bool connect() override {
        NSView* view = contentView();
        if (!view) return false;
        answerForChildren(object_getClass(view));
        NSAccessibilityPostNotification(view, NSAccessibilityLayoutChangedNotification);
        return true;
    }
    PollSource* loopSource() override { return nullptr; }
    std::size_t objectCount() const override { return elements_.size(); }

    NSView* contentView() const { return [(__bridge NSWindow*)host_.nativeWindow contentView]; }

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

    // The children AppKit is given for `node`: for a long list, the rows near its view, which
    // frameStarting() watches from then on.
    NSArray* childrenOf(Node& node) {
        if (node.accessStates() & manyChildren) shownGiven_[&node] = node.accessShownRange();
        return elementsFor(exportedChildren(node));
    }

    // The elements for `nodes`.
    NSArray* elementsFor(const std::vector<Node*>& nodes) {
        NSMutableArray* out = [NSMutableArray arrayWithCapacity:nodes.size()];
        for (Node* n : nodes)
            if (ToolkitElement* e = elementFor(n)) [out addObject:e];
        return out;
    }

    // The frame: the window, whose children hang under the content view.
    Node* frame() const { return child(root_, 0); }

    // What AppKit knows as the parent of `node`'s element.
    id parentOf(Node* node) {
        Node* parent = access::parentOf(*node);
        if (!parent || parent->accessRole() == Role::frame) return NSAccessibilityUnignoredAncestor(contentView());
        return elementFor(parent);
    }

    // The content view's children: the frame's.
    NSArray* topChildren() {
        Node* f = frame();
        return f ? childrenOf(*f) : @[];
    }

    // The element under `screen` (AppKit's screen coordinates) within `node`, or within the
    // frame for nullptr; nil when nothing of ours is there.
    id hitTest(Node* node, NSPoint screen) {
        Node* from = node ? node : frame();
        if (!from) return nil;
        NSWindow* window = (__bridge NSWindow*)host_.nativeWindow;
        const NSRect content = [window contentRectForFrameRect:[window frame]];
        const float x = float(screen.x - content.origin.x);
        const float y = float(content.origin.y + content.size.height - screen.y);
        Node& at = nodeAt(*from, x, y);
        if (&at == from && !node) return nil;  // the frame itself: the content view answers
        return elementFor(&at);
    }

    // The focused element, if the focus is at or below `node` (the whole tree for nullptr).
    id focusedUnder(Node* node) {
        Node* focused = model_.focused();
        if (!focused) return nil;
        if (node) {
            const Node* n = focused;
            while (n && n != node) n = access::parentOf(*n);
            if (!n) return nil;
        }
        return elementFor(focused);
    }

    // `e` (window coordinates: points from the content area's top left) in screen coordinates.
    NSRect toScreen(const Extents& e) const {
        NSWindow* window = (__bridge NSWindow*)host_.nativeWindow;
        const NSRect content = [window contentRectForFrameRect:[window frame]];
        return NSMakeRect(content.origin.x + e.x, content.origin.y + content.size.height - e.y - e.height, e.width,
                          e.height);
    }

    // `node`'s text, indexed up to date; nullptr for a node without text.
    TextView* textOf(Node* node) {
        Text* text = node ? node->accessTextPart() : nullptr;
        if (!text) return nullptr;
        TextView& v = texts_[node];
        if (v.text.refresh(*text)) v.value = nil;
        return &v;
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
        texts_.erase(&node);
        shownGiven_.erase(&node);
        auto it = elements_.find(&node);
        if (it == elements_.end()) return;
        it->second.node = nullptr;
        NSAccessibilityPostNotification(it->second, NSAccessibilityUIElementDestroyedNotification);
        elements_.erase(it);
    }
    void subtreeLeaving(Node& top) override {
        std::vector<Node*> leaving;
        for (const auto& [node, element] : elements_)
            if (within(node, top)) leaving.push_back(node);
        for (Node* node : leaving) nodeGone(*node);
    }
    void textInserted(Node& node, std::size_t offset, std::size_t) override { textChanged(node, offset); }
    void textRemoved(Node& node, std::size_t offset, std::string_view) override { textChanged(node, offset); }
    void selectionChanged(Node& node) override {
        if (ToolkitElement* e = existing(&node))
            NSAccessibilityPostNotification(e, NSAccessibilitySelectedTextChangedNotification);
    }
    // VoiceOver reads the caret as the empty selected range.
    void caretMoved(Node& node) override { selectionChanged(node); }
    void focusMoved(Node* node) override {
        if (ToolkitElement* e = node ? elementFor(node) : nil)
            NSAccessibilityPostNotification(e, NSAccessibilityFocusedUIElementChangedNotification);
    }
    void statesChanged(Node&, States) override {}
    void announce(Node&, std::string_view message) override {
        NSAccessibilityPostNotificationWithUserInfo(NSApp, NSAccessibilityAnnouncementRequestedNotification, @{
            NSAccessibilityAnnouncementKey : nsString(message),
            NSAccessibilityPriorityKey : @(NSAccessibilityPriorityMedium),
        });
    }
    void actionQueued() override { wake(); }
    // A list whose view moved exports other rows: AppKit is told its layout changed, and asks
    // for its children again.
    // AppKit may ask for the children again while it is told, so it is told after the look.
    void frameStarting() override {
        std::vector<ToolkitElement*> moved;  // strong references (ARC)
        for (auto& [node, given] : shownGiven_) {
            const std::pair<std::size_t, std::size_t> now = node->accessShownRange();
            if (now == given) continue;
            given = now;
            if (ToolkitElement* e = existing(node)) moved.push_back(e);
        }
        for (ToolkitElement* e : moved) NSAccessibilityPostNotification(e, NSAccessibilityLayoutChangedNotification);
    }

private:
    ToolkitElement* existing(Node* node) const {
        auto it = elements_.find(node);
        return it == elements_.end() ? nil : it->second;
    }

    // The text of `node` changed from character `offset` on.
    void textChanged(Node& node, std::size_t offset) {
        auto it = texts_.find(&node);
        if (it != texts_.end()) it->second.text.changedFrom(offset);
        if (ToolkitElement* e = existing(&node)) NSAccessibilityPostNotification(e, NSAccessibilityValueChangedNotification);
    }

    // Gives the content view's class (GLFW's) the container's three answers, once: its children,
    // the focused element below it and the element at a point, falling back on NSView's own
    // while no bridge exists. A class that already answers one of them itself keeps its answer.
    static void answerForChildren(Class viewClass) {
        static Class done = nil;
        if (done == viewClass) return;
        done = viewClass;
        Class base = [NSView class];
        SEL children = @selector(accessibilityChildren);
        IMP baseChildren = class_getMethodImplementation(base, children);
        class_addMethod(viewClass, children, imp_implementationWithBlock(^NSArray*(id self) {
                            if (theBridge) return theBridge->topChildren();
                            return ((NSArray * (*)(id, SEL)) baseChildren)(self, children);
                        }),
                        kGetterTypes.c_str());
        SEL focused = @selector(accessibilityFocusedUIElement);
        IMP baseFocused = class_getMethodImplementation(base, focused);
        class_addMethod(viewClass, focused, imp_implementationWithBlock(^id(id self) {
                            if (theBridge)
                                if (id e = theBridge->focusedUnder(nullptr)) return e;
                            return ((id(*)(id, SEL))baseFocused)(self, focused);
                        }),
                        kGetterTypes.c_str());
        SEL hit = @selector(accessibilityHitTest:);
        IMP baseHit = class_getMethodImplementation(base, hit);
        class_addMethod(viewClass, hit, imp_implementationWithBlock(^id(id self, NSPoint point) {
                            if (theBridge)
                                if (id e = theBridge->hitTest(nullptr, point)) return e;
                            return ((id(*)(id, SEL, NSPoint))baseHit)(self, hit, point);
                        }),
                        kHitTestTypes.c_str());
    }

    Node& root_;
    Model& model_;
    Host host_;
    std::unordered_map<Node*, ToolkitElement*> elements_;  // strong references (ARC)
    std::unordered_map<Node*, TextView> texts_;
    // Long lists whose children AppKit was given, with the range drawn when it was last told.
    std::unordered_map<Node*, std::pair<std::size_t, std::size_t>> shownGiven_;
};

std::unique_ptr<Bridge> Bridge::create(Node& application, Host host) {
    Model* model = application.accessModel();
    if (!host.nativeWindow || !model || model->listener() || theBridge) return nullptr;
    return std::make_unique<MacBridge>(application, *model, std::move(host));
}

// AppKit's accessibility writes nothing on standard error of its own.
void silencePlatformLogs() {}

}  // namespace toolkit::access

using toolkit::access::Node;
using toolkit::access::TextView;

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
    toolkit::access::Model* model = self.node ? toolkit::access::modelOf(*self.node) : nullptr;
    return model && model->focused() == self.node;
}

- (id)accessibilityParent {
    return self.node ? self.bridge->parentOf(self.node) : nil;
}

- (NSRect)accessibilityFrame {
    std::optional<toolkit::access::Extents> at = self.node ? self.node->accessExtents() : std::nullopt;
    return at ? self.bridge->toScreen(*at) : NSZeroRect;
}

// Children: for a long list only those near its view (and the focused one), made as AppKit asks.
- (NSArray*)accessibilityChildren {
    return self.node ? self.bridge->childrenOf(*self.node) : @[];
}

- (id)accessibilityFocusedUIElement {
    id focused = self.node ? self.bridge->focusedUnder(self.node) : nil;
    return focused ?: self;
}

- (id)accessibilityHitTest:(NSPoint)point {
    id under = self.node ? self.bridge->hitTest(self.node, point) : nil;
    return under ?: self;
}

// A row's place in its list, and a list's length, which the exported rows alone do not tell.
- (NSInteger)accessibilityIndex {
    return self.node ? NSInteger(toolkit::access::indexOf(*self.node)) : 0;
}

- (NSInteger)accessibilityRowCount {
    return self.node && self.node->accessRole() == toolkit::access::Role::list
               ? NSInteger(toolkit::access::childCount(*self.node))
               : 0;
}

// Press: queued for the toolkit's loop, which runs it as it runs a click.
- (BOOL)accessibilityPerformPress {
    if (!self.node || self.node->accessActionCount() == 0) return NO;
    toolkit::access::queueAction(*self.node, 0);
    return YES;
}

// ---- Text: offsets and lengths in UTF-16 units, as NSString counts them.

- (TextView*)toolkitText {
    return self.node ? self.bridge->textOf(self.node) : nullptr;
}

// The text of units `range`, converting only the characters it touches.
- (NSString*)toolkitStringForUnits:(NSRange)range {
    TextView* view = [self toolkitText];
    if (!view) return nil;
    const toolkit::access::Utf16Text::Slice slice = view->text.slice(range.location, range.length);
    if (slice.length == 0) return @"";
    NSString* chars = toolkit::access::nsString(
        self.node->accessTextPart()->accessText().substr(slice.from, slice.to - slice.from), true);
    if (slice.skip >= chars.length) return @"";
    return [chars substringWithRange:NSMakeRange(slice.skip, std::min<NSUInteger>(slice.length, chars.length - slice.skip))];
}

// The whole text, converted once per change of it.
- (id)accessibilityValue {
    TextView* view = [self toolkitText];
    if (!view) return nil;
    if (!view->value) view->value = toolkit::access::nsString(self.node->accessTextPart()->accessText(), true);
    return view->value;
}

- (NSInteger)accessibilityNumberOfCharacters {
    TextView* view = [self toolkitText];
    return view ? NSInteger(view->text.index().units()) : 0;
}

- (NSRange)accessibilityVisibleCharacterRange {
    TextView* view = [self toolkitText];
    return view ? NSMakeRange(0, view->text.index().units()) : NSMakeRange(0, 0);
}

- (NSRange)accessibilitySelectedTextRange {
    TextView* view = [self toolkitText];
    if (!view) return NSMakeRange(0, 0);
    const toolkit::access::Text* text = self.node->accessTextPart();
    std::optional<std::pair<std::size_t, std::size_t>> selection = text->accessSelection();
    if (!selection) return NSMakeRange(view->text.index().unitOf(text->accessCaret()), 0);
    const auto [start, end] = view->text.units(selection->first, selection->second);
    return NSMakeRange(start, end - start);
}

- (void)setAccessibilitySelectedTextRange:(NSRange)range {
    TextView* view = [self toolkitText];
    if (!view) return;
    toolkit::access::Text* text = self.node->accessTextPart();
    const auto [first, last] = view->text.chars(range.location, range.length);
    if (first == last) {
        text->accessUnselect();
        return;
    }
    text->accessSelect(first, last);
}

- (NSString*)accessibilitySelectedText {
    return [self toolkitStringForUnits:[self accessibilitySelectedTextRange]] ?: @"";
}

- (NSString*)accessibilityStringForRange:(NSRange)range {
    return [self toolkitStringForUnits:range];
}

- (NSInteger)accessibilityInsertionPointLineNumber {
    TextView* view = [self toolkitText];
    if (!view) return 0;
    return NSInteger(view->text.index().lineOf(view->text.index().unitOf(self.node->accessTextPart()->accessCaret())));
}

- (NSInteger)accessibilityLineForIndex:(NSInteger)index {
    TextView* view = [self toolkitText];
    return view && index >= 0 ? NSInteger(view->text.index().lineOf(std::size_t(index))) : 0;
}

- (NSRange)accessibilityRangeForLine:(NSInteger)line {
    TextView* view = [self toolkitText];
    if (!view || line < 0) return NSMakeRange(0, 0);
    const auto [start, end] = view->text.index().lineRange(std::size_t(line));
    return NSMakeRange(start, end - start);
}

// The character (one or two units) that unit `index` belongs to.
- (NSRange)accessibilityRangeForIndex:(NSInteger)index {
    TextView* view = [self toolkitText];
    if (!view || index < 0) return NSMakeRange(0, 0);
    const std::size_t c = view->text.index().charOf(std::size_t(index));
    const std::size_t start = view->text.index().unitOf(c), end = view->text.index().unitOf(c + 1);
    return NSMakeRange(start, end - start);
}

@end
