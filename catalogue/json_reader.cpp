// The strict JSON pull reader: tokens, strings and numbers scanned in place over the text.
#include "catalogue/json_reader.h"

#include "base/utf8.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <system_error>

namespace catalogue::json {
namespace {

// Byte classes inside a string.
enum : uint8_t { Plain = 0, Quote, Backslash, Control, High };

constexpr auto byteClasses = [] {
    struct Table { uint8_t of[256]; } t{};
    for (int c = 0; c < 256; ++c)
        t.of[c] = c < 0x20 ? Control : c == '"' ? Quote : c == '\\' ? Backslash : c >= 0x80 ? High : Plain;
    return t;
}();

inline uint8_t classOf(char c) { return byteClasses.of[static_cast<uint8_t>(c)]; }

// Eight bytes at a time: a chunk can be passed over whole when no byte in it ends a run.
constexpr uint64_t ones = 0x0101010101010101ull;
constexpr uint64_t highs = 0x8080808080808080ull;

inline uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
// High bit set in a byte lane (possibly with others above it) when some byte is below n (n <= 128).
inline uint64_t below(uint64_t v, uint8_t n) { return (v - ones * n) & ~v & highs; }
inline uint64_t equal(uint64_t v, uint8_t c) { return below(v ^ (ones * c), 1); }
// Lanes holding a quote, a backslash or a control byte: where a skipped string's run stops.
inline uint64_t skipStops(uint64_t v) { return equal(v, '"') | equal(v, '\\') | below(v, 0x20); }
// The same, and also any byte of a multi-byte UTF-8 sequence: where a plain ASCII run stops.
inline uint64_t plainStops(uint64_t v) { return skipStops(v) | (v & highs); }

// Moves p over whole chunks without a stop byte, and onto the first stop byte of the chunk that
// has one. The lowest flagged lane is always a true stop, since the borrows in the tests only
// run towards higher lanes; on a big-endian machine p stays at the chunk and the byte loop that
// follows every call finds the stop. Fewer than 8 bytes before the end are left to that loop.
template <uint64_t (*stops)(uint64_t)>
inline const char* findStop(const char* p, const char* end) {
    while (end - p >= 8) {
        if (uint64_t m = stops(load8(p))) {
            if constexpr (std::endian::native == std::endian::little) p += std::countr_zero(m) >> 3;
            return p;
        }
        p += 8;
    }
    return p;
}

// Length of a string whose closing quote lies within the next 8 bytes with no other stop byte
// before it (most keys and many short values), or -1 when the full scan is needed.
template <uint64_t (*stops)(uint64_t)>
inline int shortString(const char* p, const char* end) {
    if constexpr (std::endian::native != std::endian::little) return -1;
    if (end - p < 8) return -1;
    uint64_t m = stops(load8(p));
    if (!m) return -1;
    int i = std::countr_zero(m) >> 3;
    return p[i] == '"' ? i : -1;
}

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits at p as a code unit, or -1.
int hex4(const char* p) {
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        int d = hexValue(p[i]);
        if (d < 0) return -1;
        v = v << 4 | d;
    }
    return v;
}

using base::appendUtf8;
using base::utf8Sequence;
constexpr std::string_view replacement = base::kReplacementUtf8;

}  // namespace

Reader::Reader(std::string_view text)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

bool Reader::failAt(const char* at, const char* what) {
    if (!fault_) {
        fault_ = what;
        faultOffset_ = static_cast<size_t>(at - begin_);
    }
    p_ = end_;
    return false;
}

bool Reader::fail(const char* what) { return failAt(p_, what); }

bool Reader::start() {
    if (p_ == end_) return fail("the text is empty");
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0)
        return fail("the text starts with a byte-order mark");
    return true;
}

bool Reader::finish() {
    skipWhitespace();
    return p_ == end_ || fail("unexpected text after the value");
}

inline bool Reader::push(bool object) {
    if (depth_ == maxDepth) return fail("nesting deeper than 10000 levels");
    uint64_t bit = uint64_t{1} << (depth_ & 63);
    if (object) levels_[depth_ >> 6] |= bit;
    else levels_[depth_ >> 6] &= ~bit;
    ++depth_;
    ++p_;
    return true;
}

