// decodeProjects over tables of cases (the format's edge cases, syntax, nesting, strings, numbers,
// keys and duplicates, error messages), loadProjects on real files and their read failures, and a
// JSON conformance suite's documents.
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;
using catalogue::decodeProjects;
using catalogue::loadProjects;
using catalogue::LoadResult;
using catalogue::Project;

namespace {

using Projects = std::vector<Project>;

// Expected outcome of a case: the projects it loads, or nullopt for a decoding failure.
using Outcome = std::optional<Projects>;
// Differs from an engaged but empty list: "[]" is expected to load as Projects{}, while "{}" must
// give this nullopt.
const Outcome fails = std::nullopt;

// The text is a std::string, not a char pointer, because some cases hold NUL bytes. Those are
// written with the s suffix, as in "[]\0"s, which keeps 3 bytes where a conversion from a plain
// literal would stop at the NUL.
struct Case {
    const char* name;
    std::string text;
    Outcome expected;
};

// Renders a result for failure messages. Bytes outside printable ASCII come out as \xNN, so a NUL,
// a replacement character and an ill-formed byte can be told apart in the log.
std::string describe(const Projects& projects) {
    std::string s = "[";
    for (const Project& p : projects) {
        s += "{path \"";
        // Iterating as unsigned char matters: where char is signed, the byte 0xC3 would be
        // negative, be promoted to int and print as \xFFFFFFC3.
        for (unsigned char c : p.Path) {
            if (c >= 0x20 && c < 0x7F) s += static_cast<char>(c);
            else {
                // An escape such as \xC3 takes four characters and the terminator, so 8 bytes are
                // enough.
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                s += hex;
            }
        }
        s += "\", version " + std::to_string(p.Version) + (std::signbit(p.Version) ? " (negative)" : "") + "} ";
    }
    return s + "]";
}

// Checks one decoding result against its expectation, including the sign of a zero version.
void expectOutcome(const LoadResult& got, const Outcome& expected, const std::string& name) {
    // The trace adds the case name to failures reported below until this function returns, so the
    // messages need not repeat it.
    SCOPED_TRACE(name);
    // An ASSERT here returns from this function alone. The caller goes on to its next case, so one
    // bad case does not hide the ones after it. The value is described only when the assertion
    // fails, which is exactly when there is a value to describe.
    if (!expected) {
        ASSERT_FALSE(got.ok()) << "loaded " << describe(got.value());
        // The kind is checked too, so a failure reported as a read error does not pass for a
        // decoding failure.
        EXPECT_EQ(got.error().kind, base::ErrorKind::decode) << got.error().message;
        return;
    }
    ASSERT_TRUE(got.ok()) << got.error().message;
    // Has to stop the function on a mismatch: the loop below indexes the result by the expected
    // size and would run past the end of a shorter one.
    ASSERT_EQ(got->size(), expected->size()) << describe(*got);
    for (size_t i = 0; i < expected->size(); ++i) {
        const Project& g = (*got)[i];
        const Project& e = (*expected)[i];
        EXPECT_EQ(g.Path, e.Path) << "entry " << i << ": " << describe(*got);
        // Compares doubles exactly, with no tolerance, since the number cases test rounding to the
        // last bit. Because 0.0 == -0.0 holds, the sign needs its own check on the next line.
        EXPECT_EQ(g.Version, e.Version) << "entry " << i;
        EXPECT_EQ(std::signbit(g.Version), std::signbit(e.Version)) << "entry " << i;
    }
}

// Decodes and checks the cases in order. A failing case is reported under its name and the run
// continues.
void runTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) expectOutcome(decodeProjects(c.text), c.expected, c.name);
}

// Builds the expected list for a text with a single entry. The defaults mirror what the decoder
// leaves in an entry that sets neither field: an empty path and version 0, so one("") stands for
// both "[null]" and "[{}]".
Projects one(std::string path, double version = 0) { return {Project{std::move(path), version}}; }

// Joins pieces of text (GCC 12 warns falsely on some "literal" + std::string expressions).
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string r;
    for (std::string_view part : parts) r += part;
    return r;
}

