// The CPU renderer: the launcher's real frames (built headless) drawn by it and by Dear ImGui's
// OpenGL 2 backend on Mesa's software renderer in a hidden window on a private Xvfb, compared
// pixel by pixel; coverage at pixel centres and ties on shared edges against the same OpenGL; and
// draw data that must neither crash nor write outside the image.
#include "catalogue/catalogue.h"
#include "e2e_support.h"
#include "sanitizer_build.h"
#include "toolkit/pictures/picture.h"
#include "toolkit/platform/present_x11.h"
#include "toolkit/render/cpu_renderer.h"
#include "toolkit/render/image_renderer.h"
#include "toolkit/testing/headless.h"
#include "toolkit/widgets/containers.h"
#include "toolkit/widgets/list_view.h"
#include "toolkit/widgets/text_area.h"
#include "window/activity_log.h"
#include "window/project_rows.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl2.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using toolkit::CpuImage;
using toolkit::CpuRenderer;
using toolkit::CpuTextures;

namespace {

// An image with its own pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    CpuImage image() { return CpuImage{width, height, width, pixels.data()}; }
};

Picture drawCpu(const ImDrawData& data, const CpuTextures& textures, std::uint32_t background) {
    Picture p;
    p.width = int(data.DisplaySize.x * data.FramebufferScale.x);
    p.height = int(data.DisplaySize.y * data.FramebufferScale.y);
    p.pixels.resize(std::size_t(p.width) * std::size_t(p.height));
    CpuImage image = p.image();
    CpuRenderer::clear(image, background);
    CpuRenderer(textures).render(data, image);
    return p;
}

// Dear ImGui's OpenGL 2 backend in a hidden window with an OpenGL 2.1 context, on a private X
// server, drawing from copies of a CPU store's textures.
class GlSide {
public:
    static constexpr int kSide = 1600;  // the largest frame drawn, 800 x 600 units at scale 2

    static GlSide& get() {
        static GlSide side;
        return side;
    }
    bool ready() const { return window_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& display() const { return server_.display(); }

    Picture draw(ImDrawData& data, const CpuTextures& textures, std::uint32_t background) {
        Picture p;
        p.width = int(data.DisplaySize.x * data.FramebufferScale.x);
        p.height = int(data.DisplaySize.y * data.FramebufferScale.y);
        if (!window_ || p.width > kSide || p.height > kSide) return p;
        glfwMakeContextCurrent(window_);
        // The store's textures as OpenGL textures, and the draw data pointed at them meanwhile.
        std::vector<GLuint> names(textures.count());
        if (!names.empty()) glGenTextures(GLsizei(names.size()), names.data());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const toolkit::CpuTexture* found = textures.find(reinterpret_cast<ImTextureID>(i + 1));
            if (!found) continue;  // released
            const toolkit::CpuTexture& t = *found;
            glBindTexture(GL_TEXTURE_2D, names[i]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            const GLint wrap = t.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.width, t.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, t.texels.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        std::vector<ImTextureID> saved;
        for (int n = 0; n < data.CmdListsCount; ++n)
            for (ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) {
                saved.push_back(cmd.TextureId);
                const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(cmd.TextureId);
                cmd.TextureId = reinterpret_cast<ImTextureID>(
                    std::uintptr_t(id >= 1 && id <= names.size() ? names[id - 1] : 0));
            }
        glViewport(0, 0, p.width, p.height);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(float((background >> 16) & 255) / 255, float((background >> 8) & 255) / 255,
                     float(background & 255) / 255, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL2_RenderDrawData(&data);
        glFinish();
        std::size_t k = 0;
        for (int n = 0; n < data.CmdListsCount; ++n)
            for (ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) cmd.TextureId = saved[k++];
        // The framebuffer's bottom rows are the frame's; read bottom up, stored top down.
        std::vector<std::uint32_t> flipped(std::size_t(p.width) * std::size_t(p.height));
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, p.width, p.height, GL_BGRA, GL_UNSIGNED_BYTE, flipped.data());
        p.pixels.resize(flipped.size());
        for (int y = 0; y < p.height; ++y)
            std::copy_n(&flipped[std::size_t(p.height - 1 - y) * std::size_t(p.width)], p.width,
                        &p.pixels[std::size_t(y) * std::size_t(p.width)]);
        if (!names.empty()) glDeleteTextures(GLsizei(names.size()), names.data());
        return p;
    }

private:
    GlSide() {
        if (!server_.start(error_)) return;
        setenv("DISPLAY", server_.display().c_str(), 1);
        if (test_build::sanitizerBuild()) {
            // llvmpipe's JIT deadlocks under the sanitizer's unwinder (e2e_support.cpp says why);
            // softpipe follows the same rasterisation rules.
            setenv("GALLIUM_DRIVER", "softpipe", 1);
            setenv("DRAW_USE_LLVM", "0", 1);
        }
        if (!glfwInit()) {
            error_ = "GLFW could not start";
            return;
        }
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        window_ = glfwCreateWindow(kSide, kSide, "cpu_renderer_test", nullptr, nullptr);
        if (!window_) error_ = "no OpenGL 2.1 context";
    }
    ~GlSide() {
        if (window_) glfwDestroyWindow(window_);
        glfwTerminate();
    }

    e2e::XServer server_;
    GLFWwindow* window_ = nullptr;
    std::string error_;
};

// How far two images are apart, over the colour channels (the window shows no alpha).
struct Difference {
    double mean[3] = {0, 0, 0};  // mean absolute difference per channel
    double within = 1;           // share of pixels within the tolerance on every channel
    int largest = 0;
    int firstX = -1, firstY = -1;  // the first pixel beyond the tolerance
};

Difference compare(const Picture& a, const Picture& b, int tolerance) {
    Difference d;
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() || a.pixels.empty()) {
        d.within = 0;
        d.largest = 255;
        return d;
    }
    std::size_t close = 0;
    double sum[3] = {0, 0, 0};
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int diff = std::abs(int((a.pixels[i] >> (8 * c)) & 255) - int((b.pixels[i] >> (8 * c)) & 255));
            sum[c] += diff;
            worst = std::max(worst, diff);
        }
        d.largest = std::max(d.largest, worst);
        if (worst <= tolerance) {
            ++close;
        } else if (d.firstX < 0) {
            d.firstX = int(i % std::size_t(a.width));
            d.firstY = int(i / std::size_t(a.width));
        }
    }
    for (int c = 0; c < 3; ++c) d.mean[c] = sum[c] / double(a.pixels.size());
    d.within = double(close) / double(a.pixels.size());
    return d;
}

