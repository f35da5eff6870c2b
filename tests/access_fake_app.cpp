// Not a test: a stand-in application for access_bridge_test. It exports, through the real
// backend, a model shaped like the launcher's window (no ImGui, no display): a frame with a
// list of rows (icon, name, "Generate", "Start", "X") in a scroll pane, and a log that each
// "click" adds a line to. It runs its own event loop over the bridge's source and its standard
// input, whose lines drive it:
//   focus R C     the keyboard focus to button C (0..2) of row R; "focus -" to nothing
//   log TEXT      a line in the log          select A B   the log's selection, characters [A, B)
//   remove        every row goes             active 0|1   the window loses or gets the keyboard
//   objects       prints "objects N" (ATK objects alive)  ping    prints "pong N" (names asked so far)
//   slow US       each name takes US microseconds from now on
//   view FIRST    the list's view moves to show 11 rows from row FIRST on, and a frame starts
//   quit          ends with status 0
// and it prints "connected 0|1" once the bridge has tried to register, and "clicked TEXT" when
// an action runs. Arguments: the number of rows, then optionally a file of names (a decimal byte
// count, a line feed and that many bytes, per name; rows past the file are named P<index>).
#include "toolkit/access/bridge.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace toolkit::access;

long namesAsked = 0;  // how many names clients have asked for, for "ping"
long nameDelay = 0;   // microseconds each name takes, to make a flood outlast its sending

// A node whose properties are plain fields.
class Fake : public Node {
public:
    Fake(Role role, std::string name) : role_(role), name_(std::move(name)) {}
    Role accessRole() const override { return role_; }
    std::string accessName() const override {
        ++namesAsked;
        if (nameDelay) usleep(useconds_t(nameDelay));
        return name_;
    }
    std::string accessDescription() const override { return description; }
    States accessStates() const override { return states; }
    std::optional<Extents> accessExtents() const override { return at; }
    std::size_t accessChildCount() const override { return children.size(); }
    Node* accessChild(std::size_t i) const override { return i < children.size() ? children[i] : nullptr; }
    std::size_t accessActionCount() const override { return onClick ? 1 : 0; }
    std::string accessActionName(std::size_t) const override { return "click"; }
    std::string accessActionDescription(std::size_t) const override { return description; }
    void accessDoAction(std::size_t) override {
        if (onClick) onClick();
    }
    void add(Fake& child) {
        adopt(child, children.size());
        children.push_back(&child);
    }

    std::string description;
    States states = enabled | visible | showing;
    std::optional<Extents> at;
    std::vector<Node*> children;
    std::function<void()> onClick;

private:
    Role role_;
    std::string name_;
};

// The application: the root, holding the tree's model.
class App final : public Fake {
public:
    App() : Fake(Role::application, "Access Fake") {}
    Model* accessModel() const override { return &model; }
    mutable Model model;
};

// The log: read-only text that grows by lines.
class Log final : public Fake, public Text {
public:
    Log() : Fake(Role::text, "") { states |= multiLine | readOnly | selectableText | focusable; }
    Text* accessTextPart() override { return this; }
    std::string_view accessText() const override { return text_; }
    const CharIndex& accessChars() const override { return chars_; }
    std::optional<std::pair<std::size_t, std::size_t>> accessSelection() const override {
        if (from_ == to_) return std::nullopt;
        return std::make_pair(from_, to_);
    }
    bool accessSelect(std::size_t start, std::size_t end) override {
        from_ = std::min(start, chars_.chars());
        to_ = std::min(end, chars_.chars());
        selectionChanged(*this);
        return true;
    }
    bool accessUnselect() override {
        if (from_ == to_) return false;
        from_ = to_ = 0;
        selectionChanged(*this);
        return true;
    }
    void addLine(const std::string& line) {
        const std::size_t before = chars_.chars(), oldSize = text_.size();
        text_ += line;
        text_ += '\n';
        chars_.update(text_, oldSize);
        textInserted(*this, before, chars_.chars() - before);
        announce(*this, line);
    }

private:
    std::string text_;
    CharIndex chars_;
    std::size_t from_ = 0, to_ = 0;
};

struct Row {
    Fake item, icon, label, generate, start, remove;
    Row(const std::string& name, std::size_t index, Log& log)
        : item(Role::listItem, name), icon(Role::image, name), label(Role::label, name),
          generate(Role::pushButton, "Generate"), start(Role::pushButton, "Start"), remove(Role::pushButton, "Delete") {
        const float top = 4 + 44 * float(index);
        const bool shown = top < 480;
        for (Fake* f : {&item, &icon, &label, &generate, &start, &remove})
            if (!shown) f->states &= ~States(showing);
        item.at = Extents{4, top, 792, 40};
        icon.at = Extents{4, top, 32, 40};
        label.at = Extents{40, top, 60, 40};
        generate.at = Extents{104, top, 100, 40};
        start.at = Extents{208, top, 100, 40};
        remove.at = Extents{312, top, 20, 40};
        generate.description = "Generate project " + name;
        start.description = "Start project " + name;
        remove.description = "Delete project " + name;
        struct Button {
            Fake* button;
            std::string line;
        };
        for (const Button& b : {Button{&generate, "Generate Project: " + name}, Button{&start, "Start Project " + name},
                                Button{&remove, "Delete Project " + name}}) {
            b.button->states |= focusable;
            b.button->onClick = [&log, line = b.line] {
                std::printf("clicked %s\n", line.c_str());
                std::fflush(stdout);
                log.addLine(line);
            };
        }
        for (Fake* f : {&icon, &label, &generate, &start, &remove}) item.add(*f);
    }
};

