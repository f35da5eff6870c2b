// Paragraph layout over the installed fonts (fonts-dejavu-core, fonts-noto-core, fonts-noto-cjk,
// fonts-noto-color-emoji): visual order of mixed-direction text, Arabic joining, marks kept with
// their base, clusters for hit-testing and selection in both directions, one glyph for a
// supplementary-plane ideograph and for each emoji sequence, boxes and replacement characters.
#include "toolkit/text/layout.h"

#include <gtest/gtest.h>

#include <hb.h>

#include <string>
#include <vector>

namespace {

using toolkit::text::Faces;
using toolkit::text::FaceId;
using toolkit::text::kBoxFace;
using toolkit::text::kNoFace;
using toolkit::text::Layout;
using toolkit::text::layoutParagraph;

constexpr float kEm = 14;

Faces& faces() {
    static Faces instance;
    return instance;
}

// The text's clusters put together left to right, as they show on screen.
std::string visual(const Layout& layout, const std::string& text) {
    std::string out;
    for (const Layout::Cluster& c : layout.clusters) out += text.substr(c.begin, c.end - c.begin);
    return out;
}

// Skips the test unless some face draws `c`.
#define NEED_FONT_FOR(c, script, emoji)                                                  \
    if (faces().faceFor((c), (script), (emoji)) == kNoFace)                               \
        GTEST_SKIP() << "no installed font for U+" << std::hex << unsigned(c)

struct Order {
    const char* text;
    bool rtl;
    const char* shown;  // the clusters from left to right
};

TEST(Layout, MixedDirectionsShowInVisualOrder) {
    NEED_FONT_FOR(U'ש', HB_SCRIPT_HEBREW, false);
    NEED_FONT_FOR(U'م', HB_SCRIPT_ARABIC, false);
    const Order cases[] = {
        {"Start Project مشروع", false, "Start Project عورشم"},
        {"שלום", true, "םולש"},
        {"פרויקט 123", true, "123 טקיורפ"},
        {"שלום world!", true, "!world םולש"},
        {"abc (שלום) def", false, "abc (םולש) def"},
        {"123 - 456", false, "123 - 456"},
        {"", false, ""},
    };
    for (const Order& c : cases) {
        const Layout layout = layoutParagraph(faces(), c.text, kEm);
        EXPECT_EQ(layout.rtl, c.rtl) << c.text;
        EXPECT_EQ(visual(layout, c.text), c.shown) << c.text;
        // The clusters tile the line from 0 to its width.
        float x = 0;
        for (const Layout::Cluster& cluster : layout.clusters) {
            EXPECT_NEAR(cluster.x0, x, 0.01f) << c.text;
            x = cluster.x1;
        }
        EXPECT_NEAR(x, layout.width, 0.01f) << c.text;
    }
}

TEST(Layout, ArabicLettersJoin) {
    NEED_FONT_FOR(U'ب', HB_SCRIPT_ARABIC, false);
    const std::string word = "بيت";  // initial, medial and final forms
    const Layout joined = layoutParagraph(faces(), word, kEm);
    ASSERT_EQ(joined.glyphs.size(), 3u);
    // Visual order is right to left: the last letter's glyph comes first.
    const char* letters[] = {"ت", "ي", "ب"};
    for (int i = 0; i < 3; ++i) {
        const Layout alone = layoutParagraph(faces(), letters[i], kEm);
        ASSERT_EQ(alone.glyphs.size(), 1u);
        EXPECT_NE(joined.glyphs[i].index, alone.glyphs[0].index) << "letter " << i << " kept its isolated form";
        EXPECT_EQ(joined.glyphs[i].face, alone.glyphs[0].face);
    }
}

TEST(Layout, MarksStayWithTheirBase) {
    // q has no precomposed form with these marks: the font positions them.
    const std::string texts[] = {"q\u0323\u0307", "e\u0301", "\u0915\u093F", "\u0E01\u0E34\u0E48"};
    for (const std::string& text : texts) {
        const Layout layout = layoutParagraph(faces(), text, kEm);
        ASSERT_EQ(layout.clusters.size(), 1u) << text;
        EXPECT_EQ(layout.clusters[0].begin, 0u);
        EXPECT_EQ(layout.clusters[0].end, text.size());
        for (const Layout::Glyph& g : layout.glyphs) {
            EXPECT_NE(g.face, kBoxFace) << text;
            EXPECT_EQ(g.face, layout.glyphs[0].face) << text;
            // Every glyph's ink is centred over the cluster, not after it.
            hb_glyph_extents_t ink{};
            ASSERT_TRUE(hb_font_get_glyph_extents(faces().shaper(g.face), g.index, &ink));
            const float scale = kEm / float(faces().unitsPerEm(g.face));
            const float centre = g.x + (float(ink.x_bearing) + float(ink.width) / 2) * scale;
            EXPECT_GE(centre, layout.clusters[0].x0) << text;
            EXPECT_LE(centre, layout.clusters[0].x1) << text;
        }
    }
    // The Devanagari vowel sign i shows before the consonant it follows.
    const Layout ki = layoutParagraph(faces(), "\u0915\u093F", kEm);
    ASSERT_EQ(ki.glyphs.size(), 2u);
    hb_codepoint_t ka = 0;
    ASSERT_TRUE(hb_font_get_nominal_glyph(faces().shaper(ki.glyphs[1].face), 0x0915, &ka));
    EXPECT_EQ(ki.glyphs[1].index, ka) << "the vowel sign was not reordered";
}

TEST(Layout, HitTestingAndSelectionFollowClustersInBothDirections) {
    NEED_FONT_FOR(U'ש', HB_SCRIPT_HEBREW, false);
    for (const std::string text : {"abc שלום", "שלום abc", "x\u0301y 𠮷 👍🏽"}) {
        const Layout layout = layoutParagraph(faces(), text, kEm);
        for (const Layout::Cluster& c : layout.clusters) {
            const float quarter = (c.x1 - c.x0) / 4;
            // The left part of a cluster is its start when it reads left to right, its end otherwise.
            EXPECT_EQ(layout.hit(c.x0 + quarter), c.rtl ? c.end : c.begin) << text;
            EXPECT_EQ(layout.hit(c.x1 - quarter), c.rtl ? c.begin : c.end) << text;
            EXPECT_FLOAT_EQ(layout.caretX(c.begin), c.rtl ? c.x1 : c.x0) << text;
            // A cluster selected alone shows as its own extent.
            const auto shown = layout.selection(c.begin, c.end);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_FLOAT_EQ(shown[0].first, c.x0);
            EXPECT_FLOAT_EQ(shown[0].second, c.x1);
        }
        // Past either end: the text's visual edges.
        EXPECT_EQ(layout.hit(-5), layout.rtl ? layout.end : 0u) << text;
        EXPECT_EQ(layout.hit(layout.width + 5), layout.rtl ? 0u : layout.end) << text;
    }
    // "c ש" of "abc שלום" in the text's order is two pieces on screen: "c " at the left and "ש"
    // at the far right, since the Hebrew word reads from the right.
    const std::string text = "abc שלום";
    const Layout layout = layoutParagraph(faces(), text, kEm);
    const auto pieces = layout.selection(2, 6);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_FLOAT_EQ(pieces[1].second, layout.width);
    // A drag from the left edge to the middle of the Hebrew word selects logical bytes.
    const std::uint32_t from = layout.hit(0), to = layout.hit(layout.clusters[6].x0 + 1);
    EXPECT_EQ(text.substr(from, to - from), "abc של") << "a drag's bytes are not the logical ones";
}

TEST(Layout, LigaturesShareTheirWidthAmongGraphemes) {
    const std::string text = "ffi office";
    const Layout layout = layoutParagraph(faces(), text, kEm);
    ASSERT_EQ(layout.clusters.size(), 10u);  // one per letter, whether or not the font joins them
    for (const Layout::Cluster& c : layout.clusters) {
        EXPECT_EQ(c.end - c.begin, 1u);
        EXPECT_GT(c.x1, c.x0);
    }
}

struct OneGlyph {
    const char* what;
    std::string text;
    bool colour;
};

TEST(Layout, SequencesDrawAsOneGlyph) {
    NEED_FONT_FOR(0x1F469, HB_SCRIPT_COMMON, true);
    NEED_FONT_FOR(0x20BB7, HB_SCRIPT_HAN, false);
    const OneGlyph cases[] = {
        {"supplementary-plane ideograph", "𠮷", false},
        {"ZWJ sequence", "👩‍💻", true},
        {"skin tone", "👍🏽", true},
        {"flag", "🇯🇵", true},
        {"keycap", "1\uFE0F\u20E3", true},
        {"family", "👨‍👩‍👧", true},
        {"emoji presentation selector", "\u2764\uFE0F", true},
    };
    toolkit::text::RunCache cache;  // as the engine shapes: words and digits apart, and kept
    for (toolkit::text::RunCache* runs : {static_cast<toolkit::text::RunCache*>(nullptr), &cache}) {
        for (const OneGlyph& c : cases) {
            const Layout layout = layoutParagraph(faces(), c.text, kEm, runs);
            ASSERT_EQ(layout.glyphs.size(), 1u) << c.what;
            EXPECT_NE(layout.glyphs[0].face, kBoxFace) << c.what;
            EXPECT_NE(layout.glyphs[0].index, 0u) << c.what;
            EXPECT_EQ(faces().colour(layout.glyphs[0].face), c.colour) << c.what;
            ASSERT_EQ(layout.clusters.size(), 1u) << c.what;
            EXPECT_EQ(layout.clusters[0].end, c.text.size()) << c.what;
        }
    }
    // Two sequences side by side stay two clusters.
    EXPECT_EQ(layoutParagraph(faces(), "🇯🇵🇫🇷", kEm).clusters.size(), 2u);
}

TEST(Layout, ControlsShowAsReplacementAndUnknownCodePointsAsBoxes) {
    const std::string text = std::string("a\x01") + "b\x7f" + "\xCD\xB8" + "\xFF\xC0\x80" + "\xF3\xA0\x80\x81";
    const Layout layout = layoutParagraph(faces(), text, kEm);
    // a, U+FFFD, b, U+FFFD, a box for U+0378, three U+FFFD for the three bad bytes, and the tag
    // (default ignorable) drawn as nothing.
    ASSERT_EQ(layout.clusters.size(), 9u);
    EXPECT_EQ(layout.end, text.size());
    hb_codepoint_t replacement = 0;
    int replacements = 0, boxes = 0;
    for (const Layout::Glyph& g : layout.glyphs) {
        if (g.face == kBoxFace) {
            ++boxes;
        } else if (hb_font_get_nominal_glyph(faces().shaper(g.face), 0xFFFD, &replacement) && g.index == replacement) {
            ++replacements;
        }
    }
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(replacements, 5);
    // Each bad byte is its own cluster, one byte long.
    for (std::uint32_t at : {6u, 7u, 8u}) {
        const std::uint32_t i = layout.logical[5 + (at - 6)];
        EXPECT_EQ(layout.clusters[i].begin, at);
        EXPECT_EQ(layout.clusters[i].end, at + 1);
    }
}

TEST(Layout, LongAndHostileTextStaysBounded) {
    const std::string longName(200000, 'n');
    const Layout layout = layoutParagraph(faces(), longName, kEm);
    EXPECT_EQ(layout.clusters.size(), toolkit::text::kMaxCodePoints);
    EXPECT_EQ(layout.end, toolkit::text::kMaxCodePoints);
    EXPECT_EQ(layout.hit(layout.width + 1), layout.end);
    // Deep bidi embeddings, unpaired brackets and lone marks do not break the order.
    std::string nested;
    for (int i = 0; i < 200; ++i) nested += "\u202B\u202Dא(";
    nested += "\u0301\u200D\uFE0F";
    const Layout hostile = layoutParagraph(faces(), nested, kEm);
    EXPECT_EQ(hostile.logical.size(), hostile.clusters.size());
}

}  // namespace
