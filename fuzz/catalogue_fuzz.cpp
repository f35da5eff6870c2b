// Fuzz target for the catalogue decoder: no crash, leak or undefined behaviour on any bytes; a
// failure never returns projects; only valid JSON loads, and any valid value loads as the value
// of an ignored member; and, where RapidJSON's rules are the same as ours, both agree on whether
// the bytes (alone, and wrapped as that member) are valid JSON.
#include <cstdint>
#include <string>
#include <string_view>

#include <rapidjson/encodings.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "catalogue/catalogue.h"
#include "catalogue/json_reader.h"

namespace {

// Our reader's syntax verdict alone (the catalogue's type rules aside).
bool syntaxValid(std::string_view text) {
    catalogue::json::Reader reader(text);
    return reader.start() && reader.skipValue() && reader.finish();
}

struct NoOutput {
    void Put(char) {}
};

// True when RapidJSON's verdict should equal ours: valid UTF-8 without NUL bytes (it takes one
// for the end of the text), no surrogate escapes (lone ones are errors there), numbers far from
// the range of a double (huge ones are errors there) and nesting far below our cap (it has none).
bool comparable(std::string_view doc) {
    if (doc.find('\0') != std::string_view::npos) return false;
    rapidjson::MemoryStream bytes(doc.data(), doc.size());
    NoOutput sink;
    while (bytes.Tell() < doc.size())
        if (!rapidjson::UTF8<>::Validate(bytes, sink)) return false;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t digits = 0, opened = 0;
    for (size_t i = 0; i < doc.size(); ++i) {
        char c = doc[i];
        digits = digit(c) ? digits + 1 : 0;
        if (digits > 200) return false;
        if ((c == 'e' || c == 'E') && i + 3 < doc.size()) {
            size_t j = i + 1 + (doc[i + 1] == '+' || doc[i + 1] == '-');
            if (j + 2 < doc.size() && digit(doc[j]) && digit(doc[j + 1]) && digit(doc[j + 2])) return false;
        }
        if (c == '\\' && i + 3 < doc.size() && doc[i + 1] == 'u' && (doc[i + 2] == 'd' || doc[i + 2] == 'D') &&
            std::string_view("89abAB").find(doc[i + 3]) != std::string_view::npos)
            return false;
        if (c == '[' || c == '{') ++opened;
    }
    return opened < 9000;
}

bool rapidJsonAccepts(const std::string& text) {
    rapidjson::MemoryStream bytes(text.data(), text.size());
    rapidjson::BaseReaderHandler<> ignore;
    rapidjson::Reader reader;
    return !reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(bytes, ignore)
                .IsError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    catalogue::LoadResult result = catalogue::decodeProjects(text);
    bool valid = syntaxValid(text);
    if (result.ok() && !valid) __builtin_trap();                   // loads only valid JSON

    // As the value of a member that selects no field, any valid value loads.
    std::string wrapped = std::string("[{\"x\": ").append(text).append("}]");
    bool wrappedLoads = catalogue::decodeProjects(wrapped).ok();
    if (valid && size < 9000 && !wrappedLoads) __builtin_trap();   // (wrapping adds two levels)
    if (wrappedLoads && !syntaxValid(wrapped)) __builtin_trap();

    if (comparable(text) &&
        (valid != rapidJsonAccepts(std::string(text)) || syntaxValid(wrapped) != rapidJsonAccepts(wrapped)))
        __builtin_trap();
    return 0;
}
