// The budget of bytes that the images' textures keep to in one texture store.
#pragma once

#include "toolkit/widgets/element.h"

#include <cstddef>
#include <list>

namespace toolkit {

class Image;

// The images' textures in one store, and the decoded pictures on their way there, under a budget
// of bytes. Images drawn in the latest two frames keep theirs whatever they cost, so what shows
// stays; past the budget the others, least recently drawn first, give theirs back (the store frees
// it) and decode again when they are next drawn. Images register themselves (image.h); the store
// owns this, and when it goes every image lets go of what it held there.
class PictureTextures {
public:
    // 4 MiB: an icon's texture is 32 units by a row's height (40), 5 KB at scale 1 and 20 KB at
    // scale 2, so this keeps some 200 icons at scale 2 (800 at scale 1): the rows of 18 views of
    // the 800 x 600 window, or nine of a maximised 3840 x 2160 one at scale 2, so that scrolling
    // back over the latest pages finds their icons ready.
    static constexpr std::size_t kBudgetBytes = std::size_t{4} << 20;

    explicit PictureTextures(TextureStore& store) : store_(store) {}
    ~PictureTextures();
    PictureTextures(const PictureTextures&) = delete;
    PictureTextures& operator=(const PictureTextures&) = delete;

    // Bytes held now by the images' textures (four a texel) and decoded pictures.
    std::size_t bytes() const { return bytes_; }
    // How many images hold a texture, a decoded picture or a decoder here.
    std::size_t images() const { return entries_.size(); }

private:
    friend class Image;
    struct Entry {
        Image* image;
        std::size_t bytes;  // of its texture or decoded picture; 0 while it decodes
        int frame;          // the latest frame that drew it (Dear ImGui's frame count)
    };
    using Entries = std::list<Entry>;  // most recently drawn first

    // A frame drawn through the store: `frame` is the latest.
    void seen(int frame);
    // Registers `image`, drawn in `frame`, holding nothing yet.
    Entries::iterator add(Image& image, int frame);
    // `entry`'s image was drawn in `frame`.
    void touch(Entries::iterator entry, int frame);
    // `entry`'s image now holds `bytes`; over the budget, images not drawn lately give theirs back.
    void resize(Entries::iterator entry, std::size_t bytes);
    // Unregisters `entry`'s image (it holds nothing here any more).
    void remove(Entries::iterator entry);

    TextureStore& store_;
    Entries entries_;
    std::size_t bytes_ = 0;
    int frame_ = 0;  // the latest frame seen
};

}  // namespace toolkit
