// Whole-file reading shared by the catalogue and the pictures: regular files only, a byte bound,
// never blocking on a FIFO.
#include "base/file.h"
#include "base/folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ReadWholeFile : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/file_test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    fs::path dir;
};

TEST_F(ReadWholeFile, ReadsRegularFilesWithinTheBound) {
    const std::string path = write("a", "hello");
    base::Result<std::string> text = base::readWholeTextFile(path, 5);
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, "hello");
    EXPECT_TRUE(base::readWholeTextFile(write("empty", ""), 0).ok());
    base::Result<std::string> tooLong = base::readWholeTextFile(path, 4);
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.error().kind, base::ErrorKind::limit);
}

// A file read whole is read to its end whatever size it reported: none (as files under /proc and
// some network file systems report), or less than it holds (its writer completes it meanwhile).
// With no bound, as the catalogue is read, and with one.
TEST_F(ReadWholeFile, ReadsToTheEndWhateverSizeTheFileReported) {
    const std::string head(100000, 'h'), tail(150000, 't');
    const std::string path = write("growing", head);
    for (const std::uint64_t bound : {~std::uint64_t{0}, std::uint64_t{250000}, std::uint64_t{249999}}) {
        for (const bool reportsNoSize : {false, true}) {
            write("growing", head);
            base::Result<base::OpenFile> file = base::openRegularFile(path);
            ASSERT_TRUE(file.ok());
            EXPECT_EQ(file->size, head.size());
            if (reportsNoSize) file->size = 0;
            std::ofstream(path, std::ios::binary | std::ios::app) << tail;  // through another descriptor
            base::Result<std::vector<std::uint8_t>> bytes = base::readOpenFile(*file, path, bound);
            if (bound < head.size() + tail.size()) {
                ASSERT_FALSE(bytes.ok()) << reportsNoSize;
                EXPECT_EQ(bytes.error().kind, base::ErrorKind::limit);
                continue;
            }
            ASSERT_TRUE(bytes.ok()) << bytes.error().message << ", bound " << bound << ", no size " << reportsNoSize;
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), head + tail);
        }
    }
#if defined(__linux__)
    // A file under /proc reports no size and is read all the same.
    base::Result<std::string> status = base::readWholeTextFile("/proc/self/status", ~std::uint64_t{0});
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(base::fileStatus("/proc/self/status")->size, 0u);
    EXPECT_NE(status->find("Pid:"), std::string::npos);
#endif
}

TEST_F(ReadWholeFile, ReadsIntoABufferAndTellsWhenTheFileHoldsMore) {
    const std::string path = write("a", "hello");
    // Exactly the buffer's size, less than it, and more than it (as a file that grew would).
    for (std::size_t capacity : {5u, 8u, 4u}) {
        base::Result<base::OpenFile> file = base::openRegularFile(path);
        ASSERT_TRUE(file.ok());
        std::uint8_t buffer[8] = {};
        base::Result<std::size_t> read = base::readOpenFileInto(*file, path, buffer, capacity);
        if (capacity < 5) {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().kind, base::ErrorKind::limit);
            continue;
        }
        ASSERT_TRUE(read.ok()) << capacity;
        EXPECT_EQ(std::string(buffer, buffer + *read), "hello");
    }
    // A path too long to copy in place is still opened as given.
    const std::string deep = (dir / std::string(200, 'd') / std::string(200, 'e')).string();
    fs::create_directories(fs::path(deep).parent_path());
    std::ofstream(deep) << "deep";
    EXPECT_EQ(*base::readWholeTextFile(deep, 10), "deep");
    EXPECT_TRUE(base::fileStatus(deep)->regular);
}

TEST_F(ReadWholeFile, RefusesWhatIsNotARegularFile) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // would block a plain open()
    fs::create_directory(dir / "sub");
    const std::string cases[] = {(dir / "fifo").string(), (dir / "sub").string(), (dir / "missing").string(),
                                 "/dev/zero", "", write("x", "y") + std::string("\0z", 2)};
    for (const std::string& path : cases) {
        base::Result<std::vector<std::uint8_t>> bytes = base::readWholeFile(path, 1 << 20);
        ASSERT_FALSE(bytes.ok()) << path;
        EXPECT_EQ(bytes.error().kind, base::ErrorKind::read) << path;
        EXPECT_FALSE(bytes.error().message.empty());
    }
}

TEST_F(ReadWholeFile, StatusTellsRegularFilesAndSizes) {
    base::Result<base::FileStatus> file = base::fileStatus(write("a", "abc"));
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE(file->regular);
    EXPECT_EQ(file->size, 3u);
    base::Result<base::FileStatus> folder = base::fileStatus(dir.string());
    ASSERT_TRUE(folder.ok());
    EXPECT_FALSE(folder->regular);
    EXPECT_FALSE(base::fileStatus((dir / "missing").string()).ok());
}

TEST_F(ReadWholeFile, AFolderListingAnswersStatusQueriesItCan) {
    write("a.png", "x");
    fs::create_directory(dir / "b.png");  // an entry, even though not a file: opening it tells
    write("c.txt", "x");
    using Answer = base::FolderNames::Answer;
    const base::FolderNames names = base::FolderNames::list(dir.string(), ".png");
    const std::pair<std::string, Answer> cases[] = {
        {"a.png", Answer::present}, {"b.png", Answer::present},   {"missing.png", Answer::absent},
        {"c.txt", Answer::unknown}, {"/.png", Answer::unknown},   {"sub/a.png", Answer::unknown},
        {"", Answer::unknown},      {std::string("a\0.png", 6), Answer::unknown},
    };
    for (const auto& [name, answer] : cases) EXPECT_EQ(names.lookup(name), answer) << name;
    EXPECT_EQ(base::FolderNames::list((dir / "none").string(), ".png").lookup("a.png"), Answer::unknown);

    // Where the file system matches names under case folding or normalization, a name listed
    // byte for byte is there; any other is for the file system to tell ("A.png" may open "a.png").
    const base::FolderNames folded = base::FolderNames::list(dir.string(), ".png", base::FolderNames::Matching::folded);
    const std::pair<std::string, Answer> foldedCases[] = {
        {"a.png", Answer::present}, {"A.png", Answer::unknown}, {"a.PNG", Answer::unknown},
        {"missing.png", Answer::unknown}, {"sub/a.png", Answer::unknown},
    };
    for (const auto& [name, answer] : foldedCases) EXPECT_EQ(folded.lookup(name), answer) << name;
    const base::FolderNames none = base::FolderNames::list(dir.string(), ".gif", base::FolderNames::Matching::folded);
    EXPECT_EQ(none.lookup("x.gif"), Answer::unknown);
    EXPECT_EQ(base::FolderNames::list(dir.string(), ".gif").lookup("x.gif"), Answer::absent);

    // Enough names that the table grows several times; every one is found, near misses are not.
    for (int i = 0; i < 500; ++i) write("icon" + std::to_string(i) + ".png", "");
    const base::FolderNames many = base::FolderNames::list(dir.string(), ".png");
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(many.lookup("icon" + std::to_string(i) + ".png"), Answer::present) << i;
        EXPECT_EQ(many.lookup("icon" + std::to_string(i) + "0.png"), i >= 1 && i < 50 ? Answer::present : Answer::absent) << i;
    }
    EXPECT_EQ(many.lookup("a.png"), Answer::present);
}

}  // namespace
