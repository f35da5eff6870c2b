// AtkText for read-only text (the log): its characters, the units (characters, words, lines)
// around an offset, the caret and the selection, which clients may set as the user would, and
// every other AtkText method the bridge forwards, each answering every out parameter. Every offset
// and count a client gives is clamped to the text before anything is computed from it.
#include "toolkit/access/atk_objects.h"

#include "base/utf8.h"
#include "toolkit/text/word_breaks.h"

#include <algorithm>

namespace toolkit::access::atk {

namespace {

Text* textOf(gpointer object) {
    Node* node = nodeOf(object);
    return node ? node->accessTextPart() : nullptr;
}

// Characters [start, end) of `text` as a new exportable string; end < 0 means to the end.
gchar* textRange(const Text& text, gint start, gint end) {
    const CharIndex& chars = text.accessChars();
    const std::size_t count = chars.chars();
    const std::size_t from = std::min<std::size_t>(std::size_t(std::max(start, 0)), count);
    const std::size_t to = end < 0 ? count : std::clamp<std::size_t>(std::size_t(end), from, count);
    const std::size_t a = chars.byteOf(from), b = chars.byteOf(to);
    const std::string out = exportable(text.accessText().substr(a, b - a), true);
    return g_strndup(out.data(), out.size());
}

gchar* textGet(AtkText* object, gint start, gint end) {
    Text* text = textOf(object);
    return text ? textRange(*text, start, end) : g_strdup("");
}

gint textCount(AtkText* object) {
    Text* text = textOf(object);
    return text ? clampInt(text->accessChars().chars()) : 0;
}

gint textCaret(AtkText* object) {
    Text* text = textOf(object);
    return text ? clampInt(text->accessCaret()) : 0;
}

gunichar textCharAt(AtkText* object, gint offset) {
    Text* text = textOf(object);
    if (!text || offset < 0 || std::size_t(offset) >= text->accessChars().chars()) return 0;
    const std::size_t at = std::size_t(offset);
    gchar* one = textRange(*text, clampInt(at), clampInt(at + 1));
    gunichar c = *one ? g_utf8_get_char(one) : 0;
    g_free(one);
    return c;
}

// `offset` within [0, count].
std::size_t clampOffset(gint offset, std::size_t count) {
    return offset <= 0 ? 0 : std::min(std::size_t(offset), count);
}

// The text is one run of the same attributes, and has none to report: the run is all of it.
AtkAttributeSet* textRunAttributes(AtkText* object, gint, gint* start, gint* end) {
    Text* text = textOf(object);
    if (start) *start = 0;
    if (end) *end = text ? clampInt(text->accessChars().chars()) : 0;
    return nullptr;
}

AtkAttributeSet* textDefaultAttributes(AtkText*) { return nullptr; }

// Where characters are drawn is not known to the model: a character, or a range that holds one,
// is where the text was drawn; an empty range, or an offset outside the text, is nowhere. Time
// that does not depend on the range asked for.
void textExtentsOf(AtkText* object, gint start, gint end, AtkCoordType type, gint* x, gint* y, gint* width,
                   gint* height) {
    Text* text = textOf(object);
    const std::size_t count = text ? text->accessChars().chars() : 0;
    const std::size_t from = clampOffset(start, count), to = clampOffset(end, count);
    if (from < to) {
        componentExtents(ATK_COMPONENT(object), x, y, width, height, type);
    } else {
        if (x) *x = 0;
        if (y) *y = 0;
        if (width) *width = 0;
        if (height) *height = 0;
    }
}

void textCharacterExtents(AtkText* object, gint offset, gint* x, gint* y, gint* width, gint* height,
                          AtkCoordType type) {
    const gint end = offset < 0 || offset == INT_MAX ? offset : offset + 1;
    textExtentsOf(object, offset, end, type, x, y, width, height);
}

void textRangeExtents(AtkText* object, gint start, gint end, AtkCoordType type, AtkTextRectangle* rect) {
    if (!rect) return;
    textExtentsOf(object, std::min(start, end), std::max(start, end), type, &rect->x, &rect->y, &rect->width,
                  &rect->height);
}

// No offset is known for a point (see textExtentsOf).
gint textOffsetAtPoint(AtkText*, gint, gint, AtkCoordType) { return -1; }

// No range is reported inside a rectangle: an empty list.
AtkTextRange** textBoundedRanges(AtkText*, AtkTextRectangle*, AtkCoordType, AtkTextClipType, AtkTextClipType) {
    return g_new0(AtkTextRange*, 1);
}

// The log does not scroll to a substring on a client's request.
gboolean textScrollTo(AtkText*, gint, gint, AtkScrollType) { return FALSE; }
gboolean textScrollToPoint(AtkText*, gint, gint, AtkCoordType, gint, gint) { return FALSE; }

// The bytes [start, end) of the line of `all` that holds byte `at`, its line feed included.
std::pair<std::size_t, std::size_t> lineAround(std::string_view all, std::size_t at) {
    const std::size_t nl = at == 0 ? std::string_view::npos : all.rfind('\n', at - 1);
    const std::size_t next = all.find('\n', at);
    return {nl == std::string_view::npos ? 0 : nl + 1, next == std::string_view::npos ? all.size() : next + 1};
}

// The word starts of bytes [start, end) of `all`: the boundaries (Unicode's, as a double click
// selects words) where a piece that begins with a letter or digit starts. A word never spans a
// line feed, so one line at a time is enough.
std::vector<std::size_t> wordStarts(std::string_view all, std::size_t start, std::size_t end) {
    const std::string_view line = all.substr(start, end - start);
    std::vector<std::size_t> starts;
    for (std::size_t b : text::wordBoundaries(line)) {
        if (b >= line.size()) continue;
        std::size_t next = b;
        if (g_unichar_isalnum(gunichar(base::nextCodePoint(line, next)))) starts.push_back(start + b);
    }
    return starts;
}

// The word unit around byte `at` as ATK counts words: from the word start at or before it (or the
// text's start) to the next word start after it (or the text's end).
std::pair<std::size_t, std::size_t> wordAround(std::string_view all, std::size_t at) {
    std::size_t a = 0, b = all.size();
    for (auto [start, end] = lineAround(all, at);;) {
        const std::vector<std::size_t> starts = wordStarts(all, start, end);
        auto it = std::upper_bound(starts.begin(), starts.end(), at);
        if (it != starts.begin()) {
            a = *std::prev(it);
            break;
        }
        if (start == 0) break;
        std::tie(start, end) = lineAround(all, start - 1);
    }
    for (auto [start, end] = lineAround(all, at);;) {
        const std::vector<std::size_t> starts = wordStarts(all, start, end);
        auto it = std::upper_bound(starts.begin(), starts.end(), at);
        if (it != starts.end()) {
            b = *it;
            break;
        }
        if (end >= all.size()) break;
        std::tie(start, end) = lineAround(all, end);
    }
    return {a, b};
}

// The character range of the unit `granularity` around character `offset`.
void unitAround(const Text& text, std::size_t offset, AtkTextGranularity granularity,
                std::size_t& start, std::size_t& end) {
    const CharIndex& chars = text.accessChars();
    const std::string_view all = text.accessText();
    const std::size_t count = chars.chars();
    offset = std::min(offset, count);
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        start = offset;
        end = std::min(offset + 1, count);
        return;
    }
    const std::size_t at = chars.byteOf(offset);
    // Lines (and, for this text of one-line entries, sentences and paragraphs): from the line's
    // start to the next line's.
    const auto [a, b] = granularity == ATK_TEXT_GRANULARITY_WORD ? wordAround(all, at) : lineAround(all, at);
    start = chars.charOf(a);
    end = b >= all.size() ? count : chars.charOf(b);
}

gchar* textStringAt(AtkText* object, gint offset, AtkTextGranularity granularity, gint* startOut, gint* endOut) {
    Text* text = textOf(object);
    std::size_t start = 0, end = 0;
    if (text && offset >= 0) unitAround(*text, std::size_t(offset), granularity, start, end);
    if (startOut) *startOut = clampInt(start);
    if (endOut) *endOut = clampInt(end);
    return text ? textRange(*text, clampInt(start), clampInt(end)) : g_strdup("");
}

AtkTextGranularity granularityOf(AtkTextBoundary boundary) {
    switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR: return ATK_TEXT_GRANULARITY_CHAR;
    case ATK_TEXT_BOUNDARY_WORD_START:
    case ATK_TEXT_BOUNDARY_WORD_END: return ATK_TEXT_GRANULARITY_WORD;
    case ATK_TEXT_BOUNDARY_SENTENCE_START:
    case ATK_TEXT_BOUNDARY_SENTENCE_END: return ATK_TEXT_GRANULARITY_SENTENCE;
    default: return ATK_TEXT_GRANULARITY_LINE;
    }
}

