// Times decodeProjects on a generated catalogue of about 100 MB (a million entries with realistic
// paths, versions and ignored keys holding nested values) against RapidJSON's SAX reader filling
// the same std::vector<Project> from the same bytes. Runs alternate, and medians are compared.
// Also counts the heap bytes that decodeProjects holds at its peak, against the size of what it
// returns. The last line, "RATIO <ours/RapidJSON>", is for scripts.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "catalogue/catalogue.h"

using catalogue::Project;

// Heap accounting: every allocation through operator new carries its size in front of it.
namespace {
size_t liveBytes = 0;
size_t peakBytes = 0;
constexpr size_t header = alignof(std::max_align_t);
}  // namespace

void* operator new(size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + header));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<size_t*>(block) = size;
    liveBytes += size;
    peakBytes = std::max(peakBytes, liveBytes);
    return block + header;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    auto* block = static_cast<unsigned char*>(p) - header;
    liveBytes -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

// A catalogue shaped like a real one: mostly plain ASCII paths, some with non-ASCII names or
// escapes, versions of several forms, and ignored members with arrays and objects in them.
std::string makeCatalogue(size_t entries) {
    const char* users[] = {"ada", "grace", "linus", "margaret", "dennis", "barbara", "ken", "frances"};
    const char* folders[] = {"Projects", "Developer", "src", "work/clients", "Code"};
    const char* names[] = {"orbit-engine", "nebula_ui", "Launcher", "photon", "quasar-tools", "Zephyr",
                           "caf\xC3\xA9-app", "\xE6\x97\xA5\xE6\x9C\xAC-notes", "tiny", "data-pipeline"};
    const char* tags[] = {R"(["cpp", "gui"])", R"([])", R"(["rust"])", R"(["web", "ts"])"};
    std::string text = "[\n";
    text.reserve(entries * 120);
    char buf[512];
    std::mt19937 random(12345);
    auto next = [&random] { return static_cast<unsigned>(random()); };
    for (size_t i = 0; i < entries; ++i) {
        unsigned r = next();
        const char* name = names[r % 10];
        const char* user = users[(r >> 4) % 8];
        const char* folder = folders[(r >> 7) % 5];
        int n;
        if (r % 23 == 0)   // a Windows path, with escaped backslashes
            n = std::snprintf(buf, sizeof buf, R"({"path": "C:\\Users\\%s\\%s\\%s-%zu", )", user, folder, name, i);
        else
            n = std::snprintf(buf, sizeof buf, R"({"path": "/Users/%s/%s/%s-%zu", )", user, folder, name, i);
        text.append(buf, static_cast<size_t>(n));
        unsigned v = next();
        if (v % 4 == 0) n = std::snprintf(buf, sizeof buf, R"("version": %u, )", v % 20);
        else if (v % 4 == 1) n = std::snprintf(buf, sizeof buf, R"("version": %u.%u, )", v % 9, (v >> 5) % 100);
        else if (v % 4 == 2) n = std::snprintf(buf, sizeof buf, R"("version": %.4g, )", (v % 100000) / 7.0);
        else n = std::snprintf(buf, sizeof buf, R"("version": %ue-2, )", v % 1000);
        text.append(buf, static_cast<size_t>(n));
        n = std::snprintf(buf, sizeof buf, R"("tags": %s, "meta": {"ok": %s}})", tags[(v >> 9) % 4],
                          v % 3 ? "true" : "false");
        text.append(buf, static_cast<size_t>(n));
        text += i + 1 < entries ? ",\n" : "\n";
    }
    text += "]\n";
    return text;
}

// RapidJSON's SAX events to the same records: top-level array, entries, exact key names.
struct Filler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Filler> {
    std::vector<Project>& out;
    int depth = 0;
    enum { None, Path, Version } field = None;

