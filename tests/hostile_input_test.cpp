// The real launcher against hostile catalogues, icon files and names, one run per case, each in a
// fresh working directory under its own Xvfb: the window appears in time, standard output holds
// exactly the one line when the catalogue fails and nothing otherwise, each row shows the icon it
// should, the process stays alive under a memory bound, and a close request ends it with status 0
// (under the sanitizers: with no report, leaks included).
#include "e2e_support.h"
#include "png_writer.h"

#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kErrorLine = "Error while loading projects\n";

// Peak resident memory allowed, in MiB. Measured peaks in the plain build: about 90 MiB for a small
// catalogue (and for icons streamed from files of 60 or 96 MB); 240 MiB for 100,000 rows; about
// 105 MiB for names using every code point (only the rows on screen are shaped, their glyphs in a
// bounded atlas). Under the sanitizers (shadow memory, allocation stacks, quarantine): 200, 400 and
// 630 MiB. The bound leaves room above those and catches what grows with the input: every large
// icon held at once (forty links to one 60 MB file took 2.5 GiB), a device read without end, or a
// picture decoded at the size it declares (100000 x 100000 would be 37 GiB).
long memoryBoundMiB() { return e2e::sanitizerBuild() ? 1000 : 400; }

// ---- Fixture files ------------------------------------------------------------------------------

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A PNG of one colour, encoded by libspng.
std::string solidPng(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    std::string png;
    if (spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        std::size_t size = 0;
        int error = 0;
        if (void* buffer = spng_get_png_buffer(ctx, &size, &error)) {
            png.assign(static_cast<const char*>(buffer), size);
            std::free(buffer);
        }
    }
    spng_ctx_free(ctx);
    return png;
}

std::string red() { return solidPng(8, 8, 255, 0, 0); }
std::string green() { return solidPng(8, 8, 0, 255, 0); }

void put32(std::string& out, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[offset + i] = char(v >> (24 - 8 * i));
}

std::uint32_t crcOf(const std::string& bytes, std::size_t offset, std::size_t size) {
    return std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + offset), uInt(size)));
}

// One PNG chunk: length, type, data and checksum.
std::string chunk(const std::string& type, const std::string& data) {
    std::string out(4, '\0');
    put32(out, 0, std::uint32_t(data.size()));
    out += type + data + std::string(4, '\0');
    put32(out, out.size() - 4, crcOf(out, 4, 4 + data.size()));
    return out;
}

// PNG offsets: the signature (8 bytes), then IHDR (length, type, 13 bytes of data, checksum).
constexpr std::size_t kIhdrData = 16, kAfterIhdr = 33;

// `png` with `chunks` placed right after its header chunk.
std::string withChunks(std::string png, const std::string& chunks) { return png.insert(kAfterIhdr, chunks); }

// `png` whose header declares width x height, with a valid header checksum.
std::string declaring(std::string png, std::uint32_t width, std::uint32_t height) {
    put32(png, kIhdrData, width);
    put32(png, kIhdrData + 4, height);
    put32(png, kIhdrData + 17, crcOf(png, 12, 17));
    return png;
}

// `png` with one bit of its image data's checksum flipped.
std::string badChecksum(std::string png) {
    const std::uint32_t length = std::uint32_t((unsigned char)png[kAfterIhdr]) << 24 |
                                 std::uint32_t((unsigned char)png[kAfterIhdr + 1]) << 16 |
                                 std::uint32_t((unsigned char)png[kAfterIhdr + 2]) << 8 |
                                 std::uint32_t((unsigned char)png[kAfterIhdr + 3]);
    png[kAfterIhdr + 8 + length + 3] ^= 1;
    return png;
}

// All the bytes of a string literal, NULs included, without its terminator.
template <std::size_t N> std::string literal(const char (&bytes)[N]) { return std::string(bytes, N - 1); }

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string randomBytes(std::size_t size) {
    std::mt19937 random(20261222);
    std::string out(size, '\0');
    for (char& c : out) c = char(random());
    out[0] = '\x01';  // a control character: never JSON, whatever follows
    return out;
}

