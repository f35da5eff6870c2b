// Project names for the benchmarks: plain Latin ones, and names in several scripts with emoji
// (Arabic, Hebrew, Devanagari, Thai, CJK with a supplementary-plane ideograph, Cyrillic, Greek,
// Hangul, emoji sequences, a combining sequence), each made distinct by its number.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

inline std::string latinName(long i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Project%05ld", i);
    return buf;
}

inline std::string mixedName(long i) {
    static const char* const kNames[] = {
        "مشروع النجوم", "פרויקט שלום", "परियोजना हिन्दी", "โครงการ ภาษาไทย", "銀河計画 𠮷野家",
        "Квазар Ёжик", "Αστέρας λόγος", "한국어 프로젝트", "Team 👩‍💻👍🏽 🚀", "Café q̣̇ Łódź",
    };
    return std::string(kNames[i % 10]) + " " + std::to_string(i);
}

}  // namespace bench