std::string describe(const Difference& d) {
    char text[200];
    std::snprintf(text, sizeof text, "mean |diff| B %.3f G %.3f R %.3f, %.4f %% within, largest %d, first beyond at (%d, %d)",
                  d.mean[0], d.mean[1], d.mean[2], d.within * 100, d.largest, d.firstX, d.firstY);
    return text;
}

// Writes `p` as a binary PPM, for a person to look at when a comparison fails.
void writePpm(const Picture& p, const fs::path& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
    for (std::uint32_t px : p.pixels) {
        const unsigned char rgb[3] = {std::uint8_t(px >> 16), std::uint8_t(px >> 8), std::uint8_t(px)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

#define REQUIRE_GL()                                                       \
    do {                                                                   \
        if (!GlSide::get().ready()) FAIL() << GlSide::get().error();       \
    } while (0)

// ---- The launcher's frames

// A folder with the example's icons under the names of the rows that show one, made the working
// directory for the test (the rows look for icons there).
class LauncherFrames : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("cpu_renderer_test." + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const fs::path example = fs::path(TEST_SOURCE_DIR) / "../example";
        for (const char* name : {"Orbit", "Nebula", "Lighthouse"})
            fs::copy_file(example / (std::string(name) + ".png"), dir_ / (std::string(name) + ".png"));
        fs::copy_file(example / "Orbit.png", dir_ / "مشروع القمر.png");
        fs::copy_file(example / "Nebula.png", dir_ / "星云项目.png");
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    fs::path dir_, previous_;
};

struct Scale {
    const char* name;
    float unit, framebuffer;
};

// The launcher's window content on a headless screen drawn by the CPU side.
struct LauncherScreen {
    toolkit::ImageRenderer renderer;
    toolkit::Headless headless;
    std::shared_ptr<toolkit::TextArea> log;
    std::shared_ptr<toolkit::ListView> list;

    LauncherScreen(bool dark, Scale scale) : headless(ImVec2(800, 600), renderer, dark, scale.unit, scale.framebuffer) {
        std::vector<catalogue::Project> projects;
        for (const char* name : {"Orbit", "Nebula", "Lighthouse", "مشروع القمر", "פרויקט אורה", "परियोजना सूर्य",
                                 "โครงการดาว", "星云项目", "Ελληνικό έργο", "Проект 🚀 ракета", "Ünïcödé façade",
                                 "Comet", "Pulsar", "Quasar"})
            projects.push_back({std::string("/home/dev/") + name, 1.0});
        log = launcher::makeLogText();
        launcher::LogFunction logMessage = launcher::makeLogMessage(log);
        list = std::make_shared<toolkit::ListView>();
        launcher::refreshProjects(*list, projects, logMessage);
        headless.setContent(std::make_shared<toolkit::Border>(log, std::make_shared<toolkit::VScroll>(list)));
        for (const char* line : {"Generate Project Orbit", "Start Project مشروع القمر", "X Project 星云项目",
                                 "Start Project Проект 🚀 ракета"})
            logMessage(line);
        headless.moveMouse(ImVec2(790, 300));  // over nothing that reacts
        headless.frame();
        headless.decodeBetweenFrames();
        for (int i = 0; i < 3; ++i) headless.frame();
    }

    ImVec4 background() { return headless.context().theme->background; }
    std::uint32_t backgroundRgb() {
        const ImVec4 c = background();
        auto byte = [](float f) { return std::uint32_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255)); };
        return byte(c.x) << 16 | byte(c.y) << 8 | byte(c.z);
    }
};

TEST_F(LauncherFrames, DrawTheSamePixelsAsOpenGl) {
    REQUIRE_GL();
    const Scale scales[] = {{"scale 1", 1, 1}, {"scale 2", 2, 1}, {"framebuffer scale 2", 1, 2}};
    for (bool dark : {false, true}) {
        for (const Scale& scale : scales) {
            LauncherScreen launcher(dark, scale);
            // The ring on a button; then on the log, with part of the log selected.
            for (int scene = 0; scene < 2; ++scene) {
                if (scene == 0) {
                    launcher.headless.typeKey(toolkit::FocusKey::next);
                    launcher.headless.typeKey(toolkit::FocusKey::right);
                } else {
                    launcher.log->select({1, 2}, {3, 9});
                    launcher.headless.typeKey(toolkit::FocusKey::previous);  // from the first button to the log
                    launcher.headless.typeKey(toolkit::FocusKey::previous);
                }
                launcher.headless.frame();
                ImDrawData* data = ImGui::GetDrawData();
                ASSERT_TRUE(data && data->Valid);
                // The frame as the CPU side drew it, and again through OpenGL from the same textures.
                const CpuImage* drawn = launcher.renderer.image();
                ASSERT_NE(drawn, nullptr);
                Picture cpu{drawn->width, drawn->height, {}};
                for (int y = 0; y < drawn->height; ++y)
                    cpu.pixels.insert(cpu.pixels.end(), drawn->pixels + std::size_t(y) * std::size_t(drawn->stride),
                                      drawn->pixels + std::size_t(y) * std::size_t(drawn->stride) + drawn->width);
                const Picture gl = GlSide::get().draw(*data, launcher.renderer.cpuTextures(), launcher.backgroundRgb());
                const Difference d = compare(cpu, gl, 24);
                const std::string what = std::string(dark ? "dark, " : "light, ") + scale.name +
                                         (scene == 0 ? ", ring on a button" : ", ring on the log, a selection");
                std::printf("%s: %s\n", what.c_str(), describe(d).c_str());
                const bool fine = d.within >= 0.999 && d.mean[0] <= 1 && d.mean[1] <= 1 && d.mean[2] <= 1;
                EXPECT_TRUE(fine) << what << ": " << describe(d);
                if (!fine) {
                    const std::string stem = std::string(TEST_BINARY_DIR) + "/cpu_renderer_" + (dark ? "dark_" : "light_") +
                                             std::to_string(int(scale.unit)) + std::to_string(int(scale.framebuffer)) +
                                             "_" + std::to_string(scene);
                    writePpm(cpu, stem + "_cpu.ppm");
                    writePpm(gl, stem + "_gl.ppm");
                }
            }
        }
    }
}

// ---- The real window

// The screen's RGB bytes as an image.
Picture fromRgb(const std::string& rgb, int width, int height) {
    Picture p{width, height, std::vector<std::uint32_t>(std::size_t(width) * std::size_t(height), 0)};
    if (rgb.size() != p.pixels.size() * 3) return Picture{};
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = std::uint32_t(std::uint8_t(rgb[i * 3])) << 16 | std::uint32_t(std::uint8_t(rgb[i * 3 + 1])) << 8 |
                      std::uint8_t(rgb[i * 3 + 2]);
    return p;
}

// The launcher's window on the example's catalogue, drawn on the CPU and by the same program
// linked with the OpenGL renderer, at scales 1 and 2, looks the same on screen.
TEST(Window, LooksAsItDoesWithOpenGl) {
    const fs::path example = fs::path(TEST_SOURCE_DIR) / "../example";
    for (int scale : {1, 2}) {
        const int width = std::min(800 * scale, 1280), height = std::min(600 * scale, 1024);  // on the screen
        Picture shots[2];
        for (int side = 0; side < 2; ++side) {
            e2e::Run run("cpu_renderer_window");
            for (const auto& entry : fs::directory_iterator(example))
                if (entry.path().extension() == ".png" || entry.path().filename() == "projects.json")
                    fs::copy_file(entry.path(), run.work / entry.path().filename());
            if (side == 1) run.launcher.setBinary(TEST_BINARY_DIR "/tests/launcher_gl");
            std::string error;
            ASSERT_NE(run.start(error, scale), 0u) << error;
            // Icons decoded and drawn, nothing left to do.
            ASSERT_TRUE(e2e::waitUntilIdle(run.launcher.pid(), std::chrono::milliseconds(500),
                                           std::chrono::seconds(20 * test_build::slowdown())));
            shots[side] = fromRgb(run.x.grab(0, 0, width, height), width, height);
            EXPECT_EQ(run.close(), "");
            // Rows, text and icons: many colours, not a window left blank.
            std::vector<std::uint32_t> colours = shots[side].pixels;
            std::sort(colours.begin(), colours.end());
            EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 200) << side;
        }
        const Difference d = compare(shots[0], shots[1], 24);
        std::printf("the window at scale %d, CPU against OpenGL: %s\n", scale, describe(d).c_str());
        EXPECT_TRUE(d.within >= 0.999 && d.mean[0] <= 1 && d.mean[1] <= 1 && d.mean[2] <= 1)
            << "scale " << scale << ": " << describe(d);
    }
}