gchar* textAt(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    return textStringAt(object, offset, granularityOf(boundary), start, end);
}

// The unit before (or after) the one at `offset`.
gchar* textBeside(AtkText* object, gint offset, AtkTextBoundary boundary, gint* startOut, gint* endOut,
                  bool after) {
    Text* text = textOf(object);
    std::size_t start = 0, end = 0;
    if (text && offset >= 0) {
        const AtkTextGranularity g = granularityOf(boundary);
        unitAround(*text, std::size_t(offset), g, start, end);
        if (after) {
            if (end > start) unitAround(*text, end, g, start, end);
            else start = end;
        } else if (start > 0) {
            unitAround(*text, start - 1, g, start, end);
        } else {
            end = 0;
        }
    }
    if (startOut) *startOut = clampInt(start);
    if (endOut) *endOut = clampInt(end);
    return text ? textRange(*text, clampInt(start), clampInt(end)) : g_strdup("");
}

gchar* textBefore(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    return textBeside(object, offset, boundary, start, end, false);
}

gchar* textAfter(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    return textBeside(object, offset, boundary, start, end, true);
}

gint textSelections(AtkText* object) {
    Text* text = textOf(object);
    return text && text->accessSelection() ? 1 : 0;
}

gchar* textSelection(AtkText* object, gint n, gint* startOut, gint* endOut) {
    Text* text = textOf(object);
    std::optional<std::pair<std::size_t, std::size_t>> selection;
    if (text && n == 0) selection = text->accessSelection();
    if (startOut) *startOut = selection ? clampInt(selection->first) : 0;
    if (endOut) *endOut = selection ? clampInt(selection->second) : 0;
    if (!selection) return nullptr;
    return textRange(*text, clampInt(selection->first), clampInt(selection->second));
}

