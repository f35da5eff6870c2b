// The OpenGL 2.1 renderer: the warm-up finished before the first use of the context, then Dear
// ImGui's OpenGL 2 backend.
#include "toolkit/platform/gl_renderer.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl2.h>

namespace toolkit {

GlRenderer::GlRenderer(GLFWwindow* window) : window_(window) {
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(1);
    warmUp_.start(window_);
}

GlRenderer::~GlRenderer() { warmUp_.finish(); }  // the textures go after, with the context here

void GlRenderer::attach() { ImGui_ImplOpenGL2_Init(); }  // no OpenGL call: it keeps its data only

void GlRenderer::detach() {
    warmUp_.finish();
    ImGui_ImplOpenGL2_Shutdown();
}

void GlRenderer::fontsChanged() {
    warmUp_.finish();
    ImGui_ImplOpenGL2_DestroyFontsTexture();
}

void GlRenderer::newFrame() {
    warmUp_.finish();
    ImGui_ImplOpenGL2_NewFrame();
}

void GlRenderer::begin(int width, int height, ImVec4 clear) {
    glViewport(0, 0, width, height);
    glClearColor(clear.x, clear.y, clear.z, clear.w);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GlRenderer::render(ImDrawData& data) { ImGui_ImplOpenGL2_RenderDrawData(&data); }

void GlRenderer::present() { glfwSwapBuffers(window_); }

}  // namespace toolkit
