// Picture resources and the image element: which paths are read, and that decoding waits for the
// first draw and yields a texture no larger than drawn.
#include "toolkit/containers.h"
#include "toolkit/headless.h"
#include "toolkit/image.h"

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

    EXPECT_EQ(toolkit::loadPicture((dir / "icon.png").string())->bytes, fileBytes(kOrbit));
    EXPECT_EQ(toolkit::loadPicture((dir / "link.png").string())->bytes, fileBytes(kOrbit));
    EXPECT_TRUE(toolkit::loadPicture((dir / "empty.png").string())->bytes.empty());
    EXPECT_EQ(toolkit::loadPicture((dir / "text.png").string())->bytes.size(), 13u);

    auto start = std::chrono::steady_clock::now();
    for (std::string path : {(dir / "missing.png").string(), (dir / "folder.png").string(),
                             (dir / "fifo.png").string(), std::string("/dev/zero"), std::string()})
        EXPECT_FALSE(toolkit::loadPicture(path)) << path;
    // A NUL byte ends a C path early; this one would otherwise read icon.png.
    EXPECT_FALSE(toolkit::loadPicture((dir / "icon.png").string() + std::string("\0.x", 3)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));  // nothing blocked
}

TEST(Image, DecodesOnFirstDrawToTheDrawnSize) {
    for (float framebufferScale : {1.0f, 2.0f}) {
        toolkit::Headless screen(ImVec2(400, 300), true, 1.0f, framebufferScale);
        // 32 x 20 units: a 64 x 64 picture fits within 32 x 20 (64 x 40) framebuffer pixels.
        auto image = std::make_shared<toolkit::Image>(toolkit::PictureResource{fileBytes(kOrbit)},
                                                      ImVec2(32, 20));
        auto box = std::make_shared<toolkit::HBox>(std::vector<toolkit::ElementPtr>{image});
        auto list = std::make_shared<toolkit::VBox>();
        list->add(box);
        EXPECT_TRUE(image->pending());
        screen.setContent(list);
        EXPECT_TRUE(screen.uploads().empty());  // nothing decoded before it is drawn
        screen.frame();
        screen.frame();
        ASSERT_EQ(screen.uploads().size(), 1u);
        EXPECT_EQ(screen.uploads()[0].x, 32 * framebufferScale);
        EXPECT_EQ(screen.uploads()[0].y, 20 * framebufferScale);
        EXPECT_FALSE(image->pending());
        EXPECT_FALSE(image->showsFileIcon());
    }
}

TEST(Image, BytesThatDoNotDecodeShowTheFileIcon) {
    toolkit::Headless screen(ImVec2(400, 300));
    auto bad = std::make_shared<toolkit::Image>(
        toolkit::PictureResource{{'n', 'o', 't', ' ', 'p', 'n', 'g'}}, ImVec2(32, 32));
    auto empty = std::make_shared<toolkit::Image>(toolkit::PictureResource{}, ImVec2(32, 32));
    auto builtin = std::make_shared<toolkit::Image>(toolkit::BuiltinIcon::file, ImVec2(32, 32));
    screen.setContent(std::make_shared<toolkit::HBox>(std::vector<toolkit::ElementPtr>{bad, empty, builtin}));
    screen.frame();
    EXPECT_TRUE(bad->showsFileIcon());
    EXPECT_TRUE(empty->showsFileIcon());
    EXPECT_TRUE(builtin->showsFileIcon());
    EXPECT_TRUE(screen.uploads().empty());
}

}  // namespace
