// The engine drawing into a Dear ImGui draw list, with a texture store that keeps the pages'
// pixels so the test can look at them: colour emoji in colour at the em's size, crisp monochrome
// glyphs at scale 1 and 2, only the visible glyphs drawn, and an atlas that stays within its
// bounds when more glyphs are wanted than it holds.
#include "toolkit/text/engine.h"
#include "toolkit/text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using toolkit::text::AtlasLimits;
using toolkit::text::Engine;
using toolkit::text::GlyphTextures;
using toolkit::text::kNoFace;
using toolkit::text::Layout;

// Pages kept in memory, as the GPU would hold them.
struct Pages : GlyphTextures {
    struct Page {
        int width, height;
        Format format;
        std::vector<std::uint8_t> pixels;
    };
    std::vector<Page> pages;
    int updates = 0;

    ImTextureID createTexture(int width, int height, Format format) override {
        pages.push_back(Page{width, height, format,
                             std::vector<std::uint8_t>(std::size_t(width * height * (format == Format::rgba ? 4 : 1)))});
        return reinterpret_cast<ImTextureID>(std::uintptr_t(pages.size()));
    }
    void updateTexture(ImTextureID texture, int x, int y, int width, int height, Format format,
                       const std::uint8_t* pixels) override {
        Page& page = pages.at(std::uintptr_t(texture) - 1);
        ASSERT_EQ(page.format, format);
        ASSERT_LE(x + width, page.width);
        ASSERT_LE(y + height, page.height);
        const int bytes = format == Format::rgba ? 4 : 1;
        for (int row = 0; row < height; ++row)
            std::copy_n(pixels + row * width * bytes, width * bytes,
                        &page.pixels[std::size_t(((y + row) * page.width + x) * bytes)]);
        ++updates;
    }
    const Page& of(ImTextureID texture) const { return pages.at(std::uintptr_t(texture) - 1); }
};

// A Dear ImGui frame to draw into, with its default font for the boxes' white pixel.
struct Frame : ::testing::Test {
    ImGuiContext* context = nullptr;
    void SetUp() override {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        ImGui::NewFrame();
    }
    void TearDown() override {
        ImGui::EndFrame();
        ImGui::DestroyContext(context);
    }
    ImDrawList& list() { return *ImGui::GetForegroundDrawList(); }

    // The quads drawn with `texture`: their vertex rectangles.
    static std::vector<ImVec4> quads(const ImDrawList& list, ImTextureID texture) {
        std::vector<ImVec4> out;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.TextureId != texture) continue;
            for (unsigned i = cmd.IdxOffset; i + 6 <= cmd.IdxOffset + cmd.ElemCount; i += 6) {
                const ImDrawVert& a = list.VtxBuffer[list.IdxBuffer[i] + int(cmd.VtxOffset)];
                const ImDrawVert& c = list.VtxBuffer[list.IdxBuffer[i + 2] + int(cmd.VtxOffset)];
                out.push_back(ImVec4(a.pos.x, a.pos.y, c.pos.x, c.pos.y));
            }
        }
        return out;
    }
};

using EngineDraw = Frame;

