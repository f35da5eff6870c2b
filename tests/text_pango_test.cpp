// The engine against a reference renderer on the same fonts: each text is drawn by pango-view
// (pango1.0-tools) and by the engine into pixels, and the two must put the same ink in the same
// columns: the same width of ink, and column profiles that match closely. A text in the wrong
// visual order, with isolated Arabic letters, unreordered Indic vowel signs, a face the
// reference would not choose, or boxes where glyphs belong, fails here.
#include "base/file.h"
#include "toolkit/pictures/picture.h"
#include "toolkit/text/engine.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using toolkit::text::Engine;
using toolkit::text::GlyphTextures;
using toolkit::text::Layout;

// Pages kept in memory, to composite the glyphs from.
struct Pages : GlyphTextures {
    struct Page {
        int side;
        Format format;
        std::vector<std::uint8_t> pixels;
    };
    std::vector<Page> pages;
    ImTextureID createTexture(int width, int, Format format) override {
        pages.push_back(Page{width, format, std::vector<std::uint8_t>(std::size_t(width * width * (format == Format::rgba ? 4 : 1)))});
        return reinterpret_cast<ImTextureID>(std::uintptr_t(pages.size()));
    }
    void updateTexture(ImTextureID texture, int x, int y, int width, int height, Format format,
                       const std::uint8_t* pixels) override {
        Page& page = pages.at(std::uintptr_t(texture) - 1);
        const int bytes = format == Format::rgba ? 4 : 1;
        for (int row = 0; row < height; ++row)
            std::copy_n(pixels + row * width * bytes, width * bytes,
                        &page.pixels[std::size_t(((y + row) * page.side + x) * bytes)]);
    }
};

// Ink per column (0 to 255 per pixel, summed down the column).
using Profile = std::vector<double>;

// The engine's glyphs of `text` composited as ink, at whole pixels, the baseline at `baseline`.
Profile engineInk(Engine& engine, Pages& pages, const std::string& text, int& boxes) {
    const auto layout = engine.shape(text);
    const int width = int(std::ceil(layout->width)) + 40;
    Profile ink(std::size_t(width), 0.0);
    boxes = 0;
    for (const Layout::Glyph& g : layout->glyphs) {
        if (g.face == toolkit::text::kBoxFace) {
            ++boxes;
            continue;
        }
        const toolkit::text::AtlasGlyph* a = engine.atlas().find(g.face, g.index, layout->em);
        if (!a || !a->texture) continue;
        const Pages::Page& page = pages.pages.at(std::uintptr_t(a->texture) - 1);
        const int u = int(std::lround(a->uv0.x * float(page.side))), v = int(std::lround(a->uv0.y * float(page.side)));
        const int x0 = int(std::lround(20 + g.x + a->left));
        for (int y = 0; y < int(a->height); ++y)
            for (int x = 0; x < int(a->width); ++x) {
                const std::size_t at = std::size_t((v + y) * page.side + u + x);
                const double alpha = page.format == GlyphTextures::Format::rgba ? page.pixels[at * 4 + 3] : page.pixels[at];
                if (x0 + x >= 0 && x0 + x < width) ink[std::size_t(x0 + x)] += alpha;
            }
    }
    return ink;
}

