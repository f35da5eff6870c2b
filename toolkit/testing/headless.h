// A headless screen: the element tree driven by the window's own frame driver (frame_driver.h)
// with the real text engine but no window, its input through the same queue, for tests and
// measurements.
//
// Supports: a display size in units and the scales of any display; mouse moves, presses and
// releases, the wheel, keys for the keyboard focus, all queued as the window queues them and
// stamped with a clock that moves a 60th of a second per frame; the primary selection recorded;
// frames on demand; a stand-in renderer whose texture store records what was uploaded (pictures,
// glyph pages and glyphs) and which pictures' textures were released, or a renderer of the
// caller's; a decode budget like the window's, opened once the first frame is drawn (as if it were
// on screen); the content's minimum size, as the window would limit its size to.
// Does not: rasterise with the stand-in (draw data is built and dropped), or coexist with another
// Dear ImGui context in the same thread.
#pragma once

#include "toolkit/frame/frame_driver.h"
#include "toolkit/frame/renderer.h"
#include "toolkit/pictures/decode_queue.h"
#include "toolkit/text/engine.h"
#include "toolkit/text/text.h"
#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/focus.h"
#include "toolkit/widgets/theme.h"

#include <memory>
#include <string>
#include <vector>

namespace toolkit {

class Headless {
public:
    // A screen of `size` units, in the dark or light palette, at the given scales, drawn by the
    // stand-in renderer.
    explicit Headless(ImVec2 size, bool dark = true, float unitScale = 1, float framebufferScale = 1);
    // The same, drawn by `renderer`, which outlives the screen.
    Headless(ImVec2 size, Renderer& renderer, bool dark = true, float unitScale = 1, float framebufferScale = 1);
    ~Headless();
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    // Makes `content` fill the screen.
    void setContent(ElementPtr content);
    // Builds one frame with the input queued, and draws it unless input is left for the next.
    void frame();
    // What the window's loop does between frames while pictures decode, until none is left.
    void decodeBetweenFrames();
    // What the window's loop does between frames when nothing else waits: prepares the rows next
    // to each list's view (VBox::prepareNearby), all of them.
    void prepareBetweenFrames();
    // Moves the mouse to `point` (ImGui coordinates) and draws a frame.
    void moveMouse(ImVec2 point);
    // Presses or releases the left button where the mouse is and draws a frame.
    void press();
    void release();
    // Moves onto `point`, presses and releases, a frame for each.
    void click(ImVec2 point);
    // Hands `key` to the keyboard focus, as the window does for a key press, and draws a frame.
    void typeKey(KeyPress key);
    void typeKey(FocusKey key) { typeKey(KeyPress{key}); }
    // Turns the mouse wheel by `vertical` steps (positive: away from the user), with Shift held
    // or not, over where the mouse is; a frame with the turn and one after.
    void wheel(float vertical, bool shift = false);
    // The queue input goes through, for input the calls above do not make; frame() takes it.
    InputQueue& input() { return driver_->input(); }
    // The time the next frame is built at, in seconds; the input's times are on this clock.
    double now() const { return now_; }
    // The draw context elements see.
    DrawContext& context() { return driver_->context(); }
    // The content's minimum size as of the latest frame, padding included (FrameDriver).
    ImVec2 minimumSize() const { return driver_->minimumSize(); }
    // Sizes of the textures uploaded so far, in pixels (the stand-in renderer's).
    const std::vector<ImVec2>& uploads() const;
    // The glyph atlas's pages made so far, and the glyphs sent to them (the stand-in renderer's).
    struct GlyphPage {
        int width, height;
        bool colour;
    };
    struct GlyphUploads {
        std::vector<GlyphPage> pages;
        std::size_t updates = 0, bytes = 0;
    };
    const GlyphUploads& glyphUploads() const;
    // The pictures' textures uploaded and not released since, their bytes (four a pixel), the
    // releases, and the releases of ids that were no live picture's (the stand-in renderer's).
    struct PictureTextureCounts {
        std::size_t live = 0, liveBytes = 0, releases = 0, wrongReleases = 0;
    };
    PictureTextureCounts pictureTextures() const;
    // The text engine drawing this screen's texts.
    text::Engine& textEngine() { return driver_->text(); }
    // What the widgets last offered as the primary selection.
    const std::string& primarySelection() const { return primary_; }

private:
    class StandIn;
    class Top;
    // Makes the driver over `renderer` for a screen of `size` units.
    void start(Renderer& renderer, ImVec2 size, bool dark, float unitScale, float framebufferScale);
    std::unique_ptr<StandIn> standIn_;
    toolkit::access::Model model_;  // the screen's tree's, as a window has one
    std::unique_ptr<Top> top_;      // above the content, holding the model
    std::unique_ptr<FrameDriver> driver_;
    FrameDriver::Surface surface_;
    double now_ = 0;
    Modifiers modifiers_;
    std::string primary_;
};

}  // namespace toolkit
