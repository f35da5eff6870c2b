// make_fixture: writes a benchmark folder: a "projects.json" naming COUNT projects and, when SIZE
// is above 0, one distinct SIZE x SIZE RGBA PNG icon per project (a gradient with a disc whose
// colours come from the project's index), encoded with libspng on all cores.
//
//   make_fixture [--mixed-names] DIR COUNT SIZE [GRAIN]
//
// Names are "Project00000", "Project00001", ... With --mixed-names they are names in many
// scripts, each followed by the project's number: Arabic, Hebrew and mixed-direction names,
// Devanagari and Thai (marks that attach and reorder), CJK with an ideograph beyond U+FFFF,
// Japanese and Korean, emoji with ZWJ sequences, skin tones and flags, and combining sequences.
//
// GRAIN (0 to 64, default 0) adds that much per-pixel noise to every channel: smooth pictures
// compress to a few KiB, far smaller than drawn or photographic icons of the same size; a grain
// of 1 gives 512 x 512 files of about 130 KiB, as detailed icons have. The last line reports the
// icons' bytes.
// Supports: any COUNT; SIZE 0 (no icons, every row falls back to the "file" icon) up to 4096.
// Does not: make pictures that look like real artwork.
#include <spng.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Names in many scripts and emoji; none holds '/', '"' or '\\', so each is a JSON string as is.
// Emoji, joiners and combining marks are written as escapes, since they do not show in an editor.
const char* const kMixedNames[] = {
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

std::string projectName(long i, bool mixed) {
    char buf[32];
    if (!mixed) {
        std::snprintf(buf, sizeof buf, "Project%05ld", i);
        return buf;
    }
    constexpr long kinds = long(sizeof kMixedNames / sizeof kMixedNames[0]);
    std::snprintf(buf, sizeof buf, " %ld", i);
    return std::string(kMixedNames[i % kinds]) + buf;
}

// Encodes the picture of project i into a PNG file; returns its size in bytes, or -1.
long writeIcon(const std::string& path, long i, int size, int grain) {
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
    int tint[3] = {int(h & 255), int((h >> 8) & 255), int((h >> 16) & 255)};
    double r2 = (size * 0.35) * (size * 0.35);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
            double dx = x - size / 2.0, dy = y - size / 2.0;
            bool disc = dx * dx + dy * dy < r2;
            int gx = x * 255 / size, gy = y * 255 / size;
            int rgb[3] = {disc ? tint[0] : gx, disc ? tint[1] : gy, disc ? tint[2] : int((gx + gy + i) & 255)};
            for (int c = 0; c < 3; ++c) {
                if (grain > 0) {
                    // One noise value per 2 x 2 block: grain, not a hiss.
                    uint32_t n = (static_cast<uint32_t>((y / 2) * size + x / 2) * 3u + c) * 2246822519u ^ h;
                    n ^= n >> 15;
                    n *= 2654435761u;
                    n ^= n >> 13;
                    rgb[c] += static_cast<int>(n % (2u * grain + 1)) - grain;
                }
                p[c] = static_cast<uint8_t>(std::clamp(rgb[c], 0, 255));
            }
            p[3] = 255;
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return -1;
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_png_file(ctx, f);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(size);
    ihdr.height = static_cast<uint32_t>(size);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    int err = spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    spng_ctx_free(ctx);
    long bytes = std::ftell(f);
    if (std::fclose(f) != 0 || err != 0) return -1;
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    bool mixed = argc > 1 && std::string(argv[1]) == "--mixed-names";
    if (mixed) {
        --argc;
        ++argv;
    }
    if (argc != 4 && argc != 5) {
        std::fputs("usage: make_fixture [--mixed-names] DIR COUNT SIZE [GRAIN]\n", stderr);
        return 2;
    }
    std::string dir = argv[1];
    long count = std::atol(argv[2]);
    int size = std::atoi(argv[3]);
    int grain = argc == 5 ? std::atoi(argv[4]) : 0;
    if (count < 0 || size < 0 || size > 4096 || grain < 0 || grain > 64) {
        std::fputs("make_fixture: COUNT and SIZE must be >= 0, SIZE <= 4096, GRAIN 0 to 64\n", stderr);
        return 2;
    }

    std::string json = "[\n";
    for (long i = 0; i < count; ++i) {
        json += "  {\"path\": \"/home/dev/projects/" + projectName(i, mixed) + "\", \"version\": 1.0}";
        json += i + 1 < count ? ",\n" : "\n";
    }
    json += "]\n";
    FILE* f = std::fopen((dir + "/projects.json").c_str(), "wb");
    if (f == nullptr || std::fwrite(json.data(), 1, json.size(), f) != json.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_fixture: cannot write %s/projects.json\n", dir.c_str());
        return 1;
    }

    std::atomic<long> next{0}, totalBytes{0};
    std::atomic<bool> failed{false};
    if (size > 0) {
        unsigned workers = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::thread> pool;
        for (unsigned w = 0; w < workers; ++w) {
            pool.emplace_back([&] {
                for (long i; (i = next++) < count;) {
                    long bytes = writeIcon(dir + "/" + projectName(i, mixed) + ".png", i, size, grain);
                    if (bytes < 0) failed = true;
                    else totalBytes += bytes;
                }
            });
        }
        for (auto& t : pool) t.join();
    }
    if (failed) {
        std::fprintf(stderr, "make_fixture: cannot write the icons in %s\n", dir.c_str());
        return 1;
    }
    std::printf("icon_bytes %ld\n", totalBytes.load());
    return 0;
}
