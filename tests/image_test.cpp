// Picture resources and the image element: which paths are read, that decoding waits until a
// frame is on screen, is spread over frames by its budget, and yields a texture no larger than
// drawn.
#include "toolkit/widgets/containers.h"
#include "toolkit/testing/headless.h"
#include "toolkit/widgets/image.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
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

TEST(Image, DecodesAfterTheFirstFrameOnScreenToTheDrawnSize) {
    for (float framebufferScale : {1.0f, 2.0f}) {
        toolkit::Headless screen(ImVec2(400, 300), true, 1.0f, framebufferScale);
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

// A screen of `count` images of Orbit side by side, each 8 x 8 units.
struct Strip {
    explicit Strip(int count, toolkit::DecodeBudget* budget = nullptr) : screen(ImVec2(800, 100)) {
        auto row = std::make_shared<toolkit::HBox>(std::vector<toolkit::ElementPtr>{});
        for (int i = 0; i < count; ++i) {
            images.push_back(std::make_shared<toolkit::Image>(toolkit::PictureResource(fileBytes(kOrbit)),
                                                              ImVec2(8, 8)));
            row->add(images.back());
        }
        if (budget) screen.context().decodes = budget;
        screen.setContent(row);
    }
    int pending() const {
        int n = 0;
        for (const auto& image : images) n += image->pending();
        return n;
    }
    toolkit::Headless screen;
    std::vector<std::shared_ptr<toolkit::Image>> images;
};

TEST(DecodeBudget, SpreadsDecodesOverFramesUntilNoneWaits) {
    // No time at all: one decode per frame, in drawing order, and every image gets its turn.
    toolkit::DecodeBudget none(std::chrono::nanoseconds(0));
    Strip strip(5, &none);
    strip.screen.frame();  // the first frame on screen decodes nothing
    EXPECT_EQ(strip.pending(), 5);
    EXPECT_EQ(none.waiting(), 5);
    for (int decoded = 1; decoded <= 5; ++decoded) {
        strip.screen.frame();
        EXPECT_EQ(strip.pending(), 5 - decoded);
        EXPECT_FALSE(strip.images[std::size_t(decoded - 1)]->pending());
        EXPECT_EQ(none.waiting(), 5 - decoded);
    }
    strip.screen.frame();
    EXPECT_EQ(none.waiting(), 0);  // nothing asks for another frame
    EXPECT_EQ(strip.screen.uploads().size(), 5u);

    // The default budget, whatever the machine's speed: done within one frame per image, after
    // which no frame finds an image waiting.
    Strip many(40);
    toolkit::DecodeBudget& budget = *many.screen.context().decodes;
    int frames = 0;
    do {
        many.screen.frame();
        ++frames;
    } while (budget.waiting() > 0 && frames <= 50);
    EXPECT_LE(frames, 41);
    EXPECT_EQ(many.pending(), 0);
    EXPECT_EQ(many.screen.uploads().size(), 40u);
    many.screen.frame();
    EXPECT_EQ(budget.waiting(), 0);

    // Closed, nothing decodes however many frames are drawn.
    toolkit::DecodeBudget closed;
    EXPECT_FALSE(closed.isOpen());
    closed.startFrame();
    EXPECT_FALSE(closed.mayDecode());
    EXPECT_EQ(closed.waiting(), 1);
}

}  // namespace
