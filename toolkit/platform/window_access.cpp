// The window's accessibility tree: the application and frame nodes over the content, and the
// model's focus and actions.
#include "toolkit/platform/window_access.h"

#include <GLFW/glfw3.h>

#include <utility>

namespace toolkit {

// The application and the frame: nodes of our own above the element tree.
class WindowAccess::Node final : public access::Node {
public:
    // `model`: the tree's, for the root; nullptr for the frame.
    Node(access::Role role, std::string name, GLFWwindow* handle, access::Model* model = nullptr)
        : role_(role), name_(std::move(name)), handle_(handle), model_(model) {}
    ~Node() override {
        if (child_) disown(*child_);
    }
    // Releases the old child before adopting the new one, at index 0, the only index there is. The
    // child is not owned; nullptr leaves the node without one.
    void setChild(access::Node* child) {
        if (child_) disown(*child_);
        child_ = child;
        if (child_) adopt(*child_, 0);
    }

    access::Role accessRole() const override { return role_; }
    std::string accessName() const override { return name_; }
    // Asked of GLFW at each call, so nothing here can go stale. An iconified window stays enabled
    // but is neither showing nor visible; the application node reports no states.
    access::States accessStates() const override {
        if (role_ != access::Role::frame) return 0;
        access::States states = access::enabled;
        if (glfwGetWindowAttrib(handle_, GLFW_VISIBLE) && !glfwGetWindowAttrib(handle_, GLFW_ICONIFIED))
            states |= access::showing | access::visible;
        if (glfwGetWindowAttrib(handle_, GLFW_FOCUSED)) states |= access::active;
        return states;
    }
    // Relative to the window itself, hence the origin 0, 0; the position on screen comes
    // separately, through the host's windowOrigin.
    std::optional<access::Extents> accessExtents() const override {
        if (role_ != access::Role::frame) return std::nullopt;
        int width = 0, height = 0;
        glfwGetWindowSize(handle_, &width, &height);
        return access::Extents{0, 0, float(width), float(height)};
    }
    std::size_t accessChildCount() const override { return child_ ? 1 : 0; }
    access::Node* accessChild(std::size_t i) const override { return i == 0 ? child_ : nullptr; }
    access::Model* accessModel() const override { return model_; }

private:
    access::Role role_;
    std::string name_;
    GLFWwindow* handle_;
    access::Model* model_;
    access::Node* child_ = nullptr;
};

// Members initialise in declaration order, application_ before frame_, so the title is copied for
// the first and moved into the second. Swapping the two declarations would leave the application
// without a name.
WindowAccess::WindowAccess(GLFWwindow* handle, std::string title, EventLoop& loop)
    : handle_(handle), loop_(loop),
      application_(std::make_unique<Node>(access::Role::application, title, handle, &model_)),
      frame_(std::make_unique<Node>(access::Role::frame, std::move(title), handle)) {
    application_->setChild(frame_.get());
}

WindowAccess::~WindowAccess() {
    // The source came from the bridge, so it leaves the loop before the bridge goes. The bridge in
    // turn goes while the tree is still linked, and the nodes are unlinked last.
    if (source_) loop_.remove(*source_);
    source_ = nullptr;
    bridge_.reset();
    frame_->setChild(nullptr);
    application_->setChild(nullptr);
}

void WindowAccess::setContent(Element* content) { frame_->setChild(content); }

void WindowAccess::frameOnScreen() {
    if (tried_) return;
    // Set before the attempt, so a failure to create or connect the bridge is not tried again on
    // every frame.
    tried_ = true;
    access::Host host;
    // Captures the handle by value, not `this`.
    host.windowOrigin = [handle = handle_](int& x, int& y) { glfwGetWindowPos(handle, &x, &y); };
    host.nativeWindow = nativeWindow(handle_);
    // Posting an empty event ends GLFW's wait for events, and GLFW allows it from any thread.
    host.wake = [] { glfwPostEmptyEvent(); };
    bridge_ = access::Bridge::create(*application_, std::move(host));
    if (!bridge_) return;
    if (!bridge_->connect()) {
        // source_ is still nullptr here, so the destructor has nothing to take out of the loop.
        bridge_.reset();
        return;
    }
    // The bridge's descriptors and timeouts in the event loop.
    if ((source_ = bridge_->loopSource())) loop_.add(*source_);
    // Where the focus is, for a client that meets the window now.
    if (access::Node* focused = model_.focused()) model_.focusMoved(focused);
}

// Called with the focus of each frame built; comparing with the model's last value turns that into
// one report per change, including a change to nullptr.
void WindowAccess::focusIs(access::Node* node) {
    if (node != model_.focused()) model_.focusMoved(node);
}

// The argument is not needed: this names only which state changed, and accessStates() takes its
// value from GLFW_FOCUSED.
void WindowAccess::activated(bool) { access::statesChanged(*frame_, access::active); }

bool WindowAccess::runActions() { return model_.runQueuedActions(); }

}  // namespace toolkit