TEST_F(EngineDraw, EmojiDrawInColourAtTheEmsSize) {
    Pages pages;
    Engine engine(&pages);
    if (engine.faces().faceFor(0x1F680, HB_SCRIPT_COMMON, true) == kNoFace) GTEST_SKIP() << "no emoji font";
    for (float scale : {1.0f, 2.0f}) {
        engine.setSize(14, scale);
        const auto layout = engine.shape("🚀");
        ASSERT_EQ(layout->glyphs.size(), 1u);
        const toolkit::text::AtlasGlyph* glyph =
            engine.atlas().find(layout->glyphs[0].face, layout->glyphs[0].index, layout->em);
        ASSERT_NE(glyph, nullptr);
        ASSERT_TRUE(glyph->colour);
        const Pages::Page& page = pages.of(glyph->texture);
        ASSERT_EQ(page.format, GlyphTextures::Format::rgba);
        // Scaled from the font's 109-pixel strike to about an em and a quarter, in device pixels.
        EXPECT_NEAR(glyph->width, 14 * scale * 1.25f, 2 * scale);
        int vivid = 0, opaque = 0;
        const int x0 = int(glyph->uv0.x * float(page.width)), y0 = int(glyph->uv0.y * float(page.height));
        for (int y = y0; y < y0 + int(glyph->height); ++y)
            for (int x = x0; x < x0 + int(glyph->width); ++x) {
                const std::uint8_t* p = &page.pixels[std::size_t((y * page.width + x) * 4)];
                opaque += p[3] == 255;
                vivid += p[3] > 128 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 80;
            }
        EXPECT_GT(vivid, 10) << "no coloured pixels at scale " << scale;
        EXPECT_GT(opaque, 10);
        // Drawn with white vertices, so the texture's colours show as they are.
        engine.draw(list(), *layout, ImVec2(10, 10), IM_COL32(20, 20, 20, 255));
        const auto drawn = quads(list(), glyph->texture);
        ASSERT_FALSE(drawn.empty());
    }
}

TEST_F(EngineDraw, MonochromeGlyphsAreCrispAtWholeDevicePixels) {
    Pages pages;
    Engine engine(&pages);
    for (float scale : {1.0f, 2.0f}) {
        engine.setSize(14, scale);
        const auto layout = engine.shape("Hill");
        const std::size_t before = list().VtxBuffer.Size;
        engine.draw(list(), *layout, ImVec2(10.3f, 20.6f), IM_COL32(255, 255, 255, 255));
        ASSERT_GT(list().VtxBuffer.Size, int(before));
        for (int i = int(before); i < list().VtxBuffer.Size; ++i) {
            const ImVec2 p = list().VtxBuffer[i].pos;
            EXPECT_FLOAT_EQ(p.x * scale, std::round(p.x * scale));
            EXPECT_FLOAT_EQ(p.y * scale, std::round(p.y * scale));
        }
        // The stem of an l: every row's darkest pixel is dark, so the stem is not smeared thin.
        const toolkit::text::AtlasGlyph* l = engine.atlas().find(layout->glyphs[3].face, layout->glyphs[3].index, layout->em);
        ASSERT_NE(l, nullptr);
        const Pages::Page& page = pages.of(l->texture);
        ASSERT_EQ(page.format, GlyphTextures::Format::alpha);
        const int x0 = int(l->uv0.x * float(page.width)), y0 = int(l->uv0.y * float(page.height));
        int faint = 0;
        for (int y = y0; y < y0 + int(l->height); ++y) {
            int darkest = 0;
            for (int x = x0; x < x0 + int(l->width); ++x)
                darkest = std::max<int>(darkest, page.pixels[std::size_t(y * page.width + x)]);
            faint += darkest < 160;
        }
        EXPECT_LE(faint, 1) << "scale " << scale;
    }
}

TEST_F(EngineDraw, OnlyTheVisibleGlyphsAreDrawn) {
    Pages pages;
    Engine engine(&pages);
    const auto layout = engine.shape(std::string(100000, 'n'));
    list().PushClipRect(ImVec2(0, 0), ImVec2(200, 100));
    engine.draw(list(), *layout, ImVec2(-50000, 10), IM_COL32_WHITE);
    list().PopClipRect();
    std::size_t drawn = 0;
    for (std::uintptr_t t = 1; t <= pages.pages.size(); ++t) drawn += quads(list(), ImTextureID(t)).size();
    EXPECT_GT(drawn, 10u);
    EXPECT_LT(drawn, 60u) << "glyphs outside the clip rectangle were drawn";
    EXPECT_EQ(engine.atlas().stats().glyphs, 1u);
}

