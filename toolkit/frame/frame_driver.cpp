// The frame driver: each frame's input, layout, focus, drawing and presenting, in order, for window
// and headless screen.
#include "toolkit/frame/frame_driver.h"

#include "toolkit/access/accessible.h"
#include "toolkit/text/engine.h"
#include "toolkit/text/text.h"

#include <cmath>

namespace toolkit {

FrameDriver::FrameDriver(Renderer& renderer, std::unique_ptr<text::Engine> text)
    : renderer_(renderer), theme_(defaultTheme(false)), text_(std::move(text)) {
    IMGUI_CHECKVERSION();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is stored
    io.LogFilename = nullptr;
    renderer_.attach();
    text_->setTextures(&renderer_.textures());
    ctx_.text = text_.get();
    ctx_.theme = &theme_;
    ctx_.textures = &renderer_.textures();
    ctx_.focus = &focus_;
    ctx_.decodes = &decodes_;
    ctx_.nearby = &nearby_;
}

FrameDriver::~FrameDriver() {
    nearby_.clear();
    content_.reset();
    renderer_.detach();
    ImGui::DestroyContext(imgui_);
    ctx_.text = nullptr;
    text_.reset();
}

void FrameDriver::setContent(ElementPtr content) {
    nearby_.clear();  // the lists of the old content may be gone with it
    content_ = std::move(content);
    focus_.reset(content_.get());
    ++ctx_.layoutGeneration;
}

void FrameDriver::setTheme(const Theme& theme) {
    const bool textResized = theme.textSize != theme_.textSize;
    theme_ = theme;
    if (!fontsBuilt_) return;  // the first frame builds them
    if (textResized)
        rebuild();
    else
        restyle();  // same text size, so the fonts stay
}

void FrameDriver::setScales(float unitScale, float framebufferScale) {
    if (fontsBuilt_ && framebufferScale == ctx_.framebufferScale && unitScale == ctx_.unitScale) return;
    ctx_.framebufferScale = framebufferScale;
    ctx_.unitScale = unitScale;
    rebuild();
}

void FrameDriver::rebuild() {
    if (fontsBuilt_) renderer_.fontsChanged();
    text_->setSize(ctx_.px(theme_.textSize), ctx_.framebufferScale);
    text::buildImGuiFont(*text_, *ImGui::GetIO().Fonts);
    fontsBuilt_ = true;
    restyle();
}

void FrameDriver::restyle() {
    applyTheme(theme_, ctx_.unitScale, ImGui::GetStyle());
    ctx_.theme = &theme_;
    ++ctx_.layoutGeneration;
}

FrameDriver::Outcome FrameDriver::frame(const Surface& surface, double now, bool draw) {
    Outcome outcome;
    DecodeQueue* decodes = ctx_.decodes;
    if (decodes) decodes->startFrame();  // also when nothing is built, so no image is left counted as waiting
    if (accessModel_) accessModel_->nextFrame();  // likewise: what it does not draw is not showing
    if (surface.framebufferWidth <= 0 || surface.framebufferHeight <= 0) return outcome;
    setScales(surface.unitScale, surface.framebufferScale);
    ImGuiIO& io = ImGui::GetIO();
    renderer_.newFrame();
    // The renderer has made its texture of the font atlas (it does so only after a rebuild): drop
    // the CPU-side copies of its pixels, an 8-bit and a 32-bit one. The atlas stays built.
    if (io.Fonts->TexPixelsAlpha8 || io.Fonts->TexPixelsRGBA32) io.Fonts->ClearTexData();
    io.DisplaySize = surface.displaySize;
    io.DisplayFramebufferScale = ImVec2(surface.framebufferScale, surface.framebufferScale);
    if (platformFrame_) platformFrame_();
    // The input up to the next press, release or wheel turn, not all of it at once.
    outcome.inputLeft = input_.apply(io, focus_, now);
    ctx_.windowFocused = input_.windowFocused();  // the log's caret follows it in order too
    if (input_.took() && decodes) decodes->answersInput();
    ImGui::NewFrame();
    text_->startFrame();
    nearby_.startFrame();
    if (content_) drawRoot(*content_, ctx_);
    if (decodes) decodes->endFrame();
    if (content_) {
        const float inset = ctx_.px(theme_.windowPadding);
        const ImVec2 min = content_->minSize(ctx_);
        minimum_ = ImVec2(std::ceil(min.x + 2 * inset), std::ceil(min.y + 2 * inset));
    } else {
        minimum_ = ImVec2(0, 0);
    }
    outcome.built = true;
    if (outcome.inputLeft || !draw) {
        // Input is still queued (or the frame is only to be built): this frame only hands its
        // part to Dear ImGui and the widgets. Drawing it would show a state the next frame
        // replaces at once, so the frames of a burst of input cost what building them costs,
        // and only the last is drawn.
        ImGui::EndFrame();
        return outcome;
    }
    ImGui::Render();
    const ImVec4& bg = theme_.background;
    renderer_.begin(surface.framebufferWidth, surface.framebufferHeight, ImVec4(bg.x, bg.y, bg.z, 1.0f));
    renderer_.render(*ImGui::GetDrawData());
    renderer_.present();
    outcome.drawn = true;
    // The frame is on screen now: from the next frame on, pictures decode (before it, their
    // decoding would only delay the window's appearance).
    if (showing_ && decodes) decodes->open();
    return outcome;
}

bool FrameDriver::prepareNearby(const std::function<bool()>& stop) { return nearby_.prepare(ctx_, stop); }

}  // namespace toolkit