// One project per path, in a catalogue whose strings are written as given (escapes included).
std::string catalogueOf(const std::vector<std::string>& paths) {
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) out += (i ? ",{\"path\":\"" : "{\"path\":\"") + paths[i] + "\"}";
    return out + "]";
}

// "P" followed by `i`.
std::string numbered(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%d", i);
    return name;
}

std::string manyProjects() {
    std::string out = "[";
    char entry[64];
    for (int i = 0; i < 100000; ++i) {
        std::snprintf(entry, sizeof entry, "%s{\"path\":\"/home/dev/P%06d\",\"version\":%d}", i ? "," : "", i, i);
        out += entry;
    }
    return out + "]";
}

// ---- The table ------------------------------------------------------------------------------------

// What the case does with the window before it is closed.
enum class Action { none, scroll, press };

struct Case {
    const char* name;
    // The catalogue's bytes; nullopt: no "projects.json" is written.
    std::function<std::optional<std::string>()> catalogue;
    // Icons, decoys and anything else, in the working directory `work` and its parent `root`.
    std::function<void(const fs::path& work, const fs::path& root)> setup;
    bool catalogueFails;
    // The icon each row should show, from the top: 'P' the red picture, 'F' the "file" icon,
    // '?' either.
    std::string icons;
    Action action = Action::none;
    // A tighter bound on the peak resident memory than memoryBoundMiB(), in MiB, in the plain
    // build (the sanitizers' own memory hides what it would catch); 0: none.
    long peakMiB = 0;
};

// Test names and failure messages show a case by its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::function<std::optional<std::string>()> text(std::string bytes) {
    return [bytes] { return std::optional<std::string>(bytes); };
}

// One project, "X", whose icon file X.png `make` creates.
Case icon(const char* name, std::function<void(const fs::path&)> make, std::string expected) {
    return {name, text(R"([{"path":"/home/dev/X"}])"),
            [make](const fs::path& work, const fs::path&) { make(work / "X.png"); }, false, expected};
}

std::function<void(const fs::path&)> file(std::function<std::string()> bytes) {
    return [bytes](const fs::path& path) { writeFile(path, bytes()); };
}

std::function<void(const fs::path&)> link(const char* target) {
    return [target](const fs::path& path) { fs::create_symlink(target, path); };
}

std::string hugeTextChunk() { return chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(16 << 20, 'x')); }

std::string manyTextChunks() {
    return repeat(chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(200, 'x')), 20000);
}