TEST_F(EngineDraw, AFullAtlasDegradesToBoxesAndStartsAfresh) {
    Pages pages;
    AtlasLimits limits;
    limits.firstSide = 64;
    limits.maxSide = 128;
    limits.maxAlphaPages = 2;
    limits.maxColourPages = 1;
    Engine engine(&pages, limits);
    std::string many;
    for (char32_t c = 0x4E00; c < 0x4E00 + 2000; ++c) {  // 2,000 distinct ideographs
        many += char(0xE0 | (c >> 12));
        many += char(0x80 | ((c >> 6) & 0x3F));
        many += char(0x80 | (c & 0x3F));
    }
    many += "😀😁😂🤣😃😄😅😆😉😊😋😎😍😘🥰😗😙🥲😚🙂🤗🤩🤔🫡🤨😐😑😶🫥😶‍🌫️🙄😏😣😥😮🤐😯😪😫🥱😴😌😛😜😝";
    const auto layout = engine.shape(many);
    for (int frame = 0; frame < 3; ++frame) {
        engine.startFrame();
        engine.draw(list(), *layout, ImVec2(-float(frame) * 100, 10), IM_COL32_WHITE);
        const auto stats = engine.atlas().stats();
        EXPECT_LE(stats.alphaPages, 2u);
        EXPECT_LE(stats.colourPages, 1u);
        EXPECT_LE(stats.pixels, std::size_t(64 * 64 + 128 * 128 + 64 * 64));
    }
    // One visible glyph fits again once the full frame has passed.
    const auto one = engine.shape("一");
    engine.startFrame();
    engine.startFrame();
    EXPECT_NE(engine.atlas().find(one->glyphs[0].face, one->glyphs[0].index, one->em), nullptr);
    EXPECT_GE(engine.atlas().stats().evictions, 1u);
}

TEST(Engine, LineMetricsAndEstimatesFollowTheBodyFace) {
    Engine engine;
    for (float scale : {1.0f, 2.0f}) {
        engine.setSize(14, scale);
        // A line holds the body face's ascender and descender, in whole device pixels.
        EXPECT_GT(engine.lineHeight(), 14.0f);
        EXPECT_LT(engine.lineHeight(), 14.0f * 1.6f);
        EXPECT_FLOAT_EQ(engine.lineHeight() * scale, std::round(engine.lineHeight() * scale));
        EXPECT_GT(engine.baseline(), engine.lineHeight() * 0.6f);
        EXPECT_LT(engine.baseline(), engine.lineHeight());
        for (const char* text : {"Start Project Orbit", "Квазар Αστέρας", "銀河計画"}) {
            const float shaped = engine.width(*engine.shape(text));
            EXPECT_NEAR(engine.estimateWidth(text), shaped, shaped * 0.05f) << text;
        }
    }
    const toolkit::text::Generation generation = engine.generation();
    engine.setSize(14, 2);
    EXPECT_TRUE(engine.current(generation));
    engine.setSize(16, 2);
    EXPECT_FALSE(engine.current(generation));
    engine.setSize(-1, 0);  // ignored
    EXPECT_FLOAT_EQ(engine.em(), 16);
}

// A paragraph keeps its layout for the engine and size it was shaped at only: another engine, or
// one made later where an old one was (as one test's screen follows another's), shapes it again.
TEST(Engine, AParagraphShapedByOneEngineIsShapedAgainByAnother) {
    const toolkit::text::Paragraph paragraph("Start Project Orbit");
    std::optional<Engine> engine;
    engine.emplace();
    engine->setSize(14, 1);
    const float small = paragraph.size(*engine).x;
    EXPECT_TRUE(paragraph.shaped(*engine));
    Engine other;
    other.setSize(28, 1);
    EXPECT_FALSE(paragraph.shaped(other));
    EXPECT_GT(paragraph.size(other).x, small * 1.8f);
    EXPECT_NEAR(paragraph.size(*engine).x, small, 0.5f);

    const Engine* before = &*engine;
    engine.reset();
    engine.emplace();  // in the same storage
    ASSERT_EQ(&*engine, before);
    engine->setSize(28, 1);
    EXPECT_FALSE(paragraph.shaped(*engine));
    EXPECT_GT(paragraph.size(*engine).x, small * 1.8f);
}

}  // namespace
