// Writes case_fold_table.inc: Unicode's simple case folding of every code point that folds to
// another, as runs, read from ICU's copy of the Unicode Character Database.
//
//   make_case_fold_table > base/case_fold_table.inc
//
// Only a tool: the launcher does not link ICU. A test builds it and checks that the table in the
// tree is what it writes, so the table and the tool cannot drift apart.
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdio>

int main() {
    UVersionInfo version;
    u_getUnicodeVersion(version);
    std::printf("// Simple case folding (CaseFolding.txt, statuses C and S), Unicode %d.%d: runs of code points\n"
                "// {first, last, stride, delta}, in order; first + k * stride up to last folds to itself plus\n"
                "// delta, and every code point outside the runs folds to itself. Written by\n"
                "// make_case_fold_table; do not edit.\n",
                version[0], version[1]);
    // A run: code points `stride` apart (1, or 2 where upper and lower case alternate) that fold
    // by the same delta.
    long first = -1, last = -1, stride = 0, delta = 0;
    auto flush = [&] {
        if (first >= 0) std::printf("    {0x%04lX, 0x%04lX, %ld, %ld},\n", first, last, stride, delta);
        first = -1;
    };
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const long d = long(u_foldCase(c, U_FOLD_CASE_DEFAULT)) - long(c);
        if (d == 0) continue;
        if (first >= 0 && d == delta) {
            const long step = c - last;
            if ((last == first && (step == 1 || step == 2)) || (last != first && step == stride)) {
                stride = step;
                last = c;
                continue;
            }
        }
        flush();
        first = last = c;
        stride = 1;
        delta = d;
    }
    flush();
    return 0;
}
