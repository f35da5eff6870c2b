// The application: starts the windowing layer, prepares the text engine on a thread of its own
// while the window is made, and makes the one window with its renderer, frame driver, callbacks,
// appearance and accessibility.
#include "toolkit/platform/application.h"

#include "toolkit/platform/keys.h"
#include "toolkit/platform/selection.h"
#include "toolkit/platform/window_renderer.h"
#include "toolkit/platform/window_state.h"
#include "toolkit/text/engine.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>

namespace toolkit {

namespace {

// GLFW's description of its latest error, or `fallback`.
std::string glfwProblem(const char* fallback) {
    const char* description = nullptr;
    glfwGetError(&description);
    return description && *description ? std::string(description) : std::string(fallback);
}

}  // namespace

void Application::prepareText() {
    // Without a thread, takePreparedText() makes the engine on the main thread instead.
    base::Result<base::Thread> thread = base::Thread::start("text engine", [this] {
        // This thread makes and uses a text engine of its own (fontconfig, FreeType, HarfBuzz; no
        // textures until the window gives it some), handed over when it is joined, and nothing of
        // the window system: no GLFW, AppKit or OpenGL.
        auto engine = std::make_unique<text::Engine>();
        // Shaping once loads what every later text needs (the face's tables, a shaping plan).
        engine->shape("Aa 0");
        preparedText_ = std::move(engine);
    });
    if (thread) preparing_ = std::move(thread).value();
}

std::unique_ptr<text::Engine> Application::takePreparedText() {
    if (preparing_.joinable()) preparing_.join();
    if (!preparedText_) preparedText_ = std::make_unique<text::Engine>();
    return std::move(preparedText_);
}

base::Result<std::unique_ptr<Application>> Application::create() {
    glfwSetErrorCallback(nullptr);
    // In a macOS bundle GLFW would move to Contents/Resources; the working directory decides
    // where the program's files are, so it stays where the program was started.
    glfwInitHint(GLFW_COCOA_CHDIR_RESOURCES, GLFW_FALSE);
    if (!glfwInit())
        return base::Error{base::ErrorKind::unavailable,
                           "cannot open a window: no display (" + glfwProblem("GLFW could not start") + ")"};
    keepEveryKeyPress();
    // With a display to draw on, text is prepared while the window is made.
    std::unique_ptr<Application> app(new Application());
    app->prepareText();
    return app;
}

Application::~Application() {
    if (preparing_.joinable()) preparing_.join();
    window_.reset();
    glfwTerminate();
}

base::Result<Window*> Application::newWindow(const std::string& title, const WindowIdentity& identity) {
    if (window_) return base::Error{base::ErrorKind::unavailable, "the application has a window already"};
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_TRUE);
    windowRendererHints();
    if (!identity.className.empty()) glfwWindowHintString(GLFW_X11_CLASS_NAME, identity.className.c_str());
    if (!identity.instanceName.empty()) glfwWindowHintString(GLFW_X11_INSTANCE_NAME, identity.instanceName.c_str());
    GLFWwindow* handle = glfwCreateWindow(800, 600, title.c_str(), nullptr, nullptr);
    if (!handle) {
        const std::string needs = windowRendererNeeds();
        return base::Error{base::ErrorKind::unavailable,
                           needs.empty() ? "cannot open a window (" + glfwProblem("no window") + ")"
                                         : "cannot open a window with " + needs + " (" + glfwProblem(("no " + needs).c_str()) + ")"};
    }
    auto state = std::make_unique<Window::State>();
    state->handle = handle;
    state->renderer = makeWindowRenderer(handle);
    state->frames = std::make_unique<FrameDriver>(*state->renderer, takePreparedText());
    FrameDriver& frames = *state->frames;
    frames.context().setPrimarySelection = setPrimarySelection;
    // Decoding stops for input as soon as it arrives on the window system's connection, and waits
    // while a burst of it is still being handed on.
    frames.decodes().setInputWaiting([&frames] { return frames.input().pending() || windowEventsQueued(); });
    window_.reset(new Window(std::move(state)));
    Window* window = window_.get();
    Window::State& s = *window->state_;
    glfwSetWindowUserPointer(handle, window);
    Window::installCallbacks(handle);
    // The keyboard moves our own focus (focus.h), not Dear ImGui's navigation; input comes
    // through our queue, so the backend installs no callbacks.
    ImGui_ImplGlfw_InitForOpenGL(handle, false);
    s.platformBackend = true;
    frames.setPlatformFrame(ImGui_ImplGlfw_NewFrame);

    // The desktop's settings as it says now; the event loop follows later changes.
    s.appearance = std::make_unique<AppearanceWatcher>();
    s.appearanceSource = std::make_unique<AppearanceSource>(
        [window](const Appearance& appearance) { window->applyAppearance(appearance); });
    s.appearanceSource->watch(s.appearance.get());
    s.loop = &loop_;
    loop_.add(*s.appearanceSource);
    s.access = std::make_unique<WindowAccess>(handle, title, loop_);
    frames.setAccessModel(&s.access->model());
    window->applyAppearance(s.appearance->current());
    return window;
}

}  // namespace toolkit
