// Font faces: fontconfig's sorted lists per script and emoji, the face chosen per cluster, and each
// opened for HarfBuzz and FreeType.
#include "toolkit/text/faces.h"

#include "toolkit/text/unicode.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>

#include <cstring>
#include <set>

namespace toolkit::text {

// Finds installed fonts through fontconfig and chooses the one that draws a given code point.
// faceFor answers from a small cache or asks choose, which picks the emoji list or the script's
// list; serve then finds the first candidate in it that covers the code point, and open turns that
// candidate into a FaceId. The id is an index into faces_, which only grows until destruction, so
// ids stay valid for the object's life. HarfBuzz fonts are made in open, FreeType faces later and
// only when rasteriser asks.
struct Faces::Face {
    std::string file;
    int index = 0;
    bool colour = false;
    hb_font_t* font = nullptr;
    unsigned upem = 1000;
    FT_Face ft = nullptr;
    bool ftTried = false;

    ~Face() {
        if (font) hb_font_destroy(font);
        if (ft) FT_Done_Face(ft);
    }
};

namespace {

// A face we can shape and rasterise: TrueType or CFF, with outlines or colour bitmaps.
bool usable(FcPattern* font, bool& colour) {
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
    const char* name = reinterpret_cast<const char*>(format);
    if (std::strcmp(name, "TrueType") != 0 && std::strcmp(name, "CFF") != 0) return false;
    // A property the pattern lacks leaves its default of false. A font that is neither scalable
    // nor coloured, such as a plain bitmap font, is therefore refused.
    FcBool scalable = FcFalse, isColour = FcFalse;
    FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
    FcPatternGetBool(font, FC_COLOR, 0, &isColour);
    colour = isColour;
    return scalable || isColour;
}

}  // namespace

Faces::Faces() {
    // Neither failure is fatal: without fontconfig the sorted lists stay empty and lookups give
    // kNoFace, and without FreeType rasteriser returns nullptr while metrics falls back to
    // HarfBuzz.
    fontconfig_ = FcInit();
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
}

Faces::~Faces() {
    faces_.clear();  // before the library that made their FreeType faces
    for (auto& [name, list] : sorts_)
        if (list->set) FcFontSetDestroy(static_cast<FcFontSet*>(list->set));
    if (library_) FT_Done_FreeType(library_);
}

Faces::Sorted& Faces::sorted(const std::string& name, bool emojiOnly) {
    // The name alone is the key, so a name must come with the same emojiOnly each time. The entry
    // is made before the search, so a failed search leaves an empty list and is not repeated.
    // Lists are held by pointer, which lets byScript_ and emoji_ keep their addresses as the map
    // grows.
    auto [slot, added] = sorts_.try_emplace(name);
    if (!added) return *slot->second;
    slot->second = std::make_unique<Sorted>();
    Sorted& list = *slot->second;
    if (!fontconfig_) return list;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
    if (!pattern) return list;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Untrimmed: trimming would drop faces whose coverage an earlier face seems to hold.
    FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!set) return list;
    // The set must live as long as the list, because the candidates' charsets point into it.
    list.set = set;
    std::set<std::pair<std::string, int>> seen;
    // The bound keeps index + 1 within the 16 bits that serve stores for each code point.
    for (int i = 0; i < set->nfont && list.candidates.size() < 0xFFFE; ++i) {
        FcPattern* font = set->fonts[i];
        bool colour = false;
        if (!usable(font, colour) || (emojiOnly && !colour)) continue;
        FcChar8* file = nullptr;
        FcCharSet* charset = nullptr;
        int index = 0;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
            continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // The high bits hold the instance number, so 0x20001 becomes face 1 of the file. Instances
        // of one font then share a key, and the check below keeps only the first in fontconfig's
        // order.
        index &= 0xFFFF;  // a variable font's named instance: its default instance
        std::pair<std::string, int> key(reinterpret_cast<const char*>(file), index);
        if (!seen.insert(key).second) continue;
        list.candidates.push_back(Candidate{key.first, index, colour, charset});
    }
    return list;
}

