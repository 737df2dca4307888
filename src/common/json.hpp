#pragma once

// Typed JSON reading and writing over nlohmann::json.
//
// Reading: `read_field` converts one JSON value into a field of a given C++ type and fails with the
// same texts everywhere ("invalid type: string \"x\", expected u32", "missing field `pid`", ...).
// `read_record` reads a whole record from a table of its fields (see RecordRules below), so each
// record reader is a table plus one call.
//
// Writing: `JsonObjectWriter` and the `write_json_value` overloads append compact JSON to a
// std::string: no white space, floats always with a fraction or an exponent in the shortest form
// that reads back, non-finite floats as null, nested JSON values with their object keys in
// ascending byte order.
//
// Text from outside goes through `parse_json`, which limits the nesting depth and never throws.

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvel {

// The map of keys a record does not model, kept with their values as they came. It is the very
// map type of a JSON object (keys in ascending byte order), so entries move between the two.
using JsonMap = nlohmann::json::object_t;

// Success, or the error text of the first conversion that failed.
using ReadStatus = std::expected<void, std::string>;

// Deepest nesting of arrays and objects accepted from outside text.
inline constexpr std::size_t max_json_depth = 128;

// Parses JSON text. Fails (never throws) on malformed or truncated text, invalid UTF-8 in strings,
// and nesting deeper than `max_depth`. When a key repeats, the last value wins.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_json(std::string_view text,
                                                                    std::size_t max_depth = max_json_depth);

// Like parse_json, for text that may carry a secret (a token reply): a failure says what was wrong
// and where, never what was read.
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_secret_json(std::string_view text);

// ---- Reading outside text without a tree ------------------------------------------------------
//
// A reader that takes the parser's events itself (nlohmann's SAX interface) derives from
// JsonSaxBase, calls enter() at each start of an object or array and leave() at each end, and is
// run with run_json_sax, which fails with parse_json's very texts: the parser's for malformed
// text, "JSON nesting deeper than 128 levels" past the limit.

class JsonSaxBase {
public:
    explicit JsonSaxBase(std::size_t max_depth = max_json_depth) : m_max_depth(max_depth) {}

    template <class Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& error) {
        m_error = error.what();
        return false;
    }
    // JSON text holds no binary values; the parser wants the member all the same.
    bool binary(nlohmann::json::binary_t& /*value*/) { return true; }

    // What stopped the parser, as parse_json words it; empty while nothing did.
    [[nodiscard]] const std::string& error() const { return m_error; }

protected:
    // False, with the error set, past the nesting limit.
    bool enter();
    void leave() { --m_depth; }

private:
    std::size_t m_max_depth;
    std::size_t m_depth = 0;
    std::string m_error;
};

namespace json_detail {
// parse_json's text for what the parser reported ("syntax error while parsing value - ...").
[[nodiscard]] std::string parse_error_text(const std::string& reported);
}  // namespace json_detail

// Runs the parser over `text`, every event to `sax`. Fails (never throws) as parse_json does.
template <class Sax>
[[nodiscard]] std::expected<void, std::string> run_json_sax(std::string_view text, Sax& sax) {
    try {
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &sax))
            return std::unexpected(json_detail::parse_error_text(sax.error()));
        return {};
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("JSON text too large"));
    } catch (const std::exception& error) {
        return std::unexpected(json_detail::parse_error_text(error.what()));
    }
}

// ---- Error texts ------------------------------------------------------------------------------

// The value met, as error texts name it: "null", "boolean `true`", "integer `5`",
// "floating point `5.0`", "string \"a\\\"b\"", "sequence", "map".
[[nodiscard]] std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {value}, expected {expected}"
[[nodiscard]] std::string invalid_type_error(const nlohmann::json& value, std::string_view expected);
// "invalid value: {value}, expected {expected}"
[[nodiscard]] std::string invalid_value_error(const nlohmann::json& value, std::string_view expected);
// "invalid length {length}, expected {expected}"
[[nodiscard]] std::string invalid_length_error(std::size_t length, std::string_view expected);
// "missing field `{key}`"
[[nodiscard]] std::string missing_field_error(std::string_view key);
// "duplicate field `{key}`"
[[nodiscard]] std::string duplicate_field_error(std::string_view key);

