// Picture resources and the image element: which paths are read, that decoding waits until a
// frame is on screen, is spread over frames and between them, yields to input, and yields a
// texture no larger than drawn; that textures not drawn lately are given back under a budget and
// the pictures decode again when they show.
#include "base/folder.h"
#include "toolkit/pictures/decode_queue.h"
#include "toolkit/pictures/picture_batch.h"
#include "toolkit/pictures/picture_file.h"
#include "toolkit/render/image_renderer.h"
#include "toolkit/widgets/containers.h"
#include "toolkit/testing/headless.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/widgets.h"

#include "png_writer.h"
#include "sanitizer_build.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const fs::path kOrbit = fs::path(TEST_SOURCE_DIR) / "../example/Orbit.png";  // 64 x 64

class LoadPicture : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("image_test." + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(LoadPicture, ReadsRegularFilesWholeAndNothingElse) {
    fs::copy_file(kOrbit, dir / "icon.png");
    std::ofstream(dir / "empty.png").close();
    std::ofstream(dir / "text.png") << "not a picture";
    fs::create_directory(dir / "folder.png");
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    fs::create_symlink(dir / "icon.png", dir / "link.png");

    EXPECT_EQ(toolkit::loadPicture((dir / "icon.png").string())->bytes(), fileBytes(kOrbit));
    EXPECT_EQ(toolkit::loadPicture((dir / "link.png").string())->bytes(), fileBytes(kOrbit));
    EXPECT_TRUE(toolkit::loadPicture((dir / "empty.png").string())->bytes().empty());
    EXPECT_EQ(toolkit::loadPicture((dir / "text.png").string())->bytes().size(), 13u);

    auto start = std::chrono::steady_clock::now();
    for (std::string path : {(dir / "missing.png").string(), (dir / "folder.png").string(),
                             (dir / "fifo.png").string(), std::string("/dev/zero"), std::string()})
        EXPECT_FALSE(toolkit::loadPicture(path)) << path;
    // A NUL byte ends a C path early; this one would otherwise read icon.png.
    EXPECT_FALSE(toolkit::loadPicture((dir / "icon.png").string() + std::string("\0.x", 3)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));  // nothing blocked
}

// What a load gave, to compare one way of loading with another: the bytes held, the deferred
// path, or a failure.
std::string outcome(const base::Result<toolkit::PictureResource>& loaded) {
    if (!loaded) return "failed";
    if (loaded->isDeferred()) return "deferred " + loaded->path();
    return "bytes " + std::string(loaded->bytes().begin(), loaded->bytes().end());
}

// "<prefix><i>.png"
std::string numbered(const char* prefix, int i) {
    std::string name = prefix;
    name += std::to_string(i);
    name += ".png";
    return name;
}

// A batch in a fresh working folder, against a loader with a listing of that folder.
class PictureBatch : public ::testing::Test {
protected:
    void SetUp() override {
        old = fs::current_path();
        dir = fs::temp_directory_path() / ("picture_batch_test." + std::to_string(getpid()));
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }
    // Loads `paths` one by one as a loader does, then as a batch on `workers` threads.
    using Loads = std::vector<base::Result<toolkit::PictureResource>>;
    static Loads oneByOne(const std::vector<std::string>& paths) {
        const base::FolderNames folder = base::FolderNames::list(".", ".png");
        toolkit::PictureLoader loader;
        Loads loads;
        for (const std::string& path : paths) loads.push_back(loader.load(path, &folder));
        return loads;
    }
    static Loads batch(const std::vector<std::string>& paths, unsigned workers) {
        toolkit::PictureBatch pictures(".", ".png");
        for (const std::string& path : paths) pictures.add(path);
        pictures.start(workers);
        Loads loads;
        for (std::size_t i = 0; i < paths.size(); ++i) loads.push_back(pictures.take(i));
        return loads;
    }
    static std::vector<std::string> outcomes(const Loads& loads) {
        std::vector<std::string> out;
        for (const auto& loaded : loads) out.push_back(outcome(loaded));
        return out;
    }
    fs::path old, dir;
};

TEST_F(PictureBatch, LoadsWhatALoaderLoadsInOrder) {
    // Enough names that the files are read ahead (and the listing may still be under way when
    // reading starts), with every kind of entry among them.
    for (int i = 0; i < 2000; ++i) std::ofstream(numbered("p", i)) << "picture " << i;
    fs::create_directory("folder.png");
    ASSERT_EQ(mkfifo("fifo.png", 0600), 0);
    std::ofstream("empty.png").close();
    fs::create_symlink("p1.png", "link.png");
    fs::create_symlink("nowhere", "dangling.png");
    std::vector<std::string> paths;
    for (int i = 0; i < 2600; ++i) {
        paths.push_back(numbered(i % 4 == 3 ? "missing" : "p", i));
        if (i % 500 == 0) {
            for (const char* special : {"folder.png", "fifo.png", "empty.png", "link.png", "dangling.png", "p1.png",
                                        "./p2.png", "p3", "", "/.png"})
                paths.push_back(special);
            paths.push_back(std::string("p4.png\0x", 8));
            paths.push_back(std::string(300, 'n') + ".png");
        }
    }
    const std::vector<std::string> expected = outcomes(oneByOne(paths));
    EXPECT_EQ(expected[0], "bytes picture 0");
    for (unsigned workers : {0u, 1u, 4u}) {
        const std::vector<std::string> got = outcomes(batch(paths, workers));
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << "path " << i << " (" << paths[i] << "), " << workers << " workers";
    }
}

TEST_F(PictureBatch, KeepsTheBoundOnHeldBytesAsALoaderDoes) {
    // Small icons among large files of several sizes, 30 MiB in all: past the bound, files are
    // deferred, and which ones must not depend on the threads.
    std::vector<std::string> paths;
    for (int i = 0; i < 120; ++i) {
        const std::string name = numbered("f", i);
        const std::size_t size = i % 4 == 0 ? (std::size_t(i % 3) + 1) << 19 : 100;
        std::ofstream(name, std::ios::binary) << std::string(size, char('a' + i % 26));
        paths.push_back(name);
    }
    // Files that report the largest size there is (sparse, where the file system holds them) are
    // deferred unread, and several claimed at once by the workers wrap no sum.
    const fs::path huge = fs::path("/dev/shm") / ("picture_batch_huge." + std::to_string(getpid()));
    if (std::ofstream(huge).good() && ::truncate(huge.c_str(), std::numeric_limits<off_t>::max()) == 0) {
        for (int i = 0; i < 24; ++i) {
            fs::create_symlink(huge, numbered("huge", i));
            paths.insert(paths.begin() + 5 * i, numbered("huge", i));
        }
    }
    // Each loader keeps its own state of the bound, so every run starts alike.
    const std::vector<std::string> expected = outcomes(oneByOne(paths));
    const auto deferred = std::count_if(expected.begin(), expected.end(),
                                        [](const std::string& o) { return o.starts_with("deferred"); });
    EXPECT_GT(deferred, 0);
    EXPECT_LT(std::size_t(deferred), paths.size());
    for (int round = 0; round < 3; ++round) EXPECT_EQ(outcomes(batch(paths, 4)), expected) << round;
    fs::remove(huge);
}

#if defined(__linux__)
// The process's address space in bytes (VmSize), or 0.
std::uint64_t addressSpace() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:")) return std::strtoull(line.c_str() + 7, nullptr, 10) << 10;
    return 0;
}

