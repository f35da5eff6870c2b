// frame_bench: what a frame and a button press cost in the launcher's real window code, drawn
// headless (Dear ImGui with the real font atlas, no renderer), as ratios between a large and a
// small case measured alternately in one process.
//
//   frame_bench [ICON_DIR]
//   frame_bench --layout
//
// Builds the window's content exactly as start-up does (log area, project list, rows from
// refreshProjects, scroll area, border) and measures, in CPU time of this thread:
//   scroll_ratio     CPU per frame while the mouse wheel scrolls the list, 10,000 rows named in
//                    several scripts with emoji vs 10 Latin rows; between frames, untimed, what the
//                    window's loop does before it sleeps (the rows next to the view made and shaped
//                    ahead), whose cost an "info" line gives;
//   log_frame_ratio  CPU per frame (the mouse moving over the list) with a 100,000-line log vs an
//                    empty one;
//   press_ratio      one press of a row's "Start" button (move, press, release, and the frame that
//                    shows the new line), with a 100,000-line log vs a 1,000-line log;
//   log_call_ratio   the handler alone (logMessage), same two logs.
// Icons are looked up in the working directory, as the launcher does; bench/run runs it in a folder
// without icons, so rows draw the "file" icon and every frame costs the same. With ICON_DIR
// (holding Project00000.png ...), the scrolling figure is measured again with real icons, whose
// one-time decoding as rows come into view is then part of the frames (an "info" line).
// --layout prints, instead, where the first row's "Start" button's centre and the log's view are
// on an 800 x 600 window at scale 1 ("start_button X Y", "log_view X0 Y0 X1 Y1", whole pixels), for
// bench/run to click the real window there and watch its log.
// Output: "key value" lines, and "info ..." lines for people.
#include "bench/names.h"
#include "catalogue/catalogue.h"
#include "toolkit/widgets/containers.h"
#include "toolkit/testing/headless.h"
#include "toolkit/widgets/text_area.h"
#include "toolkit/widgets/widgets.h"
#include "window/activity_log.h"
#include "window/project_rows.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

double cpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string projectName(long i) { return bench::projectName(i, false); }

// A log of `lines` lines, as presses on many rows would leave it.
std::string logOf(long lines) {
    std::string text;
    text.reserve(static_cast<size_t>(lines) * 28);
    for (long i = 0; i < lines; ++i) text += "Start Project " + projectName(i % 10000) + "\n";
    return text;
}

// The launcher's window content, drawn on a headless 800 x 600 screen.
struct Screen {
    toolkit::Headless headless{ImVec2(800, 600)};
    std::shared_ptr<toolkit::TextArea> logText;
    launcher::LogFunction logMessage;
    std::shared_ptr<toolkit::ListView> projectList;

    explicit Screen(long rows, bool mixed = false) {
        std::vector<catalogue::Project> projects;
        for (long i = 0; i < rows; ++i)
            projects.push_back({"/home/dev/projects/" + bench::projectName(i, mixed), 1.0});
        logText = launcher::makeLogText();
        logMessage = launcher::makeLogMessage(logText);
        projectList = std::make_shared<toolkit::ListView>();
        launcher::refreshProjects(*projectList, projects, logMessage);
        auto scrollContainer = std::make_shared<toolkit::VScroll>(projectList);
        auto mainContainer = std::make_shared<toolkit::Border>(logText, scrollContainer);
        headless.setContent(mainContainer);
        headless.moveMouse(ImVec2(700, 150));  // over the list, right of every row's buttons
        for (int i = 0; i < 5; ++i) headless.frame();
    }

    // The "Start" button of the first row.
    const toolkit::Button* startButton() const {
        auto row = std::dynamic_pointer_cast<toolkit::HBox>(projectList->children().at(0));
        for (auto& e : row->children())
            if (auto b = std::dynamic_pointer_cast<toolkit::Button>(e); b && b->label() == "Start") return b.get();
        return nullptr;
    }

    // The largest vertical scroll of any ImGui window: how far the list has moved.
    static float scrolled() {
        float most = 0;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) most = std::max(most, w->Scroll.y);
        return most;
    }
};

// CPU of each of `frames` frames, each after `input` has set up its input. After each frame,
// what the window's loop does before it sleeps (the rows next to the view prepared), timed apart
// into `between` when given.
std::vector<double> timeFrames(Screen& s, int frames, const std::function<void(int)>& input,
                               std::vector<double>* between = nullptr) {
    std::vector<double> out;
    out.reserve(frames);
    for (int i = 0; i < frames; ++i) {
        input(i);
        double t0 = cpuUs();
        s.headless.frame();
        double t1 = cpuUs();
        s.headless.prepareBetweenFrames();
        out.push_back(t1 - t0);
        if (between) between->push_back(cpuUs() - t1);
    }
    return out;
}

struct ScrollResult { std::vector<double> frames, between; float scrolled = 0; };

ScrollResult scrollFrames(long rows, int frames, bool mixed = false) {
    Screen s(rows, mixed);
    ScrollResult r;
    r.frames = timeFrames(s, frames, [&s](int) { s.headless.input().wheel(ImVec2(0, -1), s.headless.now()); }, &r.between);
    r.scrolled = Screen::scrolled();
    return r;
}

std::vector<double> logFrames(long lines, int frames) {
    Screen s(10);
    s.logText->setText(logOf(lines));
    for (int i = 0; i < 3; ++i) s.headless.frame();  // the frames right after setText measure new lines
    return timeFrames(s, frames, [&s](int i) { s.headless.input().moved(ImVec2(i % 2 ? 700 : 701, 150), s.headless.now()); });
}

