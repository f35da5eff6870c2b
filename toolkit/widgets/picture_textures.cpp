// The images' textures in one store under a budget: the least recently drawn give theirs back.
#include "toolkit/widgets/picture_textures.h"

#include "toolkit/widgets/image.h"

#include <algorithm>

namespace toolkit {

// The store's part that is not the platform's: the budget of its images' textures.
TextureStore::TextureStore() : pictures_(std::make_unique<PictureTextures>(*this)) {}

TextureStore::~TextureStore() = default;

PictureTextures::~PictureTextures() {
    // The store frees its textures itself as it goes: the images only forget theirs.
    while (!entries_.empty()) entries_.front().image->letGo(false);
}

void PictureTextures::seen(int frame) {
    if (frame < frame_) {
        // Another Dear ImGui context draws through the store, counting from the start again:
        // nothing was drawn in its frames yet.
        for (Entry& e : entries_) e.frame = std::min(e.frame, frame - 2);
    }
    frame_ = frame;
}

PictureTextures::Entries::iterator PictureTextures::add(Image& image, int frame) {
    seen(frame);
    entries_.push_front(Entry{&image, 0, frame});
    return entries_.begin();
}

void PictureTextures::touch(Entries::iterator entry, int frame) {
    seen(frame);
    entry->frame = frame;
    entries_.splice(entries_.begin(), entries_, entry);
}

void PictureTextures::resize(Entries::iterator entry, std::size_t bytes) {
    bytes_ = bytes_ - entry->bytes + bytes;
    entry->bytes = bytes;
    // The least recently drawn go first; those drawn in this frame or the one before stay, as
    // they show (an image drawn in the frame before may not have been drawn yet in this one).
    while (bytes_ > kBudgetBytes && !entries_.empty() && entries_.back().frame + 1 < frame_)
        entries_.back().image->letGo(true);
}

void PictureTextures::remove(Entries::iterator entry) {
    bytes_ -= entry->bytes;
    entries_.erase(entry);
}

}  // namespace toolkit
