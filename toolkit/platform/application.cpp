#include "toolkit/platform/application.h"

#include "toolkit/pictures/picture.h"
#include "toolkit/pictures/decode_queue.h"
#include "toolkit/platform/appearance.h"
#include "toolkit/platform/input_queue.h"
#include "toolkit/platform/keys.h"
#include "toolkit/platform/selection.h"
#include "toolkit/platform/window_access.h"
#include "toolkit/text/engine.h"
#include "toolkit/text/text.h"
#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/focus.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widgets.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

namespace toolkit {

namespace {

// Frames drawn after each event: Dear ImGui settles hover, press and release over a few frames.
constexpr int kSettleFrames = 3;

// GLFW's description of its latest error, or `fallback`.
std::string glfwProblem(const char* fallback) {
    const char* description = nullptr;
    glfwGetError(&description);
    return description && *description ? std::string(description) : std::string(fallback);
}

// Textures in the window's OpenGL context, deleted with the window: pictures, and the glyph
// atlas's pages (one-byte alpha or RGBA), filled a glyph at a time.
class GlTextures : public TextureStore {
public:
    ~GlTextures() override {
        if (!names_.empty()) glDeleteTextures(GLsizei(names_.size()), names_.data());
    }
    ImTextureID upload(const Pixels& pixels) override {
        if (pixels.width <= 0 || pixels.height <= 0 ||
            pixels.rgba.size() != std::size_t(pixels.width) * std::size_t(pixels.height) * 4)
            return nullptr;
        return make(pixels.width, pixels.height, GL_RGBA, pixels.rgba.data());
    }
    // Glyph pages are four-channel like Dear ImGui's own atlas and the pictures, coverage in
    // alpha under white: a one-channel format would make a software renderer compile another
    // pipeline. Glyphs go up as BGRA, the order such a renderer keeps, which it copies as they
    // are (RGBA it converts with generated code, slowly the first time).
    ImTextureID createTexture(int width, int height, Format) override {
        if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return nullptr;
        const std::vector<std::uint8_t> zeros(std::size_t(width) * std::size_t(height) * 4, 0);
        return make(width, height, GL_BGRA, zeros.data());
    }
    void updateTexture(ImTextureID texture, int x, int y, int width, int height, Format format,
                       const std::uint8_t* pixels) override {
        const std::size_t count = std::size_t(width) * std::size_t(height);
        bgra_.resize(count * 4);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t* out = &bgra_[i * 4];
            if (format == Format::alpha) {
                out[0] = out[1] = out[2] = 255;
                out[3] = pixels[i];
            } else {
                out[0] = pixels[i * 4 + 2];
                out[1] = pixels[i * 4 + 1];
                out[2] = pixels[i * 4];
                out[3] = pixels[i * 4 + 3];
            }
        }
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<std::uintptr_t>(texture)));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bgra_.data());
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    }

private:
    std::vector<std::uint8_t> bgra_;  // one glyph's pixels as BGRA, on their way to the GPU

    // A texture of four channels, filled with `pixels` in `format` (GL_RGBA or GL_BGRA).
    ImTextureID make(int width, int height, GLenum format, const void* pixels) {
        GLuint name = 0;
        glGenTextures(1, &name);
        if (!name) return nullptr;
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
        names_.push_back(name);
        return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name));
    }

private:
    std::vector<GLuint> names_;
};

// The desktop's light or dark setting as a source of the event loop: its bus connection's
// descriptor wakes the loop, which then reads what arrived without blocking.
class AppearanceSource : public LoopSource {
public:
    explicit AppearanceSource(std::function<void(bool dark)> onChange) : onChange_(std::move(onChange)) {}
    void watch(AppearanceWatcher* watcher) { watcher_ = watcher; }

    int prepare(std::vector<pollfd>& fds) override {
        if (!watcher_ || !watcher_->watching()) return -1;
        const int fd = watcher_->descriptor();
        if (fd >= 0) fds.push_back(pollfd{fd, short(POLLIN | (watcher_->hasOutput() ? POLLOUT : 0)), 0});
        return watcher_->pollIntervalMs();
    }