// ---- Draw data made by hand

// One draw list of triangles, drawn over a display of `width` x `height` pixels.
struct Scene {
    ImDrawList list{ImGui::GetDrawListSharedData()};
    ImDrawData data;
    ImDrawList* lists[1] = {&list};

    Scene(int width, int height, ImVec2 scale = ImVec2(1, 1)) {
        list._ResetForNewFrame();
        list.Flags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex | ImDrawListFlags_AntiAliasedFill;
        list.PushClipRect(ImVec2(0, 0), ImVec2(float(width) / scale.x, float(height) / scale.y));
        list.PushTextureID(nullptr);
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.DisplayPos = ImVec2(0, 0);
        data.DisplaySize = ImVec2(float(width) / scale.x, float(height) / scale.y);
        data.FramebufferScale = scale;
    }
    void triangle(ImVec2 a, ImVec2 b, ImVec2 c, ImU32 colour, ImVec2 uv = ImVec2(0, 0)) {
        triangle(a, b, c, colour, colour, colour, uv, uv, uv);
    }
    void triangle(ImVec2 a, ImVec2 b, ImVec2 c, ImU32 ca, ImU32 cb, ImU32 cc, ImVec2 ua, ImVec2 ub, ImVec2 uc) {
        list.PrimReserve(3, 3);
        const ImDrawIdx base = ImDrawIdx(list._VtxCurrentIdx);
        list.PrimWriteVtx(a, ua, ca);
        list.PrimWriteVtx(b, ub, cb);
        list.PrimWriteVtx(c, uc, cc);
        list.PrimWriteIdx(base);
        list.PrimWriteIdx(ImDrawIdx(base + 1));
        list.PrimWriteIdx(ImDrawIdx(base + 2));
    }
    void finish() {
        data.TotalVtxCount = list.VtxBuffer.Size;
        data.TotalIdxCount = list.IdxBuffer.Size;
    }
};