gboolean textAddSelection(AtkText* object, gint start, gint end) {
    Text* text = textOf(object);
    if (!text || start < 0 || end < 0) return FALSE;
    return text->accessSelect(std::size_t(std::min(start, end)), std::size_t(std::max(start, end)));
}

gboolean textSetSelection(AtkText* object, gint n, gint start, gint end) {
    return n == 0 ? textAddSelection(object, start, end) : FALSE;
}

gboolean textRemoveSelection(AtkText* object, gint n) {
    Text* text = textOf(object);
    return text && n == 0 && text->accessUnselect();
}

gboolean textSetCaret(AtkText*, gint) { return FALSE; }

}  // namespace

void textInit(AtkTextIface* iface) {
    iface->get_text = textGet;
    iface->get_character_count = textCount;
    iface->get_caret_offset = textCaret;
    iface->set_caret_offset = textSetCaret;
    iface->get_character_at_offset = textCharAt;
    iface->get_string_at_offset = textStringAt;
    iface->get_text_at_offset = textAt;
    iface->get_text_before_offset = textBefore;
    iface->get_text_after_offset = textAfter;
    iface->get_n_selections = textSelections;
    iface->get_selection = textSelection;
    iface->add_selection = textAddSelection;
    iface->set_selection = textSetSelection;
    iface->remove_selection = textRemoveSelection;
    iface->get_run_attributes = textRunAttributes;
    iface->get_default_attributes = textDefaultAttributes;
    iface->get_character_extents = textCharacterExtents;
    iface->get_range_extents = textRangeExtents;
    iface->get_offset_at_point = textOffsetAtPoint;
    iface->get_bounded_ranges = textBoundedRanges;
    iface->scroll_substring_to = textScrollTo;
    iface->scroll_substring_to_point = textScrollToPoint;
}

}  // namespace toolkit::access::atk
