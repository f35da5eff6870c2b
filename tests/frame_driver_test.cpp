// The one frame driver, through the headless screen with a renderer that records what it is
// asked to draw: a burst of input is handed on a frame per press or release and only its last
// frame is drawn, at the surface's pixel size on the theme's background; the content's minimum
// size is measured as the window limits its size by.
#include "toolkit/frame/renderer.h"
#include "toolkit/testing/headless.h"
#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Draws nothing; counts what it was asked for.
class Recorder : public toolkit::Renderer, public toolkit::TextureStore {
public:
    toolkit::TextureStore& textures() override { return *this; }
    void begin(int width, int height, ImVec4 clear) override {
        size = ImVec2(float(width), float(height));
        background = clear;
    }
    void render(ImDrawData& data) override { lists += data.CmdListsCount; }
    void present() override { ++presented; }
    ImTextureID upload(const toolkit::Pixels&) override { return next(); }
    ImTextureID createTexture(int, int, Format) override { return next(); }
    void updateTexture(ImTextureID, int, int, int, int, Format, const std::uint8_t*) override {}

    ImVec2 size{0, 0};
    ImVec4 background{0, 0, 0, 0};
    int lists = 0;
    int presented = 0;

private:
    ImTextureID next() { return reinterpret_cast<ImTextureID>(++made_); }
    std::uintptr_t made_ = 0;
};

TEST(FrameDriver, ABurstOfInputIsHandedOnFrameByFrameAndOnlyItsLastFrameIsDrawn) {
    Recorder renderer;
    toolkit::Headless screen(ImVec2(400, 300), renderer, true, 1.25f, 2);
    int clicks = 0;
    auto button = std::make_shared<toolkit::Button>("Go", [&] { ++clicks; });
    screen.setContent(std::make_shared<toolkit::HBox>(std::vector<toolkit::ElementPtr>{button}));
    screen.frame();
    screen.frame();
    ASSERT_EQ(renderer.presented, 2);
    EXPECT_EQ(renderer.size.x, 400 * 1.25f * 2);
    EXPECT_EQ(renderer.size.y, 300 * 1.25f * 2);
    const ImVec4 dark = toolkit::defaultTheme(true).background;
    EXPECT_EQ(renderer.background.x, dark.x);
    EXPECT_EQ(renderer.background.w, 1.0f);
    EXPECT_GT(renderer.lists, 0);

    // A click that arrives at once: the move, the press and the release each get a frame; the
    // first two are only built.
    const ImVec2 on(20 * 1.25f, 12 * 1.25f);
    screen.input().moved(on, screen.now());
    screen.input().button(0, true, {}, screen.now());
    screen.input().button(0, false, {}, screen.now());
    screen.frame();
    screen.frame();
    EXPECT_EQ(renderer.presented, 2);
    EXPECT_EQ(clicks, 0);
    screen.frame();
    EXPECT_EQ(renderer.presented, 3);
    EXPECT_EQ(clicks, 1);

    // The minimum size is the content's with the window's padding around it, rounded up.
    const float inset = screen.context().px(toolkit::defaultTheme(true).windowPadding);
    const ImVec2 min = button->minSize(screen.context());
    EXPECT_EQ(screen.minimumSize().x, std::ceil(min.x + 2 * inset));
    EXPECT_EQ(screen.minimumSize().y, std::ceil(min.y + 2 * inset));
}

}  // namespace