// ---- Converting one value -----------------------------------------------------------------------
// Each overload converts `value` into `out`; `value` may be moved from. On failure `out` is left in
// an unspecified but valid state. Wanted kinds in the texts: "a string", "a boolean", "u32",
// "u64", "i32", "i64", "f64", "a map", "a sequence".

[[nodiscard]] ReadStatus read_field(nlohmann::json& value, std::string& out);
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, bool& out);
// Integers only; a float is the wrong type, an integer out of range the wrong value.
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, std::uint32_t& out);
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, std::uint64_t& out);
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, std::int32_t& out);
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, std::int64_t& out);
// Any JSON number; integers become the nearest double.
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, double& out);
// Any JSON value, null included.
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, nlohmann::json& out);

// null gives none; anything else is converted as T.
template <typename T>
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, std::optional<T>& out);
// A JSON object, each value converted as T in ascending key order.
template <typename T, typename Compare>
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, std::map<std::string, T, Compare>& out);
// A JSON array, each element converted as T in order.
template <typename T>
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, std::vector<T>& out);

template <typename T>
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    T converted{};
    if (auto status = read_field(value, converted); !status) return status;
    out = std::move(converted);
    return {};
}

template <typename T, typename Compare>
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, std::map<std::string, T, Compare>& out) {
    if (!value.is_object()) return std::unexpected(invalid_type_error(value, "a map"));
    out.clear();
    for (auto& [key, element] : *value.get_ptr<nlohmann::json::object_t*>()) {
        T converted{};
        if (auto status = read_field(element, converted); !status) return status;
        out.emplace_hint(out.end(), key, std::move(converted));
    }
    return {};
}

template <typename T>
[[nodiscard]] ReadStatus read_field(nlohmann::json& value, std::vector<T>& out) {
    if (!value.is_array()) return std::unexpected(invalid_type_error(value, "a sequence"));
    auto& elements = *value.get_ptr<nlohmann::json::array_t*>();
    out.clear();
    out.reserve(elements.size());
    for (auto& element : elements) {
        T converted{};
        if (auto status = read_field(element, converted); !status) return status;
        out.push_back(std::move(converted));
    }
    return {};
}

// Converts a whole value as T, e.g. `read_as<std::uint32_t>(arguments["count"])`.
template <typename T>
[[nodiscard]] std::expected<T, std::string> read_as(nlohmann::json value) {
    T converted{};
    if (auto status = read_field(value, converted); !status) return std::unexpected(std::move(status.error()));
    return converted;
}

// ---- Reading records ------------------------------------------------------------------------------
//
// A record reader describes its fields once, in declared order:
//
//     constexpr FieldRule<ConnectorProcess> process_fields[] = {
//         field<&ConnectorProcess::pid>("pid", Presence::required),
//         field<&ConnectorProcess::parent_id>("parentID"),
//         ...
//     };
//     constexpr RecordRules<ConnectorProcess> process_rules{
//         "struct ConnectorProcess", process_fields, nullptr, ArrayForm::all_fields};
//     return read_record(value, process_rules);
//
// Object form: the keys are visited in ascending byte order; a named key or alias is converted at
// once and the first failure ends the read; a field met twice (through an alias) fails with
// "duplicate field `{key}`"; other keys go to the record's `extra` map or are dropped; then the
// required fields are checked in declared order ("missing field `{key}`"). Fields not met keep
// the record's default-initialised value.

enum class Presence { may_be_absent, required };

// Whether, and how, the record also reads from a JSON array of its fields in declared order.
enum class ArrayForm {
    none,            // arrays are the wrong type
    all_fields,      // fewer elements fail: "invalid length {n}, expected {description} with {N} elements"
    leading_fields,  // fewer elements leave the later fields absent
};