// A Dear ImGui context for draw lists made by hand.
class HandMade : public ::testing::Test {
protected:
    // A frame begun, so that draw lists know the font atlas's white texel and line textures.
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(200, 160);
        io.Fonts->Build();
        ImGui::NewFrame();
    }
    void TearDown() override { ImGui::DestroyContext(context_); }
    ImGuiContext* context_ = nullptr;
};

// Triangles whose edges run through pixel centres in every direction, half transparent, so that
// a pixel drawn by both triangles of a shared edge, or by neither, differs from OpenGL at once;
// rectangles on half pixels; textures sampled between texels, clamped and wrapped.
TEST_F(HandMade, CoverageAndSamplingMatchOpenGl) {
    REQUIRE_GL();
    // The sanitizer build draws with softpipe (see GlSide), which draws a centre on a horizontal
    // edge for the triangle below it where llvmpipe, the renderer the program meets, draws it for
    // the one above.
    if (test_build::sanitizerBuild()) GTEST_SKIP() << "softpipe breaks ties on horizontal edges the other way";
    CpuTextures textures;
    toolkit::Pixels checker{4, 4, {}};
    for (int i = 0; i < 16; ++i) {
        const bool on = (i % 4 + i / 4) % 2 == 0;
        checker.rgba.insert(checker.rgba.end(), {std::uint8_t(on ? 250 : 10), std::uint8_t(i * 16), 90, std::uint8_t(on ? 255 : 128)});
    }
    const ImTextureID checkerId = textures.upload(checker);
    const ImTextureID one = textures.upload(toolkit::Pixels{1, 1, {30, 200, 120, 200}});
    for (ImVec2 scale : {ImVec2(1, 1), ImVec2(2, 2)}) {
        Scene s(200, 160, scale);
        const ImU32 half = IM_COL32(200, 60, 20, 128), other = IM_COL32(20, 90, 220, 128);
        // A fan around (40.5, 40.5): 16 triangles, edges through pixel centres at every slope.
        const ImVec2 centre(40.5f / scale.x, 40.5f / scale.y);
        const float r = 30 / scale.x;
        for (int i = 0; i < 16; ++i) {
            const float a0 = float(i) * 3.14159265f / 8, a1 = float(i + 1) * 3.14159265f / 8;
            auto at = [&](float a) {
                return ImVec2(std::round((centre.x + r * std::cos(a)) * 2) / 2, std::round((centre.y + r * std::sin(a)) * 2) / 2);
            };
            s.triangle(centre, at(a0), at(a1), i % 2 ? half : other);
        }
        // Axis-aligned edges on centres: a square of two triangles each way round.
        s.triangle(ImVec2(80.5f, 10.5f), ImVec2(100.5f, 10.5f), ImVec2(100.5f, 30.5f), half);
        s.triangle(ImVec2(80.5f, 10.5f), ImVec2(100.5f, 30.5f), ImVec2(80.5f, 30.5f), other);
        s.triangle(ImVec2(110.5f, 10.5f), ImVec2(110.5f, 30.5f), ImVec2(130.5f, 30.5f), half);
        s.triangle(ImVec2(110.5f, 10.5f), ImVec2(130.5f, 30.5f), ImVec2(130.5f, 10.5f), other);
        // Rectangles as Dear ImGui writes them, on half and quarter pixels, solid and blended.
        s.list.AddRectFilled(ImVec2(80.5f, 40.5f), ImVec2(120.5f, 50.5f), IM_COL32(250, 250, 0, 255));
        s.list.AddRectFilled(ImVec2(80.25f, 52.75f), ImVec2(120.75f, 60.25f), half);
        s.list.AddRectFilledMultiColor(ImVec2(130, 40), ImVec2(190, 70), IM_COL32(255, 0, 0, 255),
                                       IM_COL32(0, 255, 0, 200), IM_COL32(0, 0, 255, 100), IM_COL32(255, 255, 255, 0));
        // Anti-aliased shapes: rounded rectangles, a circle, lines.
        s.list.AddRectFilled(ImVec2(10, 80), ImVec2(70, 110), IM_COL32(90, 160, 250, 255), 6);
        s.list.AddRect(ImVec2(80.5f, 80.5f), ImVec2(140.5f, 110.5f), IM_COL32(240, 240, 240, 255), 4, 0, 2);
        s.list.AddCircleFilled(ImVec2(170, 95), 14.3f, IM_COL32(255, 128, 0, 220));
        s.list.AddLine(ImVec2(10, 150), ImVec2(190, 120), IM_COL32(255, 255, 255, 255), 1.5f);
        // Textures: scaled up between texels, at one texel a pixel, 1 x 1, the font atlas's lines.
        s.list.PushTextureID(checkerId);
        s.list.AddImage(checkerId, ImVec2(10, 115), ImVec2(47, 148));
        s.list.AddImage(checkerId, ImVec2(50, 120), ImVec2(54, 124));
        s.list.AddImage(checkerId, ImVec2(60, 115), ImVec2(90, 145), ImVec2(-0.5f, -0.5f), ImVec2(1.5f, 1.5f));
        s.list.PopTextureID();
        s.list.PushTextureID(one);
        s.list.AddImage(one, ImVec2(95, 115), ImVec2(120, 140), ImVec2(-3, -3), ImVec2(4, 4));
        s.list.PopTextureID();
        s.finish();
        // Dear ImGui's own atlas for the white texel of its fills and the textured lines.
        ImGui::GetIO().Fonts->SetTexID(nullptr);
        const ImTextureID font = textures.uploadFontAtlas(*ImGui::GetIO().Fonts);
        for (ImDrawCmd& cmd : s.list.CmdBuffer)
            if (!cmd.TextureId) cmd.TextureId = font;

        const Picture cpu = drawCpu(s.data, textures, 0x202020);
        const Picture gl = GlSide::get().draw(s.data, textures, 0x202020);
        const Difference d = compare(cpu, gl, 3);
        std::printf("hand-made scene at scale %.0f: %s\n", scale.x, describe(d).c_str());
        EXPECT_EQ(d.within, 1.0) << "scale " << scale.x << ": " << describe(d);
        if (d.within < 1) {
            writePpm(cpu, std::string(TEST_BINARY_DIR) + "/cpu_renderer_hand_cpu.ppm");
            writePpm(gl, std::string(TEST_BINARY_DIR) + "/cpu_renderer_hand_gl.ppm");
        }
    }
}

