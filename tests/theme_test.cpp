// The default theme's table under each of the desktop's preferences: the WCAG 2 contrast ratios
// that higher contrast promises, in light and dark and whatever the accent; where the accent goes;
// the text size and the sizes that stay.
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

using toolkit::Appearance;
using toolkit::Rgb;
using toolkit::Theme;
using toolkit::blend;
using toolkit::contrastRatio;
using toolkit::defaultTheme;

namespace {

ImVec4 opaque(const Rgb& c) { return ImVec4(c.r, c.g, c.b, 1); }

bool sameColour(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Accents that strain a palette: as light and as dark as can be, a light yellow, a grey, the
// default blue's neighbour, none.
const std::optional<Rgb> kAccents[] = {std::nullopt,        Rgb{1, 1, 1},         Rgb{0, 0, 0},
                                       Rgb{1, 0.9f, 0.2f},  Rgb{0.5f, 0.5f, 0.5f}, Rgb{0.2f, 0.4f, 0.9f},
                                       Rgb{0.9f, 0.1f, 0.1f}};

TEST(Theme, ContrastRatioIsWcags) {
    EXPECT_FLOAT_EQ(contrastRatio(ImVec4(0, 0, 0, 1), ImVec4(1, 1, 1, 1)), 21);
    EXPECT_FLOAT_EQ(contrastRatio(ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 1)), 21);
    EXPECT_FLOAT_EQ(contrastRatio(ImVec4(0.5f, 0.5f, 0.5f, 1), ImVec4(0.5f, 0.5f, 0.5f, 1)), 1);
    // #767676 on white is the familiar 4.54:1.
    EXPECT_NEAR(contrastRatio(ImVec4(0x76 / 255.0f, 0x76 / 255.0f, 0x76 / 255.0f, 1), ImVec4(1, 1, 1, 1)), 4.54, 0.01);
}

// Text at 7:1 against everything it is drawn on, edges and the field's frame at 3:1 against the
// window; the focus ring and a pressed button's edge too, whatever the accent.
TEST(Theme, HigherContrastReachesItsRatios) {
    for (bool dark : {false, true}) {
        for (const std::optional<Rgb>& accent : kAccents) {
            Appearance a;
            a.dark = dark;
            a.highContrast = true;
            a.accent = accent;
            const Theme t = defaultTheme(a);
            SCOPED_TRACE(std::string(dark ? "dark" : "light") +
                         (accent ? ", accent " + std::to_string(accent->r) + " " + std::to_string(accent->g) + " " +
                                       std::to_string(accent->b)
                                 : ", no accent"));
            struct Behind {
                const char* what;
                ImVec4 colour;
            } behind[] = {
                {"window", t.background},
                {"button", t.button},
                {"hovered button", t.buttonHovered},
                {"pressed button", t.buttonPressed},
                {"log", t.field},
                {"selection", blend(t.field, t.selection)},
            };
            for (const Behind& b : behind) EXPECT_GE(contrastRatio(t.text, b.colour), 7.0f) << "text on " << b.what;
            EXPECT_EQ(t.buttonEdge.w, 1.0f);
            EXPECT_GE(contrastRatio(t.buttonEdge, t.background), 3.0f) << "button edge";
            EXPECT_GE(contrastRatio(t.buttonPressedEdge, t.background), 3.0f) << "pressed button edge";
            EXPECT_GE(contrastRatio(t.border, t.background), 3.0f) << "log frame";
            EXPECT_GE(contrastRatio(t.focus, t.background), 3.0f) << "focus ring";
            EXPECT_GT(t.selection.w, 0.0f) << "a selection still shows";
        }
    }
}

// At normal contrast the ring, the selection and a pressed button's edge are the accent itself;
// text over a selection stays readable (4.5:1) whatever the accent.
TEST(Theme, AccentColoursTheRingTheSelectionAndAPressedEdge) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const Theme plain = defaultTheme(dark);
        EXPECT_TRUE(sameColour(plain.focus, plain.buttonPressedEdge));
        for (const std::optional<Rgb>& accent : kAccents) {
            if (!accent) continue;
            Appearance a;
            a.dark = dark;
            a.accent = accent;
            const Theme t = defaultTheme(a);
            EXPECT_TRUE(sameColour(t.focus, opaque(*accent)));
            EXPECT_TRUE(sameColour(t.buttonPressedEdge, opaque(*accent)));
            EXPECT_TRUE(sameColour(t.selection, opaque(*accent)));
            EXPECT_GE(contrastRatio(t.text, blend(t.field, t.selection)), 4.5f);
            // Nothing else moves.
            EXPECT_TRUE(sameColour(t.background, plain.background));
            EXPECT_TRUE(sameColour(t.text, plain.text));
            EXPECT_TRUE(sameColour(t.buttonPressed, plain.buttonPressed));
        }
    }
}

TEST(Theme, TextScaleMultipliesTheTextOnly) {
    struct Case {
        float factor, textSize;
    } cases[] = {{1, 14}, {1.25f, 17.5f}, {2, 28}, {3, 42}, {0.5f, 7}, {10, 42}, {0.1f, 7}, {std::nanf(""), 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        Appearance a;
        a.textScale = c.factor;
        const Theme t = defaultTheme(a);
        EXPECT_FLOAT_EQ(t.textSize, c.textSize);
        EXPECT_EQ(t.spacing, 4);
        EXPECT_EQ(t.buttonPaddingX, 8);
        EXPECT_EQ(t.fieldPadding, 4);
    }
    EXPECT_EQ(defaultTheme(false).textSize, 14);
}

}  // namespace