// Builds the long texts of the nesting and file-size tests. The size is reserved up front, so a
// million repetitions need no regrowth, and n = 0 gives an empty string.
std::string repeat(std::string_view s, size_t n) {
    std::string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

// `levels` nested arrays, as the value of an ignored member of one entry: the entry's array and
// object add two levels to them.
std::string nestedInEntry(size_t levels) {
    // For levels = 2 this is [{"x":[[]]}], which is 4 deep. The depth cap of 10000 is therefore
    // reached with levels = 9998 and passed with 9999.
    return concat({"[{\"x\":", repeat("[", levels), repeat("]", levels), "}]"});
}

// Null has two meanings here: at the top it gives an empty list, while inside the array it still
// yields an entry, with default fields. A load is all or nothing: one version of the wrong type
// among three entries fails the whole text instead of dropping that entry.
TEST(DecodeProjects, EdgeCasesOfTheFormat) {
    runTable({
        {"empty text", "", fails},
        {"only whitespace", " \t\r\n ", fails},
        {"empty array", "[]", Projects{}},
        {"null", "null", Projects{}},
        {"empty object at the top", "{}", fails},
        {"one null entry", "[null]", one("")},
        {"one empty object", "[{}]", one("")},
        {"version as a string drops every entry",
         R"([{"path": "/a", "version": 1}, {"path": "/b", "version": "5.3"}, {"path": "/c"}])", fails},
        {"keys in other cases", R"([{"PATH": "/p/Orbit", "Version": 2.5}])", one("/p/Orbit", 2.5)},
        {"nested ignored values",
         R"([{"tags": [1, [2, {"a": [null]}]], "path": "/x", "meta": {"k": {"l": []}, "m": true}}])",
         one("/x")},
        {"path given twice, then null", R"([{"path": "/kept", "path": null}])", one("/kept")},
        {"text after the array", "[]x", fails},
        {"second value after the array", "[] []", fails},
        {"byte-order mark", "\xEF\xBB\xBF[]", fails},
        {"entries keep their order and duplicates",
         R"([{"path": "/b", "version": 2}, {"path": "/a"}, {"path": "/b", "version": 2}, null])",
         Projects{{"/b", 2}, {"/a", 0}, {"/b", 2}, {"", 0}}},
        {"whitespace around everything", " \r\n\t[ { \"path\" : \"/x\" , \"version\" : 1 } ] \n",
         one("/x", 1)},
    });
}

// Covers the type rules at three levels: the top takes an array or null, an entry an object or
// null, a field its own type or null. Duplicate keys are checked one by one, so "path": "/a"
// followed by "path": 1 fails although a good value was already stored.
TEST(DecodeProjects, TopLevelAndEntryTypes) {
    runTable({
        {"top-level string", R"("x")", fails},
        {"top-level number", "1", fails},
        {"top-level true", "true", fails},
        {"top-level false", "false", fails},
        {"top-level object with fields", R"({"path": "/x"})", fails},
        {"string entry", R"(["x"])", fails},
        {"number entry", "[1]", fails},
        {"boolean entry", "[true]", fails},
        {"array entry", "[[]]", fails},
        {"bad entry after good ones", R"([{"path": "/a"}, null, 5])", fails},
        {"path as a number", R"([{"path": 1}])", fails},
        {"path as a boolean", R"([{"path": false}])", fails},
        {"path as an array", R"([{"path": ["/x"]}])", fails},
        {"path as an object", R"([{"path": {}}])", fails},
        {"version as a string", R"([{"version": "5.3"}])", fails},
        {"version as a boolean", R"([{"version": true}])", fails},
        {"version as an array", R"([{"version": [1]}])", fails},
        {"a bad type after a good value of the same field", R"([{"path": "/a", "path": 1}])", fails},
        {"nulls leave both fields", R"([{"path": null, "version": null}])", one("")},
        {"ignored keys take any type", R"([{"a": 1, "b": "s", "c": true, "d": null, "e": [], "f": {}}])",
         one("")},
    });
}

TEST(DecodeProjects, Syntax) {
    runTable({
        {"trailing comma in the array", R"([{},])", fails},
        {"trailing comma in an object", R"([{"path": "/x",}])", fails},
        {"missing comma", R"([{} {}])", fails},
        {"missing colon", R"([{"path" "/x"}])", fails},
        {"unquoted key", R"([{path: "/x"}])", fails},
        {"single quotes", "[{'path': '/x'}]", fails},
        {"comment", "[/* no */]", fails},
        {"unclosed array", "[{}", fails},
        {"unclosed object", "[{", fails},
        {"unclosed string", R"([{"path": "/x)", fails},
        {"mismatched brackets", "[{]}", fails},
        {"leading zero", R"([{"version": 01}])", fails},
        {"leading zero in a skipped member", R"([{"x": -012}])", fails},
        {"plus sign", R"([{"version": +1}])", fails},
        {"bare minus", R"([{"version": -}])", fails},
        {"no digit after the point", R"([{"version": 1.}])", fails},
        {"no digit before the point", R"([{"version": .5}])", fails},
        {"no exponent digits", R"([{"version": 1e+}])", fails},
        {"hex number", R"([{"version": 0x10}])", fails},
        {"NaN", R"([{"version": NaN}])", fails},
        {"Infinity", R"([{"version": -Infinity}])", fails},
        {"capitalised literal", "[{\"x\": True}]", fails},
        {"truncated literal", "[nul]", fails},
        {"truncated literal at the end", "nul", fails},
        {"raw tab in a string", "[{\"path\": \"a\tb\"}]", fails},
        {"raw line feed in a skipped string", "[{\"x\": \"a\nb\"}]", fails},
        {"raw NUL in a key", "[{\"a\0\": 1}]"s, fails},
        {"NUL after the value", "[]\0"s, fails},
        {"unknown escape", R"([{"path": "\x41"}])", fails},
        {"short unicode escape", R"([{"path": "\u12"}])", fails},
        {"non-hex unicode escape", R"([{"x": "\u12G4"}])", fails},
        {"capital U escape", R"([{"path": "\U0041"}])", fails},
        {"escape at the end of the text", "[{\"path\": \"\\", fails},
        {"form feed is not whitespace", "[\f]", fails},
        {"vertical tab is not whitespace", "[\v]", fails},
        {"no-break space is not whitespace", "[\xC2\xA0]", fails},
        {"DEL is allowed raw in a string", "[{\"path\": \"\x7F\"}]", one("\x7F")},
        {"every simple escape", R"([{"path": "\"\\\/\b\f\n\r\t"}])", one("\"\\/\b\f\n\r\t")},
        {"numbers of every form in skipped members",
         R"([{"a": [0, -0, 1.5, -1.5e10, 2E-3, 1e+2, 0.0e0, 123456789012345678901234567890]}])", one("")},
    });
}