    void dispatch(std::span<pollfd> fds) override {
        if (!watcher_ || !watcher_->watching()) return;
        const bool woken = fds.empty() || std::any_of(fds.begin(), fds.end(), [](const pollfd& fd) { return fd.revents != 0; });
        if (woken && watcher_->poll()) onChange_(watcher_->current() == Appearance::dark);
    }

private:
    std::function<void(bool dark)> onChange_;
    AppearanceWatcher* watcher_ = nullptr;
};

// Makes the window of `handle` draw the next few frames.
void wake(GLFWwindow* handle) {
    static_cast<Window*>(glfwGetWindowUserPointer(handle))->requestFrames(kSettleFrames);
}

// Draws, where nothing shows, what a frame of Dear ImGui's OpenGL 2 backend draws: blended,
// scissored, textured triangles from client arrays, once with a texture as the backend makes its
// font's and once with one as GlTextures makes the others. A software renderer compiles its
// pipeline for that state at the first such draw (about 20 ms with Mesa's llvmpipe); done on a
// thread of its own while start-up goes on, the first frame finds it compiled. Leaves the
// context's state as it found it.
void warmRenderer() {
    const std::uint8_t texel[4] = {255, 255, 255, 255};
    GLuint textures[2] = {0, 0};
    glGenTextures(2, textures);
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (i == 1) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    }
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TRANSFORM_BIT | GL_SCISSOR_BIT | GL_TEXTURE_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, 1, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // One triangle over the first pixel, in the vertex layout Dear ImGui draws from.
    const ImDrawVert vertices[3] = {{ImVec2(0, 0), ImVec2(0, 0), 0x00ffffff},
                                    {ImVec2(2, 0), ImVec2(1, 0), 0x00ffffff},
                                    {ImVec2(0, 2), ImVec2(0, 1), 0x00ffffff}};
    const ImDrawIdx indices[3] = {0, 1, 2};
    glVertexPointer(2, GL_FLOAT, sizeof(ImDrawVert), &vertices[0].pos);
    glTexCoordPointer(2, GL_FLOAT, sizeof(ImDrawVert), &vertices[0].uv);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ImDrawVert), &vertices[0].col);
    for (GLuint texture : textures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawElements(GL_TRIANGLES, 3, sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, indices);
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(2, textures);
    glFinish();
}

}  // namespace

struct Window::State {
    GLFWwindow* handle = nullptr;
    bool imguiReady = false;
    Theme theme = defaultTheme(false);
    // The desktop's light or dark setting, followed until setDark() fixes the palette.
    std::unique_ptr<AppearanceWatcher> appearance;
    std::unique_ptr<AppearanceSource> appearanceSource;
    EventLoop* loop = nullptr;
    std::unique_ptr<GlTextures> textures = std::make_unique<GlTextures>();
    // Shapes and draws every text of the window, its glyphs in pages of `textures`.
    std::unique_ptr<text::Engine> text;
    ElementPtr content;
    DrawContext ctx;
    // Images decode only once the first frame after show() is on screen, a few per frame.
    DecodeQueue decodes;
    bool shown = false;
    int pendingFrames = 0;
    bool fontsBuilt = false;
    InputQueue input;
    Focus focus;
    int minWidth = -1, minHeight = -1;  // the size limits last given to the window
    // The window for assistive technologies; connected once the first frame is on screen.
    std::unique_ptr<WindowAccess> access;
    // Holds the OpenGL context while it warms the renderer up (warmRenderer), from the window's
    // creation until the window first needs the context.
    std::thread warming;
    // The lists of the latest frame with rows next to their view to prepare between frames.
    NearbyLists nearby;

    // Makes the context current on this thread again, once the warming is done.
    void ownRenderer() {
        if (!warming.joinable()) return;
        warming.join();
        glfwMakeContextCurrent(handle);
    }

    // Gives the window the content's minimum size as its own, no larger than the work area of the
    // screen it is on; again whenever the content's minimum changes (fonts, scale, rows).
    void updateSizeLimits() {
        if (!content) return;
        const float inset = ctx.px(theme.windowPadding);
        const ImVec2 min = content->minSize(ctx);
        const int width = int(std::ceil(min.x + 2 * inset)), height = int(std::ceil(min.y + 2 * inset));
        if (width == minWidth && height == minHeight) return;
        minWidth = width;
        minHeight = height;
        int areaWidth = 0, areaHeight = 0;
        workArea(areaWidth, areaHeight);
        glfwSetWindowSizeLimits(handle, areaWidth > 0 ? std::min(width, areaWidth) : width,
                                areaHeight > 0 ? std::min(height, areaHeight) : height, GLFW_DONT_CARE,
                                GLFW_DONT_CARE);
    }