template <typename Record>
struct FieldRule {
    std::string_view key;
    ReadStatus (*read)(nlohmann::json& value, Record& record) = nullptr;
    Presence presence = Presence::may_be_absent;
    // Further spellings of the key; empty entries are unused.
    std::array<std::string_view, 2> aliases{};
};

template <typename Record>
struct RecordRules {
    // What error texts say was wanted, e.g. "struct ConnectorSnapshot".
    std::string_view description;
    // The named fields in declared order (also the order of the array form).
    std::span<const FieldRule<Record>> fields;
    // Where unknown keys go; null drops them.
    JsonMap Record::*extra = nullptr;
    ArrayForm array_form = ArrayForm::none;
};

namespace json_detail {
template <typename M>
struct member_pointer;
template <typename R, typename T>
struct member_pointer<T R::*> {
    using record = R;
};

template <auto Member>
ReadStatus read_member(nlohmann::json& value, typename member_pointer<decltype(Member)>::record& record) {
    return read_field(value, record.*Member);
}

[[nodiscard]] std::string invalid_record_length(std::size_t length, std::string_view description,
                                                std::size_t fields);
// A reading error with the text of the string value it describes left out: `string "x"` becomes
// `string`.
[[nodiscard]] std::string without_quoted_text(std::string error);
}  // namespace json_detail

// A field read with the `read_field` overload for the member's type.
template <auto Member>
constexpr FieldRule<typename json_detail::member_pointer<decltype(Member)>::record> field(
    std::string_view key, Presence presence = Presence::may_be_absent, std::array<std::string_view, 2> aliases = {}) {
    return {key, &json_detail::read_member<Member>, presence, aliases};
}

template <typename Record>
[[nodiscard]] std::expected<Record, std::string> read_record(nlohmann::json& value, const RecordRules<Record>& rules) {
    Record record{};
    const auto& fields = rules.fields;  // at most 64: `seen` below has one bit per field

    if (value.is_array() && rules.array_form != ArrayForm::none) {
        auto& elements = *value.get_ptr<nlohmann::json::array_t*>();
        const std::size_t count = fields.size();
        const std::size_t present = elements.size() < count ? elements.size() : count;
        for (std::size_t i = 0; i < present; ++i) {
            if (auto status = fields[i].read(elements[i], record); !status)
                return std::unexpected(std::move(status.error()));
        }
        if (elements.size() < count && rules.array_form == ArrayForm::all_fields)
            return std::unexpected(json_detail::invalid_record_length(elements.size(), rules.description, count));
        if (elements.size() > count)
            return std::unexpected(invalid_length_error(elements.size(), "fewer elements in array"));
        return record;
    }

    if (!value.is_object()) return std::unexpected(invalid_type_error(value, rules.description));

    std::uint64_t seen = 0;
    auto& object = *value.get_ptr<nlohmann::json::object_t*>();
    for (auto entry = object.begin(); entry != object.end();) {
        const std::string& key = entry->first;
        std::size_t index = fields.size();
        for (std::size_t i = 0; i < fields.size() && index == fields.size(); ++i) {
            const auto& rule = fields[i];
            if (rule.key == key || (!rule.aliases[0].empty() && rule.aliases[0] == key) ||
                (!rule.aliases[1].empty() && rule.aliases[1] == key))
                index = i;
        }
        if (index == fields.size()) {
            auto next = std::next(entry);
            if (rules.extra != nullptr) (record.*rules.extra).insert(object.extract(entry));
            entry = next;
            continue;
        }
        const std::uint64_t bit = std::uint64_t{1} << index;
        if (seen & bit) return std::unexpected(duplicate_field_error(fields[index].key));
        if (auto status = fields[index].read(entry->second, record); !status)
            return std::unexpected(std::move(status.error()));
        seen |= bit;
        ++entry;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].presence == Presence::required && !(seen & (std::uint64_t{1} << i)))
            return std::unexpected(missing_field_error(fields[i].key));
    }
    return record;
}