// Arrays and objects share one depth count. In the object cases the outer array is level 1, so
// 9999 objects reach 10000 and one more fails. The last case opens 3 levels, then 9997 more,
// closes those and opens 9997 again: it loads only if closing a bracket gives its level back.
TEST(DecodeProjects, NestingDepth) {
    runTable({
        {"10000 levels", nestedInEntry(9998), one("")},
        {"10001 levels", nestedInEntry(9999), fails},
        {"10000 levels of objects",
         concat({"[", repeat("{\"a\":", 9999), "null", repeat("}", 9999), "]"}), one("")},
        {"10001 levels of objects",
         concat({"[", repeat("{\"a\":", 10000), "null", repeat("}", 10000), "]"}), fails},
        {"deep nesting closed and opened again",
         concat({"[{\"x\":[", repeat("[", 9997), repeat("]", 9997), ",", repeat("[", 9997), repeat("]", 9997),
                 "]}]"}),
         one("")},
    });
    // A million opening brackets fail on the depth cap, not on a stack overflow, and the
    // syntax error outranks the top-level type mismatch.
    LoadResult r = decodeProjects(repeat("[", 1'000'000));
    // Columns start at 1, so the bracket that would open level 10001 is at column 10001. The
    // bracket at column 2 is already an array where an entry must be an object or null, yet the
    // depth error is the one expected.
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("nesting deeper than 10000 levels"), std::string::npos) << r.error().message;
    EXPECT_NE(r.error().message.find("column 10001"), std::string::npos) << r.error().message;
}