    // The size of the work area (the screen less panels and docks) of the monitor that holds most
    // of the window; 0 x 0 when there is no monitor.
    void workArea(int& width, int& height) const {
        int x = 0, y = 0, w = 0, h = 0, count = 0;
        glfwGetWindowPos(handle, &x, &y);
        glfwGetWindowSize(handle, &w, &h);
        GLFWmonitor** monitors = glfwGetMonitors(&count);
        long best = -1;
        for (int i = 0; i < count; ++i) {
            int mx = 0, my = 0, mw = 0, mh = 0;
            glfwGetMonitorWorkarea(monitors[i], &mx, &my, &mw, &mh);
            const long overlap = long(std::max(0, std::min(x + w, mx + mw) - std::max(x, mx))) *
                                 long(std::max(0, std::min(y + h, my + mh) - std::max(y, my)));
            if (overlap > best) best = overlap, width = mw, height = mh;
        }
    }

    // Reads the scales from GLFW; resizes text and restyles when they changed.
    void updateScales() {
        int windowWidth = 0, windowHeight = 0, fbWidth = 0, fbHeight = 0;
        float contentX = 1, contentY = 1;
        glfwGetWindowSize(handle, &windowWidth, &windowHeight);
        glfwGetFramebufferSize(handle, &fbWidth, &fbHeight);
        glfwGetWindowContentScale(handle, &contentX, &contentY);
        float framebufferScale = windowWidth > 0 && fbWidth > 0 ? float(fbWidth) / float(windowWidth) : 1.0f;
        // Where window coordinates are points (macOS) the content scale is the framebuffer's;
        // where they are pixels (X11, Windows) it is the units' size in pixels.
        float unitScale = contentX > 0 ? contentX / framebufferScale : 1.0f;
        if (fontsBuilt && framebufferScale == ctx.framebufferScale && unitScale == ctx.unitScale) return;
        ctx.framebufferScale = framebufferScale;
        ctx.unitScale = unitScale;
        rebuild();
    }

    // Sizes text for the current scales and theme, rebuilds Dear ImGui's own small font to
    // match, and restyles.
    void rebuild() {
        ImGuiIO& io = ImGui::GetIO();
        if (fontsBuilt) ImGui_ImplOpenGL2_DestroyFontsTexture();
        text->setSize(ctx.px(theme.textSize), ctx.framebufferScale);
        text::buildImGuiFont(*text, *io.Fonts);
        fontsBuilt = true;
        restyle();
    }

    // Applies the theme's sizes and colours to Dear ImGui's style.
    void restyle() {
        applyTheme(theme, ctx.unitScale, ImGui::GetStyle());
        ctx.theme = &theme;
        ++ctx.layoutGeneration;
    }
};

// ---- Application

void Application::prepareText() {
    preparing_ = std::thread([this] {
        auto engine = std::make_unique<text::Engine>();
        // Shaping once loads what every later text needs (the face's tables, a shaping plan).
        engine->shape("Aa 0");
        preparedText_ = std::move(engine);
    });
}

std::unique_ptr<text::Engine> Application::takePreparedText() {
    if (preparing_.joinable()) preparing_.join();
    if (!preparedText_) preparedText_ = std::make_unique<text::Engine>();
    return std::move(preparedText_);
}

