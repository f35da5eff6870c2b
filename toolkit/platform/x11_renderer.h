// The window's renderer on X11: frames drawn on the CPU (render/image_renderer.h) straight into
// the image the presenter shows (present_x11.h), in a window made without a client API.
#pragma once

#include "toolkit/platform/present_x11.h"
#include "toolkit/render/image_renderer.h"

struct GLFWwindow;

namespace toolkit {

class X11Renderer : public ImageRenderer {
public:
    // Shows frames in `window`, which GLFW made with GLFW_NO_API.
    explicit X11Renderer(GLFWwindow* window);
    void present() override;
    void exposed() override { presenter_.invalidate(); }

protected:
    CpuImage* target(int width, int height) override;

private:
    X11Presenter presenter_;
    bool drawn_ = false;  // a frame was drawn into the presenter's image since the last present
};

}  // namespace toolkit