TEST(DecodeProjects, Strings) {
    // U+FFFD as UTF-8, which the decoder is expected to put in place of what it cannot decode.
    const std::string fffd = "\xEF\xBF\xBD";
    runTable({
        {"plain ASCII", R"([{"path": "/Users/ada/Projects/Orbit"}])", one("/Users/ada/Projects/Orbit")},
        {"empty path", R"([{"path": ""}])", one("")},
        {"UTF-8 kept as it is", "[{\"path\": \"/p/\xC3\xA9t\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80\"}]",
         one("/p/\xC3\xA9t\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80")},
        {"BMP escapes", R"([{"path": "\u0041\u00e9\u65E5\uFFFF"}])", one("A\xC3\xA9\xE6\x97\xA5\xEF\xBF\xBF")},
        {"surrogate pair", R"([{"path": "\ud83d\ude00!"}])", one("\xF0\x9F\x98\x80!")},
        {"highest surrogate pair", R"([{"path": "\uDBFF\uDFFF"}])", one("\xF4\x8F\xBF\xBF")},
        {"escaped NUL stays", R"([{"path": "a\u0000b"}])", one("a\0b"s)},
        {"lone high surrogate", R"([{"path": "\uD800"}])", one(fffd)},
        {"lone low surrogate", R"([{"path": "x\uDC00y"}])", one("x" + fffd + "y")},
        {"high surrogate before a plain letter", R"([{"path": "\uD800abc"}])", one(fffd + "abc")},
        {"high surrogate before another escape", R"([{"path": "\uD800\n"}])", one(fffd + "\n")},
        {"two high surrogates, then a pair", R"([{"path": "\uD800\uD83D\uDE00"}])",
         one(fffd + "\xF0\x9F\x98\x80")},
        {"inverted pair", R"([{"path": "\uDE00\uD83D"}])", one(fffd + fffd)},
        {"high surrogate before a non-surrogate escape", R"([{"path": "\uD888\u1234"}])",
         one(fffd + "\xE1\x88\xB4")},
        {"lone 0xFF", "[{\"path\": \"a\xFF" "b\"}]", one("a" + fffd + "b")},
        {"lone continuation byte", "[{\"path\": \"\x80\"}]", one(fffd)},
        {"overlong two bytes", "[{\"path\": \"\xC0\xAF\"}]", one(fffd + fffd)},
        {"overlong three bytes", "[{\"path\": \"\xE0\x80\xAF\"}]", one(fffd + fffd + fffd)},
        {"encoded surrogate", "[{\"path\": \"\xED\xA0\x80\"}]", one(fffd + fffd + fffd)},
        {"above U+10FFFF", "[{\"path\": \"\xF4\x90\x80\x80\"}]", one(fffd + fffd + fffd + fffd)},
        {"truncated sequence is one replacement", "[{\"path\": \"\xF0\x9F\x98\"}]", one(fffd)},
        {"truncated sequence before ASCII", "[{\"path\": \"\xE6\x97z\"}]", one(fffd + "z")},
        {"truncated sequence before an escape", "[{\"path\": \"\xE6\\n\"}]", one(fffd + "\n")},
        {"Latin-1 byte", "[{\"path\": \"caf\xE9\"}]", one("caf" + fffd)},
        {"escapes and bad bytes past the fast path",
         "[{\"path\": \"0123456789abcdef\\u00e9\xFF" "0123456789abcdef\"}]",
         one("0123456789abcdef\xC3\xA9" + fffd + "0123456789abcdef")},
        {"bad bytes in skipped members are no fault", "[{\"x\": \"\xFF\xC0\", \"\xFE\": 1}]", one("")},
        {"lone surrogates in skipped members are no fault", R"([{"x": "\uDC00", "\uD800": 1}])", one("")},
    });
}

// Overflow is an error but underflow is not: 1e-400 becomes zero and keeps its sign, which
// expectOutcome checks. Range is judged on the value, not on the exponent alone, so 0e99999 is
// zero. 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one,
// ...992. A number in a skipped member has to be well formed but need not fit a double.
TEST(DecodeProjects, Numbers) {
    runTable({
        {"decimal", R"([{"version": 5.3}])", one("", 5.3)},
        {"integer", R"([{"version": 7}])", one("", 7)},
        {"negative with exponent", R"([{"version": -1.25E+2}])", one("", -125)},
        {"negative zero", R"([{"version": -0}])", one("", -0.0)},
        {"largest double", R"([{"version": 1.7976931348623157e308}])", one("", 1.7976931348623157e308)},
        {"smallest subnormal", R"([{"version": 4.9e-324}])", one("", 4.9e-324)},
        {"integer beyond 64 bits", R"([{"version": 18446744073709551616}])", one("", 18446744073709551616.0)},
        {"zero with a huge exponent", R"([{"version": 0e99999}])", one("", 0)},
        {"overflow", R"([{"version": 1e400}])", fails},
        {"negative overflow", R"([{"version": -1e400}])", fails},
        {"overflow just past the largest double", R"([{"version": 1.7976931348623159e308}])", fails},
        {"overflow with a long mantissa", R"([{"version": 0.00001e100000}])", fails},
        {"underflow becomes zero", R"([{"version": 1e-400}])", one("", 0)},
        {"negative underflow becomes negative zero", R"([{"version": -1e-400}])", one("", -0.0)},
        {"underflow of a big mantissa", R"([{"version": 123e-10000000}])", one("", 0)},
        {"huge numbers in skipped members",
         R"([{"a": 1e400, "b": -1e99999, "c": [123123e100000], "version": 2}])", one("", 2)},
        {"version then null keeps the number", R"([{"version": 3, "version": null}])", one("", 3)},
        {"integer above 2^53 rounds to even", R"([{"version": 9007199254740993}])", one("", 9007199254740992.0)},
        {"largest exact power of ten", R"([{"version": 1e22}])", one("", 1e22)},
        {"inexact power of ten", R"([{"version": 1e23}])", one("", 1e23)},
        {"twenty significant digits", R"([{"version": 1.2345678901234567891}])", one("", 1.2345678901234567891)},
    });
}

