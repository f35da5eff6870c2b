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

// One project's row. It is also the one record its three buttons share: each handler holds only
// a pointer to its row, which holds the log function (shared by all rows) and, in its label, the
// project's name, so a row keeps one copy of each. As a screen reader meets it: a group named
// after its project, whose icon is an image of that name and whose buttons say what they do to
// it; "X" is called what it does. Those texts are made when asked.
class ProjectRow final : public toolkit::HBox {
public:
    explicit ProjectRow(std::shared_ptr<const LogFunction> log) : log_(std::move(log)) {}

    // The project's name, as its label shows it.
    const std::string& name() const { return static_cast<const toolkit::Label&>(*children()[1]).text(); }
    // Writes `prefix` and the project's name to the log.
    void log(std::string_view prefix) const {
        std::string line;
        line.reserve(prefix.size() + name().size());
        line.append(prefix).append(name());
        (*log_)(line);
    }

    std::string accessChildName(const toolkit::access::Node& child) const override {
        if (is(child, 0)) return name();
        if (is(child, 4)) return "Delete";
        return {};
    }
    std::string accessChildDescription(const toolkit::access::Node& child) const override {
        if (is(child, 2)) return "Generate project " + name();
        if (is(child, 3)) return "Start project " + name();
        if (is(child, 4)) return "Delete project " + name();
        return {};
    }

protected:
    toolkit::access::Role accessKind() const override { return toolkit::access::Role::group; }
    std::string accessKindName() const override { return name(); }

private:
    bool is(const toolkit::access::Node& child, std::size_t index) const {
        return index < children().size() && children()[index].get() == &child;
    }
    std::shared_ptr<const LogFunction> log_;
};

// The row for `project`, its buttons writing through `log`.
std::shared_ptr<toolkit::HBox> buildRow(const catalogue::Project& project, std::shared_ptr<const LogFunction> log,
                                        const base::FolderNames* workingFolder) {
    std::string name = projectName(project.Path);
    const ImVec2 iconSize(32, 32);
    const ImVec2 buttonSize(100, 40);

    // The status query and the whole read; any failure shows the "file" icon.
    std::shared_ptr<toolkit::Image> icon;
    if (base::Result<toolkit::PictureResource> projectIcon = toolkit::loadPicture(iconPath(name), workingFolder))
        icon = std::make_shared<toolkit::Image>(std::move(projectIcon).value(), iconSize);
    else
        icon = std::make_shared<toolkit::Image>(toolkit::BuiltinIcon::file, iconSize);

    auto row = std::make_shared<ProjectRow>(std::move(log));
    const ProjectRow* self = row.get();  // the buttons live inside their row
    row->add(std::move(icon));
    row->add(std::make_shared<toolkit::Label>(std::move(name)));
    row->add(std::make_shared<toolkit::Button>("Generate", buttonSize, [self] { self->log("Generate Project: "); }));
    row->add(std::make_shared<toolkit::Button>("Start", buttonSize, [self] { self->log("Start Project "); }));
    row->add(std::make_shared<toolkit::Button>("X", [self] { self->log("Delete Project "); }));
    return row;
}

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
    return buildRow(project, std::make_shared<const LogFunction>(log), workingFolder);
}

void refreshProjects(toolkit::VBox& projectList, const std::vector<catalogue::Project>& projects,
                     const LogFunction& log) {
    projectList.clear();
    // Beyond a handful of rows, one listing of the working folder answers every icon's status
    // query; only the icons that exist are then opened.
    std::optional<base::FolderNames> workingFolder;
    if (projects.size() > kRowsQueriedOneByOne) workingFolder = base::FolderNames::list(".", ".png");
    // One copy of the log function for all the rows.
    auto shared = std::make_shared<const LogFunction>(log);
    for (const catalogue::Project& project : projects)
        projectList.add(buildRow(project, shared, workingFolder ? &*workingFolder : nullptr));
}

}  // namespace window