// An image framed by guard pixels on every side, to catch a write outside it.
struct Guarded {
    static constexpr int kGuard = 16;
    static constexpr std::uint32_t kMark = 0x5a5a5a5a;
    int width, height, stride;
    std::vector<std::uint32_t> storage;
    CpuImage image;

    Guarded(int w, int h) : width(w), height(h), stride(w + 2 * kGuard), storage(std::size_t(stride) * std::size_t(h + 2 * kGuard), kMark) {
        image = CpuImage{w, h, stride, &storage[std::size_t(kGuard) * std::size_t(stride) + kGuard]};
        CpuRenderer::clear(image, 0);
    }
    std::uint32_t at(int x, int y) const { return image.pixels[std::size_t(y) * std::size_t(stride) + std::size_t(x)]; }
    bool guardsIntact() const {
        for (int y = 0; y < height + 2 * kGuard; ++y)
            for (int x = 0; x < stride; ++x) {
                const bool inside = x >= kGuard && x < kGuard + width && y >= kGuard && y < kGuard + height;
                if (!inside && storage[std::size_t(y) * std::size_t(stride) + std::size_t(x)] != kMark) return false;
            }
        return true;
    }
    // The number of pixels that are no longer the cleared black.
    int changed() const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += at(x, y) != 0xff000000u;
        return n;
    }
};

