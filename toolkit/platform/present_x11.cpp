// Shows CPU-drawn images in an X11 window: a shared-memory image (MIT-SHM) when the server can
// attach it, else an image in our memory sent with XPutImage.
#include "toolkit/platform/present_x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <vector>

namespace toolkit {

namespace {

// Whether an X error arrived while errorsCaught() was set up (an attach the server refused).
bool errorSeen = false;
int noteError(Display*, XErrorEvent*) {
    errorSeen = true;
    return 0;
}

}  // namespace

struct X11Presenter::State {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    bool visualShown = false;  // the window's visual has the renderer's pixel layout
    bool tryShared = true;     // shared memory not yet refused
    bool shared = false;       // the current image is in shared memory
    XShmSegmentInfo segment{};
    XImage* ximage = nullptr;
    std::vector<std::uint32_t> own;  // the pixels of a plain image
    std::vector<std::uint32_t> sent;  // what the window shows of a plain image; empty: unknown
    CpuImage image;

    // Where a plain image differs from what was sent: per band of rows, the columns from the
    // first to the last pixel that differs; what was sent is brought up to date.
    std::vector<PixelRect> changes() {
        constexpr int kBand = 16;
        std::vector<PixelRect> rects;
        const std::size_t width = std::size_t(image.width);
        for (int top = 0; top < image.height; top += kBand) {
            const int bottom = std::min(image.height, top + kBand);
            int x0 = image.width, x1 = 0;
            for (int y = top; y < bottom; ++y) {
                const std::uint32_t* now = &own[std::size_t(y) * width];
                std::uint32_t* before = &sent[std::size_t(y) * width];
                if (std::equal(now, now + width, before)) continue;
                int left = 0, right = image.width;
                while (now[left] == before[left]) ++left;
                while (now[right - 1] == before[right - 1]) --right;
                x0 = std::min(x0, left);
                x1 = std::max(x1, right);
                std::copy(now + left, now + right, before + left);
            }
            if (x0 < x1) rects.push_back(PixelRect{x0, top, x1, bottom});
        }
        return rects;
    }

    void release() {
        if (ximage) {
            if (shared) {
                XShmDetach(display, &segment);
                XSync(display, False);
            }
            ximage->data = nullptr;  // the pixels are ours or the segment's, not Xlib's
            XDestroyImage(ximage);
            ximage = nullptr;
        }
        if (shared && segment.shmaddr) shmdt(segment.shmaddr);
        segment = XShmSegmentInfo{};
        shared = false;
        own.clear();
        own.shrink_to_fit();
        sent.clear();
        sent.shrink_to_fit();
        image = CpuImage{};
    }

    // An image in a shared segment that the server has attached; false (nothing held) otherwise.
    bool makeShared(int width, int height) {
        ximage = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &segment, unsigned(width),
                                 unsigned(height));
        if (!ximage) return false;
        segment.shmid = shmget(IPC_PRIVATE, std::size_t(ximage->bytes_per_line) * std::size_t(height), IPC_CREAT | 0600);
        if (segment.shmid < 0) return failShared();
        segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
            segment.shmaddr = nullptr;
            shmctl(segment.shmid, IPC_RMID, nullptr);
            return failShared();
        }
        segment.readOnly = False;
        ximage->data = segment.shmaddr;
        // A server on another machine cannot attach our segment: it answers with an error,
        // caught here rather than ending the program.
        XSync(display, False);
        errorSeen = false;
        XErrorHandler previous = XSetErrorHandler(noteError);
        const Status attached = XShmAttach(display, &segment);
        XSync(display, False);
        XSetErrorHandler(previous);
        // Marked for removal now, so that the segment goes with the last detach, however we end.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (!attached || errorSeen) {
            shmdt(segment.shmaddr);
            segment.shmaddr = nullptr;
            return failShared();
        }
        shared = true;
        return true;
    }

    bool failShared() {
        if (ximage) {
            ximage->data = nullptr;
            XDestroyImage(ximage);
            ximage = nullptr;
        }
        segment = XShmSegmentInfo{};
        tryShared = false;  // the next images are plain ones
        return false;
    }

    bool makePlain(int width, int height) {
        own.assign(std::size_t(width) * std::size_t(height), 0);
        ximage = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char*>(own.data()),
                              unsigned(width), unsigned(height), 32, width * 4);
        if (!ximage) {
            own.clear();
            return false;
        }
        return true;
    }
};

X11Presenter::X11Presenter(_XDisplay* display, unsigned long window, bool sharedMemory)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.display = display;
    s.window = window;
    XWindowAttributes attributes{};
    if (!display || !XGetWindowAttributes(display, window, &attributes)) return;
    s.visual = attributes.visual;
    s.depth = attributes.depth;
    s.visualShown = s.visual && (s.depth == 24 || s.depth == 32) && s.visual->red_mask == 0xff0000 &&
                    s.visual->green_mask == 0xff00 && s.visual->blue_mask == 0xff;
    s.gc = XCreateGC(display, window, 0, nullptr);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    s.tryShared = sharedMemory && XShmQueryExtension(display) && XShmQueryVersion(display, &major, &minor, &pixmaps);
}

X11Presenter::~X11Presenter() {
    State& s = *state_;
    s.release();
    if (s.gc) XFreeGC(s.display, s.gc);
}

CpuImage* X11Presenter::image(int width, int height) {
    State& s = *state_;
    if (!s.visualShown || !s.gc || width <= 0 || height <= 0) return nullptr;
    if (s.ximage && s.image.width == width && s.image.height == height) return &s.image;
    s.release();
    if (!(s.tryShared && s.makeShared(width, height)) && !s.makePlain(width, height)) return nullptr;
    // The pixels are 32-bit words in this machine's byte order; Xlib reorders them for a server
    // of the other order (only plain images can reach one: shared memory is local).
    s.ximage->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    s.image = CpuImage{width, height, s.ximage->bytes_per_line / 4, reinterpret_cast<std::uint32_t*>(s.ximage->data)};
    return &s.image;
}

void X11Presenter::present(std::span<const PixelRect> damage) {
    State& s = *state_;
    if (!s.ximage) return;
    const PixelRect whole{0, 0, s.image.width, s.image.height};
    std::span<const PixelRect> rects = damage.empty() ? std::span<const PixelRect>(&whole, 1) : damage;
    std::vector<PixelRect> found;
    if (!s.shared && damage.empty()) {
        if (s.sent.size() == s.own.size()) {
            found = s.changes();
            rects = found;
        } else {
            s.sent = s.own;  // the whole image goes now
        }
    } else if (!s.shared) {
        s.sent.clear();  // what the window shows outside `damage` is the caller's to know
    }
    for (const PixelRect& r : rects) {
        const int x0 = std::max(0, r.x0), y0 = std::max(0, r.y0);
        const int x1 = std::min(s.image.width, r.x1), y1 = std::min(s.image.height, r.y1);
        if (x0 >= x1 || y0 >= y1) continue;
        if (s.shared) {
            XShmPutImage(s.display, s.window, s.gc, s.ximage, x0, y0, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), False);
        } else {
            XPutImage(s.display, s.window, s.gc, s.ximage, x0, y0, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0));
        }
    }
    // A shared image is read by the server when it gets to the request: wait for that, so that
    // the next frame can draw into it. A plain one was copied into the request already.
    if (s.shared) {
        XSync(s.display, False);
    } else {
        XFlush(s.display);
    }
}

bool X11Presenter::sharedMemory() const { return state_->shared; }

void X11Presenter::invalidate() { state_->sent.clear(); }

}  // namespace toolkit
