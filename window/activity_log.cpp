// The activity log's text area, and logMessage appending one line to it.
#include "window/activity_log.h"

namespace launcher {

std::shared_ptr<toolkit::TextArea> makeLogText() {
    auto logText = std::make_shared<toolkit::TextArea>();
    logText->setMinVisibleRows(kLogVisibleRows);
    return logText;
}

LogFunction makeLogMessage(std::shared_ptr<toolkit::TextArea> logText) {
    return [logText = std::move(logText)](const std::string& msg) {
        std::string text;
        text.reserve(logText->text().size() + msg.size() + 1);
        text += logText->text();
        text += msg;
        text += '\n';
        logText->setText(std::move(text));
        // Clients hear the text inserted; a screen reader also says the new line once.
        toolkit::access::announce(*logText, msg);
    };
}

}  // namespace launcher