TEST_F(HandMade, OddDrawDataDrawsWhatFitsAndNothingOutside) {
    CpuTextures textures;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const ImU32 red = IM_COL32(255, 0, 0, 255);
    struct Case {
        const char* what;
        std::vector<ImVec2> triangles;  // three corners each
        ImVec4 clip;
        int changed;  // pixels drawn in the 64 x 48 image; -1: any number
    };
    const std::vector<Case> cases = {
        {"nothing", {}, ImVec4(0, 0, 64, 48), 0},
        {"a point", {{10, 10}, {10, 10}, {10, 10}}, ImVec4(0, 0, 64, 48), 0},
        {"a line", {{0, 0}, {30, 30}, {60, 60}}, ImVec4(0, 0, 64, 48), 0},
        {"a line along a row of centres", {{0, 10.5f}, {30, 10.5f}, {60, 10.5f}}, ImVec4(0, 0, 64, 48), 0},
        {"clip far outside", {{-100, -100}, {500, -100}, {-100, 500}}, ImVec4(-1e6f, -1e6f, 1e6f, 1e6f), 64 * 48},
        {"clip inverted", {{0, 0}, {64, 0}, {0, 64}}, ImVec4(40, 40, 10, 10), 0},
        {"clip left of the image", {{0, 0}, {64, 0}, {0, 64}}, ImVec4(-50, 0, -10, 48), 0},
        {"clip of NaN", {{0, 0}, {64, 0}, {0, 64}}, ImVec4(nan, 0, 64, 48), -1},
        {"clip 10 x 5", {{-1e3f, -1e3f}, {1e3f, -1e3f}, {0, 1e3f}}, ImVec4(20, 20, 30, 25), 50},
        {"huge", {{-1e30f, -1e30f}, {1e30f, -1e30f}, {0, 1e30f}}, ImVec4(0, 0, 64, 48), 64 * 48},
        {"beyond fixed point", {{-5e6f, -5e6f}, {5e6f, -5e6f}, {0, 5e6f}}, ImVec4(0, 0, 64, 48), 64 * 48},
        {"huge and thin", {{-1e20f, 10}, {1e20f, 10}, {1e20f, 10.0001f}}, ImVec4(0, 0, 64, 48), -1},
        {"infinite", {{-inf, 0}, {inf, 0}, {0, inf}}, ImVec4(0, 0, 64, 48), 0},
        {"NaN", {{nan, 0}, {10, 0}, {0, 10}}, ImVec4(0, 0, 64, 48), 0},
    };
    for (const Case& c : cases) {
        Guarded g(64, 48);
        Scene s(64, 48);
        for (std::size_t i = 0; i + 2 < c.triangles.size(); i += 3)
            s.triangle(c.triangles[i], c.triangles[i + 1], c.triangles[i + 2], red);
        s.list.CmdBuffer.back().ClipRect = c.clip;
        s.finish();
        CpuRenderer(textures).render(s.data, g.image);
        EXPECT_TRUE(g.guardsIntact()) << c.what;
        if (c.changed >= 0) {
            EXPECT_EQ(g.changed(), c.changed) << c.what;
        }
    }

    // Lists and commands with nothing in them, or indices past the vertices: nothing drawn.
    Guarded g(64, 48);
    ImDrawData empty;
    empty.DisplaySize = ImVec2(64, 48);
    empty.FramebufferScale = ImVec2(1, 1);
    CpuRenderer(textures).render(empty, g.image);
    Scene broken(64, 48);
    broken.triangle(ImVec2(0, 0), ImVec2(64, 0), ImVec2(0, 48), red);
    broken.list.IdxBuffer[1] = 999;
    broken.list.CmdBuffer.back().ElemCount += 7;  // past the index buffer
    broken.finish();
    CpuRenderer(textures).render(broken.data, g.image);
    broken.list.CmdBuffer.back().ElemCount = 3;
    broken.list.CmdBuffer.back().IdxOffset = 5000;
    CpuRenderer(textures).render(broken.data, g.image);
    EXPECT_EQ(g.changed(), 0);
    EXPECT_TRUE(g.guardsIntact());

    // An image smaller than the display: drawn up to its edges only.
    Guarded small(20, 10);
    Scene all(64, 48);
    all.triangle(ImVec2(-10, -10), ImVec2(200, -10), ImVec2(-10, 200), red);
    all.finish();
    CpuRenderer(textures).render(all.data, small.image);
    EXPECT_EQ(small.changed(), 200);
    EXPECT_TRUE(small.guardsIntact());
}