base::Result<std::unique_ptr<Application>> Application::create() {
#if defined(__GLIBC__)
    // One malloc arena for the whole process. The program's own code runs on the main thread;
    // the few other threads (the toolkit's preparation, the software renderer's) would each touch
    // an arena of their own, whose pages stay private memory: about 0.9 MiB more with 10 icons.
    mallopt(M_ARENA_MAX, 1);
#endif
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
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    if (!identity.className.empty()) glfwWindowHintString(GLFW_X11_CLASS_NAME, identity.className.c_str());
    if (!identity.instanceName.empty()) glfwWindowHintString(GLFW_X11_INSTANCE_NAME, identity.instanceName.c_str());
    GLFWwindow* handle = glfwCreateWindow(800, 600, title.c_str(), nullptr, nullptr);
    if (!handle)
        return base::Error{base::ErrorKind::unavailable,
                           "cannot open a window with OpenGL 2.1 (" + glfwProblem("no OpenGL context") + ")"};
    glfwMakeContextCurrent(handle);
    glfwSwapInterval(1);

    auto state = std::make_unique<Window::State>();
    state->handle = handle;
    // Nothing draws before the first frame: the context goes to a thread that warms the
    // renderer up meanwhile, and comes back when the window first needs it.
    glfwMakeContextCurrent(nullptr);
    state->warming = std::thread([handle] {
        glfwMakeContextCurrent(handle);
        warmRenderer();
        glfwMakeContextCurrent(nullptr);
#if defined(__GLIBC__)
        // The compiler's working memory is freed now: give its pages back rather than keep them
        // as private memory.
        malloc_trim(0);
#endif
    });
    state->ctx.textures = state->textures.get();
    state->text = takePreparedText();
    state->text->setTextures(state->textures.get());
    state->ctx.text = state->text.get();
    state->ctx.focus = &state->focus;
    state->ctx.decodes = &state->decodes;
    state->ctx.nearby = &state->nearby;
    state->ctx.setPrimarySelection = setPrimarySelection;
    // Decoding stops for input as soon as it arrives on the window system's connection, and waits
    // while a burst of it is still being handed on.
    Window::State* queued = state.get();
    state->decodes.setInputWaiting([queued] { return queued->input.pending() || windowEventsQueued(); });
    window_.reset(new Window(std::move(state)));
    Window* window = window_.get();
    glfwSetWindowUserPointer(handle, window);

    // Every event makes the loop draw a few frames. Mouse and keys go into the one ordered queue
    // (input_queue.h); Dear ImGui's backend installs no callbacks of its own, so nothing reaches
    // Dear ImGui out of that order.
    glfwSetMouseButtonCallback(handle, [](GLFWwindow* w, int button, int action, int mods) {
        input(w).button(button, action == GLFW_PRESS, modifiersOf(mods), glfwGetTime());
        wake(w);
    });
    glfwSetScrollCallback(handle, [](GLFWwindow* w, double x, double y) {
        input(w).wheel(ImVec2(float(x), float(y)), glfwGetTime());
        wake(w);
    });
    glfwSetKeyCallback(handle, [](GLFWwindow* w, int key, int, int action, int mods) {
        const double now = glfwGetTime();
        input(w).modifiers(modifiersAfter(key, action, mods), now);
        KeyPress press{FocusKey::press};
        if (focusKeyFor(key, action, mods, press)) input(w).key(press, now);
        wake(w);
    });
    glfwSetCharCallback(handle, [](GLFWwindow* w, unsigned int) { wake(w); });
    glfwSetCursorEnterCallback(handle, [](GLFWwindow* w, int entered) {
        if (entered == GLFW_TRUE) {  // where it came in, should no move follow
            double x = 0, y = 0;
            glfwGetCursorPos(w, &x, &y);
            input(w).moved(ImVec2(float(x), float(y)), glfwGetTime());
        }
        input(w).entered(entered == GLFW_TRUE, glfwGetTime());
        wake(w);
    });
    glfwSetWindowFocusCallback(handle, [](GLFWwindow* w, int focused) {
        ImGui::GetIO().AddFocusEvent(focused != 0);
        static_cast<Window*>(glfwGetWindowUserPointer(w))->state_->access->activated(focused == GLFW_TRUE);
        wake(w);
    });
    glfwSetCursorPosCallback(handle, [](GLFWwindow* w, double x, double y) {
        input(w).moved(ImVec2(float(x), float(y)), glfwGetTime());
        wake(w);
    });
    glfwSetWindowSizeCallback(handle, [](GLFWwindow* w, int, int) { wake(w); });
    glfwSetFramebufferSizeCallback(handle, [](GLFWwindow* w, int, int) { wake(w); });
    glfwSetWindowContentScaleCallback(handle, [](GLFWwindow* w, float, float) { wake(w); });
    glfwSetWindowRefreshCallback(handle, [](GLFWwindow* w) { wake(w); });

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the program stores nothing
    io.LogFilename = nullptr;
    // The keyboard moves our own focus (focus.h), not Dear ImGui's navigation; input comes
    // through our queue, so the backend installs no callbacks.
    ImGui_ImplGlfw_InitForOpenGL(handle, false);
    ImGui_ImplOpenGL2_Init();
    window->state_->imguiReady = true;

    // Light or dark as the desktop says now; the event loop follows later changes.
    Window::State& s = *window->state_;
    s.appearance = std::make_unique<AppearanceWatcher>();
    s.appearanceSource = std::make_unique<AppearanceSource>([window](bool dark) { window->applyPalette(dark); });
    s.appearanceSource->watch(s.appearance.get());
    s.loop = &loop_;
    loop_.add(*s.appearanceSource);
    s.access = std::make_unique<WindowAccess>(handle, title, loop_);
    window->applyPalette(s.appearance->current() == Appearance::dark);
    return window;
}

