// The one frame driver: turns the input queued for a screen and its element tree into frames, for
// the window and the headless screen alike, so that both take one path from input to pixels.
//
// Supports: the state a screen's frames share (the theme, the scales, the text engine, the input
// queue, the keyboard focus, the decode queue, the lists to prepare between frames, and the draw
// context the elements see), in a Dear ImGui context of the driver's own; each frame, in order:
// the decode budget and the accessibility model's frame begun, fonts rebuilt and the style
// applied when the scales changed, the renderer's and then the platform's start of a frame, the
// queued input up to the next press, release or wheel turn (input_queue.h; a frame that takes
// input decodes nothing itself), the tree drawn, the content's minimum size measured, and the
// frame drawn and presented, unless input is left for the next frame or the frame is only to be
// built; pictures allowed to decode once a frame drawn is on screen.
// Does not: read the platform (sizes, scales and the clock come in), decide when to draw (the
// window's loop and the tests do), or run threads.
#pragma once

#include "toolkit/frame/input_queue.h"
#include "toolkit/frame/renderer.h"
#include "toolkit/pictures/decode_queue.h"
#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/focus.h"
#include "toolkit/widgets/theme.h"

#include <functional>
#include <memory>

struct ImGuiContext;

namespace toolkit {

namespace text {
class Engine;
}

class FrameDriver {
public:
    // What a frame is built for.
    struct Surface {
        ImVec2 displaySize{0, 0};                         // in ImGui coordinates
        int framebufferWidth = 0, framebufferHeight = 0;  // in pixels; 0: nothing shows (minimised)
        float unitScale = 1;                              // ImGui coordinates per unit
        float framebufferScale = 1;                       // framebuffer pixels per ImGui coordinate
    };
    // What became of a frame.
    struct Outcome {
        bool built = false;      // laid out and handed its input (false: nothing shows)
        bool drawn = false;      // also drawn and presented
        bool inputLeft = false;  // input waits for the frames after it
    };

    // Draws with `renderer`, which outlives the driver, and shapes text with `text`, which the
    // draw context hands to the elements. Makes a Dear ImGui context of its own, current on this
    // thread, for as long as the driver lives.
    FrameDriver(Renderer& renderer, std::unique_ptr<text::Engine> text);
    ~FrameDriver();
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    // Makes `content` the tree that frames draw (nullptr: none); the focus starts over in it.
    void setContent(ElementPtr content);
    Element* content() const { return content_.get(); }
    // Makes `theme` the palette and sizes frames are drawn with; a new text size rebuilds the fonts.
    void setTheme(const Theme& theme);
    const Theme& theme() const { return theme_; }
    // Sets the scales; when they changed, or before the first time, sizes the text and Dear
    // ImGui's own font for them and restyles.
    void setScales(float unitScale, float framebufferScale);
    // What runs in each frame built after the renderer's start of a frame and before the input:
    // the platform's own (its Dear ImGui backend). Nothing unless set.
    void setPlatformFrame(std::function<void()> start) { platformFrame_ = std::move(start); }
    // From now on a frame drawn is on screen: after it, pictures may decode.
    void showing() { showing_ = true; }
    // The accessibility model of the tree that frames draw (nullptr: none), which outlives the
    // driver or is unset first: each frame begins a frame of it, so that what the frame does not
    // draw is not showing.
    void setAccessModel(access::Model* model) { accessModel_ = model; }

    // Builds one frame for `surface` at `now` (seconds, on the clock the input's times are on),
    // and draws and presents it when `draw` is true and no input is left for later frames.
    Outcome frame(const Surface& surface, double now, bool draw = true);

    // Prepares the rows next to the views of the lists the latest frame drew, until `stop`
    // returns true. Whether any are left.
    bool prepareNearby(const std::function<bool()>& stop);

    // The content's minimum size as of the latest frame built, with the padding around it, in
    // ImGui coordinates rounded up to whole ones; 0 x 0 without content.
    ImVec2 minimumSize() const { return minimum_; }

    // The input queue the frames take their input from.
    InputQueue& input() { return input_; }
    // The draw context the elements see. Frames use the decode queue it points at: the driver's
    // own unless a test points it at another (or at none).
    DrawContext& context() { return ctx_; }
    // The keyboard focus, over the content.
    Focus& focus() { return focus_; }
    // The driver's own decode queue.
    DecodeQueue& decodes() { return decodes_; }
    // The text engine of this screen's texts.
    text::Engine& text() { return *text_; }

private:
    // Sizes text for the current scales and theme, rebuilds Dear ImGui's font, and restyles.
    void rebuild();
    // Applies the theme's sizes and colours to Dear ImGui's style.
    void restyle();

    Renderer& renderer_;
    ImGuiContext* imgui_ = nullptr;
    Theme theme_;
    std::unique_ptr<text::Engine> text_;
    InputQueue input_;
    Focus focus_;
    DecodeQueue decodes_;
    NearbyLists nearby_;  // the lists of the latest frame with rows to prepare
    DrawContext ctx_;
    ElementPtr content_;
    std::function<void()> platformFrame_;
    access::Model* accessModel_ = nullptr;
    bool fontsBuilt_ = false;
    bool showing_ = false;
    ImVec2 minimum_{0, 0};
};

}  // namespace toolkit