// Versions of many shapes decode to the double that correct rounding gives.
TEST(DecodeProjects, NumbersRoundCorrectly) {
    // The fixed seed and the standard's exact definition of this generator give the same 20000
    // numbers in each run, so a failure can be reproduced.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        // Shifting by 0 to 63 bits spreads the lengths from one digit to twenty. Unshifted 64-bit
        // values would nearly all have 19 or 20 digits and leave short mantissas untested.
        uint64_t mantissa = random() >> (random() % 64);
        // The point falls 0 to 21 digits from the right and the exponent lies in -30 to 29. Even
        // the largest mantissa, about 1.8e19, stays near 1e48 at most, far from overflow, so a
        // load is expected for each number.
        int point = static_cast<int>(random() % 22), exponent = static_cast<int>(random() % 60) - 30;
        std::string digits = std::to_string(mantissa);
        std::string_view d(digits);
        // Counts the digits before the point. With digits "12345" and point 2 it is 3, giving
        // 123.45; with point 0, or 5 and more, it is 5 and no point is written. The strict
        // comparison keeps at least one digit on each side of the point, as JSON requires.
        size_t whole = point > 0 && point < static_cast<int>(d.size()) ? d.size() - static_cast<size_t>(point) : d.size();
        // Every third number is negative, and the next statement gives the odd ones an exponent,
        // so both forms occur with and without each other. std::to_string writes no leading zeros,
        // so the text is valid JSON.
        std::string number =
            concat({i % 3 ? "" : "-", d.substr(0, whole), whole < d.size() ? "." : "", d.substr(whole)});
        if (i % 2) number += concat({"e", std::to_string(exponent)});
        double expected = 0;
        // The reference value: std::from_chars rounds to the nearest double, so the comparison
        // below can ask for equality instead of closeness.
        std::from_chars(number.data(), number.data() + number.size(), expected);
        LoadResult r = decodeProjects(concat({"[{\"version\": ", number, "}]"}));
        ASSERT_TRUE(r.ok()) << number;
        ASSERT_EQ((*r).at(0).Version, expected) << number;
    }
}

// Keys are compared after their escapes are decoded and under simple case folding, in full: "pat",
// "paths" and "path " select nothing. Many of the keys that must not match carry the number 1, so
// a wrong match shows: as a path it would be a type error, as a version it would load 1 instead of
// 0. Null leaves the value of an earlier duplicate in place, whichever spelling set it.
TEST(DecodeProjects, KeysAndDuplicates) {
    runTable({
        {"upper case", R"([{"PATH": "/a", "VERSION": 1}])", one("/a", 1)},
        {"mixed case", R"([{"pAtH": "/a", "vErSiOn": 1}])", one("/a", 1)},
        {"long s folds to s", "[{\"ver\xC5\xBFion\": 4}]", one("", 4)},
        {"escaped long s", R"([{"VER\u017FION": 4}])", one("", 4)},
        {"escaped ASCII letters", R"([{"p\u0061th": "/a", "\u0056ersion": 2}])", one("/a", 2)},
        {"accented letter is another key", "[{\"p\xC3\xA1th\": 1}]", one("")},
        {"trailing space is another key", R"([{"path ": 1}])", one("")},
        {"prefix and extension are other keys", R"([{"pat": 1, "paths": 1, "versions": 1, "": 1}])", one("")},
        {"full-width letters are other keys", "[{\"\xEF\xBC\xB0\xEF\xBC\xA1\xEF\xBC\xB4\xEF\xBC\xA8\": 1}]",
         one("")},
        {"Kelvin sign folds to k, not to a letter of these names", "[{\"\xE2\x84\xAA\": 1}]", one("")},
        {"escaped NUL makes another key", R"([{"path\u0000": 1}])", one("")},
        {"last string wins", R"([{"path": "/a", "path": "/b"}])", one("/b")},
        {"null first, then a string", R"([{"path": null, "path": "/b"}])", one("/b")},
        {"exact and folded keys share a field", R"([{"path": "/a", "Path": "/b", "PATH": null}])", one("/b")},
        {"last version wins", R"([{"Version": 1, "version": 2, "VERSION": null}])", one("", 2)},
    });
}