TEST_F(PictureBatch, LoadsAllItselfWhenNoThreadCanStart) {
    // The sanitizers reserve address space far past any limit that would leave no room for a
    // thread's stack.
    if (test_build::sanitizerBuild()) GTEST_SKIP() << "needs a plain build";
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i) {
        if (i % 3 != 2) std::ofstream(numbered("p", i)) << "picture " << i;
        paths.push_back(numbered("p", i));
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Most of the bound held already, so the batch's buffer is small; then too little address
        // space left for any thread's stack.
        const toolkit::PictureResource held(std::vector<std::uint8_t>(toolkit::kMaxHeldPictureBytes - (64 << 10)));
        const std::vector<std::string> expected = outcomes(oneByOne(paths));
        const rlimit limit{addressSpace() + (2 << 20), addressSpace() + (2 << 20)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        // Stacks of threads that have ended are kept for new ones: threads that wait are started
        // until none more can be, so none is left for the batch.
        static std::atomic<bool> release{false};
        auto* waiting = new std::vector<base::Thread>;
        for (;;) {
            base::Result<base::Thread> thread = base::Thread::start("waiting", [] { release.wait(false); });
            if (!thread) break;
            waiting->push_back(std::move(thread).value());
            if (waiting->size() > 1000) _exit(2);  // threads still start: nothing to show
        }
        _exit(outcomes(batch(paths, 4)) == expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "threads still start under the address space limit";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST(Image, DecodesAfterTheFirstFrameOnScreenToTheDrawnSize) {
    for (float framebufferScale : {1.0f, 2.0f}) {
        toolkit::Headless screen(ImVec2(400, 300), true, 1.0f, framebufferScale);
        // Time enough in a frame to decode what it draws, however slow the build or the machine.
        toolkit::DecodeQueue queue(std::chrono::hours(1));
        screen.context().decodes = &queue;
        // 32 x 20 units: a 64 x 64 picture fits within 32 x 20 (64 x 40) framebuffer pixels.
        auto image = std::make_shared<toolkit::Image>(toolkit::PictureResource(fileBytes(kOrbit)),
                                                      ImVec2(32, 20));
        auto box = std::make_shared<toolkit::HBox>(std::vector<toolkit::ElementPtr>{image});
        auto list = std::make_shared<toolkit::VBox>();
        list->add(box);
        EXPECT_TRUE(image->pending());
        screen.setContent(list);
        EXPECT_TRUE(screen.uploads().empty());  // nothing decoded before it is drawn
        screen.frame();
        // The first frame shows an empty slot: decoding would only have delayed it.
        EXPECT_TRUE(screen.uploads().empty());
        EXPECT_TRUE(image->pending());
        EXPECT_FALSE(image->showsFileIcon());
        EXPECT_EQ(screen.context().decodes->waiting(), 1);
        screen.frame();
        ASSERT_EQ(screen.uploads().size(), 1u);
        EXPECT_EQ(screen.context().decodes->waiting(), 0);
        EXPECT_EQ(screen.uploads()[0].x, 32 * framebufferScale);
        EXPECT_EQ(screen.uploads()[0].y, 20 * framebufferScale);
        EXPECT_FALSE(image->pending());
        EXPECT_FALSE(image->showsFileIcon());
    }
}

TEST(Image, BytesThatDoNotDecodeShowTheFileIcon) {
    toolkit::Headless screen(ImVec2(400, 300));
    auto bad = std::make_shared<toolkit::Image>(
        toolkit::PictureResource(std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'p', 'n', 'g'}), ImVec2(32, 32));
    auto empty = std::make_shared<toolkit::Image>(toolkit::PictureResource(), ImVec2(32, 32));
    auto builtin = std::make_shared<toolkit::Image>(toolkit::BuiltinIcon::file, ImVec2(32, 32));
    screen.setContent(std::make_shared<toolkit::HBox>(std::vector<toolkit::ElementPtr>{bad, empty, builtin}));
    screen.frame();
    EXPECT_TRUE(bad->pending());  // not yet tried: an empty slot, not the "file" icon
    EXPECT_TRUE(builtin->showsFileIcon());
    screen.frame();
    EXPECT_TRUE(bad->showsFileIcon());
    EXPECT_TRUE(empty->showsFileIcon());
    EXPECT_TRUE(builtin->showsFileIcon());
    EXPECT_TRUE(screen.uploads().empty());
}

// A screen of `count` images side by side, each 8 x 8 units, of Orbit or of `bytes`.
struct Strip {
    explicit Strip(int count, toolkit::DecodeQueue* queue = nullptr, std::vector<std::uint8_t> bytes = fileBytes(kOrbit))
        : Strip(std::vector<std::vector<std::uint8_t>>(std::size_t(count), bytes), queue) {}
    // One image of each of `pictures`, in order.
    Strip(const std::vector<std::vector<std::uint8_t>>& pictures, toolkit::DecodeQueue* queue)
        : screen(ImVec2(800, 100)) {
        row = std::make_shared<toolkit::HBox>(std::vector<toolkit::ElementPtr>{});
        for (const std::vector<std::uint8_t>& bytes : pictures) {
            images.push_back(std::make_shared<toolkit::Image>(toolkit::PictureResource(bytes), ImVec2(8, 8)));
            row->add(images.back());
        }
        if (queue) screen.context().decodes = queue;
        screen.setContent(row);
    }
    int pending() const {
        int n = 0;
        for (const auto& image : images) n += image->pending();
        return n;
    }
    toolkit::Headless screen;
    std::shared_ptr<toolkit::HBox> row;
    std::vector<std::shared_ptr<toolkit::Image>> images;
};

TEST(DecodeQueue, DecodesWithinFramesAndBetweenThemUntilNoneWaits) {
    // No time in frames at all: images start when drawn, and go on between frames.
    toolkit::DecodeQueue none(std::chrono::nanoseconds(0));
    Strip strip(5, &none);
    strip.screen.frame();  // the first frame on screen decodes nothing
    EXPECT_EQ(strip.pending(), 5);
    EXPECT_EQ(none.waiting(), 5);
    EXPECT_FALSE(none.busy());
    strip.screen.frame();
    EXPECT_EQ(none.waiting(), 0);
    EXPECT_TRUE(none.busy());
    EXPECT_TRUE(strip.images[0]->decoding());
    EXPECT_TRUE(none.runBetweenFrames(std::chrono::seconds(5)));
    EXPECT_FALSE(none.busy());
    strip.screen.frame();
    EXPECT_EQ(strip.pending(), 0);
    EXPECT_EQ(strip.screen.uploads().size(), 5u);

    // With time enough in a frame, the frame decodes every icon it draws and shows it.
    toolkit::DecodeQueue ample(std::chrono::hours(1));
    Strip all(40, &ample);
    all.screen.frame();
    all.screen.frame();
    EXPECT_EQ(all.pending(), 0);
    EXPECT_FALSE(ample.busy());
    EXPECT_EQ(all.screen.uploads().size(), 40u);

    // With the default budget, the frames alone decode them all, however slow the machine: each
    // frame goes on where the one before stopped.
    Strip many(40);
    toolkit::DecodeQueue& queue = *many.screen.context().decodes;
    for (int frames = 0; (queue.waiting() > 0 || many.pending() > 0) && frames < 10000; ++frames)
        many.screen.frame();
    EXPECT_EQ(many.pending(), 0);
    EXPECT_EQ(many.screen.uploads().size(), 40u);

    // Closed, nothing starts however many frames are drawn.
    toolkit::DecodeQueue closed;
    EXPECT_FALSE(closed.isOpen());
    closed.startFrame();
    EXPECT_FALSE(closed.mayStart());
    EXPECT_EQ(closed.waiting(), 1);
}

// A large picture decodes a slice at a time: it stops when input waits (after its least slice),
// starts over should it stop being drawn, and shows once it is done.
TEST(DecodeQueue, ALargePictureYieldsToInputAndStartsOverWhenNoLongerDrawn) {
    const std::string png = pngwriter::solid(4096, 4096, 255, 0, 0);
    toolkit::DecodeQueue queue(std::chrono::nanoseconds(0));
    bool input = true;
    queue.setInputWaiting([&] { return input; });
    Strip strip(1, &queue, std::vector<std::uint8_t>(png.begin(), png.end()));
    strip.screen.frame();
    strip.screen.frame();
    ASSERT_TRUE(strip.images[0]->decoding());
    // Input waits: the slice ends long before the picture (a 2 ms slice of 16 Mi pixels).
    EXPECT_FALSE(queue.runBetweenFrames(std::chrono::seconds(5)));
    EXPECT_TRUE(strip.images[0]->decoding());

    // Not drawn in a frame: let go of, and pending again with its bytes.
    auto other = std::make_shared<toolkit::HBox>(std::vector<toolkit::ElementPtr>{});
    strip.screen.setContent(other);
    strip.screen.frame();
    EXPECT_FALSE(queue.busy());
    EXPECT_TRUE(strip.images[0]->pending());
    EXPECT_FALSE(strip.images[0]->decoding());

    // Drawn again, it starts over and, with no input waiting, is done between frames.
    strip.screen.setContent(strip.row);
    strip.screen.frame();
    EXPECT_TRUE(strip.images[0]->decoding());
    input = false;
    strip.screen.decodeBetweenFrames();
    strip.screen.frame();
    EXPECT_FALSE(strip.images[0]->pending());
    EXPECT_FALSE(strip.images[0]->showsFileIcon());
    ASSERT_EQ(strip.screen.uploads().size(), 1u);
    EXPECT_EQ(strip.screen.uploads()[0].x, 8);
}

// A view's small pictures show before a large one drawn ahead of them: between frames the
// cheapest picture goes first, and in a frame a picture waits while a cheaper one is unfinished.
TEST(DecodeQueue, SmallPicturesShowBeforeALargeOneDrawnFirst) {
    const std::string png = pngwriter::solid(16384, 16384, 0, 0, 255);
    std::vector<std::vector<std::uint8_t>> pictures(9, fileBytes(kOrbit));
    pictures[0].assign(png.begin(), png.end());
    // Input waits while `input` says so, or once every small picture is done: the large one
    // then stops after its least slice, rather than running to its end.
    bool input = true;
    const auto smallDone = [](const Strip& strip) {
        return std::none_of(strip.images.begin() + 1, strip.images.end(),
                            [](const auto& image) { return image->decoding(); });
    };
    const auto check = [&](Strip& strip, const char* when) {
        SCOPED_TRACE(when);
        strip.screen.frame();
        EXPECT_EQ(strip.pending(), 1);
        EXPECT_TRUE(strip.images[0]->decoding());
        EXPECT_EQ(strip.screen.uploads().size(), 8u);
    };

    // Between frames, with no time in the frames.
    toolkit::DecodeQueue between(std::chrono::nanoseconds(0));
    Strip first(pictures, &between);
    between.setInputWaiting([&] { return input || smallDone(first); });
    first.screen.frame();
    first.screen.frame();  // all start; none goes on while input waits
    ASSERT_TRUE(first.images[0]->decoding());
    input = false;
    EXPECT_TRUE(between.runBetweenFrames(std::chrono::hours(1)));
    check(first, "between frames");

    // In a frame with all the time there is.
    input = true;
    toolkit::DecodeQueue inFrames(std::chrono::hours(1));
    Strip second(pictures, &inFrames);
    inFrames.setInputWaiting([&] { return input || smallDone(second); });
    second.screen.frame();
    second.screen.frame();
    ASSERT_TRUE(second.images[0]->decoding());
    input = false;
    check(second, "in a frame");
}

// A scrolling list of `count` rows, each an icon of 32 x 32 units (128 x 128 pixels of a colour of
// its own) and a button, on a screen of `size` units at framebuffer scale 2, drawn by `renderer`
// or the stand-in.
struct IconRows {
    IconRows(int count, ImVec2 size, toolkit::Renderer* renderer = nullptr)
        : screen(renderer ? toolkit::Headless(size, *renderer, true, 1, 2) : toolkit::Headless(size, true, 1, 2)) {
        auto list = std::make_shared<toolkit::VBox>();
        for (int i = 0; i < count; ++i) {
            const std::string png = pngwriter::solid(128, 128, std::uint8_t(i * 37), std::uint8_t(255 - i), std::uint8_t(i * 11));
            images.push_back(std::make_shared<toolkit::Image>(
                toolkit::PictureResource(std::vector<std::uint8_t>(png.begin(), png.end())), ImVec2(32, 32)));
            list->add(std::make_shared<toolkit::HBox>(std::vector<toolkit::ElementPtr>{
                images.back(), std::make_shared<toolkit::Button>("Start", [] {})}));
        }
        screen.setContent(std::make_shared<toolkit::VScroll>(list));
        screen.moveMouse(ImVec2(size.x / 2, size.y / 2));
    }
    // Frames until every icon drawn shows, decoding between them as the window's loop does.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            screen.frame();
            screen.decodeBetweenFrames();
        }
        screen.frame();
    }
    // Turns the wheel by `steps` and settles.
    void scroll(float steps) {
        screen.input().wheel(ImVec2(0, steps), screen.now());
        settle();
    }
    // The images drawn in the latest frame.
    std::vector<int> drawn() const {
        std::vector<int> out;
        for (int i = 0; i < int(images.size()); ++i)
            if (images[i]->accessExtents()) out.push_back(i);
        return out;
    }
    toolkit::Headless screen;
    std::vector<std::shared_ptr<toolkit::Image>> images;
};