const Case kCases[] = {
    // Catalogues.
    {"NoCatalogue", [] { return std::optional<std::string>(); }, nullptr, true, ""},
    {"CatalogueIsADirectory", [] { return std::optional<std::string>(); },
     [](const fs::path& work, const fs::path&) { fs::create_directory(work / "projects.json"); }, true, ""},
    {"EmptyCatalogue", text(""), nullptr, true, ""},
    {"ByteOrderMark", text("\xEF\xBB\xBF[]"), nullptr, true, ""},
    {"TenMegabytesOfOpenBrackets", [] { return std::optional<std::string>(std::string(10 << 20, '[')); }, nullptr,
     true, ""},
    {"NestedOneLevelTooDeep",
     [] { return std::optional<std::string>(std::string(10001, '[') + std::string(10001, ']')); }, nullptr, true, ""},
    {"FourMegabyteString", [] { return std::optional<std::string>(catalogueOf({std::string(4 << 20, 'a')})); },
     nullptr, false, "F"},
    {"LongRunsOfEscapes",
     [] { return std::optional<std::string>(catalogueOf({repeat("\\u0000", 300000) + repeat("\\\\", 300000)})); },
     nullptr, false, "F"},
    {"RandomBytes", [] { return std::optional<std::string>(randomBytes(1 << 20)); }, nullptr, true, ""},
    {"HundredThousandProjects", [] { return std::optional<std::string>(manyProjects()); }, nullptr, false,
     "FFFFF", Action::scroll},
    {"NameOfHundredThousandCharacters", [] { return std::optional<std::string>(catalogueOf({std::string(100000, 'n')})); },
     nullptr, false, "F"},
    // Names using every code point from U+0100 to U+2FFFF, 100 to a name, for font choice,
    // shaping and the glyph atlas.
    {"NamesCoveringEveryCodePoint",
     [] {
         std::vector<std::string> names(1);
         for (char32_t c = 0x100; c < 0x30000; ++c) {
             if (c >= 0xD800 && c < 0xE000) continue;
             if (names.back().size() >= 300) names.emplace_back();
             char utf8[5] = {};
             if (c < 0x800) { utf8[0] = char(0xC0 | c >> 6); utf8[1] = char(0x80 | (c & 0x3F)); }
             else if (c < 0x10000) { utf8[0] = char(0xE0 | c >> 12); utf8[1] = char(0x80 | (c >> 6 & 0x3F)); utf8[2] = char(0x80 | (c & 0x3F)); }
             else { utf8[0] = char(0xF0 | c >> 18); utf8[1] = char(0x80 | (c >> 12 & 0x3F)); utf8[2] = char(0x80 | (c >> 6 & 0x3F)); utf8[3] = char(0x80 | (c & 0x3F)); }
             names.back() += utf8;
         }
         return std::optional<std::string>(catalogueOf(names));
     },
     nullptr, false, "FFFFF"},
    // A NUL would cut a C path to "a"; control characters and a right-to-left override are plain
    // bytes of the file name; an invalid byte is read as U+FFFD, so the raw byte's file is not it.
    {"NamesWithNulControlsOverrideAndBadBytes",
     text(catalogueOf({"a\\u0000b", "ctl\\u0001\\u001b[31m\\u007f", "\\u202Egnp.exe", "bad\xFF\xC0\x80"})),
     [](const fs::path& work, const fs::path&) {
         writeFile(work / "a", green());
         writeFile(work / "a.png", green());
         writeFile(work / "ctl\x01\x1b[31m\x7f.png", red());
         writeFile(work / "\u202Egnp.exe.png", red());
         writeFile(work / "bad\xFF\xC0\x80.png", green());
     },
     false, "FPPF"},
    // Paths that would lead elsewhere: only the last element, plus ".png", in the working directory.
    {"PathsThatWouldEscape", text(catalogueOf({"a/../../secret", "../x", "/etc/passwd", "/"})),
     [](const fs::path& work, const fs::path& root) {
         fs::create_directory(work / "a");
         writeFile(work / "secret.png", red());
         writeFile(root / "secret.png", green());
         writeFile(work / "x.png", red());
         writeFile(root / "x.png", green());
     },
     false, "PPF?"},
    // Icons.
    icon("IconMissing", [](const fs::path&) {}, "F"),
    icon("IconUnreadable",  // readable all the same when the tests run as root
         [](const fs::path& path) { writeFile(path, red()); chmod(path.c_str(), 0); }, "?"),
    icon("IconEmpty", file([] { return std::string(); }), "F"),
    icon("IconTruncated", file([] { std::string png = solidPng(64, 64, 255, 0, 0); return png.substr(0, png.size() / 2); }), "F"),
    icon("IconBadChecksum", file([] { return badChecksum(red()); }), "F"),
    icon("IconIsText", file([] { return std::string("not a picture\n"); }), "F"),
    icon("IconIsJpeg", file([] { return literal("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00") + std::string(4000, '\x55'); }), "F"),
    icon("IconIsGif", file([] { return literal("GIF89a\x08\x00\x08\x00\x80\x00\x00") + std::string(100, '\0'); }), "F"),
    icon("IconIsADirectory", [](const fs::path& path) { fs::create_directory(path); }, "F"),
    icon("IconIsAFifo", [](const fs::path& path) { mkfifo(path.c_str(), 0644); }, "F"),
    icon("IconLinksToDevZero", link("/dev/zero"), "F"),
    icon("IconLinksToDevUrandom", link("/dev/urandom"), "F"),
    icon("IconLinksToAFifo",
         [](const fs::path& path) { mkfifo((path.parent_path() / "fifo").c_str(), 0644); fs::create_symlink("fifo", path); },
         "F"),
    icon("IconDeclares100000Square", file([] { return declaring(red(), 100000, 100000); }), "F"),
    icon("IconDeclares4000Square", file([] { return declaring(red(), 4000, 4000); }), "F"),
    icon("IconWithHugeChunk", file([] { return withChunks(red(), hugeTextChunk()); }), "?"),
    icon("IconWithThousandsOfChunks", file([] { return withChunks(red(), manyTextChunks()); }), "?"),
    icon("IconLarge4096Square", file([] { return solidPng(4096, 4096, 255, 0, 0); }), "P"),
    // Valid pictures far past the bounds of old: 25 megapixels in 180 KB, and a picture stored
    // uncompressed in 96 MB, which is streamed as it decodes rather than read whole.
    icon("Icon5000SquareOf180KB", file([] { return pngwriter::solid(5000, 5000, 255, 0, 0); }), "P"),
    [] {
        Case c = icon("IconOf96MB", file([] { return pngwriter::solid(4000, 4000, 255, 0, 0, true, 0); }), "P");
        c.peakMiB = 160;
        return c;
    }(),
    icon("IconDeclares16385Wide", file([] { return declaring(red(), 16385, 8); }), "F"),
    // Forty icons linked to one 60 MB picture (a private chunk makes it large): read whole, each
    // would stay in memory until its row is first drawn.
    {"ManyLinksToOneLargeIcon", [] { std::vector<std::string> paths;
                                     for (int i = 0; i < 40; ++i) paths.push_back(numbered(i));
                                     return std::optional<std::string>(catalogueOf(paths)); },
     [](const fs::path& work, const fs::path&) {
         writeFile(work / "large.png", withChunks(red(), chunk("prIv", std::string(60 << 20, 'x'))));
         for (int i = 0; i < 40; ++i) fs::create_symlink("large.png", work / (numbered(i) + ".png"));
     },
     false, "PPPPPPPPPP", Action::scroll},
    // The same with enough rows that the icons are read ahead on threads: two hundred, every
    // other one linked to the large picture, the rest small ones.
    {"HundredsOfIconsSomeLinkedToOneLargeIcon", [] { std::vector<std::string> paths;
                                                     for (int i = 0; i < 200; ++i) paths.push_back(numbered(i));
                                                     return std::optional<std::string>(catalogueOf(paths)); },
     [](const fs::path& work, const fs::path&) {
         writeFile(work / "large.png", withChunks(red(), chunk("prIv", std::string(60 << 20, 'x'))));
         for (int i = 0; i < 200; ++i) {
             if (i % 2 == 0) fs::create_symlink("large.png", work / (numbered(i) + ".png"));
             else writeFile(work / (numbered(i) + ".png"), red());
         }
     },
     false, "PPPPPPPPPP", Action::scroll},
    // Rows, icons and presses before the close, for the leak check of the sanitizer build.
    {"RowsIconsAndPresses", text(catalogueOf({"/home/dev/A", "B", "C"})),
     [](const fs::path& work, const fs::path&) {
         writeFile(work / "A.png", red());
         writeFile(work / "B.png", solidPng(300, 200, 255, 0, 0));
     },
     false, "PPF", Action::press},
};

