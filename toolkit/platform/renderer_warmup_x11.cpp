// The renderer's warm-up under X11: a thread borrows the window's OpenGL context and draws, where
// nothing shows, the state that Dear ImGui's OpenGL 2 backend draws in, then gives it back.
#include "toolkit/platform/renderer_warmup.h"

#include "toolkit/platform/process.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdint>

namespace toolkit {

namespace {

// Draws, where nothing shows, what a frame of Dear ImGui's OpenGL 2 backend draws: blended,
// scissored, textured triangles from client arrays, once with a texture as the backend makes its
// font's and once with one as GlTextures makes the others. A software renderer compiles its
// pipeline for that state at the first such draw (about 20 ms with Mesa's llvmpipe); done on a
// thread of its own while start-up goes on, the first frame finds it compiled. Leaves the
// context's state as it found it.
void warmRenderer() {
    const std::uint8_t texel[4] = {255, 255, 255, 255};
    GLuint textures[2] = {0, 0};
    glGenTextures(2, textures);
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (i == 1) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    }
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TRANSFORM_BIT | GL_SCISSOR_BIT | GL_TEXTURE_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, 1, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // One triangle over the first pixel, in the vertex layout Dear ImGui draws from.
    const ImDrawVert vertices[3] = {{ImVec2(0, 0), ImVec2(0, 0), 0x00ffffff},
                                    {ImVec2(2, 0), ImVec2(1, 0), 0x00ffffff},
                                    {ImVec2(0, 2), ImVec2(0, 1), 0x00ffffff}};
    const ImDrawIdx indices[3] = {0, 1, 2};
    glVertexPointer(2, GL_FLOAT, sizeof(ImDrawVert), &vertices[0].pos);
    glTexCoordPointer(2, GL_FLOAT, sizeof(ImDrawVert), &vertices[0].uv);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ImDrawVert), &vertices[0].col);
    for (GLuint texture : textures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawElements(GL_TRIANGLES, 3, sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, indices);
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(2, textures);
    glFinish();
}

}  // namespace

void RendererWarmUp::start(GLFWwindow* window) {
    window_ = window;
    // Nothing draws before the first frame: the context goes to a thread that warms the
    // renderer up meanwhile, and comes back when the window first needs it.
    glfwMakeContextCurrent(nullptr);
    base::Result<base::Thread> thread = base::Thread::start("renderer warm", [window] {
        // This thread holds the window's OpenGL context until it ends and calls only OpenGL and
        // glfwMakeContextCurrent, which GLFW allows from any thread; the main thread leaves the
        // context alone until finish() has joined it. (macOS has no such thread.)
        glfwMakeContextCurrent(window);
        warmRenderer();
        glfwMakeContextCurrent(nullptr);
        // The compiler's working memory is freed now: its pages go back rather than stay as
        // private memory, where the program asked for that.
        returnFreedMemory();
    });
    if (thread) {
        thread_ = std::move(thread).value();
    } else {
        // No thread to spare: the context stays here, and the first frame compiles the pipeline.
        glfwMakeContextCurrent(window);
    }
}

void RendererWarmUp::finish() {
    if (!thread_.joinable()) return;
    thread_.join();
    glfwMakeContextCurrent(window_);
}

}  // namespace toolkit