// 32 x 32 units at framebuffer scale 2, four bytes a texel.
constexpr std::size_t kIconBytes = 64 * 64 * 4;

TEST(PictureTextures, ScrollingThroughManyIconsKeepsTheirTexturesWithinTheBudget) {
    // Without a budget these rows' textures would take 2,000 x 16 KiB, 32 MiB.
    IconRows rows(2000, ImVec2(800, 600));
    rows.settle();
    std::size_t mostLive = 0;
    while (rows.drawn().empty() || rows.drawn().back() < 1999) {
        const std::vector<int> before = rows.drawn();
        rows.scroll(-3);
        const std::vector<int> shown = rows.drawn();
        ASSERT_FALSE(shown.empty());
        ASSERT_GT(shown.back(), before.back()) << "the list did not scroll";
        // What shows has its texture: nothing on screen is given back.
        for (int i : shown) ASSERT_TRUE(rows.images[i]->hasTexture()) << "row " << i;
        const toolkit::Headless::PictureTextureCounts textures = rows.screen.pictureTextures();
        mostLive = std::max(mostLive, textures.liveBytes);
        // Past the budget only by what the latest two frames drew.
        ASSERT_LE(textures.liveBytes, toolkit::PictureTextures::kBudgetBytes + 2 * shown.size() * kIconBytes);
    }
    const toolkit::Headless::PictureTextureCounts textures = rows.screen.pictureTextures();
    EXPECT_GE(rows.screen.uploads().size(), 2000u);
    EXPECT_GE(mostLive, toolkit::PictureTextures::kBudgetBytes - kIconBytes);  // the budget is used
    EXPECT_EQ(textures.releases, rows.screen.uploads().size() - textures.live);
    EXPECT_EQ(textures.wrongReleases, 0u);
    // The images' own count agrees with the store's.
    const toolkit::PictureTextures& held = rows.screen.context().textures->pictures();
    EXPECT_EQ(held.bytes(), textures.liveBytes);
    EXPECT_EQ(held.images(), textures.live);
    // The first rows gave theirs back and wait to decode again; the latest kept theirs.
    EXPECT_TRUE(rows.images[0]->pending());
    EXPECT_FALSE(rows.images[0]->showsFileIcon());
    EXPECT_TRUE(rows.images[1990]->hasTexture());

    // Every image going gives its texture back.
    rows.images.clear();
    rows.screen.setContent(nullptr);
    EXPECT_EQ(rows.screen.pictureTextures().live, 0u);
    EXPECT_EQ(rows.screen.pictureTextures().wrongReleases, 0u);
}