// ---- Reading the window -------------------------------------------------------------------------

// The geometry of the rows: the window sits at the screen's origin; the content is inset 4 units,
// rows are 40 high (the buttons) and 4 apart, the icon 32 wide.
int rowCentreY(std::size_t row) { return 24 + 44 * int(row); }
constexpr int kIconCentreX = 20;

// Waits until the window has drawn (its padding no longer black) and every icon has been decoded
// (no icon's centre shows the background of the padding: an empty slot), then reads the kind of
// icon at the centre of the first `rows` rows: 'P' red, 'G' green, 'F' anything else, 'E' still
// empty at the deadline.
std::string iconsShown(const e2e::XServer& x, std::size_t rows) {
    const auto deadline = Clock::now() + 5s * e2e::slowdown();
    while (x.grab(2, 2, 1, 1) == std::string(3, '\0') && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    while (true) {
        const std::string background = x.grab(2, 2, 1, 1);
        std::string kinds;
        for (std::size_t i = 0; i < rows; ++i) {
            const std::string p = x.grab(kIconCentreX, rowCentreY(i), 1, 1);
            if (p.size() != 3) return kinds + "!";
            const auto r = (unsigned char)p[0], g = (unsigned char)p[1], b = (unsigned char)p[2];
            kinds += p == background ? 'E' : r > 240 && g < 16 && b < 16 ? 'P' : g > 240 && r < 16 && b < 16 ? 'G' : 'F';
        }
        if (kinds.find('E') == std::string::npos || Clock::now() >= deadline) return kinds;
        std::this_thread::sleep_for(20ms);
    }
}

bool iconsMatch(const std::string& expected, const std::string& shown) {
    if (expected.size() != shown.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i] == '?' ? shown[i] != 'P' && shown[i] != 'F' : shown[i] != expected[i]) return false;
    return true;
}

