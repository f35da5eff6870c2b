// Shows images drawn on the CPU in an X11 window.
//
// Supports: the server's shared memory (MIT-SHM) where it offers it and can attach our segment,
// and plain XPutImage where it cannot (a remote display, as over ssh -X); 24-bit TrueColor
// windows (red, green, blue masks 0xff0000, 0xff00, 0xff: the CPU renderer's own pixel order);
// showing only the rectangles that changed, given, or found by comparing with what was sent
// last (plain images only: what crosses a network is what costs); a new size at any frame.
// Does not: draw (the CPU renderer does), own the window, or convert to other visuals.
#pragma once

#include "toolkit/render/cpu_renderer.h"

#include <memory>
#include <span>

struct _XDisplay;

namespace toolkit {

class X11Presenter {
public:
    // For the window `window` on `display`; `sharedMemory` false keeps to XPutImage.
    X11Presenter(_XDisplay* display, unsigned long window, bool sharedMemory = true);
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // The image to draw the next frame into, `width` x `height` pixels, kept from frame to frame
    // while the size stays; nullptr when the window's visual is not one this can show or no
    // memory is left.
    CpuImage* image(int width, int height);
    // Shows `damage`, rectangles of the image, at the same place in the window; when empty, all of
    // it (through shared memory) or the rows and columns that differ from what was sent last (a
    // plain image). The image may be drawn again as soon as this returns.
    void present(std::span<const PixelRect> damage = {});
    // The window lost what was shown: the next present sends the whole image.
    void invalidate();
    // Whether images go through shared memory.
    bool sharedMemory() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace toolkit
