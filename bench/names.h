// Project names for the benchmarks: "Project00000", "Project00001", ..., or names in many scripts,
// each followed by the project's number.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

// Names in many scripts and emoji; none holds '/', '"' or '\\', so each is a JSON string as is.
// Emoji, joiners and combining marks are written as escapes, since they do not show in an editor.
inline const char* const kMixedNames[] = {
    // Right-to-left: Arabic (joining forms), Hebrew, and both mixed with Latin and digits.
    "مشروع المدار",
    "פרויקט אורביט",
    "Orbit מסלול 2.0",
    "تقرير Q3 للمبيعات",
    // Devanagari (a conjunct, a vowel sign drawn before its consonant) and Thai (marks above
    // and below).
    "परियोजना क्षितिज",
    "โครงการสำรวจน้ำ",
    // CJK with U+20BB7, beyond U+FFFF; Japanese; Korean.
    "项目𠮷野家",
    "プロジェクト星",
    "프로젝트 궤도",
    // Emoji: ZWJ sequences (technologist, family), skin tones, flags (regional indicator pairs).
    "\U0001F469\u200D\U0001F4BB Dev team",
    "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 Family",
    "\U0001F44D\U0001F3FD Build \U0001F44B\U0001F3FF",
    "\U0001F1EF\U0001F1F5 \U0001F1E9\U0001F1EA Flags",
    // Combining sequences: single and stacked marks, a Devanagari half form, Thai tone on vowel.
    "Cafe\u0301 Zoe\u0308 n\u0303",
    "Tie\u0302\u0301ng Vie\u0323\u0302t",
    "\u0915\u094D\u200D\u0937 \u0E01\u0E34\u0E4A",
};

inline std::string projectName(long i, bool mixed) {
    char buf[32];
    if (!mixed) {
        std::snprintf(buf, sizeof buf, "Project%05ld", i);
        return buf;
    }
    constexpr long kinds = long(sizeof kMixedNames / sizeof kMixedNames[0]);
    std::snprintf(buf, sizeof buf, " %ld", i);
    return std::string(kMixedNames[i % kinds]) + buf;
}

}  // namespace bench
