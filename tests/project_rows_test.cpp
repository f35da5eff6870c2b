// The project rows: names and icon paths, the icon rule, and the rows driven headless with real
// mouse input (presses on several rows, the log's exact text), their geometry, and what they tell
// a screen reader.
#include "window/activity_log.h"
#include "window/project_rows.h"

#include "toolkit/testing/headless.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/widgets.h"

#include "toolkit/text/text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using catalogue::Project;

TEST(ProjectName, LastSlashSeparatedElement) {
    struct Case { std::string path, name, icon; };
    const Case cases[] = {
        {"/home/dev/Orbit", "Orbit", "Orbit.png"},
        {"/home/dev/Orbit/", "Orbit", "Orbit.png"},
        {"/home/dev/Orbit///", "Orbit", "Orbit.png"},
        {"Orbit", "Orbit", "Orbit.png"},
        {"relative/path/Nebula", "Nebula", "Nebula.png"},
        {"", ".", "..png"},
        {"/", "/", "/.png"},
        {"///", "/", "/.png"},
        {"C:\\Users\\dev\\Comet", "C:\\Users\\dev\\Comet", "C:\\Users\\dev\\Comet.png"},
        {"/srv/a\\b", "a\\b", "a\\b.png"},
        {"/home/dev/..", "..", "...png"},
        {"/home/dev/Квазар", "Квазар", "Квазар.png"},
        {"/home/dev/with space ", "with space ", "with space .png"},
        {std::string("/x/nul\0byte", 11), std::string("nul\0byte", 8), std::string("nul\0byte.png", 12)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launcher::projectName(c.path), c.name) << c.path;
        EXPECT_EQ(launcher::iconPath(launcher::projectName(c.path)), c.icon) << c.path;
    }
}

// Runs each test in a fresh working directory holding the example's Orbit.png.
class Rows : public ::testing::Test {
protected:
    void SetUp() override {
        old = fs::current_path();
        dir = fs::temp_directory_path() / ("project_rows_test." + std::to_string(getpid()));
        fs::create_directories(dir);
        fs::copy_file(fs::path(TEST_SOURCE_DIR) / "../example/Orbit.png", dir / "Orbit.png");
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }

    static toolkit::HBox& row(toolkit::VBox& list, std::size_t i) {
        return static_cast<toolkit::HBox&>(*list.children().at(i));
    }
    template <class T>
    static T& child(toolkit::HBox& r, std::size_t i) {
        T* p = dynamic_cast<T*>(r.children().at(i).get());
        EXPECT_NE(p, nullptr);
        return *p;
    }
    // The button of row `i` reading `label`.
    static toolkit::Button& button(toolkit::VBox& list, std::size_t i, const std::string& label) {
        for (const toolkit::ElementPtr& e : row(list, i).children())
            if (auto* b = dynamic_cast<toolkit::Button*>(e.get()); b && b->label() == label) return *b;
        ADD_FAILURE() << "no button " << label << " in row " << i;
        throw std::runtime_error("missing button");
    }

    fs::path old, dir;
};

TEST_F(Rows, IconsComeFromRegularFilesNamedAfterTheProject) {
    fs::create_directory("Folder.png");
    ASSERT_EQ(mkfifo("Pipe.png", 0600), 0);
    std::ofstream("Text.png") << "plain text";
    std::vector<Project> projects = {
        {"/home/dev/Orbit/", 1}, {"/elsewhere/Orbit", 2}, {"/home/dev/Missing", 0},
        {"/home/dev/Folder", 0}, {"/home/dev/Pipe", 0},   {"/home/dev/Text", 0},
        {std::string("/x/Orbit\0", 9), 0},
    };
    toolkit::ListView list;
    list.add(std::make_shared<toolkit::Label>("left over"));
    launcher::refreshProjects(list, projects, [](const std::string&) {});
    ASSERT_EQ(list.children().size(), projects.size());  // the old child is gone

    // Orbit twice (same name, same icon), then the cases that get the "file" icon; a text file
    // is read (any file type is accepted) and only fails when it is decoded.
    const bool pending[] = {true, true, false, false, false, true, false};
    for (std::size_t i = 0; i < projects.size(); ++i) {
        toolkit::HBox& r = row(list, i);
        ASSERT_EQ(r.children().size(), 5u);
        auto& icon = child<toolkit::Image>(r, 0);
        EXPECT_EQ(icon.pending(), pending[i]) << i;
        EXPECT_EQ(icon.showsFileIcon(), !pending[i]) << i;
        EXPECT_EQ(child<toolkit::Label>(r, 1).text(), launcher::projectName(projects[i].Path));
        EXPECT_EQ(child<toolkit::Button>(r, 2).label(), "Generate");
        EXPECT_EQ(child<toolkit::Button>(r, 3).label(), "Start");
        EXPECT_EQ(child<toolkit::Button>(r, 4).label(), "X");
    }
}

