// startup_bench: where start-up spends its time and its heap with many projects, step by step, in
// the launcher's real code drawn headless: per-project figures for finding what to make cheaper.
//
//   startup_bench [COUNT]
//
// Runs start-up's steps on COUNT projects (default 100,000) named as make_fixture names them,
// looking their icons up in the working directory as the launcher does (bench/run runs it in a
// folder without icons, and again in one where each project has its own). Each step is timed in
// CPU time of this thread, and its heap is the change in bytes in use (glibc's mallinfo2):
//   decode       decodeProjects on the catalogue's text (the file's read left out);
//   icons        the icon lookups alone, as a long list makes them (a part of rows, measured
//                apart, and dropped again): one listing of the working folder's ".png" names,
//                then one PictureLoader on every project's icon path, which reads the files that exist
//                up to the bound on held bytes;
//   rows         refreshProjects: every row with its image, label and buttons;
//   focus        the focusable buttons in reading order;
//   content      the headless screen's setContent as a whole: the focus again (left out of the
//                total, which counts the focus once); text is shaped when drawn, not here;
//   first_frame  the first frame: the list's layout over all rows, the visible rows drawn;
//   next_frame   a frame after it, for comparison;
//   find         type to find, after start-up: the slowest of the frames that each handle one
//                typed letter (a letter no name starts with, then "project9" a letter a frame,
//                whose last letters scan 90,000 rows), so its figure is one keystroke's, not per
//                project; left out of the total.
// Three rounds, each in a process of its own (forked), so that each starts from a fresh heap as the
// launcher does; times are the rounds' medians, heap figures the first round's.
// Does not: open a window, render, or measure the process's exit (bench/run measures from outside).
// Output: "step NAME us_total ns_per_project heap_bytes bytes_per_project wall_ns_per_project"
// lines (the wall-clock time differs from the CPU time where threads of the toolkit work for the
// step, as the icons' reading does), then "info" lines.
#include "base/folder.h"
#include "catalogue/catalogue.h"
#include "toolkit/pictures/picture_file.h"
#include "toolkit/testing/headless.h"
#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/focus.h"
#include "window/activity_log.h"
#include "window/project_rows.h"

#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

double cpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

long long heapBytes() {
    struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
}

std::string catalogueText(long count) {
    std::string json = "[\n";
    char buf[96];
    for (long i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "  {\"path\": \"/home/dev/projects/Project%05ld\", \"version\": 1.0}%s\n", i,
                      i + 1 < count ? "," : "");
        json += buf;
    }
    return json + "]\n";
}

double wallUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

struct Step {
    double us = 0;
    long long heap = 0;
    double wallUs = 0;
};

// Times `run` and measures the heap it leaves in use.
template <class F>
Step measure(F&& run) {
    long long heap0 = heapBytes();
    double w0 = wallUs();
    double t0 = cpuUs();
    run();
    Step s;
    s.us = cpuUs() - t0;
    s.wallUs = wallUs() - w0;
    s.heap = heapBytes() - heap0;
    return s;
}

// One start-up from nothing, step by step, in start-up's order.
constexpr const char* kSteps[] = {"decode", "icons", "rows", "focus", "content", "first_frame", "next_frame", "find"};
constexpr int kStepCount = int(sizeof kSteps / sizeof kSteps[0]);

