// The project rows: one row per catalogue entry with its icon, its name and the buttons
// "Generate", "Start" and "X", whose presses are written to the activity log.
//
// Supports: names from the last slash-separated element of a path; icons read at start-up from
// "<name>.png" in the working directory, or the "file" icon when there is no such regular file.
// Does not: generate, start or delete anything; read icons relative to the project's path.
#pragma once

#include "catalogue/catalogue.h"
#include "toolkit/widgets/containers.h"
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

// Empties `projectList`, then appends one row per project, in order.
void refreshProjects(toolkit::VBox& projectList, const std::vector<catalogue::Project>& projects,
                     const LogFunction& log);

}  // namespace launcher
