// The catalogue decoder: the JSON reader's values turned into Project records, keys matched exactly
// or folded.
#include "catalogue/catalogue.h"

#include <cstdio>

#include "catalogue/json_reader.h"
#include "base/case_fold.h"
#include "base/file.h"
#include "base/utf8.h"

namespace catalogue {
namespace {

using json::Kind;

enum class Field { None, Path, Version };

// True when `key` equals the lower-case ASCII `name` under simple case folding (besides A-Z,
// U+017F long s folds to "s" and U+212A Kelvin sign to "k").
bool foldedEquals(std::string_view key, std::string_view name) {
    size_t i = 0;
    for (char letter : name) {
        if (i == key.size() || base::simpleFold(base::nextCodePoint(key, i)) != static_cast<char32_t>(letter))
            return false;
    }
    return i == key.size();
}

// ASCII case-insensitive equality with a lower-case ASCII `name` of the same length: setting bit
// 0x20 maps a letter's upper case onto its lower case, and nothing else onto a letter.
bool asciiFoldedEquals(std::string_view key, std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i)
        if ((key[i] | 0x20) != name[i]) return false;
    return true;
}

// Which field a key selects: by exact comparison, else under simple case folding. A key of the
// name's length in bytes matches only in ASCII letters, where both come down to ASCII
// case-insensitive equality; a key with other characters that fold onto those letters is longer
// in bytes, and takes the code point walk.
Field fieldOf(std::string_view key) {
    if (key.size() == 4) return asciiFoldedEquals(key, "path") ? Field::Path : Field::None;
    if (key.size() == 7) return asciiFoldedEquals(key, "version") ? Field::Version : Field::None;
    if (key.size() > 4 && foldedEquals(key, "path")) return Field::Path;
    if (key.size() > 7 && foldedEquals(key, "version")) return Field::Version;
    return Field::None;
}

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Null: return "null";
    case Kind::False: case Kind::True: return "a boolean";
    case Kind::Number: return "a number";
    case Kind::String: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
    default: return "something else";
    }
}

// Decodes the catalogue in one pass. The reader checks the syntax of the whole text as it goes;
// the first value of a wrong type is remembered, and the rest of the text is still checked so
// that a syntax error anywhere takes precedence over it.
class Decoder {
public:
    explicit Decoder(std::string_view text) : text_(text), reader_(text) {}

    LoadResult run() {
        if (reader_.start()) decodeTop();
        reader_.finish();
        if (reader_.failed())
            return base::Error{base::ErrorKind::decode, describe(reader_.faultOffset(), reader_.fault(), true)};
        if (mismatch_) {
            std::string message = describe(mismatchOffset_, mismatch_, false);
            if (mismatchKind_ != Kind::Invalid) message.append(", found ").append(kindName(mismatchKind_));
            return base::Error{base::ErrorKind::decode, std::move(message)};
        }
        return std::move(projects_);
    }

private:
    // Remembers the first value of a wrong type (`found` is its kind, or Invalid when the value is
    // of the right kind but unusable); from then on values are only checked.
    // No entry is added after it, and what was decoded is dropped when run() returns the error.
    void mismatch(const char* what, Kind found, size_t offset) {
        if (mismatch_) return;
        mismatch_ = what;
        mismatchKind_ = found;
        mismatchOffset_ = offset;
    }

    static bool isValue(Kind kind) { return kind != Kind::End && kind != Kind::Invalid; }

    void decodeTop() {
        Kind kind = reader_.peek();
        if (kind == Kind::Array) {
            decodeList();
            return;
        }
        if (kind != Kind::Null && isValue(kind))
            mismatch("the top-level value must be an array or null", kind, reader_.offset());
        reader_.skipValue();
    }

    void decodeList() {
        reader_.beginArray();
        for (bool more = reader_.firstElement(); more; more = reader_.nextElement()) {
            Kind kind = mismatch_ ? Kind::Invalid : reader_.peek();
            if (kind == Kind::Object) {
                decodeEntry(projects_.emplace_back());
                continue;
            }
            if (kind == Kind::Null) projects_.emplace_back();
            else if (!mismatch_ && isValue(kind))
                mismatch("an entry must be an object or null", kind, reader_.offset());
            if (!reader_.skipValue()) return;
        }
    }

    void decodeEntry(Project& project) {
        reader_.beginObject();
        std::string_view key;
        for (bool more = reader_.firstMember(key_, key); more; more = reader_.nextMember(key_, key)) {
            Field field = mismatch_ ? Field::None : fieldOf(key);
            if (field == Field::None) {
                if (!reader_.skipValue()) return;
                continue;
            }
            Kind kind = reader_.peek();
            if (field == Field::Path && kind == Kind::String) {
                if (!reader_.readString(project.Path)) return;
                continue;
            }
            if (field == Field::Version && kind == Kind::Number) {
                bool overflow = false;
                double value = 0;
                size_t at = reader_.offset();
                if (!reader_.readNumber(value, overflow)) return;
                if (overflow) {
                    mismatch("\"version\" does not fit a 64-bit float", Kind::Invalid, at);
                    return skipRestOfEntry();
                }
                project.Version = value;
                continue;
            }
            if (kind != Kind::Null && isValue(kind)) {
                mismatch(field == Field::Path ? "\"path\" must be a string or null"
                                              : "\"version\" must be a number or null",
                         kind, reader_.offset());
                if (!reader_.skipValue()) return;
                return skipRestOfEntry();
            }
            if (!reader_.skipValue()) return;
        }
    }

    // After a mismatch inside an entry: checks its remaining members.
    void skipRestOfEntry() {
        std::string_view key;
        while (reader_.nextMember(key_, key))
            if (!reader_.skipValue()) return;
    }

    std::string describe(size_t offset, const char* what, bool withFound) const {
        json::Position at = json::Reader::position(text_, offset);
        std::string message = "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
        message.append(": ").append(what);
        if (withFound) {
            if (offset >= text_.size()) {
                if (!text_.empty()) message += " (found the end of the text)";
            } else {
                unsigned char c = static_cast<unsigned char>(text_[offset]);
                char found[32];
                if (c > 0x20 && c < 0x7F) std::snprintf(found, sizeof found, " (found '%c')", c);
                else std::snprintf(found, sizeof found, " (found byte 0x%02X)", c);
                message += found;
            }
        }
        return message;
    }

    std::string_view text_;
    json::Reader reader_;
    std::vector<Project> projects_;
    std::string key_;                      // decoded key, reused across members
    const char* mismatch_ = nullptr;
    Kind mismatchKind_ = Kind::Invalid;
    size_t mismatchOffset_ = 0;
};

}  // namespace

LoadResult loadProjects() {
    base::Result<std::string> text = base::readWholeTextFile("projects.json", kMaxCatalogueBytes);
    if (!text) return text.error();
    return decodeProjects(*text);
}

LoadResult decodeProjects(std::string_view text) {
    return Decoder(text).run();
}

}  // namespace catalogue