TEST_F(Rows, PressesOnSeveralRowsWriteTheLog) {
    std::vector<Project> projects = {{"/home/dev/Orbit/", 1}, {"Nebula", 2}, {"/srv/Orbit", 3}};
    auto logText = launcher::makeLogText();
    launcher::LogFunction logMessage = launcher::makeLogMessage(logText);
    auto projectList = std::make_shared<toolkit::ListView>();
    launcher::refreshProjects(*projectList, projects, logMessage);
    toolkit::Headless screen(ImVec2(800, 600));
    screen.setContent(std::make_shared<toolkit::Border>(
        logText, std::make_shared<toolkit::VScroll>(projectList)));
    screen.frame();
    screen.frame();
    EXPECT_EQ(logText->text(), "");

    auto press = [&](std::size_t rowIndex, const std::string& label) {
        const std::optional<toolkit::Rect>& r = button(*projectList, rowIndex, label).lastRect();
        ASSERT_TRUE(r.has_value());
        screen.click(ImVec2((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2));
        screen.moveMouse(ImVec2(-100, -100));  // away, so the next press starts fresh
    };
    press(0, "Generate");
    press(0, "Start");
    press(0, "X");
    press(1, "Generate");
    press(1, "Generate");
    press(2, "Start");
    EXPECT_EQ(logText->text(),
              "Generate Project: Orbit\n"
              "Start Project Orbit\n"
              "Delete Project Orbit\n"
              "Generate Project: Nebula\n"
              "Generate Project: Nebula\n"
              "Start Project Orbit\n");

    // A press that starts on one button and ends on another presses neither.
    const toolkit::Rect a = *button(*projectList, 1, "Start").lastRect();
    const toolkit::Rect b = *button(*projectList, 1, "X").lastRect();
    screen.moveMouse(ImVec2(a.min.x + 5, a.min.y + 5));
    screen.press();
    screen.moveMouse(ImVec2(b.min.x + 5, b.min.y + 5));
    screen.release();
    EXPECT_EQ(logText->lineCount(), 7u);  // six lines and the empty one after the last line feed
}

TEST_F(Rows, RowGeometry) {
    std::vector<Project> projects = {{"/home/dev/Orbit", 1}, {"A much longer project name", 2}};
    auto projectList = std::make_shared<toolkit::ListView>();
    launcher::refreshProjects(*projectList, projects, [](const std::string&) {});
    toolkit::Headless screen(ImVec2(800, 600));
    screen.setContent(std::make_shared<toolkit::VScroll>(projectList));
    screen.frame();
    screen.frame();

    const float pad = 4, gap = 4;
    for (std::size_t i = 0; i < projects.size(); ++i) {
        const std::string name = launcher::projectName(projects[i].Path);
        const float nameWidth = toolkit::text::measure(screen.textEngine(), name).x;
        const float top = pad + float(i) * (40 + gap);  // rows are 40 high (the buttons), 4 apart
        const toolkit::Rect generate = *button(*projectList, i, "Generate").lastRect();
        const toolkit::Rect start = *button(*projectList, i, "Start").lastRect();
        const toolkit::Rect x = *button(*projectList, i, "X").lastRect();
        // icon 32, name, then the buttons, each 4 apart, packed to the left
        EXPECT_FLOAT_EQ(generate.min.x, pad + 32 + gap + nameWidth + gap) << name;
        EXPECT_FLOAT_EQ(generate.min.y, top);
        EXPECT_FLOAT_EQ(generate.width(), 100);
        EXPECT_FLOAT_EQ(generate.height(), 40);
        EXPECT_FLOAT_EQ(start.min.x, generate.max.x + gap);
        EXPECT_FLOAT_EQ(start.width(), 100);
        EXPECT_FLOAT_EQ(start.height(), 40);
        EXPECT_FLOAT_EQ(x.min.x, start.max.x + gap);
        EXPECT_FLOAT_EQ(x.min.y, top);
        EXPECT_FLOAT_EQ(x.height(), 40);  // as high as the row, at its natural width
        EXPECT_GT(x.width(), toolkit::text::measure(screen.textEngine(), "X").x);
        EXPECT_LT(x.width(), 40);
    }
}

// What the rows tell a screen reader, read through the accessibility model as a backend reads it:
// each row a group named after its project, its icon an image of that name, its buttons
// saying what they do to it; "click" does what a press does; only the rows in view are showing.
TEST_F(Rows, RowsDescribeThemselvesToScreenReaders) {
    namespace access = toolkit::access;
    std::vector<Project> projects = {{"/home/dev/Orbit", 1}, {"Nebula", 2}};
    for (int i = 0; i < 40; ++i) {
        Project p{"P", 0};  // (two steps: GCC 12 warns wrongly about "P" + ...)
        p.Path += std::to_string(i);
        projects.push_back(p);
    }
    auto logText = launcher::makeLogText();
    auto projectList = std::make_shared<toolkit::ListView>();
    launcher::refreshProjects(*projectList, projects, launcher::makeLogMessage(logText));
    toolkit::Headless screen(ImVec2(800, 600));
    auto scroll = std::make_shared<toolkit::VScroll>(projectList);
    screen.setContent(std::make_shared<toolkit::Border>(logText, scroll));
    screen.frame();

    EXPECT_EQ(projectList->accessRole(), access::Role::list);
    ASSERT_EQ(access::childCount(*projectList), projects.size());
    access::Node& orbit = *access::child(*projectList, 0);
    EXPECT_EQ(orbit.accessRole(), access::Role::group);
    EXPECT_EQ(orbit.accessName(), "Orbit");
    EXPECT_EQ(access::parentOf(orbit), projectList.get());
    struct Expected {
        access::Role role;
        const char* name;
        const char* description;
    } expected[] = {
        {access::Role::image, "Orbit", ""},
        {access::Role::label, "Orbit", ""},
        {access::Role::pushButton, "Generate", "Generate project Orbit"},
        {access::Role::pushButton, "Start", "Start project Orbit"},
        {access::Role::pushButton, "Delete", "Delete project Orbit"},
    };
    ASSERT_EQ(access::childCount(orbit), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const access::Node& c = *access::child(orbit, i);
        EXPECT_EQ(c.accessRole(), expected[i].role) << i;
        EXPECT_EQ(c.accessName(), expected[i].name) << i;
        EXPECT_EQ(c.accessDescription(), expected[i].description) << i;
        EXPECT_EQ(access::indexOf(c), i);
    }
    // Extents are where the button was drawn; the rows below the view are not showing.
    toolkit::Button& start = button(*projectList, 0, "Start");
    const toolkit::Rect drawn = *start.lastRect();
    EXPECT_EQ(start.accessExtents(), (access::Extents{drawn.min.x, drawn.min.y, drawn.width(), drawn.height()}));
    EXPECT_TRUE(start.accessStates() & access::showing);
    EXPECT_TRUE(start.accessStates() & access::focusable);
    EXPECT_FALSE(access::child(*projectList, 41)->accessStates() & access::showing);
    EXPECT_EQ(access::child(*projectList, 41)->accessExtents(), std::nullopt);

    // "click", run as the event loop runs it; the log's text as its text part gives it.
    ASSERT_EQ(start.accessActionCount(), 1u);
    EXPECT_EQ(start.accessActionName(0), "click");
    access::queueAction(*access::child(*access::child(*projectList, 1), 4), 0);
    access::queueAction(start, 0);
    access::Model* model = access::modelOf(start);  // the headless screen's
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->runQueuedActions());
    EXPECT_EQ(logText->text(), "Delete Project Nebula\nStart Project Orbit\n");
    access::Text* text = logText->accessTextPart();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->accessText(), logText->text());
    EXPECT_EQ(text->accessChars().chars(), logText->text().size());
    EXPECT_EQ(logText->accessRole(), access::Role::text);
    EXPECT_TRUE(logText->accessStates() & access::readOnly);
    // The frame above sees the scroll pane and the log, the border between them being no object.
    EXPECT_EQ(access::childCount(*scroll->accessParent()), 2u);
    EXPECT_EQ(access::parentOf(*scroll), nullptr);  // the border is the root here
}

}  // namespace