FaceId Faces::open(Candidate& candidate) {
    // Both outcomes are remembered on the candidate, so a font that failed is not tried again from
    // this list.
    if (candidate.face != kNoFace || candidate.failed) return candidate.face;
    auto key = std::make_pair(candidate.file, candidate.index);
    // The same file and index may stand in several lists; they share one opened face and one id.
    if (auto known = opened_.find(key); known != opened_.end()) return candidate.face = known->second;
    // Ids therefore end at 0xFFFE, and kNoFace is not given to a real face.
    if (faces_.size() >= kNoFace) {
        candidate.failed = true;
        return kNoFace;
    }
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(candidate.file.c_str());
    if (!blob) {
        candidate.failed = true;
        return kNoFace;
    }
    hb_face_t* hbFace = hb_face_create(blob, unsigned(candidate.index));
    hb_blob_destroy(blob);
    // HarfBuzz returns an empty face rather than null for data it cannot read, so the glyph count
    // is the test.
    if (hb_face_get_glyph_count(hbFace) == 0) {
        hb_face_destroy(hbFace);
        candidate.failed = true;
        return kNoFace;
    }
    auto face = std::make_unique<Face>();
    face->file = candidate.file;
    face->index = candidate.index;
    face->upem = hb_face_get_upem(hbFace);
    face->colour = candidate.colour || hb_ot_color_has_png(hbFace) || hb_ot_color_has_layers(hbFace);
    face->font = hb_font_create(hbFace);
    // The font holds its own reference to the face, as the face does to the blob, so the local
    // ones can be dropped here.
    hb_face_destroy(hbFace);
    const FaceId id = FaceId(faces_.size());
    faces_.push_back(std::move(face));
    opened_.emplace(key, id);
    return candidate.face = id;
}

FaceId Faces::serve(Sorted& list, char32_t c) {
    if (c > 0x10FFFF || list.candidates.empty()) return kNoFace;
    // The high bits choose the block and the low eight the slot: U+0628 is slot 0x28 of block 6.
    auto& block = list.blocks[std::uint32_t(c >> 8)];
    if (!block) {
        block = std::make_unique<std::array<std::uint16_t, 256>>();
        block->fill(0);
        // The set holds the code points still without a candidate. Each one is removed once
        // served, so earlier candidates win and the scan ends as soon as the block is complete.
        FcCharSet* want = FcCharSetCreate();
        if (want) {
            const char32_t first = c & ~char32_t(0xFF);
            for (char32_t k = 0; k < 256; ++k)
                if (first + k != 0) FcCharSetAddChar(want, first + k);
            for (std::size_t i = 0; i < list.candidates.size() && FcCharSetCount(want) > 0; ++i) {
                auto* charset = static_cast<const FcCharSet*>(list.candidates[i].charset);
                if (FcCharSetIntersectCount(want, charset) == 0) continue;
                for (char32_t k = 0; k < 256; ++k)
                    if ((*block)[k] == 0 && FcCharSetHasChar(charset, first + k)) {
                        (*block)[k] = std::uint16_t(i + 1);
                        FcCharSetDelChar(want, first + k);
                    }
            }
            FcCharSetDestroy(want);
        }
    }
    const std::size_t first = (*block)[c & 0xFF];
    if (first == 0) return kNoFace;
    // A value of 3 starts the search at candidate 2. If that one cannot be opened, the later ones
    // are tried, each checked for coverage first because the table vouches only for the first.
    for (std::size_t i = first - 1; i < list.candidates.size(); ++i) {
        Candidate& candidate = list.candidates[i];
        if (i + 1 != first && !FcCharSetHasChar(static_cast<const FcCharSet*>(candidate.charset), c)) continue;
        if (FaceId face = open(candidate); face != kNoFace) return face;
    }
    return kNoFace;
}