void Application::run() {
    if (!window_) return;
    Window& window = *window_;
    while (!window.closeRequested()) {
        // Everything that has arrived, then sleep only when nothing asks for a frame: poll()
        // over the X connection and every source, with no timer.
        glfwPollEvents();
        loop_.poll();
        if (window.closeRequested()) break;
        // What assistive technologies asked for ("click"), as input: then the frames it changes.
        if (window.state_->access->runActions()) window.requestFrames(kSettleFrames);
        DecodeQueue& decodes = window.state_->decodes;
        if (window.wantsFrame()) {
            window.drawFrame();
            --window.state_->pendingFrames;
            // Images that waited for their decode draw again, until none is left waiting.
            if (decodes.waiting() > 0) window.requestFrames(1);
        }
        // Pictures under way go on between frames, for a frame's time at most and less when
        // input arrives (none while queued input waits for its frames); a finished one is shown
        // by the next frame. The loop sleeps only when there is neither a frame to draw nor a
        // picture to decode.
        if (decodes.busy() && !window.state_->input.pending()) {
            if (decodes.runBetweenFrames(std::chrono::milliseconds(16))) window.requestFrames(1);
            continue;
        }
        // Then the rows next to the lists' views, so that scrolling onto them draws what is
        // ready; only once that is done does the loop sleep.
        if (!window.wantsFrame() && !window.state_->input.pending() && window.prepareNearby()) continue;
        if (!window.wantsFrame()) loop_.sleep();
    }
}

// ---- Window

InputQueue& Application::input(GLFWwindow* handle) {
    return static_cast<Window*>(glfwGetWindowUserPointer(handle))->state_->input;
}

Window::Window(std::unique_ptr<State> state) : state_(std::move(state)) {}

Window::~Window() {
    if (!state_) return;
    state_->ownRenderer();
    state_->access.reset();  // leaves the accessibility bus while the tree is whole
    if (state_->loop && state_->appearanceSource) state_->loop->remove(*state_->appearanceSource);
    if (state_->imguiReady) {
        ImGui_ImplOpenGL2_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
    }
    state_->content.reset();
    state_->ctx.text = nullptr;
    state_->text.reset();
    state_->textures.reset();  // while the context still exists
    glfwDestroyWindow(state_->handle);
}

void Window::resize(ImVec2 size) {
    float contentX = 1, contentY = 1;
    glfwGetWindowContentScale(state_->handle, &contentX, &contentY);
    int windowWidth = 0, windowHeight = 0, fbWidth = 0, fbHeight = 0;
    glfwGetWindowSize(state_->handle, &windowWidth, &windowHeight);
    glfwGetFramebufferSize(state_->handle, &fbWidth, &fbHeight);
    float framebufferScale = windowWidth > 0 && fbWidth > 0 ? float(fbWidth) / float(windowWidth) : 1.0f;
    float unitScale = contentX > 0 ? contentX / framebufferScale : 1.0f;
    glfwSetWindowSize(state_->handle, int(std::lround(size.x * unitScale)),
                      int(std::lround(size.y * unitScale)));
    requestFrames(kSettleFrames);
}

void Window::setContent(ElementPtr content) {
    state_->nearby.clear();
    state_->content = std::move(content);
    state_->focus.reset(state_->content.get());
    state_->access->setContent(state_->content.get());
    requestFrames(kSettleFrames);
}

void Window::setDark(bool dark) {
    if (state_->appearanceSource) state_->appearanceSource->watch(nullptr);
    state_->appearance.reset();
    applyPalette(dark);
}

