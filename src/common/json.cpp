/*
 * Turns outside JSON text into nlohmann trees under a nesting limit, converts tree values into
 * typed fields and appends values as compact JSON to a string. Both parse functions share one
 * routine whose builder counts open containers and stops the parser by returning false, so errors
 * come back as text. The converters check a value's kind before they touch its storage and word
 * failures through the shared error functions. Output runs through a fast path for plain strings
 * and numbers, and through one reused serializer per thread for the rest.
 */
#include "common/json.hpp"

#include "common/text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace norvel {
namespace {

using Json = nlohmann::json;

// Declared ahead because the builder's enter() uses it; the definition follows further down.
std::string depth_error(std::size_t max_depth);

// The library's DOM builder with a depth count in front of it. The parser calls these members
// through the static type, so hiding the base members is enough.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    // The false turns off the base class's exceptions, so a syntax error ends as a false return
    // with its text in m_error. The base class keeps a reference to root, which must outlive the
    // builder.
    DepthLimitedBuilder(Json& root, std::size_t max_depth, bool quote_excerpt)
        : json_sax_dom_parser(root, false), m_max_depth(max_depth), m_quote_excerpt(quote_excerpt) {}

    // The depth is checked first, so past the limit the base class builds nothing more, and the
    // false result makes sax_parse stop.
    bool start_object(std::size_t length) { return enter() && json_sax_dom_parser::start_object(length); }
    bool start_array(std::size_t length) { return enter() && json_sax_dom_parser::start_array(length); }
    bool end_object() {
        // Leaving a container gives its level back, so siblings do not add up: [[],[]] reaches
        // depth 2, not 3.
        --m_depth;
        return json_sax_dom_parser::end_object();
    }
    bool end_array() {
        --m_depth;
        return json_sax_dom_parser::end_array();
    }

    template <class Exception>
    bool parse_error(std::size_t /*position*/, const std::string& token, const Exception& error) {
        m_error = error.what();
        // The library quotes what it read last ("; last read: '<token>'"), exactly as `token` holds it.
        if (!m_quote_excerpt) {
            // Must match the library's wording to the letter; if it is not found, the message
            // stays as it is.
            const std::string excerpt = "; last read: '" + token + "'";
            if (auto at = m_error.find(excerpt); at != std::string::npos) m_error.erase(at, excerpt.size());
        }
        return false;
    }

    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    bool enter() {
        // Counts before comparing, so exactly m_max_depth levels pass: with 128, the 129th nested
        // container fails.
        if (++m_depth > m_max_depth) {
            m_error = depth_error(m_max_depth);
            return false;
        }
        return true;
    }

    std::size_t m_max_depth;
    bool m_quote_excerpt;
    std::size_t m_depth = 0;
    std::string m_error;
};

// The library's texts start with "[json.exception.parse_error.101] "; the tag says nothing to a user.
std::string without_exception_tag(std::string text) {
    // Matches the common prefix, so tags of the library's other exception kinds go too. Text
    // without a tag, such as the depth error, passes through unchanged.
    if (text.starts_with("[json.exception.")) {
        if (auto end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

// A retargetable sink, so one serializer (and its buffers) serves every append on a thread.
class AppendSink final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    void write_character(char c) override { target->push_back(c); }
    void write_characters(const char* s, std::size_t length) override { target->append(s, length); }

    // Must point to a string before the serializer runs, since the write members use it unchecked;
    // append_json sets it around each dump.
    std::string* target = nullptr;
};

struct Emitter {
    // Has to stay declared before the serializer, which is initialised from it. Keeping the
    // concrete type here gives access to target, which the serializer's base-class pointer would
    // hide.
    std::shared_ptr<AppendSink> sink = std::make_shared<AppendSink>();
    nlohmann::detail::serializer<Json> serializer{sink, ' ', Json::error_handler_t::replace};
};

Emitter& thread_emitter() {
    // Built on a thread's first use and not shared with other threads, so appending needs no lock.
    thread_local Emitter emitter;
    return emitter;
}

// "\u{1b}": a code point below U+0100 in lower-case hex, as error texts show control characters.
void append_hex_escape(std::string& out, unsigned char code) {
    constexpr char digits[] = "0123456789abcdef";
    out += "\\u{";
    if (code >= 0x10) out += digits[code >> 4];
    out += digits[code & 0x0F];
    out += '}';
}

// Quotes text the way error texts show it: quotes, backslashes and control characters escaped.
std::string quote_for_message(std::string_view raw) {
    const std::string text = decode_utf8_lossy(raw);
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls are two bytes (C2 80..C2 9F) in UTF-8.
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            append_hex_escape(quoted, static_cast<unsigned char>(text[i + 1]));
            i += 2;
            continue;
        }
        switch (byte) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        case '\0': quoted += "\\0"; break;
        default:
            // Bytes from 0x80 up are copied unchanged, which keeps multi-byte characters whole.
            if (byte < 0x20 || byte == 0x7F)
                append_hex_escape(quoted, byte);
            else
                quoted += static_cast<char>(byte);
        }
        ++i;
    }
    quoted += '"';
    return quoted;
}

