#include "common/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace norvel {
namespace {

using nlohmann::json;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(parse_json, reads_values_as_their_kinds) {
    auto value = parse_json(R"({"u":5,"i":-5,"f":5.0,"e":1e2,"big":18446744073709551616,"k":1,"k":2})");
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_TRUE((*value)["u"].is_number_unsigned());
    EXPECT_TRUE((*value)["i"].is_number_integer() && !(*value)["i"].is_number_unsigned());
    EXPECT_TRUE((*value)["f"].is_number_float());
    EXPECT_TRUE((*value)["e"].is_number_float());
    EXPECT_TRUE((*value)["big"].is_number_float()) << "an integer beyond 64 bits becomes a float";
    EXPECT_EQ((*value)["k"], 2) << "the last duplicate key wins";
}

TEST(parse_json, fails_cleanly_on_bad_text) {
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"", "empty text"},
        {"   ", "only white space"},
        {"{\"a\":", "truncated object"},
        {"[1,2", "truncated array"},
        {"\"abc", "unterminated string"},
        {"{} {}", "trailing value"},
        {"{'a':1}", "single quotes"},
        {"[1,]", "trailing comma"},
        {"NaN", "not a JSON number"},
        {"01", "leading zero"},
        {"\"\xFF\"", "invalid UTF-8 in a string"},
        {"\"\\ud800\"", "lone surrogate escape"},
        {"{\"a\" 1}", "missing colon"},
        {std::string("[1\0]", 4), "NUL byte"},
        {"tru", "truncated literal"},
        {nested(129), "nesting one level deeper than allowed"},
        {std::string(200000, '['), "very deep unterminated nesting"},
        {std::string(100000, '{'), "very deep unterminated objects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto value = parse_json(c.text);
        ASSERT_FALSE(value.has_value());
        EXPECT_FALSE(value.error().empty());
        EXPECT_FALSE(value.error().starts_with("[json.exception")) << value.error();
    }
}

TEST(parse_json, limits_nesting_depth) {
    EXPECT_TRUE(parse_json(nested(128)).has_value());
    auto deep = parse_json(nested(129));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "JSON nesting deeper than 128 levels");
    EXPECT_TRUE(parse_json(nested(3), 3).has_value());
    EXPECT_FALSE(parse_json(R"({"a":{"b":[1]}})", 2).has_value());
    // Depth counts nesting, not the number of containers.
    std::string wide = "[";
    for (int i = 0; i < 10000; ++i) wide += i ? ",[]" : "[]";
    wide += "]";
    EXPECT_TRUE(parse_json(wide).has_value());
}

TEST(parse_json, reads_a_large_text) {
    std::string text = "[";
    for (int i = 0; i < 200000; ++i) text += i ? ",\"item\"" : "\"item\"";
    text += "]";
    auto value = parse_json(text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->size(), 200000u);
    auto long_string = parse_json("\"" + std::string(5'000'000, 'x') + "\"");
    ASSERT_TRUE(long_string.has_value());
    EXPECT_EQ(long_string->get_ref<const std::string&>().size(), 5'000'000u);
}

TEST(describe_json_value, names_the_value_met) {
    struct Case {
        json value;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "null"},
        {true, "boolean `true`"},
        {false, "boolean `false`"},
        {json(std::uint64_t{5}), "integer `5`"},
        {json(std::int64_t{-1}), "integer `-1`"},
        {json(std::numeric_limits<std::uint64_t>::max()), "integer `18446744073709551615`"},
        {json(5.0), "floating point `5.0`"},
        {json(-0.5), "floating point `-0.5`"},
        {json(1e300), "floating point `1e+300`"},
        {json(std::nan("")), "floating point `NaN`"},
        {json("a"), "string \"a\""},
        {json("say \"hi\"\\"), "string \"say \\\"hi\\\"\\\\\""},
        {json("a\nb\tc\rd"), "string \"a\\nb\\tc\\rd\""},
        {json(std::string("\x01\x1b\x7f", 3)), "string \"\\u{1}\\u{1b}\\u{7f}\""},
        {json(std::string("\0", 1)), "string \"\\0\""},
        {json("\xC2\x85"), "string \"\\u{85}\""},
        {json("\xC3\xA9"), "string \"\xC3\xA9\""},
        {json::array(), "sequence"},
        {json::object(), "map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(describe_json_value(c.value), c.expected);
    }
}

// Converts the JSON text `input` as T and returns the error text, or "" on success.
template <typename T>
std::string conversion_error(const char* input) {
    auto converted = read_as<T>(json::parse(input));
    return converted ? std::string() : converted.error();
}