    explicit Filler(std::vector<Project>& projects) : out(projects) {}
    bool Null() {
        if (depth == 1) out.emplace_back();
        return true;
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        if (depth == 2 && field == Path) out.back().Path.assign(s, n);
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        if (depth == 2) {
            std::string_view key(s, n);
            field = key == "path" ? Path : key == "version" ? Version : None;
        }
        return true;
    }
    bool number(double d) {
        if (depth == 2 && field == Version) out.back().Version = d;
        return true;
    }
    bool Int(int i) { return number(i); }
    bool Uint(unsigned u) { return number(u); }
    bool Int64(int64_t i) { return number(static_cast<double>(i)); }
    bool Uint64(uint64_t u) { return number(static_cast<double>(u)); }
    bool Double(double d) { return number(d); }
    bool StartObject() {
        if (++depth == 2) out.emplace_back();
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return --depth, true; }
    bool StartArray() { return ++depth, true; }
    bool EndArray(rapidjson::SizeType) { return --depth, true; }
};

std::vector<Project> rapidJsonDecode(const std::string& text) {
    std::vector<Project> projects;
    Filler filler(projects);
    rapidjson::Reader reader;
    rapidjson::MemoryStream bytes(text.data(), text.size());
    if (reader.Parse(bytes, filler).IsError()) projects.clear();
    return projects;
}

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const std::string text = makeCatalogue(1'000'000);
    std::printf("catalogue: %.1f MB, 1000000 entries\n", static_cast<double>(text.size()) / 1e6);

    // Same records from both, or the comparison means nothing.
    {
        catalogue::LoadResult ours = catalogue::decodeProjects(text);
        std::vector<Project> theirs = rapidJsonDecode(text);
        if (!ours) {
            std::printf("decodeProjects failed: %s\n", ours.error().message.c_str());
            return 1;
        }
        bool same = (*ours).size() == theirs.size();
        for (size_t i = 0; same && i < theirs.size(); ++i)
            same = (*ours)[i].Path == theirs[i].Path &&
                   std::abs((*ours)[i].Version - theirs[i].Version) <= 1e-12 * std::abs(theirs[i].Version);
        if (!same) {
            std::printf("the two readers decoded different records\n");
            return 1;
        }
    }

    // Peak heap bytes held while decoding, against the bytes held by the result.
    size_t before = liveBytes;
    peakBytes = liveBytes;
    size_t peak, result;
    {
        catalogue::LoadResult ours = catalogue::decodeProjects(text);
        peak = peakBytes - before;
        result = liveBytes - before;
    }

    // Alternating which goes first; each result is freed before the next run, outside the timing.
    const int repetitions = 7;
    std::vector<double> oursMs, theirsMs;
    auto timeOurs = [&] {
        auto t0 = std::chrono::steady_clock::now();
        catalogue::LoadResult ours = catalogue::decodeProjects(text);
        oursMs.push_back(milliseconds(std::chrono::steady_clock::now() - t0));
    };
    auto timeTheirs = [&] {
        auto t0 = std::chrono::steady_clock::now();
        std::vector<Project> theirs = rapidJsonDecode(text);
        theirsMs.push_back(milliseconds(std::chrono::steady_clock::now() - t0));
    };
    for (int i = 0; i < repetitions; ++i) {
        if (i % 2) timeOurs(), timeTheirs();
        else timeTheirs(), timeOurs();
    }
    std::printf("runs (ms), ours:");
    for (double ms : oursMs) std::printf(" %.0f", ms);
    std::printf("; RapidJSON:");
    for (double ms : theirsMs) std::printf(" %.0f", ms);
    std::printf("\n");
    double o = median(oursMs), t = median(theirsMs);
    double ratio = o / t;
    std::printf("catalogue decoding, ours/RapidJSON: %.2f (ours %.0f ms, RapidJSON %.0f ms); "
                "peak extra memory %.2f x decoded result (%.1f MB peak, %.1f MB result)\n",
                ratio, o, t, static_cast<double>(peak) / static_cast<double>(result),
                static_cast<double>(peak) / 1e6, static_cast<double>(result) / 1e6);
    std::printf("RATIO %.3f\n", ratio);
    return 0;
}
