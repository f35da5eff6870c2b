// What a frame is drawn with: a renderer draws Dear ImGui's draw data into a framebuffer from the
// textures of its own store, and presents it. The frame driver (frame_driver.h) is its only
// caller; the window's is the platform's (platform/window_renderer.h: the CPU on X11, OpenGL 2.1 on
// macOS), the headless screen's a stand-in that draws nothing or one of the caller's.
#pragma once

#include "toolkit/widgets/element.h"

#include <imgui.h>

namespace toolkit {

class Renderer {
public:
    virtual ~Renderer() = default;

    // The store of the textures this renderer draws from: pictures and the glyph atlas's pages.
    virtual TextureStore& textures() = 0;
    // Dear ImGui's context was made, current on this thread: the renderer sets up what it keeps
    // there (a backend's data).
    virtual void attach() {}
    // Dear ImGui's context is about to go: the renderer lets go of what it keeps there.
    virtual void detach() {}
    // Dear ImGui's font atlas is about to be rebuilt: the texture made from it goes.
    virtual void fontsChanged() {}
    // Starts a frame that is to be built, before ImGui::NewFrame: makes Dear ImGui's font atlas a
    // texture if it has none. Afterwards the driver drops the atlas's pixels from the CPU side.
    virtual void newFrame() {}
    // Begins drawing a frame of `width` x `height` pixels, all of it `clear` first.
    virtual void begin(int width, int height, ImVec4 clear) = 0;
    // Draws `data` into the frame begun.
    virtual void render(ImDrawData& data) = 0;
    // Shows the frame drawn.
    virtual void present() = 0;
    // The window system lost what was shown (an expose): the next present shows all of the frame.
    virtual void exposed() {}
};

}  // namespace toolkit