// Two triangles sharing an edge draw each pixel once, in every orientation and winding; with
// half-transparent colour, a pixel drawn twice is darker.
TEST_F(HandMade, ASharedEdgeDrawsEachPixelOnce) {
    CpuTextures textures;
    const ImU32 half = IM_COL32(255, 255, 255, 128);
    const ImVec2 corners[4] = {{3.5f, 2.5f}, {40.5f, 7.5f}, {35.5f, 30.5f}, {6.5f, 27.5f}};
    for (int start = 0; start < 4; ++start) {
        for (bool reversed : {false, true}) {
            Guarded g(48, 36);
            Scene s(48, 36);
            const ImVec2 a = corners[start], b = corners[(start + 1) % 4], c = corners[(start + 2) % 4],
                         d = corners[(start + 3) % 4];
            if (reversed) {
                s.triangle(a, c, b, half);
                s.triangle(a, d, c, half);
            } else {
                s.triangle(a, b, c, half);
                s.triangle(a, c, d, half);
            }
            s.finish();
            CpuRenderer(textures).render(s.data, g.image);
            int once = 0, twice = 0;
            for (int y = 0; y < 36; ++y)
                for (int x = 0; x < 48; ++x) {
                    const std::uint32_t p = g.at(x, y) & 0xff;
                    once += p == 128;
                    twice += p > 128;
                }
            EXPECT_EQ(twice, 0) << start << reversed;
            EXPECT_GT(once, 600) << start << reversed;
        }
    }
}