// The error says where and what; a syntax error anywhere outranks an earlier type mismatch.
TEST(DecodeProjects, ErrorMessages) {
    // Unlike Case, this holds the exact message, so a change of wording or position in the decoder
    // has to be made here too.
    struct MessageCase {
        const char* name;
        std::string text;
        std::string message;
    };
    // Lines and columns start at 1, and a column counts characters, not bytes: in the control
    // character case the two-byte é is column 12 and the tab after it 13. A type mismatch points
    // at the start of the value, not at its key, so "5.3" is reported at column 29. An error at
    // the end of the text points one past the last character.
    const MessageCase cases[] = {
        {"empty", "", "line 1, column 1: the text is empty"},
        {"whitespace only", "  \n ", "line 2, column 2: expected a value (found the end of the text)"},
        {"byte-order mark", "\xEF\xBB\xBF[]",
         "line 1, column 1: the text starts with a byte-order mark (found byte 0xEF)"},
        {"trailing comma", "[\n  {},\n]", "line 3, column 1: expected a value (found ']')"},
        {"text after the value", "[] x", "line 1, column 4: unexpected text after the value (found 'x')"},
        {"control character", "[{\"path\": \"\xC3\xA9\t\"}]",
         "line 1, column 13: raw control character in a string (found byte 0x09)"},
        {"type mismatch", "[\n  {\"path\": \"/a\", \"version\": \"5.3\"}\n]",
         "line 2, column 29: \"version\" must be a number or null, found a string"},
        {"overflow", "[{\"version\": 1e400}]", "line 1, column 14: \"version\" does not fit a 64-bit float"},
        {"top level", "{}", "line 1, column 1: the top-level value must be an array or null, found an object"},
        {"entry", "[null, 1]", "line 1, column 8: an entry must be an object or null, found a number"},
        {"syntax error after a mismatch", "[1, {\"path\": 2}, ]",
         "line 1, column 18: expected a value (found ']')"},
    };
    for (const MessageCase& c : cases) {
        LoadResult r = decodeProjects(c.text);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().message, c.message) << c.name;
    }
}

// Runs each test in a fresh temporary working directory.
class LoadProjects : public ::testing::Test {
protected:
    // loadProjects takes no path and reads projects.json from the working directory, so that
    // directory is what the fixture switches. It belongs to the whole process: these tests must
    // not share one with threads that rely on relative paths.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        // mkdtemp needs the six X's at the end and overwrites them in this buffer, so the string
        // must be writable and is copied to dir_ only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "catalogue_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        // Leaves the temporary directory before deleting it, so the process does not end up in a
        // working directory that no longer exists.
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::permissions(dir_ / "projects.json", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        // Deletes a symbolic link itself and does not follow it, so the tests that link to a
        // device or to /proc lose just the link.
        std::filesystem::remove_all(dir_, ignored);
    }
    // Replaces the file's contents. The stream is a temporary, destroyed at the end of the
    // statement, so the bytes are flushed and the file closed before the caller loads it. Binary
    // mode keeps \r\n and NUL bytes as given.
    static void write(const std::string& bytes) {
        std::ofstream("projects.json", std::ios::binary) << bytes;
    }

    // The directory to return to, and the temporary one that the test owns and removes.
    std::filesystem::path previous_, dir_;
};

// The line break of two bytes between the entries and the newline at the end of the file are plain
// whitespace to the decoder.
TEST_F(LoadProjects, ReadsTheFileInTheWorkingDirectory) {
    write("[{\"path\": \"/Users/ada/Orbit\", \"version\": 1.5},\r\n null]\n");
    LoadResult r = loadProjects();
    ASSERT_TRUE(r.ok()) << r.error().message;
    expectOutcome(r, Projects{{"/Users/ada/Orbit", 1.5}, {"", 0}}, "file");
}