void Window::applyPalette(bool dark) {
    state_->theme = defaultTheme(dark);
    if (state_->fontsBuilt) state_->restyle();  // same sizes, so the fonts stay
    requestFrames(kSettleFrames);
}

void Window::setIcon(std::span<const Pixels> sizes) {
    std::vector<GLFWimage> images;
    for (const Pixels& p : sizes)
        if (p.width > 0 && p.height > 0 && p.rgba.size() == std::size_t(p.width) * std::size_t(p.height) * 4)
            images.push_back(GLFWimage{p.width, p.height, const_cast<unsigned char*>(p.rgba.data())});
    if (!images.empty()) glfwSetWindowIcon(state_->handle, int(images.size()), images.data());
}

void Window::show() {
    // Dear ImGui's first frame settles its windows' sizes and the layout, so the first frame on
    // screen is the second one built. This first one lays out, shapes and rasterises the text
    // but is not drawn: the X server would throw away what is drawn into a window not yet mapped.
    drawFrame(false);
    glfwShowWindow(state_->handle);
    state_->shown = true;
    requestFrames(kSettleFrames);
}

bool Window::prepareNearby() {
    State& s = *state_;
    // A couple of milliseconds at a time, and not while input waits.
    const auto start = std::chrono::steady_clock::now();
    const auto stop = [&] {
        return s.input.pending() || windowEventsQueued() ||
               std::chrono::steady_clock::now() - start > std::chrono::milliseconds(2);
    };
    return s.nearby.prepare(s.ctx, stop);
}

void Window::requestFrames(int frames) {
    if (state_->pendingFrames < frames) state_->pendingFrames = frames;
}

bool Window::closeRequested() const { return glfwWindowShouldClose(state_->handle); }

bool Window::wantsFrame() const { return state_->pendingFrames > 0; }

void Window::drawFrame(bool render) {
    State& s = *state_;
    s.ownRenderer();
    s.decodes.startFrame();  // also when nothing is drawn, so no image is left counted as waiting
    s.access->nextFrame();   // likewise: what this frame does not draw is not showing
    int width = 0, height = 0;
    glfwGetFramebufferSize(s.handle, &width, &height);
    if (width <= 0 || height <= 0) return;  // minimised: nothing to draw
    s.updateScales();
    ImGui_ImplOpenGL2_NewFrame();
    // The backend has uploaded the font atlas (it does so only after a rebuild): drop the CPU-side
    // copies of its pixels, an 8-bit and a 32-bit one. The atlas stays built for drawing.
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (atlas.TexPixelsAlpha8 || atlas.TexPixelsRGBA32) atlas.ClearTexData();
    ImGui_ImplGlfw_NewFrame();
    // The input up to the next press, release or wheel turn, not all of it at once.
    const bool moreInput = s.input.apply(ImGui::GetIO(), s.focus, glfwGetTime());
    if (s.input.took()) s.decodes.answersInput();
    ImGui::NewFrame();
    s.text->startFrame();
    s.nearby.startFrame();
    if (s.content) drawRoot(*s.content, s.ctx);
    s.access->focusIs(dynamic_cast<access::Node*>(s.focus.focused()));
    s.decodes.endFrame();
    s.updateSizeLimits();
    if (moreInput || !render) {
        // Input is still queued (or the frame is only to be built): this frame only hands its
        // part to Dear ImGui and the widgets. Drawing it would show a state the next frame
        // replaces at once, so the frames of a burst of input cost what building them costs,
        // and only the last is drawn.
        ImGui::EndFrame();
        requestFrames(kSettleFrames);
        return;
    }
    ImGui::Render();

    int fbWidth = 0, fbHeight = 0;
    glfwGetFramebufferSize(s.handle, &fbWidth, &fbHeight);
    glViewport(0, 0, fbWidth, fbHeight);
    const ImVec4& bg = s.theme.background;
    glClearColor(bg.x, bg.y, bg.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(s.handle);
    // The first frame drawn since the window was shown is on screen now: from the next frame on,
    // images decode (before it, their decoding would only delay the window's appearance), and
    // the window registers with the accessibility bus (which would delay it by a few ms).
    if (s.shown) {
        s.decodes.open();
        s.access->frameOnScreen();
    }
}

}  // namespace toolkit