// pango-view's rendering of `text` in black on white, as ink per column; empty when it fails.
Profile pangoInk(const std::string& text, const std::filesystem::path& png) {
    const pid_t child = fork();
    if (child == 0) {
        const std::string out = "--output=" + png.string(), what = "--text=" + text;
        execlp("pango-view", "pango-view", "--font=sans-serif 14px", "--dpi=96", "--margin=0", "-q",
               "--background=#ffffff", "--foreground=#000000", out.c_str(), what.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    auto bytes = base::readWholeFile(png.string(), 1 << 24);
    if (!bytes) return {};
    auto pixels = toolkit::decodePicture(*bytes, 4096, 4096);
    if (!pixels) return {};
    Profile ink(std::size_t(pixels->width), 0.0);
    for (int y = 0; y < pixels->height; ++y)
        for (int x = 0; x < pixels->width; ++x) {
            const std::uint8_t* p = &pixels->rgba[std::size_t((y * pixels->width + x) * 4)];
            ink[std::size_t(x)] += 255.0 - (p[0] * 0.299 + p[1] * 0.587 + p[2] * 0.114);
        }
    return ink;
}

// The inked columns, from the first to the last with real ink.
Profile trimmed(const Profile& ink) {
    const double threshold = 40;  // less is the faint edge of antialiasing
    std::size_t first = 0, last = ink.size();
    while (first < ink.size() && ink[first] < threshold) ++first;
    while (last > first && ink[last - 1] < threshold) --last;
    return Profile(ink.begin() + std::ptrdiff_t(first), ink.begin() + std::ptrdiff_t(last));
}

// Where the ink's running total reaches each twentieth of the whole, from the left edge.
std::vector<double> quantiles(const Profile& ink) {
    double total = 0;
    for (double v : ink) total += v;
    std::vector<double> out;
    double sum = 0;
    std::size_t x = 0;
    for (int q = 1; q < 20; ++q) {
        const double want = total * q / 20;
        while (x < ink.size() && sum + ink[x] < want) sum += ink[x++];
        out.push_back(double(x));
    }
    return out;
}

// The largest distance, in pixels, between where two profiles reach the same share of their ink.
double drift(const Profile& a, const Profile& b) {
    const std::vector<double> qa = quantiles(a), qb = quantiles(b);
    double most = 0;
    for (std::size_t i = 0; i < qa.size(); ++i) most = std::max(most, std::fabs(qa[i] - qb[i]));
    return most;
}

bool havePangoView() {
    return std::system("pango-view --version >/dev/null 2>&1") == 0;
}

TEST(TextAgainstPango, SameInkInTheSameColumns) {
    if (!havePangoView()) GTEST_SKIP() << "pango-view (pango1.0-tools) is not installed";
    // One locale for both, before either reads it: the locale's language steers font choice.
    setenv("LC_ALL", "C.UTF-8", 1);
    const std::filesystem::path png =
        std::filesystem::temp_directory_path() / ("text_pango_test." + std::to_string(getpid()) + ".png");
    Pages pages;
    Engine engine(&pages);
    engine.setSize(14, 1);
    struct Text {
        const char* text;
        bool lopsided;  // its ink is far from symmetric, so a mirrored drawing must not match
    };
    const Text texts[] = {
        {"Start Project Orbit", true},
        {"Start Project مشروع النجوم", true},
        {"פרויקט שלום 2024", true},
        {"परियोजना क्षितिज", false},
        {"โครงการสำรวจน้ำ", false},
        {"銀河計画 𠮷野家", false},
        {"Café q̣̇ Łódź", false},
    };
    for (const auto& [text, lopsided] : texts) {
        int boxes = 0;
        const Profile ours = trimmed(engineInk(engine, pages, text, boxes));
        const Profile reference = trimmed(pangoInk(text, png));
        ASSERT_FALSE(reference.empty()) << "pango-view drew nothing for " << text;
        EXPECT_EQ(boxes, 0) << text;
        EXPECT_NEAR(double(ours.size()), double(reference.size()), std::max(3.0, 0.03 * double(reference.size())))
            << "ink widths differ for " << text;
        const double allowed = std::max(3.0, 0.03 * double(reference.size()));
        EXPECT_LE(drift(ours, reference), allowed) << "the ink is not where the reference puts it for " << text << ": drift " << drift(ours, reference) << ", widths " << ours.size() << " and " << reference.size();
        // The same text mirrored is far from the reference: the test can tell a wrong order.
        const Profile mirrored(ours.rbegin(), ours.rend());
        if (lopsided) {
            EXPECT_GT(drift(mirrored, reference), allowed) << "mirrored, " << text << " still matched";
        }
    }
    std::filesystem::remove(png);
}

}  // namespace
