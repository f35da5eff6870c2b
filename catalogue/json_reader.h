// A strict pull reader for JSON text held in memory, used by the catalogue decoder.
//
// Supports: RFC 8259 syntax exactly (whitespace is space, tab, CR and LF only; no comments,
// trailing commas, leading zeros or raw control characters in strings); nesting up to maxDepth
// arrays and objects, counted over every level and walked with an explicit stack, never by
// recursion; string escapes and surrogate pairs resolved, lone surrogate escapes and bytes that
// are not UTF-8 replaced with U+FFFD; numbers converted with std::from_chars (locale-free).
// Does not: build a document tree, allocate for values it skips, or read files.
//
// Every call returns false once the text is found malformed; the first fault is kept with its
// byte offset, and the reader does nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace catalogue::json {

// What a value is, judged by its first byte; End when the text ends where a value should start.
enum class Kind { Null, False, True, Number, String, Array, Object, Invalid, End };

// Line and column of a byte offset, both counted from 1; columns count UTF-8 characters.
struct Position {
    size_t line;
    size_t column;
};

class Reader {
public:
    // Deepest nesting of arrays and objects that the reader accepts.
    static constexpr int maxDepth = 10000;

    explicit Reader(std::string_view text);

    // Checks the start of the text: it must not be empty or open with a byte-order mark.
    bool start();

    // Skips whitespace and tells what the next value is, without consuming it.
    Kind peek();

    // Consumes the '[' of the next value (peek() said Array).
    bool beginArray();
    // After beginArray: true when an element follows; false at the closing ']' (consumed) or on
    // a fault. nextElement does the same after each element.
    bool firstElement();
    bool nextElement();

    // Consumes the '{' of the next value (peek() said Object).
    bool beginObject();
    // After beginObject: true when a member follows, with its key read into `key` (pointing into
    // the text, or into `scratch` when the key had to be decoded) and its ':' consumed; false at
    // the closing '}' (consumed) or on a fault. nextMember does the same after each member.
    bool firstMember(std::string& scratch, std::string_view& key);
    bool nextMember(std::string& scratch, std::string_view& key);

    // Reads the string value that follows (peek() said String), replacing `out` with its text.
    bool readString(std::string& out);

    // Reads the number that follows (peek() said Number). A magnitude too large for a double sets
    // `overflow` and leaves `value` alone; one too small becomes the nearest double (a signed 0).
    bool readNumber(double& value, bool& overflow);

    // Checks and skips the value that follows, whatever its kind and nesting.
    bool skipValue();

    // Checks that only whitespace follows the top-level value.
    bool finish();

    // Byte offset of the next unread byte (after peek(): where the next value starts).
    size_t offset() const { return static_cast<size_t>(p_ - begin_); }

    bool failed() const { return fault_ != nullptr; }
    // What the first fault was, and the byte offset where it was found.
    const char* fault() const { return fault_; }
    size_t faultOffset() const { return faultOffset_; }

    // Where a byte offset lies in the text.
    static Position position(std::string_view text, size_t offset);

private:
    bool fail(const char* what);
    bool failAt(const char* at, const char* what);
    void skipWhitespace();
    bool push(bool object);
    bool isObject(int depth) const { return (levels_[depth >> 6] >> (depth & 63)) & 1; }
    bool readKey(std::string& scratch, std::string_view& key);
    bool skipKey();
    bool skipString();
    bool skipEscape();
    bool scanString(std::string& out, std::string_view& raw);
    bool decodeEscape(std::string& out);
    bool scanNumber();
    bool skipLiteral(std::string_view word);

    const char* begin_;
    const char* p_;
    const char* end_;
    const char* fault_ = nullptr;
    size_t faultOffset_ = 0;
    int depth_ = 0;
    uint64_t levels_[(maxDepth + 63) / 64] = {};   // one bit per open level: 1 object, 0 array
};

// Called for every value, so kept where callers can inline them.
inline void Reader::skipWhitespace() {
    const char* p = p_;
    while (p < end_ && static_cast<unsigned char>(*p) <= ' ' &&
           (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
        ++p;
    p_ = p;
}

inline Kind Reader::peek() {
    skipWhitespace();
    if (p_ == end_) return Kind::End;
    switch (*p_) {
    case 'n': return Kind::Null;
    case 'f': return Kind::False;
    case 't': return Kind::True;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return Kind::Number;
    default: return Kind::Invalid;
    }
}

}  // namespace catalogue::json
