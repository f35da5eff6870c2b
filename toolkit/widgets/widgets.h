// Widgets: a one-line label and a push button with a tap handler.
//
// Supports: labels drawn whole on one line, left aligned and vertically centred in their area, in
// any script and direction (the text engine orders and shapes them; the first strong character
// sets a label's direction, the label stays at the left edge); text shaped when first drawn, so
// a long list lays out by line height alone;
// buttons at a fixed size or at their natural size (text plus the theme's padding), stretched to
// the area they are given, pressed with the mouse (a press takes the keyboard focus, the release
// over the button presses it) or, with the keyboard focus (focus.h), Enter or Space; a focus ring
// in the theme's colour; the last rectangle each was drawn at, for tests; for assistive
// technologies, a label named by its text and a push button named by its caption, with the action
// "click" that presses it as a click does.
// Does not: wrap or cut text, show tooltips, or disable buttons.
#pragma once

#include "toolkit/text/text.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/focus.h"

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

// Text on one line. Control characters show as U+FFFD, so the text never breaks the line.
class Label : public Element {
public:
    explicit Label(std::string text);
    // The text as given.
    const std::string& text() const { return text_.text(); }

    ImVec2 minSize(const DrawContext& ctx) const override;
    float minHeight(const DrawContext& ctx) const override;
    void draw(DrawContext& ctx, const Rect& area) override;

protected:
    access::Role accessKind() const override { return access::Role::label; }
    std::string accessKindName() const override { return text_.text(); }

private:
    text::Paragraph text_;
};

// A push button that calls its handler once per press. A mouse press on it takes the keyboard
// focus (without a ring); the handler runs when the press is released over it.
class Button : public Element, public Focusable {
public:
    // A button at its natural size.
    Button(std::string label, std::function<void()> onTap);
    // A button at `size` device-independent units, or larger where its caption needs more.
    Button(std::string label, ImVec2 size, std::function<void()> onTap);
    // The text on the button.
    const std::string& label() const { return label_.text(); }
    // Calls the handler, as a press does.
    void tap() const;
    // Where the button was last drawn, in ImGui coordinates; nullopt before its first draw.
    const std::optional<Rect>& lastRect() const { return lastRect_; }

    ImVec2 minSize(const DrawContext& ctx) const override;
    float minHeight(const DrawContext& ctx) const override;
    void draw(DrawContext& ctx, const Rect& area) override;
    void collectFocusable(FocusOrder& order) override;
    // Enter or Space press it, ring or not (a click focuses it without one); the other keys move
    // the focus.
    bool focusedKey(const KeyPress& key, bool ringShown) override;
    std::size_t accessActionCount() const override { return 1; }
    std::string accessActionName(std::size_t) const override { return "click"; }
    std::string accessActionDescription(std::size_t) const override { return accessDescription(); }
    void accessDoAction(std::size_t action) override;

protected:
    access::Role accessKind() const override { return access::Role::pushButton; }
    std::string accessKindName() const override { return label_.text(); }
    access::States accessKindStates() const override { return access::focusable; }

private:
    // Draws the button at `area`, its caption with `engine`; true when a click released over it.
    // `grabbed` says whether a press began on it in this frame, `down` whether it shows pressed.
    bool pressed(text::Engine& engine, const Rect& area, bool& grabbed, bool& down);

    text::Paragraph label_;
    std::optional<ImVec2> size_;
    std::function<void()> onTap_;
    std::optional<Rect> lastRect_;
};

}  // namespace toolkit