FaceId Faces::body() {
    if (body_) return *body_;
    // Set before the search so that finding nothing is also remembered.
    body_ = kNoFace;
    for (Candidate& candidate : sorted("sans-serif", false).candidates) {
        if (candidate.colour) continue;
        if (FaceId face = open(candidate); face != kNoFace) {
            body_ = face;
            break;
        }
    }
    return *body_;
}

FaceId Faces::faceFor(char32_t c, hb_script_t script, bool emoji) {
    // Each key has a single slot, and the mask needs the array's size to be a power of two. U+4E00
    // and U+5200 in the same script fall in the same slot, so the whole key is compared and the
    // newer answer replaces the older.
    Recent& recent = recent_[(c ^ (std::uint32_t(script) >> 7) ^ (emoji ? 0x200 : 0)) & (recent_.size() - 1)];
    if (recent.c == c && recent.script == std::uint32_t(script) && recent.emoji == emoji) return recent.face;
    recent = Recent{c, std::uint32_t(script), emoji, choose(c, script, emoji)};
    return recent.face;
}

FaceId Faces::choose(char32_t c, hb_script_t script, bool emoji) {
    if (emoji) {
        if (!emoji_) emoji_ = &sorted("emoji", true);
        // An emoji that no colour face covers goes on to the script's list.
        if (FaceId face = serve(*emoji_, c); face != kNoFace) return face;
    }
    Sorted*& list = byScript_[std::uint32_t(script)];
    if (!list) {
        const char* language = fontLanguage(script, desktopLanguage());
        list = &sorted(language ? std::string("sans-serif:lang=") + language : std::string("sans-serif"), false);
    }
    return serve(*list, c);
}

// kNoFace is past the end of faces_ at its largest, so it takes the fallback here and in the
// accessors below.
hb_font_t* Faces::shaper(FaceId face) const { return face < faces_.size() ? faces_[face]->font : nullptr; }

unsigned Faces::unitsPerEm(FaceId face) const { return face < faces_.size() ? faces_[face]->upem : 1000; }

bool Faces::colour(FaceId face) const { return face < faces_.size() && faces_[face]->colour; }

FT_Face Faces::rasteriser(FaceId face) {
    if (face >= faces_.size() || !library_) return nullptr;
    Face& f = *faces_[face];
    if (!f.ftTried) {
        // Marked before the attempt, so a file FreeType cannot open is tried only once.
        f.ftTried = true;
        if (FT_New_Face(library_, f.file.c_str(), f.index, &f.ft) != 0) f.ft = nullptr;
    }
    return f.ft;
}

FaceMetrics Faces::metrics(FaceId face) const {
    FaceMetrics m{0.8f, -0.2f};
    if (face >= faces_.size()) return m;
    const Face& f = *faces_[face];
    // FreeType's figures where it opens the face (they set today's line height), else HarfBuzz's.
    FT_Face ft = f.ft;
    // A face not yet opened for rasterising is opened just for this call, since a const method
    // leaves f.ft alone.
    if (!ft && library_ && FT_New_Face(library_, f.file.c_str(), f.index, &ft) != 0) ft = nullptr;
    // Faces without an em size or with an empty vertical span go on to HarfBuzz, and failing that
    // keep 0.8 and -0.2. An ascender of 1901 in 2048 units gives about 0.93.
    if (ft && ft->units_per_EM > 0 && ft->ascender > ft->descender) {
        m.ascender = float(ft->ascender) / float(ft->units_per_EM);
        m.descender = float(ft->descender) / float(ft->units_per_EM);
    } else {
        hb_font_extents_t extents{};
        if (hb_font_get_h_extents(f.font, &extents) && extents.ascender > extents.descender) {
            m.ascender = float(extents.ascender) / float(f.upem);
            m.descender = float(extents.descender) / float(f.upem);
        }
    }
    // Closes only the temporary face; f.ft belongs to Face, which closes it in its destructor.
    if (ft && ft != f.ft) FT_Done_Face(ft);
    return m;
}

}  // namespace toolkit::text
