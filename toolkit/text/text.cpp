#include "toolkit/text/text.h"

#include "base/utf8.h"

namespace toolkit::text {

float lineHeight() { return ImGui::GetTextLineHeight(); }

ImVec2 measure(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size());
}

void draw(ImDrawList& list, ImVec2 at, ImU32 colour, std::string_view text) {
    if (!text.empty()) list.AddText(at, colour, text.data(), text.data() + text.size());
}

std::size_t offsetAt(std::string_view text, float x) {
    ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    float left = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        char32_t c = base::nextCodePoint(text, next);
        float advance = font->GetCharAdvance(ImWchar(c < 0x10000 ? c : 0xfffd)) * scale;
        if (left + advance * 0.5f > x) break;
        left += advance;
        i = next;
    }
    return i;
}

float xOf(std::string_view text, std::size_t offset) { return measure(text.substr(0, offset)).x; }

}  // namespace toolkit::text
