// The project rows: a catalogue entry's name and icon path, and its row's icon, name and buttons as
// the list view's model.
#include "window/project_rows.h"

#include <cstdint>

#include "toolkit/pictures/picture_batch.h"
#include "toolkit/pictures/picture_file.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/widgets.h"

namespace launcher {

namespace {

// Appends the icon's file name for `projectName` to `out`.
void appendIconPath(std::string& out, std::string_view projectName) { out.append(projectName).append(".png"); }

// Up to this many rows, each icon's status is queried on its own (a listing of a large folder
// would cost more).
constexpr std::size_t kRowsQueriedOneByOne = 16;

// A project's row as the list's model declares it: parts 0 to 4 are the icon, the name's label and
// the buttons "Generate", "Start" and "X", the buttons taking the keyboard focus. As a screen
// reader meets it: a group named after its project, whose icon is an image of that name and whose
// buttons say what they do to it; "X" is called what it does. Those texts are made when asked.
enum Part : std::size_t { kIcon, kName, kGenerate, kStart, kDelete };
constexpr std::size_t kButtons[] = {kGenerate, kStart, kDelete};

// The projects' rows: for each project its name and its icon as loaded, until its row is made; and
// the log function, one copy that every row's buttons write through.
class ProjectRows final : public toolkit::ListModel {
public:
    explicit ProjectRows(LogFunction log) : log_(std::move(log)) {}

    // Adds a project named `name` whose row shows the "file" icon until setIcon().
    void add(std::string name) { projects_.push_back(Entry{std::move(name), nullptr, false}); }
    void reserve(std::size_t count) { projects_.reserve(count); }
    std::size_t size() const { return projects_.size(); }
    const std::string& name(std::size_t row) const { return projects_[row].name; }

    // Row `row`'s icon as loaded: the picture read, one whose file is read when it is decoded (no
    // copy of its path is kept: with many icons past the bound on held bytes, most are deferred),
    // or, when loading failed, the "file" icon. Before the row is made.
    void setIcon(std::size_t row, base::Result<toolkit::PictureResource> loaded) {
        Entry& entry = projects_[row];
        entry.iconDeferred = loaded && loaded->isDeferred();
        if (loaded && !entry.iconDeferred)
            entry.icon = std::make_unique<toolkit::PictureResource>(std::move(loaded).value());
    }

    std::size_t rowCount() const override { return projects_.size(); }
    std::vector<toolkit::ElementPtr> makeRow(std::size_t row) override {
        const ImVec2 iconSize(32, 32);
        const ImVec2 buttonSize(100, 40);
        Entry& entry = projects_[row];
        std::vector<toolkit::ElementPtr> parts;
        parts.reserve(5);
        if (entry.icon)
            parts.push_back(std::make_shared<toolkit::Image>(std::move(*entry.icon), iconSize));
        else if (entry.iconDeferred)
            parts.push_back(std::make_shared<toolkit::Image>(toolkit::PictureResource::deferred(iconPath(entry.name)), iconSize));
        else
            parts.push_back(std::make_shared<toolkit::Image>(toolkit::BuiltinIcon::file, iconSize));
        entry.icon.reset();
        parts.push_back(std::make_shared<toolkit::Label>(entry.name));
        parts.push_back(std::make_shared<toolkit::Button>("Generate", buttonSize, [this, row] { log(row, "Generate Project: "); }));
        parts.push_back(std::make_shared<toolkit::Button>("Start", buttonSize, [this, row] { log(row, "Start Project "); }));
        parts.push_back(std::make_shared<toolkit::Button>("X", [this, row] { log(row, "Delete Project "); }));
        return parts;
    }
    std::span<const std::size_t> focusableParts() const override { return kButtons; }
    std::string_view rowName(std::size_t row) const override { return projects_[row].name; }
    std::string partName(std::size_t row, std::size_t part) const override {
        if (part == kIcon) return projects_[row].name;
        if (part == kDelete) return "Delete";
        return {};
    }
    std::string partDescription(std::size_t row, std::size_t part) const override {
        const std::string& name = projects_[row].name;
        if (part == kGenerate) return "Generate project " + name;
        if (part == kStart) return "Start project " + name;
        if (part == kDelete) return "Delete project " + name;
        return {};
    }

private:
    struct Entry {
        std::string name;                              // as its label shows it
        std::unique_ptr<toolkit::PictureResource> icon;  // until the row is made
        bool iconDeferred;  // no bytes held: the icon's file is read when it decodes
    };
    // Writes `prefix` and row `row`'s name to the log.
    void log(std::size_t row, std::string_view prefix) const {
        const std::string& name = projects_[row].name;
        std::string line;
        line.reserve(prefix.size() + name.size());
        line.append(prefix).append(name);
        log_(line);
    }

    std::vector<Entry> projects_;
    LogFunction log_;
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

std::string iconPath(std::string_view projectName) {
    std::string path;
    path.reserve(projectName.size() + 4);
    appendIconPath(path, projectName);
    return path;
}

void refreshProjects(toolkit::ListView& projectList, const std::vector<catalogue::Project>& projects,
                     const LogFunction& log) {
    auto rows = std::make_shared<ProjectRows>(log);
    rows->reserve(projects.size());
    ProjectRows& model = *rows;
    if (projects.size() <= kRowsQueriedOneByOne) {
        for (const catalogue::Project& project : projects) {
            model.add(projectName(project.Path));
            // The status query and the whole read; any failure shows the "file" icon.
            model.setIcon(model.size() - 1, toolkit::loadPicture(iconPath(model.name(model.size() - 1))));
        }
        projectList.setModel(std::move(rows));
        return;
    }
    // Beyond a handful of rows, one listing of the working folder answers every icon's status
    // query, and only the icons that exist are opened. The batch lists the folder while the names
    // are taken, and reads the icons ahead while the list makes its rows; then the icons are
    // handed to the rows, in order, before any row is made.
    toolkit::PictureBatch icons(".", ".png");
    icons.reserve(projects.size(), projects.size() * 24);
    std::string path;
    for (const catalogue::Project& project : projects) {
        model.add(projectName(project.Path));
        path.clear();
        appendIconPath(path, model.name(model.size() - 1));
        icons.add(path);
    }
    icons.start();
    projectList.setModel(std::move(rows));
    for (std::size_t i = 0; i < model.size(); ++i) model.setIcon(i, icons.take(i));
}

}  // namespace launcher