// Each object takes 43 bytes, so the file is about 8.6 MB. The closing null follows the last comma
// and makes the 200,001st entry; a read that stopped early would cut the text and fail to decode.
TEST_F(LoadProjects, ReadsAFileLargerThanOneRead) {
    std::string text =
        concat({"[", repeat("{\"path\": \"/a/b/c/d/e/f/g\", \"v\": [1, 2, 3]},", 200'000), "null]"});
    write(text);
    LoadResult r = loadProjects();
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ((*r).size(), 200'001u);
    EXPECT_EQ((*r)[199'999].Path, "/a/b/c/d/e/f/g");
}

// What cannot be read as a regular file has to come back as a read error, and come back at all: a
// loader that waited for a FIFO's writer or read a device to its end would hang this test.
TEST_F(LoadProjects, ReadFailures) {
    LoadResult missing = loadProjects();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, base::ErrorKind::read);
    // Looks for the file name alone, which leaves the rest of the message free to change.
    EXPECT_NE(missing.error().message.find("projects.json"), std::string::npos) << missing.error().message;

    // A directory, a FIFO with no writer (which would block a plain open) and an endless device.
    const std::vector<std::pair<const char*, std::function<void()>>> others = {
        {"directory", [] { std::filesystem::create_directory("projects.json"); }},
        {"fifo", [] { ASSERT_EQ(::mkfifo("projects.json", 0644), 0); }},
        {"device", [] { std::filesystem::create_symlink("/dev/zero", "projects.json"); }},
    };
    for (const auto& [name, make] : others) {
        SCOPED_TRACE(name);
        // Clears what the previous round made, since the three kinds share one name. On the first
        // round there is nothing to remove, which is not an error for remove_all.
        std::filesystem::remove_all("projects.json");
        // The ASSERT in the fifo case returns from its lambda only; the load below still runs, but
        // the test is already marked as failed.
        make();
        LoadResult r = loadProjects();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, base::ErrorKind::read) << r.error().message;
    }
}

TEST_F(LoadProjects, UnreadableFile) {
    write("[]");
    std::filesystem::permissions("projects.json", std::filesystem::perms::none);
    // Permission bits do not stop a privileged user such as root, for whom the load would succeed,
    // so the test asks the system first and skips itself.
    if (::access("projects.json", R_OK) == 0) GTEST_SKIP() << "this user can read a file without read permission";
    LoadResult r = loadProjects();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, base::ErrorKind::read) << r.error().message;
}

TEST_F(LoadProjects, FailureWhileReading) {
    // Opening this file works; reading it fails (offset 0 of a process's memory is unmapped).
    if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem here";
    std::filesystem::create_symlink("/proc/self/mem", "projects.json");
    LoadResult r = loadProjects();
    ASSERT_FALSE(r.ok());
    // The kind tells the two outcomes apart: a loader that took a failed read for the end of the
    // file would decode an empty text and report a decoding error instead.
    EXPECT_EQ(r.error().kind, base::ErrorKind::read) << r.error().message;
}

// These files can be read without trouble, the empty one included, so the failure must be of the
// decoding kind. Each write truncates the file, so no text keeps a tail of the one before.
TEST_F(LoadProjects, DecodingFailuresOfAFile) {
    for (const std::string& text : {""s, " \n"s, "\xEF\xBB\xBF[]"s, "[{\"version\": \"5.3\"}]"s, "[]]"s}) {
        write(text);
        LoadResult r = loadProjects();
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().kind, base::ErrorKind::decode) << text;
    }
}

// The public JSON parsing test suite, read from the shared folder beside the repository.
class JsonTestSuite : public ::testing::Test {
protected:
    // Loads the whole suite into memory for each test. Skipping here also skips the test body, so
    // a machine without the suite reports skipped tests and not failed ones. SHARED_DIR is a macro
    // that the build has to define.
    void SetUp() override {
        dir_ = std::filesystem::path(SHARED_DIR) / "jsontestsuite" / "test_parsing";
        if (!std::filesystem::is_directory(dir_))
            GTEST_SKIP() << "JSON test suite not found at " << dir_ << "; its cases are skipped";
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            // Read as raw bytes with stream buffer iterators, which skip no whitespace: some
            // documents are UTF-16 or hold bytes that are not UTF-8, and they must reach the
            // decoder unchanged.
            std::ifstream in(entry.path(), std::ios::binary);
            docs_[entry.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // The document as the value of a member that selects no field: it loads iff its syntax is valid.
    static std::string wrapped(const std::string& doc) { return "[{\"x\": " + doc + "}]"; }

    std::filesystem::path dir_;
    // File name to contents. The map is sorted, so documents are checked in name order whatever
    // order the directory lists them in.
    std::map<std::string, std::string> docs_;
};

TEST_F(JsonTestSuite, AcceptedAndRejectedDocuments) {
    // The only y_ documents whose top-level value is null or an array of objects and nulls.
    const std::set<std::string> loadUnwrapped = {"y_array_empty.json", "y_array_null.json",
                                                 "y_structure_lonely_null.json",
                                                 "y_structure_whitespace_array.json"};
    // Counted so that the totals at the end can show that the documents were really there; with an
    // empty folder the loop would otherwise pass without checking anything.
    size_t accepted = 0, rejected = 0;
    for (const auto& [name, doc] : docs_) {
        if (name.starts_with("y_")) {
            ++accepted;
            // Wrapping separates syntax from types. A valid document such as [1] must load as an
            // ignored member, giving one default entry, though by itself it fails because a number
            // is no entry.
            expectOutcome(decodeProjects(wrapped(doc)), Projects{Project{}}, name + " wrapped");
            if (loadUnwrapped.count(name)) EXPECT_TRUE(decodeProjects(doc).ok()) << name;
            else expectOutcome(decodeProjects(doc), fails, name);
        } else if (name.starts_with("n_")) {
            ++rejected;
            // The wrapper must not mend a broken document: an empty one becomes [{"x": }], which
            // lacks a value, and an unclosed [1 meets the wrapper's } where it needs ].
            expectOutcome(decodeProjects(wrapped(doc)), fails, name + " wrapped");
            expectOutcome(decodeProjects(doc), fails, name);
        }
    }
    // Exact totals tie this test to one state of the suite, so documents added or removed there
    // mean changing these numbers.
    EXPECT_EQ(accepted, 95u);
    EXPECT_EQ(rejected, 188u);
}

TEST_F(JsonTestSuite, ImplementationDefinedDocuments) {
    const std::string fffd = "\xEF\xBF\xBD";
    // An empty path means that no string check is made, which differs from expecting an empty
    // string.
    struct Expectation {
        bool loadsWrapped;                // as the value of an ignored member
        std::optional<std::string> path;  // for a one-string array: that string decoded as "path"
    };
    // Unwrapped, none of them loads: each is an array of numbers, strings or arrays, an object,
    // or not UTF-8 text.
    const std::map<std::string, Expectation> table = {
        // Out-of-range numbers are skipped like any other value.
        {"i_number_double_huge_neg_exp.json", {true, {}}},
        {"i_number_huge_exp.json", {true, {}}},
        {"i_number_neg_int_huge_exp.json", {true, {}}},
        {"i_number_pos_double_huge_exp.json", {true, {}}},
        {"i_number_real_neg_overflow.json", {true, {}}},
        {"i_number_real_pos_overflow.json", {true, {}}},
        {"i_number_real_underflow.json", {true, {}}},
        {"i_number_too_big_neg_int.json", {true, {}}},
        {"i_number_too_big_pos_int.json", {true, {}}},
        {"i_number_very_big_negative_int.json", {true, {}}},
        // Lone or mis-paired surrogate escapes become U+FFFD.
        {"i_object_key_lone_2nd_surrogate.json", {true, {}}},
        {"i_string_1st_surrogate_but_2nd_missing.json", {true, fffd}},
        {"i_string_1st_valid_surrogate_2nd_invalid.json", {true, fffd + "\xE1\x88\xB4"}},
        {"i_string_incomplete_surrogate_and_escape_valid.json", {true, fffd + "\n"}},
        {"i_string_incomplete_surrogate_pair.json", {true, fffd + "a"}},
        {"i_string_incomplete_surrogates_escape_valid.json", {true, fffd + fffd + "\n"}},
        {"i_string_invalid_lonely_surrogate.json", {true, fffd}},
        {"i_string_invalid_surrogate.json", {true, fffd + "abc"}},
        {"i_string_inverted_surrogates_U+1D11E.json", {true, fffd + fffd}},
        {"i_string_lone_second_surrogate.json", {true, fffd}},
        // Bytes that are not UTF-8 become U+FFFD, one per maximal ill-formed subpart.
        {"i_string_UTF-8_invalid_sequence.json", {true, "\xE6\x97\xA5\xD1\x88" + fffd}},
        {"i_string_UTF8_surrogate_U+D800.json", {true, fffd + fffd + fffd}},
        {"i_string_invalid_utf-8.json", {true, fffd}},
        {"i_string_iso_latin_1.json", {true, fffd}},
        {"i_string_lone_utf8_continuation_byte.json", {true, fffd}},
        {"i_string_not_in_unicode_range.json", {true, fffd + fffd + fffd + fffd}},
        {"i_string_overlong_sequence_2_bytes.json", {true, fffd + fffd}},
        {"i_string_overlong_sequence_6_bytes.json", {true, repeat(fffd, 6)}},
        {"i_string_overlong_sequence_6_bytes_null.json", {true, repeat(fffd, 6)}},
        {"i_string_truncated-utf-8.json", {true, fffd + fffd}},
        // UTF-16 text and a byte-order mark are syntax errors.
        {"i_string_UTF-16LE_with_BOM.json", {false, {}}},
        {"i_string_utf16BE_no_BOM.json", {false, {}}},
        {"i_string_utf16LE_no_BOM.json", {false, {}}},
        {"i_structure_UTF-8_BOM_empty_object.json", {false, {}}},
        // Well within the depth cap.
        {"i_structure_500_nested_arrays.json", {true, {}}},
    };
    // Names are unique in both maps and a document without an expectation stops the test, so equal
    // counts at the end prove that each row of the table also had its document.
    size_t seen = 0;
    for (const auto& [name, doc] : docs_) {
        if (!name.starts_with("i_")) continue;
        ++seen;
        auto it = table.find(name);
        ASSERT_NE(it, table.end()) << name << " has no expectation";
        const Expectation& e = it->second;
        // A document that loads yields one default entry, since "x" selects no field; what its
        // strings decode to is therefore invisible here and needs the path check below.
        expectOutcome(decodeProjects(wrapped(doc)), e.loadsWrapped ? Outcome(Projects{Project{}}) : fails,
                      name + " wrapped");
        expectOutcome(decodeProjects(doc), fails, name);
        if (e.path) {
            // Guards the substr below: with fewer than two bytes, size() - 2 would wrap around. It
            // also makes sure that the characters cut off are the array's own brackets.
            ASSERT_TRUE(doc.size() >= 2 && doc.front() == '[' && doc.back() == ']') << name;
            std::string entry = "[{\"path\": " + doc.substr(1, doc.size() - 2) + "}]";
            expectOutcome(decodeProjects(entry), one(*e.path), name + " as a path");
        }
    }
    EXPECT_EQ(seen, table.size());
}

}  // namespace