bool Reader::beginArray() { return push(false); }
bool Reader::beginObject() { return push(true); }

bool Reader::firstElement() {
    skipWhitespace();
    if (p_ < end_ && *p_ == ']') {
        ++p_, --depth_;
        return false;
    }
    return !failed();
}

bool Reader::nextElement() {
    skipWhitespace();
    if (p_ < end_ && *p_ == ',') {
        ++p_;
        return true;
    }
    if (p_ < end_ && *p_ == ']') {
        ++p_, --depth_;
        return false;
    }
    return fail("expected ',' or ']' after an array element");
}

bool Reader::firstMember(std::string& scratch, std::string_view& key) {
    skipWhitespace();
    if (p_ < end_ && *p_ == '}') {
        ++p_, --depth_;
        return false;
    }
    return readKey(scratch, key);
}

bool Reader::nextMember(std::string& scratch, std::string_view& key) {
    skipWhitespace();
    if (p_ < end_ && *p_ == ',') {
        ++p_;
        skipWhitespace();
        return readKey(scratch, key);
    }
    if (p_ < end_ && *p_ == '}') {
        ++p_, --depth_;
        return false;
    }
    return fail("expected ',' or '}' after an object member");
}

bool Reader::readKey(std::string& scratch, std::string_view& key) {
    if (p_ == end_ || *p_ != '"') return fail("expected a string key");
    ++p_;
    if (int n = shortString<plainStops>(p_, end_); n >= 0) {
        key = std::string_view(p_, static_cast<size_t>(n));
        p_ += n + 1;
    } else {
        std::string_view raw;
        if (!scanString(scratch, raw)) return false;
        key = raw.data() ? raw : std::string_view(scratch);
    }
    skipWhitespace();
    if (p_ == end_ || *p_ != ':') return fail("expected ':' after an object key");
    ++p_;
    return true;
}

bool Reader::skipKey() {
    if (p_ == end_ || *p_ != '"') return fail("expected a string key");
    ++p_;
    if (!skipString()) return false;
    skipWhitespace();
    if (p_ == end_ || *p_ != ':') return fail("expected ':' after an object key");
    ++p_;
    return true;
}

// Called after the opening quote; checks the string up to and including its closing quote.
// Bytes that are not UTF-8 are no fault (a decoded string replaces them), so they are passed over.
bool Reader::skipString() {
    if (int n = shortString<skipStops>(p_, end_); n >= 0) {
        p_ += n + 1;
        return true;
    }
    const char* p = p_;        // a local, so that the loop keeps it in a register
    const char* const end = end_;
    for (;;) {
        p = findStop<skipStops>(p, end);
        uint8_t k = 0;
        while (p < end && ((k = classOf(*p)) == Plain || k == High)) ++p;
        p_ = p;
        if (p == end) return fail("unterminated string");
        if (k == Quote) {
            p_ = p + 1;
            return true;
        }
        if (k != Backslash) return fail("raw control character in a string");
        if (!skipEscape()) return false;
        p = p_;
    }
}

