// The activity log: a read-only text area along the bottom of the window, and the one operation
// that writes to it.
//
// Supports: one line per message, each ended by a line feed; no length limit; the view stays on
// the first lines until the user scrolls; each new line announced to screen readers once.
// Does not: time-stamp, trim, clear or save the log.
#pragma once

#include "toolkit/widgets/text_area.h"

#include <functional>

#include <memory>
#include <string>

namespace launcher {

// An operation that takes one text and returns nothing: where the rows report presses.
using LogFunction = std::function<void(const std::string&)>;

// Rows of text the log shows at least.
inline constexpr int kLogVisibleRows = 5;

// The log's text area: empty, unwrapped, read-only, at least kLogVisibleRows rows high.
std::shared_ptr<toolkit::TextArea> makeLogText();

// `logMessage` bound to `logText`: each call replaces the text with the old text, the message and
// a line feed.
LogFunction makeLogMessage(std::shared_ptr<toolkit::TextArea> logText);

}  // namespace launcher
