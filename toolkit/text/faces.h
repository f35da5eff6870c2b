// Font faces for the text engine: which installed face draws a cluster, found with fontconfig,
// and each face opened for HarfBuzz (shaping) and FreeType (rasterising).
//
// Supports:
//  - the desktop's sans-serif font first, then fontconfig's own order of fallbacks, sorted once
//    per language: the desktop's, or a script's sample language where the desktop's language is
//    not written in that script (an English desktop's Arabic runs prefer faces made for Arabic);
//  - a colour emoji face first for clusters that ask for emoji presentation, then the text faces;
//  - TrueType and CFF faces, scalable or colour bitmaps (CBDT/CBLC, sbix), collections and the
//    default instance of variable fonts;
//  - a coverage cache per sorted list and 256 code points, so choosing a face costs a lookup
//    after the first cluster of a block;
//  - faces opened on first use only (files are mapped, not read).
// Does not: honour weights, styles or font features (every text is the regular body face), or
// notice fonts installed while it runs.
#pragma once

#include <hb.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace toolkit::text {

using FaceId = std::uint16_t;
// No installed face: the cluster draws as a box.
inline constexpr FaceId kNoFace = 0xFFFF;

// The vertical metrics of a face, per unit of em.
struct FaceMetrics {
    float ascender = 0;   // above the baseline, positive
    float descender = 0;  // below the baseline, negative
};

class Faces {
public:
    Faces();
    ~Faces();
    Faces(const Faces&) = delete;
    Faces& operator=(const Faces&) = delete;

    // The body face: the desktop's sans-serif font; kNoFace when fontconfig finds no usable font.
    FaceId body();
    // The face that draws a cluster whose first code point is `c`, in a run of `script`, with
    // emoji presentation or not; kNoFace when no installed face has `c`.
    FaceId faceFor(char32_t c, hb_script_t script, bool emoji);

    // The face's HarfBuzz font, at its own units per em (see unitsPerEm); never null for a face
    // that faceFor or body returned.
    hb_font_t* shaper(FaceId face) const;
    unsigned unitsPerEm(FaceId face) const;
    FaceMetrics metrics(FaceId face) const;
    // Whether the face draws in colour (its glyphs are bitmaps or layers with their own colours).
    bool colour(FaceId face) const;
    // The face opened with FreeType, for rasterising; nullptr when FreeType cannot open it.
    FT_Face rasteriser(FaceId face);

private:
    struct Face;
    struct Candidate {
        std::string file;
        int index = 0;
        bool colour = false;
        const void* charset = nullptr;  // FcCharSet, owned by the sorted set
        FaceId face = kNoFace;          // once opened; kNoFace before, or when unusable
        bool failed = false;
    };
    struct Sorted {
        void* set = nullptr;  // FcFontSet
        std::vector<Candidate> candidates;
        // For each block of 256 code points: the index of the candidate serving each one + 1, or 0.
        std::unordered_map<std::uint32_t, std::unique_ptr<std::array<std::uint16_t, 256>>> blocks;
    };

    Sorted& sorted(const std::string& pattern, bool emojiOnly);
    FaceId serve(Sorted& list, char32_t c);
    FaceId choose(char32_t c, hb_script_t script, bool emoji);
    FaceId open(Candidate& candidate);

    FT_Library library_ = nullptr;
    bool fontconfig_ = false;
    std::map<std::string, std::unique_ptr<Sorted>> sorts_;
    std::unordered_map<std::uint32_t, Sorted*> byScript_;  // the list each script's runs use
    // The latest answers of faceFor, by code point.
    struct Recent {
        char32_t c = 0xFFFFFFFF;
        std::uint32_t script = 0;
        bool emoji = false;
        FaceId face = kNoFace;
    };
    std::array<Recent, 1024> recent_;
    Sorted* emoji_ = nullptr;
    std::vector<std::unique_ptr<Face>> faces_;
    std::map<std::pair<std::string, int>, FaceId> opened_;
    std::optional<FaceId> body_;
};

}  // namespace toolkit::text