bool Reader::skipEscape() {
    if (end_ - p_ < 2) return failAt(end_, "unterminated string");
    switch (p_[1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        p_ += 2;
        return true;
    case 'u':
        if (end_ - p_ < 6 || hex4(p_ + 2) < 0) return fail("expected four hex digits after \\u");
        p_ += 6;
        return true;
    default: return fail("invalid escape in a string");
    }
}

// Called after the opening quote. When the string needs no decoding (no escapes, valid UTF-8),
// `raw` gets its bytes straight from the text and `out` is left alone; otherwise `out` gets the
// decoded text and `raw` is left null.
bool Reader::scanString(std::string& out, std::string_view& raw) {
    const char* p = p_;        // a local: stores into `out` could otherwise alias p_
    const char* const end = end_;
    const char* run = p;       // start of bytes not yet copied to out
    bool decoding = false;     // out holds the decoded text so far
    for (;;) {
        p = findStop<plainStops>(p, end);
        uint8_t k = 0;
        while (p < end && (k = classOf(*p)) == Plain) ++p;
        if (p == end) {
            p_ = p;
            return fail("unterminated string");
        }
        if (k == Quote) {
            if (decoding) out.append(run, static_cast<size_t>(p - run));
            else raw = std::string_view(run, static_cast<size_t>(p - run));
            p_ = p + 1;
            return true;
        }
        if (k == High) {
            int n = utf8Sequence(reinterpret_cast<const unsigned char*>(p),
                                 reinterpret_cast<const unsigned char*>(end));
            if (n > 0) {       // well formed: stays in the run
                p += n;
                continue;
            }
            if (!decoding) out.clear(), decoding = true;
            out.append(run, static_cast<size_t>(p - run));
            out.append(replacement);
            p += -n;
            run = p;
            continue;
        }
        p_ = p;
        if (k != Backslash) return fail("raw control character in a string");
        if (!decoding) out.clear(), decoding = true;
        out.append(run, static_cast<size_t>(p - run));
        if (!decodeEscape(out)) return false;
        p = run = p_;
    }
}

bool Reader::decodeEscape(std::string& out) {
    if (end_ - p_ < 2) return failAt(end_, "unterminated string");
    char c;
    switch (p_[1]) {
    case '"': c = '"'; break;
    case '\\': c = '\\'; break;
    case '/': c = '/'; break;
    case 'b': c = '\b'; break;
    case 'f': c = '\f'; break;
    case 'n': c = '\n'; break;
    case 'r': c = '\r'; break;
    case 't': c = '\t'; break;
    case 'u': {
        int unit = end_ - p_ >= 6 ? hex4(p_ + 2) : -1;
        if (unit < 0) return fail("expected four hex digits after \\u");
        p_ += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate pairs only with a low-surrogate escape right behind it; otherwise
            // it stands alone, and whatever follows is read on its own.
            int low = end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' ? hex4(p_ + 2) : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                p_ += 6;
                appendUtf8(out, 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                                    (static_cast<uint32_t>(low) - 0xDC00));
            } else {
                out.append(replacement);
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out.append(replacement);
        } else {
            appendUtf8(out, static_cast<uint32_t>(unit));
        }
        return true;
    }
    default: return fail("invalid escape in a string");
    }
    out.push_back(c);
    p_ += 2;
    return true;
}

bool Reader::readString(std::string& out) {
    ++p_;
    std::string_view raw;
    if (!scanString(out, raw)) return false;
    if (raw.data()) out.assign(raw);
    return true;
}

// Checks the number at p_ against the grammar -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool Reader::scanNumber() {
    const char* p = p_;
    const char* const end = end_;
    auto digits = [&p, end] {
        while (p < end && isDigit(*p)) ++p;
    };
    if (*p == '-') ++p;
    if (p == end || !isDigit(*p)) return failAt(p, "expected a digit");
    if (*p == '0') {
        ++p;
        if (p < end && isDigit(*p)) return failAt(p, "a number must not have a leading zero");
    } else {
        digits();
    }
    if (p < end && *p == '.') {
        ++p;
        if (p == end || !isDigit(*p)) return failAt(p, "expected a digit after the decimal point");
        digits();
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !isDigit(*p)) return failAt(p, "expected a digit in the exponent");
        digits();
    }
    p_ = p;
    return true;
}

