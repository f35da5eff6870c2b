// The project rows: what a catalogue entry's row is (its icon, its name and the buttons
// "Generate", "Start" and "X", whose presses are written to the activity log), as the model of
// the toolkit's list view, which makes each row when it is first needed.
//
// Supports: names from the last slash-separated element of a path; icons read at start-up from
// "<name>.png" in the working directory, or the "file" icon when there is no such regular file.
// Does not: generate, start or delete anything; read icons relative to the project's path.
#pragma once

#include "catalogue/catalogue.h"
#include "toolkit/widgets/list_view.h"
#include "window/activity_log.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// The last element of `path` with "/" as the only separator, after trailing slashes are removed:
// "." for an empty path, "/" for a path made only of slashes.
std::string projectName(std::string_view path);

// The icon's file name for a project: `projectName` followed by ".png", relative to the working
// directory.
std::string iconPath(std::string_view projectName);

// Shows one row per project in `projectList`, in order, in place of what it showed: the icon,
// the name, "Generate", "Start" and "X", each button writing its line through `log`. For
// assistive technologies each row is a group named after the project, the icon an image of that
// name, and the buttons say what they do to it ("Start project Orbit"); "X" is named "Delete".
void refreshProjects(toolkit::ListView& projectList, const std::vector<catalogue::Project>& projects,
                     const LogFunction& log);

}  // namespace launcher
