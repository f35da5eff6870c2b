#include "toolkit/testing/headless.h"

#include "toolkit/pictures/picture.h"

#include <chrono>
#include <cstdint>

namespace toolkit {

// The node above the content that holds the tree's model, as the window's application node does;
// of role none, so that clients (and tests) see the content as the root.
class Headless::Top final : public access::Node {
public:
    explicit Top(access::Model& model) : model_(model) {}
    ~Top() override { setChild(nullptr); }
    void setChild(access::Node* child) {
        if (child_) disown(*child_);
        child_ = child;
        if (child_) adopt(*child_, 0);
    }
    access::Role accessRole() const override { return access::Role::none; }
    std::size_t accessChildCount() const override { return child_ ? 1 : 0; }
    access::Node* accessChild(std::size_t i) const override { return i == 0 ? child_ : nullptr; }
    access::Model* accessModel() const override { return &model_; }

private:
    access::Model& model_;
    access::Node* child_ = nullptr;
};

class Headless::FakeTextures : public TextureStore {
public:
    ImTextureID upload(const Pixels& pixels) override {
        sizes.push_back(ImVec2(float(pixels.width), float(pixels.height)));
        return next();
    }
    ImTextureID createTexture(int width, int height, Format format) override {
        glyphs.pages.push_back(GlyphPage{width, height, format == Format::rgba});
        return next();
    }
    void updateTexture(ImTextureID, int, int, int width, int height, Format format, const std::uint8_t*) override {
        ++glyphs.updates;
        glyphs.bytes += std::size_t(width) * std::size_t(height) * (format == Format::rgba ? 4 : 1);
    }
    std::vector<ImVec2> sizes;
    GlyphUploads glyphs;

private:
    ImTextureID next() { return reinterpret_cast<ImTextureID>(++made_); }
    std::uintptr_t made_ = 0;
};

Headless::Headless(ImVec2 size, bool dark, float unitScale, float framebufferScale)
    : textures_(std::make_unique<FakeTextures>()), theme_(defaultTheme(dark)), top_(std::make_unique<Top>(model_)),
      size_(size) {
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Key i of ImGuiKey_ is io.KeysDown[i]: press keys with keyIndex().
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    ctx_.theme = &theme_;
    ctx_.unitScale = unitScale;
    ctx_.framebufferScale = framebufferScale;
    ctx_.textures = textures_.get();
    ctx_.focus = &focus_;
    ctx_.decodes = &decodes_;
    ctx_.nearby = &nearby_;
    ctx_.setPrimarySelection = [this](const std::string& text) { primary_ = text; };
    io.DisplaySize = ImVec2(size.x * unitScale, size.y * unitScale);
    io.DisplayFramebufferScale = ImVec2(framebufferScale, framebufferScale);
    io.DeltaTime = 1.0f / 60.0f;
    applyTheme(theme_, unitScale, ImGui::GetStyle());
    text_ = std::make_unique<text::Engine>(textures_.get());
    text_->setSize(ctx_.px(theme_.textSize), framebufferScale);
    ctx_.text = text_.get();
    text::buildImGuiFont(*text_, *io.Fonts);
}

Headless::~Headless() {
    top_->setChild(nullptr);
    content_.reset();
    ImGui::DestroyContext(imgui_);
}

void Headless::setContent(ElementPtr content) {
    nearby_.clear();  // the lists of the old content may be gone with it
    top_->setChild(content.get());
    content_ = std::move(content);
    focus_.reset(content_.get());
    ++ctx_.layoutGeneration;
}

void Headless::frame() {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);  // a renderer would upload this
    if (ctx_.decodes) ctx_.decodes->startFrame();
    model_.nextFrame();  // as the window does: what this frame leaves out is not showing
    ImGui::NewFrame();
    text_->startFrame();
    nearby_.startFrame();
    if (content_) drawRoot(*content_, ctx_);
    if (ctx_.decodes) ctx_.decodes->endFrame();
    ImGui::Render();
    if (ctx_.decodes) ctx_.decodes->open();  // this frame would be on screen now
}

void Headless::decodeBetweenFrames() {
    while (ctx_.decodes && ctx_.decodes->busy()) ctx_.decodes->runBetweenFrames(std::chrono::seconds(1));
}

void Headless::prepareBetweenFrames() {
    nearby_.prepare(ctx_, [] { return false; });
}

void Headless::moveMouse(ImVec2 point) {
    ImGui::GetIO().MousePos = point;
    frame();
}

void Headless::press() {
    ImGui::GetIO().MouseDown[0] = true;
    frame();
}

void Headless::release() {
    ImGui::GetIO().MouseDown[0] = false;
    frame();
}

void Headless::click(ImVec2 point) {
    moveMouse(point);
    press();
    release();
}

void Headless::setKey(int key, bool down) {
    ImGui::GetIO().KeysDown[key] = down;
    frame();
}

void Headless::typeKey(KeyPress key) {
    focus_.key(key);
    frame();
}

void Headless::wheel(float vertical, bool shift) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyShift = shift;
    io.MouseWheel = vertical;
    frame();
    io.MouseWheel = 0;
    io.KeyShift = false;
    frame();
}

const std::vector<ImVec2>& Headless::uploads() const { return textures_->sizes; }

const Headless::GlyphUploads& Headless::glyphUploads() const { return textures_->glyphs; }

}  // namespace toolkit
