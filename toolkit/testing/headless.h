// A headless screen: the element tree drawn by Dear ImGui with the real text engine but no window
// and no renderer, with input fed through ImGuiIO, for tests and measurements.
//
// Supports: a display size in units and the scales of any display; mouse moves, presses and
// releases, the wheel; keys for the keyboard focus; the primary selection recorded; frames on demand;
// a stand-in texture store that records what was uploaded (pictures, glyph pages and glyphs);
// a decode budget like the window's, opened once the first frame is drawn (as if it were on screen).
// Does not: rasterise (draw data is built and dropped), or coexist with another Dear ImGui
// context in the same thread.
#pragma once

#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/focus.h"
#include "toolkit/text/engine.h"
#include "toolkit/text/text.h"
#include "toolkit/pictures/decode_queue.h"
#include "toolkit/widgets/theme.h"

#include <memory>
#include <string>
#include <vector>

namespace toolkit {

class Headless {
public:
    // A screen of `size` units, in the dark or light palette, at the given scales.
    explicit Headless(ImVec2 size, bool dark = true, float unitScale = 1, float framebufferScale = 1);
    ~Headless();
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    // Makes `content` fill the screen.
    void setContent(ElementPtr content);
    // Draws one frame with the current input.
    void frame();
    // What the window's loop does between frames while pictures decode, until none is left.
    void decodeBetweenFrames();
    // What the window's loop does between frames when nothing else waits: prepares the rows next
    // to each list's view (VBox::prepareNearby), all of them.
    void prepareBetweenFrames();
    // Moves the mouse to `point` (ImGui coordinates) and draws a frame.
    void moveMouse(ImVec2 point);
    // Presses or releases the left button and draws a frame.
    void press();
    void release();
    // Moves onto `point`, presses and releases, a frame for each.
    void click(ImVec2 point);
    // Holds (or lets go of) `key`, an ImGuiKey_ value, and draws a frame.
    void setKey(int key, bool down);
    // Hands `key` to the keyboard focus, as the window does for a key press, and draws a frame.
    void typeKey(KeyPress key);
    void typeKey(FocusKey key) { typeKey(KeyPress{key}); }
    // Turns the mouse wheel by `vertical` steps (positive: away from the user), with Shift held
    // or not, over where the mouse is; a frame with the turn and one after.
    void wheel(float vertical, bool shift = false);
    // The draw context elements see.
    DrawContext& context() { return ctx_; }
    // Sizes of the textures uploaded so far, in pixels.
    const std::vector<ImVec2>& uploads() const;
    // The glyph atlas's pages made so far, and the glyphs sent to them.
    struct GlyphPage {
        int width, height;
        bool colour;
    };
    struct GlyphUploads {
        std::vector<GlyphPage> pages;
        std::size_t updates = 0, bytes = 0;
    };
    const GlyphUploads& glyphUploads() const;
    // The text engine drawing this screen's texts.
    text::Engine& textEngine() { return *text_; }
    // What the widgets last offered as the primary selection.
    const std::string& primarySelection() const { return primary_; }

private:
    class FakeTextures;
    class Top;
    ImGuiContext* imgui_ = nullptr;
    std::unique_ptr<FakeTextures> textures_;
    Theme theme_;
    std::unique_ptr<text::Engine> text_;
    Focus focus_;
    DecodeQueue decodes_;
    NearbyLists nearby_;  // lists of the latest frame with rows to prepare
    DrawContext ctx_;
    toolkit::access::Model model_;  // the screen's tree's, as a window has one
    std::unique_ptr<Top> top_;      // above the content, holding the model
    ElementPtr content_;
    ImVec2 size_;
    std::string primary_;
};

}  // namespace toolkit