template <typename Int>
ReadStatus read_integer(Json& value, Int& out, std::string_view kind) {
    constexpr auto low = std::numeric_limits<Int>::min();
    constexpr auto high = std::numeric_limits<Int>::max();
    // This case has to come first: the library's is_number_integer is also true for unsigned
    // values, and reading a large one as signed would turn it negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get_ref<const Json::number_unsigned_t&>();
        // For u32, 4294967295 is accepted and 4294967296 is reported as an invalid value, not an
        // invalid type.
        if (number > static_cast<std::uint64_t>(high)) return std::unexpected(invalid_value_error(value, kind));
        out = static_cast<Int>(number);
        return {};
    }
    if (value.is_number_integer()) {
        const auto number = value.get_ref<const Json::number_integer_t&>();
        const bool below = low == 0 ? number < 0 : number < static_cast<std::int64_t>(low);
        // The sign is tested before the cast, because -1 as an unsigned 64-bit number would be the
        // largest one and seem too high instead of too low.
        const bool above = number >= 0 && static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(high);
        if (below || above) return std::unexpected(invalid_value_error(value, kind));
        out = static_cast<Int>(number);
        return {};
    }
    // Floats end here even when whole, so 5.0 is refused as the wrong type.
    return std::unexpected(invalid_type_error(value, kind));
}

template <typename Int>
void append_integer(std::string& out, Int value) {
    // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
    // room and its error code is not checked.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string depth_error(std::size_t max_depth) {
    return "JSON nesting deeper than " + std::to_string(max_depth) + " levels";
}

std::expected<nlohmann::json, std::string> parse_json_text(std::string_view text, std::size_t max_depth,
                                                           bool quote_excerpt) {
    try {
        Json root;
        DepthLimitedBuilder builder(root, max_depth, quote_excerpt);
        // False means either that the parser reported an error or that enter() refused a level;
        // both leave their text in the builder. Anything but white space after the first value is
        // an error too.
        if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
            return std::unexpected(json_detail::parse_error_text(builder.error()));
        }
        return root;
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("JSON text too large"));
    } catch (const std::exception& error) {
        // An exception's own text might quote the input, so a fixed phrase replaces it when
        // excerpts are not wanted.
        if (!quote_excerpt) return std::unexpected(std::string("invalid JSON"));
        return std::unexpected(without_exception_tag(error.what()));
    }
}

}  // namespace

bool JsonSaxBase::enter() {
    // Counts as the tree builder does, so both ways of reading accept the same depth. A derived
    // reader has to return false from its start handler when this does, or parsing goes on.
    if (++m_depth > m_max_depth) {
        m_error = depth_error(m_max_depth);
        return false;
    }
    return true;
}

std::string json_detail::parse_error_text(const std::string& reported) {
    // The text is empty when a reader's own handler returned false without setting an error.
    return without_exception_tag(reported.empty() ? "invalid JSON" : reported);
}

std::expected<nlohmann::json, std::string> parse_json(std::string_view text, std::size_t max_depth) {
    return parse_json_text(text, max_depth, true);
}

std::expected<nlohmann::json, std::string> parse_secret_json(std::string_view text) {
    return parse_json_text(text, max_json_depth, false);
}

// Cuts from the space after the word "string" to the closing quote, for the first such value:
// `invalid type: string "a\"b", expected u32` becomes `invalid type: string, expected u32`. A
// backslash is skipped together with the character after it, so an escaped quote does not end the
// search early.
std::string json_detail::without_quoted_text(std::string error) {
    // describe_json_value shows a string as `string "<text>"`, its quotes and backslashes escaped.
    constexpr std::string_view opening = "string \"";
    const auto at = error.find(opening);
    if (at == std::string::npos) return error;
    std::size_t end = at + opening.size();
    while (end < error.size() && error[end] != '"') end += error[end] == '\\' ? 2 : 1;
    // The opening is 8 characters long, so the cut starts 6 after its beginning, at the space. The
    // min keeps the range inside the text when no closing quote was found.
    error.erase(at + opening.size() - 2, std::min(end + 1, error.size()) - (at + opening.size() - 2));
    return error;
}

