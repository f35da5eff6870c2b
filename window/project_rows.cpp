#include "window/project_rows.h"

#include <optional>

#include "toolkit/pictures/picture_file.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/widgets.h"

namespace window {

namespace {

// Up to this many rows, each icon's status is queried on its own (a listing of a large folder
// would cost more).
constexpr std::size_t kRowsQueriedOneByOne = 16;

// A row as a screen reader meets it: a group named after its project, whose icon is an image
// of that name and whose buttons say what they do to it; "X" is called what it does. Computed
// when asked, so that a long list keeps one copy of each name.
class ProjectRow final : public toolkit::HBox {
public:
    ProjectRow(std::vector<toolkit::ElementPtr> children, std::string name)
        : HBox(std::move(children)), name_(std::move(name)) {}

    std::string accessChildName(const toolkit::access::Node& child) const override {
        if (is(child, 0)) return name_;
        if (is(child, 4)) return "Delete";
        return {};
    }
    std::string accessChildDescription(const toolkit::access::Node& child) const override {
        if (is(child, 2)) return "Generate project " + name_;
        if (is(child, 3)) return "Start project " + name_;
        if (is(child, 4)) return "Delete project " + name_;
        return {};
    }

protected:
    toolkit::access::Role accessKind() const override { return toolkit::access::Role::group; }
    std::string accessKindName() const override { return name_; }

private:
    bool is(const toolkit::access::Node& child, std::size_t index) const {
        return index < children().size() && children()[index].get() == &child;
    }
    std::string name_;
};

}  // namespace

std::string projectName(std::string_view path) {
    if (path.empty()) return ".";
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return "/";
    std::string_view trimmed = path.substr(0, end + 1);
    std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::string iconPath(std::string_view projectName) { return std::string(projectName) + ".png"; }

std::shared_ptr<toolkit::HBox> makeRow(const catalogue::Project& project, const LogFunction& log,
                                       const base::FolderNames* workingFolder) {
    const std::string name = projectName(project.Path);
    const ImVec2 iconSize(32, 32);
    const ImVec2 buttonSize(100, 40);

    // The status query and the whole read; any failure shows the "file" icon.
    std::shared_ptr<toolkit::Image> icon;
    if (base::Result<toolkit::PictureResource> projectIcon = toolkit::loadPicture(iconPath(name), workingFolder))
        icon = std::make_shared<toolkit::Image>(std::move(projectIcon).value(), iconSize);
    else
        icon = std::make_shared<toolkit::Image>(toolkit::BuiltinIcon::file, iconSize);

    auto nameLabel = std::make_shared<toolkit::Label>(name);
    auto generateBtn = std::make_shared<toolkit::Button>(
        "Generate", buttonSize, [name, log] { log("Generate Project: " + name); });
    auto launchBtn = std::make_shared<toolkit::Button>(
        "Start", buttonSize, [name, log] { log("Start Project " + name); });
    auto deleteBtn =
        std::make_shared<toolkit::Button>("X", [name, log] { log("Delete Project " + name); });

    return std::make_shared<ProjectRow>(
        std::vector<toolkit::ElementPtr>{icon, nameLabel, generateBtn, launchBtn, deleteBtn}, name);
}

void refreshProjects(toolkit::VBox& projectList, const std::vector<catalogue::Project>& projects,
                     const LogFunction& log) {
    projectList.clear();
    // Beyond a handful of rows, one listing of the working folder answers every icon's status
    // query; only the icons that exist are then opened.
    std::optional<base::FolderNames> workingFolder;
    if (projects.size() > kRowsQueriedOneByOne) workingFolder = base::FolderNames::list(".", ".png");
    for (const catalogue::Project& project : projects)
        projectList.add(makeRow(project, log, workingFolder ? &*workingFolder : nullptr));
}

}  // namespace window