// The list: rows made when first asked for, as a long list of elements would show them.
class List final : public Fake {
public:
    List(std::vector<std::string> names, std::size_t count, Log& log)
        : Fake(Role::list, ""), names_(std::move(names)), count_(count), log_(log) {
        states |= manyChildren;
        at = Extents{4, 4, 792, 476};
    }
    std::size_t accessChildCount() const override { return count_; }
    Node* accessChild(std::size_t i) const override { return i < count_ ? &row(i).item : nullptr; }
    std::pair<std::size_t, std::size_t> accessShownRange() const override {
        const std::size_t first = std::min(first_, count_);
        return {first, std::min<std::size_t>(count_, first + 11)};
    }
    void showFrom(std::size_t first) { first_ = first; }
    Row& row(std::size_t i) const {
        auto it = rows_.find(i);
        if (it == rows_.end()) {
            std::string name = "P";  // (built in two steps: GCC 12 warns wrongly about "P" + ...)
            if (i < names_.size())
                name = names_[i];
            else
                name += std::to_string(i);
            it = rows_.emplace(i, std::make_unique<Row>(name, i, log_)).first;
            const_cast<List*>(this)->adopt(it->second->item, i);
        }
        return *it->second;
    }
    void removeAll() {
        for (auto& [index, row] : rows_) disown(row->item);
        count_ = 0;
        rows_.clear();
    }

private:
    std::vector<std::string> names_;
    std::size_t count_;
    std::size_t first_ = 0;  // the first row in view
    Log& log_;
    mutable std::map<std::size_t, std::unique_ptr<Row>> rows_;
};

// The focused button, whose states follow.
Fake* focusedButton = nullptr;
void focusOn(Model& model, Fake* button) {
    if (focusedButton) focusedButton->states &= ~States(focused);
    focusedButton = button;
    if (button) button->states |= focused;
    model.focusMoved(button);
}

std::vector<std::string> readNames(const char* path) {
    std::vector<std::string> names;
    std::ifstream in(path, std::ios::binary);
    std::string count;
    while (std::getline(in, count)) {
        std::string name(std::size_t(std::strtoul(count.c_str(), nullptr, 10)), '\0');
        in.read(name.data(), std::streamsize(name.size()));
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    silencePlatformLogs();  // as the launcher chooses
    const std::size_t rowCount = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 3;
    std::vector<std::string> names = argc > 2 ? readNames(argv[2]) : std::vector<std::string>{};

    App app;
    Fake frame(Role::frame, "Zarvik Project Launcher");
    Fake group(Role::none, "");
    Fake scroll(Role::scrollPane, "");
    Log log;
    List list(std::move(names), rowCount, log);
    frame.states |= active;
    frame.at = Extents{0, 0, 800, 600};
    scroll.at = Extents{4, 4, 792, 476};
    log.at = Extents{4, 484, 792, 112};
    app.add(frame);
    frame.add(group);
    group.add(scroll);
    group.add(log);
    scroll.add(list);

    std::unique_ptr<Bridge> bridge = Bridge::create(app, Host{[](int& x, int& y) { x = 100, y = 50; }, nullptr, {}});
    const bool connected = bridge && bridge->connect();
    std::printf("connected %d\n", connected ? 1 : 0);
    std::fflush(stdout);

    std::string input;
    bool running = true;
    while (running) {
        std::vector<pollfd> fds{pollfd{0, POLLIN, 0}};
        PollSource* source = bridge ? bridge->loopSource() : nullptr;
        int timeout = source ? source->prepare(fds) : -1;
        if (app.model.actionsQueued()) timeout = 0;
        if (poll(fds.data(), fds.size(), timeout) < 0) continue;
        if (source) source->dispatch(std::span<pollfd>(fds).subspan(1));
        app.model.runQueuedActions();
        if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
        char chunk[4096];
        ssize_t n = read(0, chunk, sizeof chunk);
        if (n <= 0) break;
        input.append(chunk, std::size_t(n));
        for (std::size_t nl; running && (nl = input.find('\n')) != std::string::npos;) {
            std::istringstream line(input.substr(0, nl));
            input.erase(0, nl + 1);
            std::string command;
            line >> command;
            if (command == "quit") {
                running = false;
            } else if (command == "ping") {
                std::printf("pong %ld\n", namesAsked);
            } else if (command == "slow") {
                line >> nameDelay;
            } else if (command == "view") {
                std::size_t first = 0;
                line >> first;
                list.showFrom(first);
                app.model.nextFrame();
            } else if (command == "objects") {
                std::printf("objects %zu\n", bridge ? bridge->objectCount() : std::size_t(0));
            } else if (command == "focus") {
                std::string row;
                std::size_t column = 0;
                line >> row >> column;
                if (row == "-") {
                    focusOn(app.model, nullptr);
                } else {
                    Row& r = list.row(std::strtoul(row.c_str(), nullptr, 10));
                    Fake* buttons[] = {&r.generate, &r.start, &r.remove};
                    focusOn(app.model, buttons[std::min<std::size_t>(column, 2)]);
                }
            } else if (command == "log") {
                std::string rest;
                std::getline(line, rest);
                log.addLine(rest.empty() ? rest : rest.substr(1));
            } else if (command == "select") {
                std::size_t a = 0, b = 0;
                line >> a >> b;
                log.accessSelect(a, b);
            } else if (command == "remove") {
                focusOn(app.model, nullptr);
                list.removeAll();
            } else if (command == "active") {
                int on = 0;
                line >> on;
                if (on)
                    frame.states |= active;
                else
                    frame.states &= ~States(active);
                statesChanged(frame, active);
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
