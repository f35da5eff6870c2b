// The element tree: what every container and widget of the toolkit has in common.
//
// Supports: a retained tree of elements drawn each frame with Dear ImGui at rectangles their
// parents give them; minimum sizes in ImGui coordinates (device-independent units times the
// display's unit scale), and minimum heights alone, which lists of many rows lay out by; the
// focusable elements in reading order, for the keyboard; textures made through the
// window's texture store, so the tree runs headless too; each element a node of the accessibility
// model (access/accessible.h): its kind gives a role, name and states, its parent may name or
// describe it better, and where it was drawn in the latest frame gives its extents.
// Does not: lay out by itself (containers do), hold ImGui state between frames, or run threads.
#pragma once

#include "toolkit/access/accessible.h"
#include "toolkit/text/atlas.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

struct Pixels;
struct Theme;
class DecodeQueue;
class Focus;
class FocusOrder;
class FocusRow;
class NearbyLists;
class PictureTextures;
namespace text {
class Engine;
}

// An axis-aligned rectangle in ImGui coordinates.
struct Rect {
    ImVec2 min;
    ImVec2 max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    ImVec2 size() const { return ImVec2(width(), height()); }
};

// Makes textures from pixels, and the glyph atlas's pages (text::GlyphTextures): the window's
// renderer's own (in memory for the CPU renderer, OpenGL textures for OpenGL's), a stand-in when
// headless. Each store keeps the images' textures it made under a budget (PictureTextures,
// picture_textures.h).
class TextureStore : public text::GlyphTextures {
public:
    TextureStore();
    // The images' textures go with the store; the images decode again if drawn later.
    ~TextureStore() override;
    TextureStore(const TextureStore&) = delete;
    TextureStore& operator=(const TextureStore&) = delete;

    // A texture holding `pixels`; nullptr when none could be made.
    virtual ImTextureID upload(const Pixels& pixels) = 0;
    // Frees a texture that upload() made, which is not drawn again; other ids are ignored. By
    // default nothing is freed before the store goes.
    virtual void release(ImTextureID) {}
    // The images' textures made through this store, and their budget.
    PictureTextures& pictures() { return *pictures_; }

private:
    std::unique_ptr<PictureTextures> pictures_;
};

// What drawing needs to know about the frame: the theme, the display's scales, the texture store,
// the text engine.
struct DrawContext {
    const Theme* theme = nullptr;
    // Shapes and draws every text of the tree, through text.h; owned by the window or the
    // headless screen, and never null while the tree is measured or drawn.
    text::Engine* text = nullptr;
    float unitScale = 1;         // ImGui coordinates per device-independent unit
    float framebufferScale = 1;  // framebuffer pixels per ImGui coordinate
    TextureStore* textures = nullptr;
    Focus* focus = nullptr;      // the keyboard focus; nullptr: none
    bool windowFocused = true;   // whether the window has the keyboard (it shows a caret only then)
    DecodeQueue* decodes = nullptr;  // when images may decode; nullptr: at their first draw, whole
    // Offers selected text as the platform's primary selection (X11's middle-click paste);
    // empty where there is none.
    std::function<void(const std::string&)> setPrimarySelection;
    // Bumped whenever fonts, theme sizes or scales change, so cached layouts are recomputed.
    std::uint64_t layoutGeneration = 0;
    // Where lists drawn in this frame note themselves when they have rows next to their view
    // that are not made or measured yet, for the window to prepare between frames
    // (containers.h); nullptr: nothing is prepared ahead.
    NearbyLists* nearby = nullptr;

    // `units` device-independent units in ImGui coordinates.
    float px(float units) const { return units * unitScale; }
};

// One node of the element tree.
class Element : public access::Node {
public:
    // The smallest size the element can be drawn at, in ImGui coordinates.
    virtual ImVec2 minSize(const DrawContext& ctx) const = 0;
    // The smallest height alone; elements whose width costs work to find (text to shape) answer
    // it without that work.
    virtual float minHeight(const DrawContext& ctx) const { return minSize(ctx).y; }
    // The smallest size a scrolling view of the element is of use at; by default its whole
    // minimum size (a list answers one ordinary row).
    virtual ImVec2 minViewSize(const DrawContext& ctx) const { return minSize(ctx); }
    // Draws the element (and its children) into `area`, handling input over it.
    virtual void draw(DrawContext& ctx, const Rect& area) = 0;
    // Adds the element's focusable elements (and its children's) in reading order.
    virtual void collectFocusable(FocusOrder&) {}
    // The element as a row whose focusables can be counted before they are made; nullptr when it
    // is not one.
    virtual FocusRow* focusRow() { return nullptr; }
    // A number that changes whenever a container in the element's subtree (the element itself
    // included) gains or loses children, so that what holds plain references into the subtree
    // (the keyboard focus) knows to collect them again; 0 for an element without children.
    virtual std::uint64_t structureVersion() const { return 0; }

    // The kind's role; the name and description the parent gives (accessChildName()), else the
    // kind's; the kind's states, with showing and visible while the element was drawn in the
    // latest frame, and enabled; where it was drawn then.
    access::Role accessRole() const override;
    std::string accessName() const override;
    std::string accessDescription() const override;
    access::States accessStates() const override;
    std::optional<access::Extents> accessExtents() const override;

protected:
    // What an element of this kind is.
    virtual access::Role accessKind() const { return access::Role::none; }
    virtual std::string accessKindName() const { return {}; }
    virtual access::States accessKindStates() const { return 0; }
    // Records that the element is drawn at `area` in this frame; draw() calls it.
    void markDrawn(const Rect& area) {
        access::markDrawn(*this, access::Extents{area.min.x, area.min.y, area.width(), area.height()});
    }
    // Says that the element's children changed: its own structureVersion() and every ancestor's
    // change. Containers call it.
    void structureChanged();

private:
    // Counts one change of the subtree's structure; containers keep the count.
    virtual void countStructureChange() {}
};

using ElementPtr = std::shared_ptr<Element>;

// Draws `root` over the whole display as the frame's only ImGui window, without a background of
// its own (the caller clears the framebuffer to the theme's background). Call between
// ImGui::NewFrame() and ImGui::Render().
void drawRoot(Element& root, DrawContext& ctx);

}  // namespace toolkit