// Parses `text` (parse_secret_json) and reads it with `rules`, for a reply that may carry a secret:
// no error text quotes anything of the text, neither an excerpt of malformed JSON nor a string
// value met where another kind was wanted.
template <typename Record>
[[nodiscard]] std::expected<Record, std::string> read_secret_record(std::string_view text,
                                                                    const RecordRules<Record>& rules) {
    auto value = parse_secret_json(text);
    if (!value) return std::unexpected(std::move(value.error()));
    auto record = read_record(*value, rules);
    if (!record) return std::unexpected(json_detail::without_quoted_text(std::move(record.error())));
    return record;
}

// Reads `value` with `rules` into `out`: the body of a record's `read_field` overload, so records
// nest inside other records, maps and lists.
template <typename Record>
[[nodiscard]] ReadStatus read_record_into(nlohmann::json& value, const RecordRules<Record>& rules, Record& out) {
    auto record = read_record(value, rules);
    if (!record) return std::unexpected(std::move(record.error()));
    out = std::move(*record);
    return {};
}

// ---- Writing ----------------------------------------------------------------------------------------

// Any JSON value, compact, object keys in ascending byte order, floats in the shortest form that
// reads back with a fraction or exponent, non-finite floats as null, invalid UTF-8 as U+FFFD.
void append_json(std::string& out, const nlohmann::json& value);
// A JSON string with the usual escapes; invalid UTF-8 becomes U+FFFD.
void append_json_text(std::string& out, std::string_view text);
// The shortest form that reads back, always with '.' or an exponent ("5.0", "1e+300");
// NaN and infinities as null.
void append_json_float(std::string& out, double value);
// The float form of `append_json_float` as text ("5.0", "null" for non-finite values).
[[nodiscard]] std::string format_json_float(double value);

void write_json_value(std::string& out, const std::string& value);
void write_json_value(std::string& out, std::string_view value);
void write_json_value(std::string& out, const char* value);
void write_json_value(std::string& out, bool value);
void write_json_value(std::string& out, std::uint32_t value);
void write_json_value(std::string& out, std::uint64_t value);
void write_json_value(std::string& out, std::int32_t value);
void write_json_value(std::string& out, std::int64_t value);
void write_json_value(std::string& out, double value);
void write_json_value(std::string& out, const nlohmann::json& value);

template <typename T>
void write_json_value(std::string& out, const std::optional<T>& value);
template <typename T, typename Compare>
void write_json_value(std::string& out, const std::map<std::string, T, Compare>& value);
template <typename T>
void write_json_value(std::string& out, const std::vector<T>& value);

// none is written as null.
template <typename T>
void write_json_value(std::string& out, const std::optional<T>& value) {
    if (value)
        write_json_value(out, *value);
    else
        out += "null";
}

template <typename T, typename Compare>
void write_json_value(std::string& out, const std::map<std::string, T, Compare>& value) {
    out += '{';
    bool first = true;
    for (const auto& [key, element] : value) {
        if (!first) out += ',';
        first = false;
        append_json_text(out, key);
        out += ':';
        write_json_value(out, element);
    }
    out += '}';
}

template <typename T>
void write_json_value(std::string& out, const std::vector<T>& value) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        write_json_value(out, element);
    }
    out += ']';
}

// Appends one JSON object: `{` at construction, entries with `field`, `}` at `close`.
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(std::string& out) : m_out(out) { m_out += '{'; }

    // `key` is written as it is: a constant that needs no escaping.
    template <typename T>
    void field(std::string_view key, const T& value) {
        start_key(key);
        write_json_value(m_out, value);
    }

    // Writes the entry only when the value is present.
    template <typename T>
    void field_if_present(std::string_view key, const std::optional<T>& value) {
        if (value) field(key, *value);
    }

    // Every entry of `extra`, keys escaped.
    void extra(const JsonMap& extra);

    void close() { m_out += '}'; }

private:
    void start_key(std::string_view key) {
        if (!m_first) m_out += ',';
        m_first = false;
        m_out += '"';
        m_out += key;
        m_out += "\":";
    }

    std::string& m_out;
    bool m_first = true;
};

}  // namespace norvel