namespace {

// Exact powers of ten that a double holds.
constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common short number, such as 5.3, 12 or 475e-2, converted exactly: when its digits form an
// integer of at most 2^53 and its decimal exponent is at most 22 either way, both are exact
// doubles and one multiplication or division rounds correctly. False when that does not hold.
bool fastDecimal(const char* q, const char* last, double& value) {
    bool negative = *q == '-';
    q += negative;
    uint64_t digits = 0;
    int count = 0, exponent = 0;
    for (; q < last && isDigit(*q); ++q) {
        if (++count > 19) return false;
        digits = digits * 10 + static_cast<unsigned>(*q - '0');
    }
    if (q < last && *q == '.') {
        for (++q; q < last && isDigit(*q); ++q, --exponent) {
            if (++count > 19) return false;
            digits = digits * 10 + static_cast<unsigned>(*q - '0');
        }
    }
    if (q < last) {   // the exponent
        ++q;
        bool minus = *q == '-';
        q += *q == '-' || *q == '+';
        int e = 0;
        for (; q < last; ++q)
            if ((e = e * 10 + (*q - '0')) > 1000) return false;
        exponent += minus ? -e : e;
    }
    if (digits > (uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
    double v = static_cast<double>(digits);
    v = exponent < 0 ? v / exactPowersOfTen[-exponent] : v * exactPowersOfTen[exponent];
    value = negative ? -v : v;
    return true;
}

}  // namespace

bool Reader::readNumber(double& value, bool& overflow) {
    const char* first = p_;
    if (!scanNumber()) return false;
    overflow = false;
    if (fastDecimal(first, p_, value)) return true;
    double v;
    auto [end, ec] = std::from_chars(first, p_, v);
    if (ec == std::errc()) {
        value = v;
        return true;
    }
    if (ec != std::errc::result_out_of_range || end != p_) return failAt(first, "malformed number");
    // Out of range either way: the magnitude is at least 1 (an overflow) exactly when the first
    // significant digit, moved by the exponent, stands at or left of the units place.
    const char* q = first;
    bool negative = *q == '-';
    if (negative) ++q;
    const char* units = q;
    while (q < p_ && isDigit(*q)) ++q;
    long long place = 0;             // decimal place of the first significant digit (0 = units)
    bool significant = false;
    for (const char* d = units; d < q && !significant; ++d)
        if (*d != '0') place = q - d - 1, significant = true;
    if (!significant && q < p_ && *q == '.') {
        ++q;
        for (long long j = 1; q < p_ && isDigit(*q) && !significant; ++q, ++j)
            if (*q != '0') place = -j, significant = true;
    }
    while (q < p_ && *q != 'e' && *q != 'E') ++q;
    long long exponent = 0;          // saturates far beyond any place a text can reach
    if (q < p_) {
        ++q;
        bool minus = *q == '-';
        if (*q == '+' || *q == '-') ++q;
        for (; q < p_; ++q)
            if (exponent < 100'000'000'000'000'000) exponent = exponent * 10 + (*q - '0');
        if (minus) exponent = -exponent;
    }
    if (place + exponent >= 0) {
        overflow = true;
    } else {
        value = negative ? -0.0 : 0.0;
    }
    return true;
}

bool Reader::skipLiteral(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
        return fail("invalid literal (expected true, false or null)");
    p_ += word.size();
    return true;
}

// Walks any value with an explicit stack of open levels, so that depth costs no native stack.
bool Reader::skipValue() {
    const int base = depth_;
    for (;;) {
        // A value is expected here.
        skipWhitespace();
        if (p_ == end_) return fail("expected a value");
        switch (*p_) {
        case '"':
            ++p_;
            if (!skipString()) return false;
            break;
        case '[':
            if (!push(false)) return false;
            skipWhitespace();
            if (p_ < end_ && *p_ == ']') {
                ++p_, --depth_;
                break;
            }
            continue;
        case '{':
            if (!push(true)) return false;
            skipWhitespace();
            if (p_ < end_ && *p_ == '}') {
                ++p_, --depth_;
                break;
            }
            if (!skipKey()) return false;
            continue;
        case 't':
            if (!skipLiteral("true")) return false;
            break;
        case 'f':
            if (!skipLiteral("false")) return false;
            break;
        case 'n':
            if (!skipLiteral("null")) return false;
            break;
        default:
            if (*p_ != '-' && !isDigit(*p_)) return fail("expected a value");
            if (!scanNumber()) return false;
            break;
        }
        // A value ended: close the levels it ends, or step to the next item of the open one.
        for (;;) {
            if (depth_ == base) return true;
            skipWhitespace();
            bool object = isObject(depth_ - 1);
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                if (object) {
                    skipWhitespace();
                    if (!skipKey()) return false;
                }
                break;
            }
            if (p_ < end_ && *p_ == (object ? '}' : ']')) {
                ++p_, --depth_;
                continue;
            }
            return fail(object ? "expected ',' or '}' after an object member"
                               : "expected ',' or ']' after an array element");
        }
    }
}

Position Reader::position(std::string_view text, size_t offset) {
    Position at{1, 1};
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') ++at.line, at.column = 1;
        else if ((c & 0xC0) != 0x80) ++at.column;
    }
    return at;
}

}  // namespace catalogue::json