// The CPU renderer's frame, as 0xRRGGBB pixels.
std::vector<std::uint32_t> framePixels(const toolkit::ImageRenderer& renderer) {
    const toolkit::CpuImage* image = renderer.image();
    if (!image) return {};
    std::vector<std::uint32_t> out;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            out.push_back(image->pixels[std::size_t(y) * std::size_t(image->stride) + std::size_t(x)] & 0xffffff);
    return out;
}

bool shows(const std::vector<std::uint32_t>& pixels, std::uint32_t colour) {
    return std::find(pixels.begin(), pixels.end(), colour) != pixels.end();
}

TEST(PictureTextures, AnIconScrolledBackIntoViewDecodesAndShowsAgain) {
    toolkit::ImageRenderer renderer;
    // A small view, so that scrolling past the budget's 256 icons takes few frames.
    IconRows rows(1200, ImVec2(200, 150), &renderer);
    rows.screen.typeKey(toolkit::FocusKey::next);  // the focus ring on the first row's button
    rows.settle();
    const std::vector<int> first = rows.drawn();
    ASSERT_GE(first.size(), 2u);
    for (int i : first) ASSERT_TRUE(rows.images[i]->hasTexture());
    const std::vector<std::uint32_t> before = framePixels(renderer);
    // The first icon's colour is in the frame.
    const std::uint32_t colour = 0x00ff00;
    ASSERT_TRUE(shows(before, colour));

    // Down through every row, past the budget: the first rows' textures are freed.
    while (rows.drawn().back() < 1199) rows.scroll(-5);
    for (int i : first) EXPECT_TRUE(rows.images[i]->pending()) << "row " << i;
    // The store's ids are taken again: it holds about the budget's 256 icons, of the 1,200 shown.
    std::size_t live = 0;
    for (std::size_t id = 1; id <= renderer.cpuTextures().count(); ++id)
        live += renderer.cpuTextures().find(reinterpret_cast<ImTextureID>(id)) != nullptr;
    EXPECT_LT(renderer.cpuTextures().count(), 400u);
    EXPECT_GT(live, 200u);
    EXPECT_FALSE(shows(framePixels(renderer), colour));

    // Back at the top: an empty slot at first, then the same frame as before, ring and all.
    rows.screen.input().wheel(ImVec2(0, 10000), rows.screen.now());
    rows.screen.frame();
    EXPECT_EQ(rows.drawn(), first);
    for (int i : first) EXPECT_FALSE(rows.images[i]->hasTexture()) << "row " << i;
    rows.settle();
    for (int i : first) EXPECT_TRUE(rows.images[i]->hasTexture()) << "row " << i;
    EXPECT_TRUE(framePixels(renderer) == before);
}

TEST(PictureTextures, AnImageOutlivesItsStoreAndShowsThroughTheNext) {
    const std::string png = pngwriter::solid(16, 16, 1, 2, 3);
    auto image = std::make_shared<toolkit::Image>(
        toolkit::PictureResource(std::vector<std::uint8_t>(png.begin(), png.end())), ImVec2(32, 32));
    {
        toolkit::Headless first(ImVec2(100, 100));
        first.setContent(image);
        first.frame();
        first.frame();
        ASSERT_TRUE(image->hasTexture());
        first.setContent(nullptr);
    }
    // The store went with its textures: the image holds none, and decodes again when drawn.
    EXPECT_TRUE(image->pending());
    toolkit::Headless second(ImVec2(100, 100));
    second.setContent(image);
    second.frame();
    second.frame();
    EXPECT_TRUE(image->hasTexture());
    EXPECT_EQ(second.uploads().size(), 1u);
    second.setContent(nullptr);
    image.reset();
    EXPECT_EQ(second.pictureTextures().live, 0u);
    EXPECT_EQ(second.pictureTextures().wrongReleases, 0u);
}

}  // namespace