TEST(read_field, converts_scalars_with_exact_error_texts) {
    struct Case {
        std::string (*convert)(const char*);
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {conversion_error<std::string>, R"("x")", ""},
        {conversion_error<std::string>, "null", "invalid type: null, expected a string"},
        {conversion_error<std::string>, "5", "invalid type: integer `5`, expected a string"},
        {conversion_error<bool>, "true", ""},
        {conversion_error<bool>, "1", "invalid type: integer `1`, expected a boolean"},
        {conversion_error<bool>, R"("true")", "invalid type: string \"true\", expected a boolean"},
        {conversion_error<std::uint32_t>, "4294967295", ""},
        {conversion_error<std::uint32_t>, "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {conversion_error<std::uint32_t>, "-1", "invalid value: integer `-1`, expected u32"},
        {conversion_error<std::uint32_t>, "3.0", "invalid type: floating point `3.0`, expected u32"},
        {conversion_error<std::uint32_t>, "1e2", "invalid type: floating point `100.0`, expected u32"},
        {conversion_error<std::uint32_t>, "true", "invalid type: boolean `true`, expected u32"},
        {conversion_error<std::uint32_t>, "[]", "invalid type: sequence, expected u32"},
        {conversion_error<std::uint64_t>, "18446744073709551615", ""},
        {conversion_error<std::uint64_t>, "-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64"},
        {conversion_error<std::uint64_t>, "18446744073709551616", "invalid type: floating point `18446744073709551616.0`, expected u64"},
        {conversion_error<std::uint64_t>, "{}", "invalid type: map, expected u64"},
        {conversion_error<std::int32_t>, "-2147483648", ""},
        {conversion_error<std::int32_t>, "2147483648", "invalid value: integer `2147483648`, expected i32"},
        {conversion_error<std::int32_t>, "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
        {conversion_error<std::int64_t>, "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {conversion_error<double>, "5", ""},
        {conversion_error<double>, "-5", ""},
        {conversion_error<double>, "null", "invalid type: null, expected f64"},
        {conversion_error<double>, R"("5")", "invalid type: string \"5\", expected f64"},
        {conversion_error<json>, "null", ""},
        {conversion_error<std::optional<std::uint32_t>>, "null", ""},
        {conversion_error<std::optional<std::uint32_t>>, "-1", "invalid value: integer `-1`, expected u32"},
        {conversion_error<std::map<std::string, double>>, R"({"a":1,"b":2.5})", ""},
        {conversion_error<std::map<std::string, double>>, "[]", "invalid type: sequence, expected a map"},
        {conversion_error<std::map<std::string, double>>, R"({"a":null})", "invalid type: null, expected f64"},
        {conversion_error<std::vector<std::string>>, R"(["a"])", ""},
        {conversion_error<std::vector<std::string>>, "{}", "invalid type: map, expected a sequence"},
        {conversion_error<std::vector<std::string>>, R"(["a",1,true])", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(c.convert(c.input), c.expected);
    }
}

TEST(read_field, accepts_integers_built_in_code_as_signed) {
    // json(5) holds a signed integer; readers of unsigned fields take it when it fits.
    EXPECT_EQ(read_as<std::uint32_t>(json(5)).value(), 5u);
    EXPECT_EQ(read_as<std::uint64_t>(json(0)).value(), 0u);
    EXPECT_EQ(read_as<double>(json(std::uint64_t{1} << 53)).value(), 9007199254740992.0);
}

// A record to exercise the record reader on its own: aliases, extra, required fields, arrays.
struct Sample {
    std::int32_t first = 0;
    std::optional<std::string> second;
    std::string third;
    JsonMap extra;
};
constexpr FieldRule<Sample> sample_fields[] = {
    field<&Sample::first>("first", Presence::required, {"First", "1st"}),
    field<&Sample::second>("second"),
    field<&Sample::third>("third", Presence::required),
};
constexpr RecordRules<Sample> sample_rules{"struct Sample", sample_fields, &Sample::extra, ArrayForm::all_fields};
constexpr RecordRules<Sample> lenient_rules{"struct Sample", sample_fields, nullptr, ArrayForm::leading_fields};

std::string record_error(const RecordRules<Sample>& rules, const char* input) {
    json value = json::parse(input);
    auto sample = read_record(value, rules);
    return sample ? std::string() : sample.error();
}

TEST(read_record, follows_key_order_aliases_and_required_fields) {
    struct Case {
        const RecordRules<Sample>* rules;
        const char* input;
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {&sample_rules, R"({"first":1,"third":"t"})", "", "required fields present"},
        {&sample_rules, R"({"1st":1,"third":"t"})", "", "an alias fills the field"},
        {&sample_rules, R"({"1st":1,"first":2,"third":"t"})", "duplicate field `first`", "alias and key"},
        {&sample_rules, R"({"1st":"x","first":2})", "invalid type: string \"x\", expected i32",
         "the first key in byte order fails before the duplicate"},
        {&sample_rules, R"({"First":1,"1st":1})", "duplicate field `first`", "two aliases"},
        {&sample_rules, R"({})", "missing field `first`", "required fields checked in declared order"},
        {&sample_rules, R"({"first":1})", "missing field `third`", "second required field"},
        {&sample_rules, R"({"third":5,"second":5})", "invalid type: integer `5`, expected a string",
         "second sorts before third"},
        {&sample_rules, R"({"third":"t","zz":1,"first":"bad"})", "invalid type: string \"bad\", expected i32",
         "conversion errors come before missing fields"},
        {&sample_rules, "null", "invalid type: null, expected struct Sample", "not an object"},
        {&sample_rules, "[1]", "invalid length 1, expected struct Sample with 3 elements", "short array"},
        {&sample_rules, "[1,null,\"t\",4]", "invalid length 4, expected fewer elements in array", "long array"},
        {&sample_rules, "[1,2]", "invalid type: integer `2`, expected a string", "elements convert before length"},
        {&sample_rules, "[1,null,\"t\"]", "", "full array"},
        {&lenient_rules, "[]", "", "leading fields: empty array"},
        {&lenient_rules, "[\"x\"]", "invalid type: string \"x\", expected i32", "leading fields still convert"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(record_error(*c.rules, c.input), c.expected);
    }
}

TEST(read_secret_record, errors_quote_nothing_of_the_text) {
    struct Case {
        std::string input;
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {R"({"third":"sec)", "parse error at line 1, column 14: syntax error while parsing value - invalid string: "
                             "missing closing quote",
         "cut inside a string: no excerpt"},
        {R"({"1st":"s\"ec\\"})", "invalid type: string, expected i32", "escaped quotes inside the value met"},
        {R"({"first":1,"third":["sec"]})", "invalid type: sequence, expected a string", "other kinds as before"},
        {R"({"first":1})", "missing field `third`", "field names stay"},
        {std::string(129, '[') + "\"sec\"", "JSON nesting deeper than 128 levels", "too deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto record = read_secret_record(c.input, sample_rules);
        ASSERT_FALSE(record.has_value());
        EXPECT_EQ(record.error(), c.expected);
    }
}

TEST(read_record, keeps_unknown_keys_or_drops_them) {
    json value = json::parse(R"({"first":1,"third":"t","x":null,"y":{"b":1,"a":[2]}})");
    auto kept = read_record(value, sample_rules);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(kept->extra.size(), 2u);
    EXPECT_TRUE(kept->extra.at("x").is_null());
    EXPECT_EQ(kept->extra.at("y"), json::parse(R"({"a":[2],"b":1})"));

    json again = json::parse(R"({"first":1,"third":"t","x":null})");
    auto dropped = read_record(again, lenient_rules);
    ASSERT_TRUE(dropped.has_value());
    EXPECT_TRUE(dropped->extra.empty());
}

TEST(append_json_float, writes_shortest_form_that_reads_back) {
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {5.0, "5.0"},
        {1200.0, "1200.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e300, "1e+300"},
        {1e-7, "1e-07"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(format_json_float(c.value), c.expected);
    }

    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        const std::string text = format_json_float(value);
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
        auto back = json::parse(text);
        ASSERT_TRUE(back.is_number_float()) << text;
        ASSERT_EQ(back.get<double>(), value) << text;
    }
}

TEST(append_json, writes_nested_values_compact_and_sorted) {
    struct Case {
        json value;
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {json::parse(R"({"b":1,"a":{"d":[3,{"z":1,"y":2}],"c":null}})"),
         R"({"a":{"c":null,"d":[3,{"y":2,"z":1}]},"b":1})", "keys in byte order at every level"},
        {json::parse(R"({"b":1,"B":2,"a":3})"), R"({"B":2,"a":3,"b":1})", "upper case sorts first"},
        {json::array({5.0, 1200.0, std::nan(""), -1, 2}), "[5.0,1200.0,null,-1,2]", "floats and integers"},
        {json("a\"b\\c\n\x01/"), R"("a\"b\\c\n\u0001/")", "escapes"},
        {json("\xC3\xA9\xE2\x82\xAC"), "\"\xC3\xA9\xE2\x82\xAC\"", "UTF-8 as it is"},
        {json("a\xFF" "b"), "\"a\xEF\xBF\xBD" "b\"", "invalid UTF-8 replaced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string out = "prefix:";
        append_json(out, c.value);
        EXPECT_EQ(out, std::string("prefix:") + c.expected);
    }
}

TEST(append_json_text, escapes_text) {
    std::string out;
    append_json_text(out, "plain");
    append_json_text(out, "tab\there");
    append_json_text(out, "bad\xC3");
    EXPECT_EQ(out, "\"plain\"\"tab\\there\"\"bad\xEF\xBF\xBD\"");
}

TEST(json_object_writer, writes_fields_in_call_order_then_extra) {
    JsonMap extra;
    extra["z"] = json::parse(R"({"b":2,"a":1})");
    extra["a \"q\""] = nullptr;
    std::string out;
    JsonObjectWriter object(out);
    object.field("n", std::uint32_t{3});
    object.field("s", std::optional<std::string>{});
    object.field_if_present("skipped", std::optional<bool>{});
    object.field_if_present("kept", std::optional<bool>{false});
    object.field("list", std::vector<double>{1.0, 2.5});
    object.field("map", std::map<std::string, std::uint64_t>{{"k", 1}});
    object.extra(extra);
    object.close();
    EXPECT_EQ(out, R"({"n":3,"s":null,"kept":false,"list":[1.0,2.5],"map":{"k":1},"a \"q\"":null,"z":{"a":1,"b":2}})");
}

}  // namespace
}  // namespace norvel
