// The OpenGL 2.1 renderer: Dear ImGui's OpenGL 2 backend drawing into the window's context from
// the OpenGL texture store, and the window's buffers swapped to present.
#pragma once

#include "toolkit/frame/renderer.h"
#include "toolkit/platform/gl_textures.h"
#include "toolkit/platform/renderer_warmup.h"

struct GLFWwindow;

namespace toolkit {

class GlRenderer : public Renderer {
public:
    // Draws into the OpenGL context of `window`, made current on this thread with the swap
    // synchronised to the display; the context warms up on a thread of its own meanwhile
    // (renderer_warmup.h) and is taken back the first time this renderer needs it.
    explicit GlRenderer(GLFWwindow* window);
    // Deletes the textures, with the context taken back.
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    TextureStore& textures() override { return textures_; }
    void attach() override;
    void detach() override;
    void fontsChanged() override;
    void newFrame() override;
    void begin(int width, int height, ImVec4 clear) override;
    void render(ImDrawData& data) override;
    void present() override;

private:
    GLFWwindow* window_;
    RendererWarmUp warmUp_;
    GlTextures textures_;
};

}  // namespace toolkit
