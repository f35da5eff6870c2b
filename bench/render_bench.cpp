// render_bench: what the CPU renderer takes to draw a whole frame of the launcher's window, built
// headless by the real window code (rows, log, focus ring, a selection), at 800 x 600 pixels and
// at 3840 x 2160 pixels at scale 2 (a maximised 4K window).
//
//   render_bench [ICON_DIR]
//
// Rows are named in several scripts with emoji and show the "file" icon; with ICON_DIR (holding
// Project00000.png ...) a second set of frames has rows named Project00000 ... with those icons.
// Each figure is the median CPU time of this thread over many frames of clearing the image and
// drawing the frame's draw data into it (the frame itself is built once, untimed).
// Then the CPU of whole frames (built and drawn) while the wheel scrolls 10,000 rows, at scale 1
// and 2. Output: "key value" lines (milliseconds), and "info ..." lines for people.
#include "bench/names.h"
#include "catalogue/catalogue.h"
#include "toolkit/render/cpu_renderer.h"
#include "toolkit/render/image_renderer.h"
#include "toolkit/testing/headless.h"
#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/list_view.h"
#include "toolkit/widgets/text_area.h"
#include "window/activity_log.h"
#include "window/project_rows.h"

#include <imgui.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
    double clear = 0, frame = 0;  // ms: the clear alone; the clear and the draw
    int commands = 0, triangles = 0;
};

// The launcher's window of `size` units at `scale`, with `rows` rows, drawn many times.
Figures measure(ImVec2 size, float scale, int rows, bool iconNames) {
    toolkit::ImageRenderer frameRenderer;
    toolkit::Headless headless(size, frameRenderer, true, scale, 1);
    std::vector<catalogue::Project> projects;
    for (int i = 0; i < rows; ++i) projects.push_back({"/home/dev/" + bench::projectName(i, !iconNames), 1.0});
    auto log = launcher::makeLogText();
    launcher::LogFunction logMessage = launcher::makeLogMessage(log);
    auto list = std::make_shared<toolkit::ListView>();
    launcher::refreshProjects(*list, projects, logMessage);
    headless.setContent(std::make_shared<toolkit::Border>(log, std::make_shared<toolkit::VScroll>(list)));
    for (int i = 0; i < 8; ++i) logMessage("Start Project " + bench::projectName(i, true));
    headless.moveMouse(ImVec2(size.x * scale - 4, size.y * scale / 2));
    headless.frame();
    headless.decodeBetweenFrames();
    headless.typeKey(toolkit::FocusKey::next);
    log->select({1, 3}, {4, 6});
    for (int i = 0; i < 3; ++i) headless.frame();

    const ImDrawData& data = *ImGui::GetDrawData();
    Figures f;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        f.commands += data.CmdLists[n]->CmdBuffer.Size;
        f.triangles += data.CmdLists[n]->IdxBuffer.Size / 3;
    }
    const int width = int(data.DisplaySize.x * data.FramebufferScale.x), height = int(data.DisplaySize.y * data.FramebufferScale.y);
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
    toolkit::CpuImage image{width, height, width, pixels.data()};
    const toolkit::CpuRenderer renderer(frameRenderer.cpuTextures());
    std::vector<double> clears, frames;
    for (int i = 0; i < 60; ++i) {
        const double t0 = cpuMs();
        toolkit::CpuRenderer::clear(image, 0x1e1e1e);
        const double t1 = cpuMs();
        renderer.render(data, image);
        const double t2 = cpuMs();
        clears.push_back(t1 - t0);
        frames.push_back(t2 - t0);
    }
    f.clear = median(clears);
    f.frame = median(frames);
    return f;
}

// CPU per frame, built and drawn on the CPU, while the wheel scrolls a list of 10,000 rows named
// in several scripts, on an 800 x 600 window at `scale`.
double scrollFrames(float scale) {
    toolkit::ImageRenderer frameRenderer;
    toolkit::Headless headless(ImVec2(800, 600), frameRenderer, true, scale, 1);
    std::vector<catalogue::Project> projects;
    for (int i = 0; i < 10000; ++i) projects.push_back({"/home/dev/" + bench::projectName(i, true), 1.0});
    auto log = launcher::makeLogText();
    auto list = std::make_shared<toolkit::ListView>();
    launcher::refreshProjects(*list, projects, launcher::makeLogMessage(log));
    headless.setContent(std::make_shared<toolkit::Border>(log, std::make_shared<toolkit::VScroll>(list)));
    headless.moveMouse(ImVec2(700 * scale, 150 * scale));
    for (int i = 0; i < 5; ++i) headless.frame();
    std::vector<double> frames;
    for (int i = 0; i < 300; ++i) {
        headless.input().wheel(ImVec2(0, -1), headless.now());
        const double t0 = cpuMs();
        headless.frame();
        frames.push_back(cpuMs() - t0);
        headless.prepareBetweenFrames();  // untimed, as the window does it between frames
    }
    return median(frames);
}

void report(const char* key, const char* what, const Figures& f) {
    std::printf("%s %.3f\n", key, f.frame);
    std::printf("info %s: %.3f ms a frame (the clear %.3f ms), %d commands, %d triangles\n", what, f.frame, f.clear,
                f.commands, f.triangles);
}

}  // namespace

int main(int argc, char** argv) {
    report("frame_800x600_ms", "800 x 600, scale 1, 10 rows in several scripts", measure(ImVec2(800, 600), 1, 10, false));
    report("frame_3840x2160_scale2_ms", "3840 x 2160, scale 2, 40 rows in several scripts",
           measure(ImVec2(1920, 1080), 2, 40, false));
    const double scroll1 = scrollFrames(1), scroll2 = scrollFrames(2);
    std::printf("scroll_frame_scale1_ms %.3f\nscroll_frame_scale2_ms %.3f\n", scroll1, scroll2);
    std::printf("info scrolling 10,000 rows in several scripts, each frame built and drawn on the CPU: %.3f ms at scale 1, %.3f ms at scale 2\n",
                scroll1, scroll2);
    if (argc > 1) {
        if (chdir(argv[1]) != 0) {
            std::printf("error cannot enter %s\n", argv[1]);
            return 1;
        }
        report("frame_800x600_icons_ms", "800 x 600, scale 1, 10 rows with icons", measure(ImVec2(800, 600), 1, 10, true));
        report("frame_3840x2160_scale2_icons_ms", "3840 x 2160, scale 2, 40 rows with icons",
               measure(ImVec2(1920, 1080), 2, 40, true));
    }
    return 0;
}