// Images reach the window whole and in part, at any size, through shared memory and without.
TEST(X11Presenter, ShowsTheImageWithSharedMemoryAndWithout) {
    REQUIRE_GL();  // its server
    Display* display = XOpenDisplay(GlSide::get().display().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 48, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent event; XNextEvent(display, &event), event.type != MapNotify;) {
    }
    auto shown = [&](int x, int y) {
        XImage* got = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long pixel = got ? XGetPixel(got, 0, 0) & 0xffffff : 0x1000000;
        if (got) XDestroyImage(got);
        return pixel;
    };
    for (bool shared : {true, false}) {
        toolkit::X11Presenter presenter(display, window, shared);
        for (int width : {64, 40}) {
            CpuImage* image = presenter.image(width, 48);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(presenter.sharedMemory(), shared);
            auto pattern = [](int x, int y) { return std::uint32_t(x * 4) << 16 | std::uint32_t(y * 5) << 8 | std::uint32_t(x + y); };
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < width; ++x) image->pixels[y * image->stride + x] = 0xff000000u | pattern(x, y);
            presenter.present();
            for (auto [x, y] : {std::pair{0, 0}, {width - 1, 0}, {13, 29}, {width - 1, 47}})
                EXPECT_EQ(shown(x, y), pattern(x, y)) << shared << " " << width << " at " << x << ", " << y;
            // A new colour everywhere, shown in one rectangle only.
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < width; ++x) image->pixels[y * image->stride + x] = 0xff123456u;
            const toolkit::PixelRect damage[] = {{10, 12, 20, 30}, {-5, -5, 2, 2}};
            presenter.present(damage);
            EXPECT_EQ(shown(10, 12), 0x123456u);
            EXPECT_EQ(shown(19, 29), 0x123456u);
            EXPECT_EQ(shown(0, 0), 0x123456u);
            EXPECT_EQ(shown(20, 30), pattern(20, 30));
            EXPECT_EQ(shown(9, 12), pattern(9, 12));
        }
        // A plain image sends only what changed since the last present, until the window says
        // it lost what it showed: paint over the window behind the presenter's back to see.
        CpuImage* image = presenter.image(40, 48);
        presenter.present();
        GC gc = XCreateGC(display, window, 0, nullptr);
        XSetForeground(display, gc, 0x00ff00);
        XFillRectangle(display, window, gc, 30, 0, 10, 8);
        XSync(display, False);
        for (int y = 20; y < 23; ++y)
            for (int x = 5; x < 9; ++x) image->pixels[y * image->stride + x] = 0xff0000ffu;
        presenter.present();
        EXPECT_EQ(shown(5, 20), 0x0000ffu) << shared;
        EXPECT_EQ(shown(8, 22), 0x0000ffu) << shared;
        EXPECT_EQ(shown(35, 4), shared ? 0x123456u : 0x00ff00u) << shared;  // shared memory sends it all
        presenter.invalidate();
        presenter.present();
        EXPECT_EQ(shown(35, 4), 0x123456u) << shared;
        XFreeGC(display, gc);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

TEST(CpuTextures, KeepWhatWasUploadedAndIgnoreWhatDoesNotFit) {
    CpuTextures store;
    EXPECT_EQ(store.upload(toolkit::Pixels{2, 2, {1, 2, 3}}), nullptr);  // too few bytes
    EXPECT_EQ(store.upload(toolkit::Pixels{0, 2, {}}), nullptr);
    EXPECT_EQ(store.createTexture(0, 16, CpuTextures::Format::alpha), nullptr);
    EXPECT_EQ(store.createTexture(5000, 16, CpuTextures::Format::alpha), nullptr);
    const ImTextureID picture = store.upload(toolkit::Pixels{1, 1, {10, 20, 30, 40}});
    ASSERT_NE(store.find(picture), nullptr);
    EXPECT_EQ(store.find(picture)->texels.at(0), toolkit::packRgba(10, 20, 30, 40));

    const ImTextureID page = store.createTexture(4, 3, CpuTextures::Format::alpha);
    ASSERT_NE(page, nullptr);
    const std::uint8_t coverage[2] = {7, 255};
    store.updateTexture(page, 2, 1, 2, 1, CpuTextures::Format::alpha, coverage);
    const std::uint8_t colour[4] = {1, 2, 3, 4};
    store.updateTexture(page, 0, 2, 1, 1, CpuTextures::Format::rgba, colour);
    store.updateTexture(page, 3, 2, 2, 1, CpuTextures::Format::alpha, coverage);   // past the right edge
    store.updateTexture(page, -1, 0, 1, 1, CpuTextures::Format::alpha, coverage);  // before the left edge
    store.updateTexture(reinterpret_cast<ImTextureID>(std::uintptr_t(99)), 0, 0, 1, 1, CpuTextures::Format::alpha, coverage);
    const std::vector<std::uint32_t>& t = store.find(page)->texels;
    const std::vector<std::uint32_t> expected = {0, 0, 0, 0, 0, 0, 0x07ffffff, 0xffffffff, toolkit::packRgba(1, 2, 3, 4), 0, 0, 0};
    EXPECT_EQ(t, expected);
    EXPECT_EQ(store.find(nullptr), nullptr);
    EXPECT_EQ(store.find(reinterpret_cast<ImTextureID>(std::uintptr_t(99))), nullptr);
}

}  // namespace