struct PressResult { std::vector<double> press, call; };

PressResult presses(long lines, int count) {
    Screen s(10);
    s.logText->setText(logOf(lines));
    for (int i = 0; i < 3; ++i) s.headless.frame();
    PressResult r;
    const toolkit::Button* start = s.startButton();
    if (start == nullptr || !start->lastRect()) return r;
    toolkit::Rect rect = *start->lastRect();
    ImVec2 centre((rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2);
    for (int i = 0; i < count; ++i) {
        s.headless.moveMouse(ImVec2(700, 150));
        size_t before = s.logText->lineCount();
        double t0 = cpuUs();
        s.headless.click(centre);
        s.headless.frame();
        r.press.push_back(cpuUs() - t0);
        if (s.logText->lineCount() != before + 1) {
            std::printf("error a press on \"Start\" did not add one line to the log\n");
            return PressResult{};
        }
    }
    for (int i = 0; i < count; ++i) {
        double t0 = cpuUs();
        s.logMessage("Start Project Project00000");
        r.call.push_back(cpuUs() - t0);
    }
    return r;
}

void append(std::vector<double>& to, const std::vector<double>& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--layout") {
        Screen s(10);
        const toolkit::Button* start = s.startButton();
        if (start == nullptr || !start->lastRect()) {
            std::printf("error the first row's \"Start\" button was not drawn\n");
            return 1;
        }
        const toolkit::Rect& b = *start->lastRect();
        const toolkit::Rect& log = s.logText->lastViewRect();
        std::printf("start_button %d %d\n", int((b.min.x + b.max.x) / 2), int((b.min.y + b.max.y) / 2));
        // Inside the view by a pixel, so that the frame around it stays out.
        std::printf("log_view %d %d %d %d\n", int(std::ceil(log.min.x)) + 1, int(std::ceil(log.min.y)) + 1,
                    int(std::floor(log.max.x)) - 1, int(std::floor(log.max.y)) - 1);
        return 0;
    }
    const int rounds = 11;  // alternating rounds, so that a busy machine weighs on both cases alike

    // Scrolling: 10 rows and 10,000 rows, alternately.
    std::vector<double> small, large;
    float scrolledSmall = 0, scrolledLarge = 0;
    std::vector<double> betweenSmall, betweenLarge;
    for (int r = 0; r < rounds; ++r) {
        auto a = scrollFrames(10, 300);
        auto b = scrollFrames(10000, 300, true);
        append(small, a.frames);
        append(large, b.frames);
        append(betweenSmall, a.between);
        append(betweenLarge, b.between);
        scrolledSmall = a.scrolled;
        scrolledLarge = b.scrolled;
    }
    double scrollSmall = median(small), scrollLarge = median(large);
    std::printf("scroll_ratio %.4f\n", scrollLarge / scrollSmall);
    std::printf("info scrolling: %.1f us per frame with 10 Latin rows, %.1f us with 10,000 rows in several scripts (scrolled %.0f and %.0f px in 300 frames)\n",
                scrollSmall, scrollLarge, scrolledSmall, scrolledLarge);
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return v.empty() ? 0.0 : sum / double(v.size());
    };
    std::printf("info scrolling, between frames (rows next to the view made and shaped ahead, not counted in the frames): %.1f us per frame with 10 Latin rows, %.1f us with 10,000 rows in several scripts (means)\n",
                mean(betweenSmall), mean(betweenLarge));

    // Frames with an empty log and with a 100,000-line log, alternately.
    std::vector<double> empty, full;
    for (int r = 0; r < rounds; ++r) {
        append(empty, logFrames(0, 300));
        append(full, logFrames(100000, 300));
    }
    double frameEmpty = median(empty), frameFull = median(full);
    std::printf("log_frame_ratio %.4f\n", frameFull / frameEmpty);
    std::printf("info log frames: %.1f us per frame with an empty log, %.1f us with 100,000 lines\n", frameEmpty, frameFull);

    // One press with a 1,000-line log and with a 100,000-line log, alternately.
    std::vector<double> pressSmall, pressLarge, callSmall, callLarge;
    for (int r = 0; r < rounds; ++r) {
        auto a = presses(1000, 20);
        auto b = presses(100000, 20);
        append(pressSmall, a.press);
        append(pressLarge, b.press);
        append(callSmall, a.call);
        append(callLarge, b.call);
    }
    if (!pressSmall.empty() && !pressLarge.empty()) {
        std::printf("press_ratio %.4f\n", median(pressLarge) / median(pressSmall));
        std::printf("log_call_ratio %.4f\n", median(callLarge) / median(callSmall));
        std::printf("info one press: %.1f us with 1,000 log lines, %.1f us with 100,000 (logMessage alone %.1f and %.1f us)\n",
                    median(pressSmall), median(pressLarge), median(callSmall), median(callLarge));
    } else {
        std::printf("error no press could be measured\n");
    }

    // Scrolling again over rows with real icons, decoded as they come into view.
    if (argc > 1) {
        if (chdir(argv[1]) != 0) {
            std::printf("error cannot enter %s\n", argv[1]);
            return 1;
        }
        std::vector<double> iconSmall, iconLarge;
        for (int r = 0; r < rounds; ++r) {
            append(iconSmall, scrollFrames(10, 300).frames);
            append(iconLarge, scrollFrames(10000, 300).frames);
        }
        std::printf("info scrolling over rows with 256 x 256 icons: %.1f us per frame with 10 rows, %.1f us with 10,000 rows (%.2f x; new rows decode their icon on first draw)\n",
                    median(iconSmall), median(iconLarge), median(iconLarge) / median(iconSmall));
    }
    return 0;
}
