// AtkText for read-only text (the log): its characters, the units (characters, words, lines)
// around an offset, the caret and the selection, which clients may set as the user would.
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
    if (!text || offset < 0) return 0;
    gchar* one = textRange(*text, offset, offset + 1);
    gunichar c = *one ? g_utf8_get_char(one) : 0;
    g_free(one);
    return c;
}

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
}

}  // namespace toolkit::access::atk