std::map<std::string, Step> startUp(const std::string& text, long count) {
    std::map<std::string, Step> steps;
    toolkit::Headless headless(ImVec2(800, 600), false);  // its own fonts first, outside the steps

    std::vector<catalogue::Project> projects;
    steps["decode"] = measure([&] {
        catalogue::LoadResult loaded = catalogue::decodeProjects(text);
        if (loaded) projects = std::move(loaded).value();
    });
    if (long(projects.size()) != count) {
        std::printf("error the catalogue decoded to %zu projects, not %ld\n", projects.size(), count);
        std::fflush(stdout);
        _exit(1);
    }

    steps["icons"] = measure([&] {
        // Kept until all are loaded, as the rows keep them: past the bound on held bytes, files
        // are then left to be read when decoded, as in the rows.
        const base::FolderNames folder = base::FolderNames::list(".", ".png");
        toolkit::PictureLoader loader;
        std::vector<base::Result<toolkit::PictureResource>> icons;
        icons.reserve(projects.size());
        for (const catalogue::Project& p : projects)
            icons.push_back(loader.load(launcher::iconPath(launcher::projectName(p.Path)), &folder));
    });
    steps["icons"].heap = 0;  // what it read is dropped again

    std::shared_ptr<toolkit::TextArea> logText = launcher::makeLogText();
    launcher::LogFunction logMessage = launcher::makeLogMessage(logText);
    auto projectList = std::make_shared<toolkit::ListView>();
    steps["rows"] = measure([&] { launcher::refreshProjects(*projectList, projects, logMessage); });
    auto scrollContainer = std::make_shared<toolkit::VScroll>(projectList);
    auto mainContainer = std::make_shared<toolkit::Border>(logText, scrollContainer);

    toolkit::Focus focus;
    steps["focus"] = measure([&] { focus.reset(mainContainer.get()); });
    steps["content"] = measure([&] { headless.setContent(mainContainer); });
    steps["first_frame"] = measure([&] { headless.frame(); });
    steps["next_frame"] = measure([&] { headless.frame(); });
    // Each letter 0.1 s after the one before, so "project9" is one prefix; "x" matches nothing.
    double time = 0;
    for (char32_t c : std::u32string_view(U"xproject9")) {
        headless.context().focus->typed(c, time += c == U'p' ? 10 : 0.1);
        Step key = measure([&] { headless.frame(); });
        if (key.us > steps["find"].us) steps["find"] = key;
    }
    return steps;
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 100000;
    if (count < 1 || count > 10000000) {
        std::fputs("usage: startup_bench [COUNT], COUNT from 1 to 10,000,000\n", stderr);
        return 2;
    }
    const std::string text = catalogueText(count);

    std::map<std::string, std::vector<double>> times, walls;
    std::map<std::string, long long> heap;
    for (int round = 0; round < 3; ++round) {
        // The child sends its steps' figures through a pipe, in kSteps' order.
        int fds[2];
        if (pipe(fds) != 0) return 1;
        std::fflush(stdout);
        pid_t child = fork();
        if (child < 0) return 1;
        if (child == 0) {
            close(fds[0]);
            std::map<std::string, Step> steps = startUp(text, count);
            Step out[kStepCount];
            for (int i = 0; i < kStepCount; ++i) out[i] = steps[kSteps[i]];
            bool sent = write(fds[1], out, sizeof out) == ssize_t(sizeof out);
            _exit(sent ? 0 : 1);
        }
        close(fds[1]);
        Step in[kStepCount];
        std::size_t got = 0;
        while (got < sizeof in) {
            ssize_t n = read(fds[0], reinterpret_cast<char*>(in) + got, sizeof in - got);
            if (n <= 0) break;
            got += std::size_t(n);
        }
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (got != sizeof in || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("error a round did not finish\n");
            return 1;
        }
        for (int i = 0; i < kStepCount; ++i) {
            times[kSteps[i]].push_back(in[i].us);
            walls[kSteps[i]].push_back(in[i].wallUs);
            if (round == 0) heap[kSteps[i]] = in[i].heap;
        }
    }
    double total = 0;
    for (const char* name : kSteps) {
        std::vector<double>& t = times[name];
        std::sort(t.begin(), t.end());
        const double us = t[t.size() / 2];
        std::vector<double>& w = walls[name];
        std::sort(w.begin(), w.end());
        const double wall = w[w.size() / 2];
        const long long bytes = heap[name];
        const std::string step = name;
        if (step != "icons" && step != "content" && step != "next_frame" && step != "find") total += us;
        std::printf("step %s %.0f %.1f %lld %.1f %.1f\n", name, us, us * 1e3 / double(count), bytes,
                    double(bytes) / double(count), wall * 1e3 / double(count));
    }
    std::printf("info %ld projects: decode, rows, focus and first frame take %.0f ms of CPU in all (%.2f us per project)\n",
                count, total / 1e3, total / double(count));
    return 0;
}