// Polls `area` until it differs from `before`; whether it did within a few seconds.
bool changes(const std::function<std::string()>& area, const std::string& before) {
    const auto deadline = Clock::now() + 5s * e2e::slowdown();
    while (Clock::now() < deadline) {
        if (area() != before) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// ---- The test -----------------------------------------------------------------------------------

class HostileInput : public ::testing::TestWithParam<Case> {
protected:
    HostileInput() : run(std::string("hostile_input.") + GetParam().name) {}

    e2e::Run run;
};

TEST_P(HostileInput, ShowsTheWindowStaysSmallAndClosesCleanly) {
    const Case& c = GetParam();
    if (std::optional<std::string> catalogue = c.catalogue()) writeFile(run.work / "projects.json", *catalogue);
    if (c.setup) c.setup(run.work, run.root);
    const std::string expectedOutput = c.catalogueFails ? kErrorLine : "";

    std::string error;
    const auto started = Clock::now();
    const unsigned long window = run.start(error);
    const auto shownAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    ASSERT_NE(window, 0u) << error;
    EXPECT_EQ(run.launcher.output(), expectedOutput);

    const e2e::XServer& x = run.x;
    const std::string shown = iconsShown(x, c.icons.size());
    EXPECT_TRUE(iconsMatch(c.icons, shown)) << "expected " << c.icons << ", shown " << shown;

    if (c.action == Action::scroll) {
        auto list = [&] { return x.grab(0, 0, 800, 400); };
        const std::string before = list();
        x.run("xdotool mousemove --sync 400 200 click --repeat 40 --delay 10 5");
        EXPECT_TRUE(changes(list, before)) << "the list did not scroll";
        x.run("xdotool click --repeat 20 --delay 10 4");
    } else if (c.action == Action::press) {
        // "Generate" and "Start" at x = 100 and 204, "X" at 272 for these one-letter names.
        auto log = [&] { return x.grab(0, 480, 800, 100); };
        const std::string before = log();
        for (std::size_t row = 0; row < c.icons.size(); ++row)
            for (int column : {100, 204, 272})
                x.run("xdotool mousemove --sync " + std::to_string(column) + " " +
                      std::to_string(rowCentreY(row)) + " click 1");
        EXPECT_TRUE(changes(log, before)) << "the presses did not reach the log";
    }

    ASSERT_TRUE(run.launcher.running()) << "the launcher ended early; stderr:\n" << run.launcher.errors();
    const std::optional<e2e::Launcher::Memory> memory = run.launcher.memory();
    ASSERT_TRUE(memory);
    EXPECT_LE(memory->peakKiB, memoryBoundMiB() * 1024) << "resident now " << memory->residentKiB << " KiB";
    if (c.peakMiB && !e2e::sanitizerBuild()) {
        EXPECT_LE(memory->peakKiB, c.peakMiB * 1024);
    }

    EXPECT_EQ(run.close(), "");
    EXPECT_EQ(run.launcher.output(), expectedOutput);

    std::printf("%s: window after %lld ms (server start included), peak %ld MiB, icons %s\n", c.name,
                (long long)shownAfter.count(), memory->peakKiB / 1024, shown.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