std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        // Non-finite numbers are named here because format_json_float would write them as null.
        if (std::isnan(number)) return "floating point `NaN`";
        if (std::isinf(number)) return number > 0 ? "floating point `inf`" : "floating point `-inf`";
        return "floating point `" + format_json_float(number) + "`";
    }
    case Json::value_t::string: return "string " + quote_for_message(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    }
    return "null";
}

std::string invalid_type_error(const nlohmann::json& value, std::string_view expected) {
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value_error(const nlohmann::json& value, std::string_view expected) {
    return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_length_error(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field_error(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field_error(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string json_detail::invalid_record_length(std::size_t length, std::string_view description, std::size_t fields) {
    return invalid_length_error(length, std::string(description) + " with " + std::to_string(fields) + " elements");
}

ReadStatus read_field(nlohmann::json& value, std::string& out) {
    if (!value.is_string()) return std::unexpected(invalid_type_error(value, "a string"));
    // Moves the text out instead of copying it, so value should not be read again afterwards.
    out = std::move(value.get_ref<std::string&>());
    return {};
}

ReadStatus read_field(nlohmann::json& value, bool& out) {
    if (!value.is_boolean()) return std::unexpected(invalid_type_error(value, "a boolean"));
    out = value.get<bool>();
    return {};
}

ReadStatus read_field(nlohmann::json& value, std::uint32_t& out) { return read_integer(value, out, "u32"); }
ReadStatus read_field(nlohmann::json& value, std::uint64_t& out) { return read_integer(value, out, "u64"); }
ReadStatus read_field(nlohmann::json& value, std::int32_t& out) { return read_integer(value, out, "i32"); }
ReadStatus read_field(nlohmann::json& value, std::int64_t& out) { return read_integer(value, out, "i64"); }

ReadStatus read_field(nlohmann::json& value, double& out) {
    if (!value.is_number()) return std::unexpected(invalid_type_error(value, "f64"));
    out = value.get<double>();
    return {};
}

ReadStatus read_field(nlohmann::json& value, nlohmann::json& out) {
    out = std::move(value);
    return {};
}

void append_json(std::string& out, const nlohmann::json& value) {
    auto& emitter = thread_emitter();
    std::string* previous = emitter.sink->target;
    emitter.sink->target = &out;
    emitter.serializer.dump(value, false, false, 0);
    emitter.sink->target = previous;
}

void append_json_text(std::string& out, std::string_view text) {
    // Plain text needs no escaping: copy it straight through.
    bool plain = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up take the slow path even when valid, because the serializer is what
        // checks UTF-8 and replaces broken sequences.
        if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    append_json(out, Json(text));
}

void append_json_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    // Without a format argument to_chars picks the shortest text that reads back, fixed or
    // scientific: 0.1 gives "0.1", 100000 gives "1e+05". The longest double needs 24 characters,
    // so the buffer suffices.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view written(buffer, result.ptr);
    out += written;
    // 5.0 comes out as "5" and would read back as an integer, so ".0" is added; "1e+300" already
    // marks a float.
    if (written.find_first_of(".e") == std::string_view::npos) out += ".0";
}

std::string format_json_float(double value) {
    std::string text;
    append_json_float(text, value);
    return text;
}

void write_json_value(std::string& out, const std::string& value) { append_json_text(out, value); }
void write_json_value(std::string& out, std::string_view value) { append_json_text(out, value); }
// Without this overload a string literal would convert to bool and be written as true. The pointer
// must not be null and must end in a zero byte.
void write_json_value(std::string& out, const char* value) { append_json_text(out, value); }
void write_json_value(std::string& out, bool value) { out += value ? "true" : "false"; }
void write_json_value(std::string& out, std::uint32_t value) { append_integer(out, value); }
void write_json_value(std::string& out, std::uint64_t value) { append_integer(out, value); }
void write_json_value(std::string& out, std::int32_t value) { append_integer(out, value); }
void write_json_value(std::string& out, std::int64_t value) { append_integer(out, value); }
void write_json_value(std::string& out, double value) { append_json_float(out, value); }
void write_json_value(std::string& out, const nlohmann::json& value) { append_json(out, value); }

void JsonObjectWriter::extra(const JsonMap& extra) {
    for (const auto& [key, value] : extra) {
        // Shares m_first with field(), so the commas come out right whether or not fields were
        // written before. Keys are not compared with those already written, so the map should hold
        // none of them; read_record fills it that way.
        if (!m_first) m_out += ',';
        m_first = false;
        append_json_text(m_out, key);
        m_out += ':';
        append_json(m_out, value);
    }
}

}  // namespace norvel
