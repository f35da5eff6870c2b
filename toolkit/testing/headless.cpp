// The headless screen: the frame driver with a stand-in renderer and no window, and input sent as a
// window would.
#include "toolkit/testing/headless.h"

#include "toolkit/pictures/picture.h"
#include "toolkit/text/engine.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace toolkit {

namespace {

// The headless clock's step: one frame at 60 Hz.
constexpr double kFrameTime = 1.0 / 60.0;

}  // namespace

// The node above the content that holds the tree's model, as the window's application node does;
// of role none, so that clients (and tests) see the content as the root.
class Headless::Top final : public access::Node {
public:
    explicit Top(access::Model& model) : model_(model) {}
    // Takes the child out of the tree while this node still exists; the child itself is not owned.
    ~Top() override { setChild(nullptr); }
    void setChild(access::Node* child) {
        // The old child is dereferenced here, so it must still be alive when another one, or
        // nullptr, takes its place.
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

// A renderer that draws nothing; its texture store records what was uploaded.
class Headless::StandIn : public Renderer, public TextureStore {
public:
    TextureStore& textures() override { return *this; }
    void begin(int, int, ImVec4) override {}
    void render(ImDrawData&) override {}
    void present() override {}

    ImTextureID upload(const Pixels& pixels) override {
        // The size stays in this list for good, while the entry in `live` lasts only until the
        // texture is released.
        sizes.push_back(ImVec2(float(pixels.width), float(pixels.height)));
        const ImTextureID id = next();
        live[id] = std::size_t(pixels.width) * std::size_t(pixels.height) * 4;
        liveBytes += live[id];
        return id;
    }
    void release(ImTextureID texture) override {
        // Glyph pages are not put in `live`, so releasing one counts as wrong, just as a second
        // release of a picture does.
        const auto it = live.find(texture);
        if (it == live.end()) {
            ++wrongReleases;
            return;
        }
        liveBytes -= it->second;
        live.erase(it);
        ++releases;
    }
    ImTextureID createTexture(int width, int height, Format format) override {
        glyphs.pages.push_back(GlyphPage{width, height, format == Format::rgba});
        return next();
    }
    void updateTexture(ImTextureID, int, int, int width, int height, Format format, const std::uint8_t*) override {
        ++glyphs.updates;
        // Counts the whole rectangle sent: 12 x 14 pixels add 168 bytes as alpha and 672 as RGBA.
        glyphs.bytes += std::size_t(width) * std::size_t(height) * (format == Format::rgba ? 4 : 1);
    }
    std::vector<ImVec2> sizes;
    GlyphUploads glyphs;
    std::unordered_map<ImTextureID, std::size_t> live;  // the pictures' textures not released, and their bytes
    std::size_t liveBytes = 0, releases = 0, wrongReleases = 0;

private:
    // Counts up from 1, so an id is never null and never given twice; pictures and glyph pages
    // share the one sequence.
    ImTextureID next() { return reinterpret_cast<ImTextureID>(++made_); }
    std::uintptr_t made_ = 0;
};

Headless::Headless(ImVec2 size, bool dark, float unitScale, float framebufferScale)
    : standIn_(std::make_unique<StandIn>()), top_(std::make_unique<Top>(model_)) {
    start(*standIn_, size, dark, unitScale, framebufferScale);
}

Headless::Headless(ImVec2 size, Renderer& renderer, bool dark, float unitScale, float framebufferScale)
    : standIn_(std::make_unique<StandIn>()), top_(std::make_unique<Top>(model_)) {
    start(renderer, size, dark, unitScale, framebufferScale);
}

void Headless::start(Renderer& renderer, ImVec2 size, bool dark, float unitScale, float framebufferScale) {
    driver_ = std::make_unique<FrameDriver>(renderer, std::make_unique<text::Engine>());
    driver_->setTheme(defaultTheme(dark));
    driver_->setScales(unitScale, framebufferScale);
    // The callback holds `this`, which works because a Headless can be neither copied nor moved.
    driver_->context().setPrimarySelection = [this](const std::string& text) { primary_ = text; };
    driver_->showing();  // every frame drawn counts as on screen
    driver_->setAccessModel(&model_);
    // Units become ImGui coordinates by unitScale, and those become pixels by framebufferScale:
    // 800 units at scales 1.25 and 2 give 1000 and then 2000 pixels.
    surface_.displaySize = ImVec2(size.x * unitScale, size.y * unitScale);
    surface_.framebufferWidth = int(std::lround(surface_.displaySize.x * framebufferScale));
    surface_.framebufferHeight = int(std::lround(surface_.displaySize.y * framebufferScale));
    surface_.unitScale = unitScale;
    surface_.framebufferScale = framebufferScale;
}

Headless::~Headless() {
    // The content goes away with the driver, so it is unlinked first. Left to the members' own
    // order, driver_ would be destroyed before top_, whose destructor would then reach for a child
    // that is gone.
    top_->setChild(nullptr);
    // Ends the driver while primary_, declared after it and written by its callback, still exists.
    driver_.reset();
}

void Headless::setContent(ElementPtr content) {
    // Must come before the move, which empties `content`, and before the driver lets go of the
    // former content, which setChild() still has to disown.
    top_->setChild(content.get());
    driver_->setContent(std::move(content));
}

void Headless::frame() {
    driver_->frame(surface_, now_);
    // The clock moves after the frame is built, so input queued from now on carries the time of
    // the next frame.
    now_ += kFrameTime;
}

void Headless::decodeBetweenFrames() {
    // Blocks until the queue is no longer busy, in turns of up to a second; without a queue it
    // returns at once.
    DecodeQueue* decodes = context().decodes;
    while (decodes && decodes->busy()) decodes->runBetweenFrames(std::chrono::seconds(1));
}

void Headless::prepareBetweenFrames() {
    driver_->prepareNearby([] { return false; });
}

void Headless::moveMouse(ImVec2 point) {
    // The input is queued before the frame that takes it, both at the same time on the clock; the
    // calls below keep this order.
    input().moved(point, now_);
    frame();
}

void Headless::press() {
    input().button(0, true, modifiers_, now_);
    frame();
}

void Headless::release() {
    input().button(0, false, modifiers_, now_);
    frame();
}

void Headless::click(ImVec2 point) {
    // Three frames, so the widgets see the pointer arrive, the button go down and the button come
    // up apart from each other; the clock moves by 3/60 of a second.
    moveMouse(point);
    press();
    release();
}

void Headless::typeKey(KeyPress key) {
    input().key(key, now_);
    frame();
}

void Headless::wheel(float vertical, bool shift) {
    // A copy, so that modifiers_ still holds the state to go back to once the turn has been drawn.
    Modifiers held = modifiers_;
    held.shift = shift;
    input().modifiers(held, now_);
    input().wheel(ImVec2(0, vertical), now_);
    frame();
    // Shift is put back only after the frame with the turn, and the second frame takes that change
    // in.
    input().modifiers(modifiers_, now_);
    frame();
}

const std::vector<ImVec2>& Headless::uploads() const { return standIn_->sizes; }

const Headless::GlyphUploads& Headless::glyphUploads() const { return standIn_->glyphs; }

Headless::PictureTextureCounts Headless::pictureTextures() const {
    return PictureTextureCounts{standIn_->live.size(), standIn_->liveBytes, standIn_->releases, standIn_->wrongReleases};
}

}  // namespace toolkit
