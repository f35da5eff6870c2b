// The renderer drawn on the CPU: each frame cleared and drawn by the CPU renderer into an image in
// memory, from its own texture store; showing the image is the platform's (present()).
//
// Supports: Dear ImGui's font atlas made a texture at the first frame and again after a rebuild,
// in the same slot of the store; frames of any size, the image kept while the size stays.
// Does not: show anything by itself (present() does nothing here), or draw on other threads.
#pragma once

#include "toolkit/frame/renderer.h"
#include "toolkit/render/cpu_renderer.h"

#include <cstdint>
#include <vector>

namespace toolkit {

class ImageRenderer : public Renderer {
public:
    TextureStore& textures() override { return textures_; }
    void fontsChanged() override;
    void newFrame() override;
    void begin(int width, int height, ImVec4 clear) override;
    void render(ImDrawData& data) override;
    void present() override {}

    // The image of the latest frame; nullptr before the first.
    const CpuImage* image() const { return image_; }
    // The store itself, for what reads its pixels back.
    const CpuTextures& cpuTextures() const { return textures_; }

protected:
    // The image to draw a frame of `width` x `height` pixels into; by default one in memory of
    // this renderer. nullptr: the frame is not drawn.
    virtual CpuImage* target(int width, int height);

private:
    CpuTextures textures_;
    ImTextureID font_ = nullptr;  // the texture of Dear ImGui's font atlas
    bool fontStale_ = true;       // the atlas was rebuilt since it was uploaded
    CpuImage* image_ = nullptr;   // where the frame begun is drawn
    CpuImage own_;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace toolkit
