#include "window/project_rows.h"

#include <cstdint>

#include "toolkit/pictures/picture_batch.h"
#include "toolkit/pictures/picture_file.h"
#include "toolkit/widgets/focus.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/widgets.h"

namespace launcher {

namespace {

// Appends the icon's file name for `projectName` to `out`.
void appendIconPath(std::string& out, std::string_view projectName) { out.append(projectName).append(".png"); }

// Up to this many rows, each icon's status is queried on its own (a listing of a large folder
// would cost more).
constexpr std::size_t kRowsQueriedOneByOne = 16;

// What all rows share: the log function, and the height of a row, which is the same for every
// row (the label's line height, the icon's and the buttons' heights), measured on a sample row.
class RowsShared {
public:
    explicit RowsShared(LogFunction log) : log_(std::move(log)) {}
    const LogFunction& log() const { return log_; }
    float rowHeight(const toolkit::DrawContext& ctx) const;

private:
    LogFunction log_;
    mutable float height_ = 0;
    mutable std::uint64_t generation_ = ~std::uint64_t{0};
};

// One project's row, a light record until it is first needed: its name, its icon's resource and
// a pointer to what all rows share. Its icon, label and buttons are made when it is first drawn,
// measured for its width, focused or read by an assistive technology, so a long list costs what
// its visible rows cost. It is also the one record its three buttons share: each handler holds
// only a pointer to its row. As a screen reader meets it: a group named after its project, whose
// icon is an image of that name and whose buttons say what they do to it; "X" is called what it
// does. Those texts are made when asked.
class ProjectRow final : public toolkit::HBox, public toolkit::FocusRow {
public:
    // A row with the "file" icon until setIcon().
    ProjectRow(std::string name, std::shared_ptr<const RowsShared> shared)
        : name_(std::move(name)), shared_(std::move(shared)) {}

    // The icon as loaded: the picture read, one whose file is read when it is decoded (the row
    // keeps no copy of its path, its own icon path: with many icons past the bound on held
    // bytes, most are deferred), or, when loading failed, the "file" icon. Before it is made.
    void setIcon(base::Result<toolkit::PictureResource> loaded) {
        iconDeferred_ = loaded && loaded->isDeferred();
        if (loaded && !iconDeferred_) icon_ = std::make_unique<toolkit::PictureResource>(std::move(loaded).value());
    }

    // The project's name, as its label shows it.
    const std::string& name() const { return name_; }
    // Writes `prefix` and the project's name to the log.
    void log(std::string_view prefix) const {
        std::string line;
        line.reserve(prefix.size() + name_.size());
        line.append(prefix).append(name_);
        shared_->log()(line);
    }

    // Every row is as high as the sample row; a made row answers for itself.
    float minHeight(const toolkit::DrawContext& ctx) const override {
        return made() ? HBox::minHeight(ctx) : shared_->rowHeight(ctx);
    }

    toolkit::FocusRow* focusRow() override { return this; }
    std::size_t focusableCount() const override { return 3; }
    toolkit::Focusable& focusableAt(std::size_t column) override {
        return static_cast<toolkit::Button&>(*children()[kFirstButton + column]);
    }
    std::ptrdiff_t focusColumnOf(const toolkit::Focusable& element) const override {
        if (!made()) return -1;
        for (std::size_t column = 0; column < 3; ++column)
            if (static_cast<const toolkit::Focusable*>(static_cast<const toolkit::Button*>(
                    children()[kFirstButton + column].get())) == &element)
                return std::ptrdiff_t(column);
        return -1;
    }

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

    void makeChildren() override {
        const ImVec2 iconSize(32, 32);
        const ImVec2 buttonSize(100, 40);
        if (icon_)
            addMade(std::make_shared<toolkit::Image>(std::move(*icon_), iconSize));
        else if (iconDeferred_)
            addMade(std::make_shared<toolkit::Image>(toolkit::PictureResource::deferred(iconPath(name_)), iconSize));
        else
            addMade(std::make_shared<toolkit::Image>(toolkit::BuiltinIcon::file, iconSize));
        icon_.reset();
        addMade(std::make_shared<toolkit::Label>(name_));
        addMade(std::make_shared<toolkit::Button>("Generate", buttonSize, [this] { log("Generate Project: "); }));
        addMade(std::make_shared<toolkit::Button>("Start", buttonSize, [this] { log("Start Project "); }));
        addMade(std::make_shared<toolkit::Button>("X", [this] { log("Delete Project "); }));
    }

private:
    static constexpr std::size_t kFirstButton = 2;
    bool is(const toolkit::access::Node& child, std::size_t index) const {
        return index < children().size() && children()[index].get() == &child;
    }

    std::string name_;
    std::unique_ptr<toolkit::PictureResource> icon_;  // until the row is made
    bool iconDeferred_ = false;  // no bytes held: the icon's file is read when it decodes
    std::shared_ptr<const RowsShared> shared_;
};

float RowsShared::rowHeight(const toolkit::DrawContext& ctx) const {
    if (generation_ != ctx.layoutGeneration) {
        ProjectRow sample(std::string(), nullptr);
        height_ = sample.HBox::minHeight(ctx);
        generation_ = ctx.layoutGeneration;
    }
    return height_;
}

// The row for `project`, its buttons writing through `shared`'s log function. `workingFolder`, a
// listing of the working folder, answers the icon's status query when given.
std::shared_ptr<ProjectRow> buildRow(const catalogue::Project& project, std::shared_ptr<const RowsShared> shared,
                                     const base::FolderNames* workingFolder) {
    auto row = std::make_shared<ProjectRow>(projectName(project.Path), std::move(shared));
    // The status query and the whole read; any failure shows the "file" icon.
    row->setIcon(toolkit::loadPicture(iconPath(row->name()), workingFolder));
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

std::string iconPath(std::string_view projectName) {
    std::string path;
    path.reserve(projectName.size() + 4);
    appendIconPath(path, projectName);
    return path;
}

void refreshProjects(toolkit::VBox& projectList, const std::vector<catalogue::Project>& projects,
                     const LogFunction& log) {
    projectList.clear();
    // One copy of the log function for all the rows.
    auto shared = std::make_shared<const RowsShared>(log);
    if (projects.size() <= kRowsQueriedOneByOne) {
        for (const catalogue::Project& project : projects)
            projectList.add(buildRow(project, shared, nullptr));
        return;
    }
    // Beyond a handful of rows, one listing of the working folder answers every icon's status
    // query, and only the icons that exist are opened. The batch lists the folder while the rows
    // are made, then reads the icons ahead while they are handed to the rows, in order; each row
    // joins the list with its icon.
    toolkit::PictureBatch icons(".", ".png");
    icons.reserve(projects.size(), projects.size() * 24);
    std::vector<std::shared_ptr<ProjectRow>> rows;
    rows.reserve(projects.size());
    std::string path;
    for (const catalogue::Project& project : projects) {
        rows.push_back(std::make_shared<ProjectRow>(projectName(project.Path), shared));
        path.clear();
        appendIconPath(path, rows.back()->name());
        icons.add(path);
    }
    icons.start();
    projectList.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i]->setIcon(icons.take(i));
        projectList.add(std::move(rows[i]));
    }
}

}  // namespace launcher
