#include "usage/snapshot_stream.hpp"

#include "common/json.hpp"
#include "common/text.hpp"

#include <simdjson.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// How the records come out the same as through a JSON tree. The tree keeps the last of repeated
// keys, visits keys in byte order and decides a record's fate by the first conversion that fails;
// this decoder meets keys in the order of the text. So:
// - every value of a key replaces the one before it, and with it that key's failure (a record
//   keeps a failure bit per field, a map a set of failed keys);
// - only the envelope's error text is ever shown (activity, providers and their parts are only
//   kept or left out), so the envelope keeps each key's error text and reports the smallest key's
//   once the text has been read to its end;
// - a syntax error anywhere wins over every other failure, as the tree would never have been
//   built: nothing is decided before the parser has accepted the whole text.
// Limits: a map keeps the keys a tree would keep after trim_snapshot_value (its smallest or
// largest keys, counting those whose value fails), a list its first elements; a value that is
// not kept is skipped without building anything. A list of projects keeps its heaviest elements:
// each is built, weighed, and the lightest dropped once one more than the limit is held.
// Two parsers feed the same decoder: simdjson's On-Demand parser for every body of a real size,
// nlohmann's SAX parser for what simdjson refuses (for its error text, which is nlohmann's) and
// for bodies too large to index.

namespace norvel {
namespace {

using Json = nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// ---- One scalar as the parser reports it, and its conversions -------------------------------------

struct Scalar {
    enum class Kind : std::uint8_t { null, boolean, unsigned_number, signed_number, float_number, text };
    Kind kind = Kind::null;
    bool boolean = false;
    std::uint64_t unsigned_number = 0;
    std::int64_t signed_number = 0;
    double float_number = 0.0;
    const std::string* text = nullptr;

    [[nodiscard]] Json to_json() const {
        switch (kind) {
        case Kind::null: return Json(nullptr);
        case Kind::boolean: return Json(boolean);
        case Kind::unsigned_number: return Json(unsigned_number);
        case Kind::signed_number: return Json(signed_number);
        case Kind::float_number: return Json(float_number);
        case Kind::text: return Json(*text);
        }
        return Json(nullptr);
    }
};

// The conversions of common/json.hpp's read_field, for a scalar: true when `out` took the value.
bool convert(const Scalar& value, std::string& out) {
    if (value.kind != Scalar::Kind::text) return false;
    out = *value.text;
    return true;
}

bool convert(const Scalar& value, bool& out) {
    if (value.kind != Scalar::Kind::boolean) return false;
    out = value.boolean;
    return true;
}

template <typename Int>
bool convert_integer(const Scalar& value, Int& out) {
    constexpr std::uint64_t high = std::numeric_limits<Int>::max();
    if (value.kind == Scalar::Kind::unsigned_number) {
        if (value.unsigned_number > high) return false;
        out = static_cast<Int>(value.unsigned_number);
        return true;
    }
    if (value.kind == Scalar::Kind::signed_number) {
        if (value.signed_number < 0 || static_cast<std::uint64_t>(value.signed_number) > high) return false;
        out = static_cast<Int>(value.signed_number);
        return true;
    }
    return false;
}

bool convert(const Scalar& value, std::uint32_t& out) { return convert_integer(value, out); }
bool convert(const Scalar& value, std::uint64_t& out) { return convert_integer(value, out); }

bool convert(const Scalar& value, double& out) {
    switch (value.kind) {
    case Scalar::Kind::unsigned_number: out = static_cast<double>(value.unsigned_number); return true;
    case Scalar::Kind::signed_number: out = static_cast<double>(value.signed_number); return true;
    case Scalar::Kind::float_number: out = value.float_number; return true;
    default: return false;
    }
}

bool convert(const Scalar& value, Json& out) {
    out = value.to_json();
    return true;
}

template <typename T>
bool convert(const Scalar& value, std::optional<T>& out) {
    if (value.kind == Scalar::Kind::null) {
        out.reset();
        return true;
    }
    T converted{};
    if (!convert(value, converted)) return false;
    out = std::move(converted);
    return true;
}

// ---- Fields of the records, by key ---------------------------------------------------------------

constexpr int unknown_field = -1;

int field_index(std::string_view key, std::initializer_list<std::string_view> names) {
    int index = 0;
    for (auto name : names) {
        if (name == key) return index;
        ++index;
    }
    return unknown_field;
}

namespace top {
// `providers`, `activity`, `providerInstances` and `projects` are read apart from the reader's
// fields.
enum : int { schema_version, contract_version, connector_version, generated_at, capabilities, source,
             requires_connector_update, providers, activity, provider_instances, projects };
int of(std::string_view key) {
    return field_index(key, {"schemaVersion", "contractVersion", "connectorVersion", "generatedAt", "capabilities",
                             "source", "requiresConnectorUpdate", "providers", "activity", "providerInstances",
                             "projects"});
}
}  // namespace top

namespace activity_field {
// Two spellings of the CPU total, each with its own bit: both present is a duplicate field.
enum : int { status, updated_at, process_count, total_cpu, total_cpu_alias, activity_score, runnable, total_memory,
             motion_stage, counts, processes, source };
int of(std::string_view key) {
    return field_index(key, {"status", "updatedAt", "processCount", "totalCPUPercent", "totalCpuPercent",
                             "activityScore", "runnableProcessCount", "totalMemoryBytes", "motionStage",
                             "countsByProvider", "processes", "source"});
}
}  // namespace activity_field

namespace process_field {
enum : int { pid, parent_id, kind, cpu_percent, memory_bytes, state, command, count };
int of(std::string_view key) {
    return field_index(key, {"pid", "parentID", "kind", "cpuPercent", "memoryBytes", "state", "command"});
}
}  // namespace process_field

namespace provider_field {
// From `projects` on, extra keys the pages read, kept as they came within their limits.
enum : int { status, tokens, daily_tokens, models, limits, projects, daily_tokens_alias, hourly_tokens,
             hourly_tokens_alias, tokens_by_hour, tokens_by_hour_alias };
int of(std::string_view key) {
    return field_index(key, {"status", "tokens", "dailyTokens", "models", "limits", "projects", "daily_tokens",
                             "hourlyTokens", "hourly_tokens", "tokensByHour", "tokens_by_hour"});
}
}  // namespace provider_field

namespace limits_field {
enum : int { status, plan_type, weekly_tokens, monthly_tokens, session_tokens, weekly_used_percent, weekly_reset_at,
             short_used_percent, short_window_minutes, short_reset_at, quotas };
int of(std::string_view key) {
    return field_index(key, {"status", "planType", "weeklyTokens", "monthlyTokens", "sessionTokens",
                             "weeklyUsedPercent", "weeklyResetAt", "shortUsedPercent", "shortWindowMinutes",
                             "shortResetAt", "quotas"});
}
}  // namespace limits_field

namespace quota_field {
enum : int { id, label, window, unit, used, remaining, limit, used_percent, remaining_percent, reset_at, model,
             source };
int of(std::string_view key) {
    return field_index(key, {"id", "label", "window", "unit", "used", "remaining", "limit", "usedPercent",
                             "remainingPercent", "resetAt", "model", "source"});
}
}  // namespace quota_field

constexpr std::uint32_t bit(int field) { return std::uint32_t{1} << field; }

// ---- The decoder ----------------------------------------------------------------------------------

enum class Kind : std::uint8_t {
    snapshot,
    activity,
    counts,          // countsByProvider
    processes,
    process_object,
    process_array,
    providers,
    provider,
    token_map,       // tokens, dailyTokens, or one model's counts
    models,
    limits,
    quotas,
    quota,
    instances,       // providerInstances: its first elements, kept as they came
    heaviest,        // a list of projects: the elements with the most tokens, kept as they came
    kept_map,        // a `projects` object or an hourly or daily map of a provider, kept as it came
};

struct Frame {
    Kind kind = Kind::snapshot;
    void* target = nullptr;      // the record, map or list being filled
    int field = unknown_field;   // records: the field of the value to come
    std::string key;             // maps: the key of the value to come; records: an unknown key
    bool admitted = true;        // maps: whether the value to come is kept
    std::uint32_t seen = 0;      // records: fields met
    std::uint32_t failed = 0;    // records: fields whose last value failed
    bool element_failed = false; // lists: an element failed
    std::size_t count = 0;       // lists: elements met
    std::vector<double> weights; // heaviest: the weight of each kept element
    bool projects = false;       // kept_map: a `projects` object, whose `items` list is cut too
    std::set<std::string> failed_keys;  // maps: kept keys whose last value failed
    // Maps: how many keys are kept, whether the largest (else the smallest), and the limit's name.
    std::size_t limit = 0;
    bool keep_largest = false;
    SnapshotLimit limit_name = SnapshotLimit::providers;
    // The limits met in this value: its own, those of each field's last value (records), those of
    // each kept key's last value (maps of records and of counts).
    SnapshotOverflow overflow = 0;
    std::array<SnapshotOverflow, 12> field_overflow{};
    std::map<std::string, SnapshotOverflow> key_overflow;
};

SnapshotOverflow total_overflow(const Frame& frame) {
    SnapshotOverflow bits = frame.overflow;
    for (const auto field : frame.field_overflow) bits |= field;
    for (const auto& [key, field] : frame.key_overflow) bits |= field;
    return bits;
}

// Whether a map keeps `key` (with `limit` keys at most), counting the failed keys as kept. A key
// met again is kept and its earlier value, failure and limits dropped; a new key past the limit
// pushes out the kept key at the far end when it sorts before it.
template <typename Map>
bool admit_key(Map& map, Frame& frame, const std::string& key) {
    if (auto found = map.find(key); found != map.end()) {
        map.erase(found);
        frame.key_overflow.erase(key);
        return true;
    }
    if (frame.failed_keys.erase(key) != 0) {
        frame.key_overflow.erase(key);
        return true;
    }
    if (map.size() + frame.failed_keys.size() < frame.limit) return true;
    frame.overflow |= overflow_bit(frame.limit_name);
    const std::string* far = nullptr;
    bool far_failed = false;
    if (!map.empty()) far = frame.keep_largest ? &map.begin()->first : &map.rbegin()->first;
    if (!frame.failed_keys.empty()) {
        const std::string& failed = frame.keep_largest ? *frame.failed_keys.begin() : *frame.failed_keys.rbegin();
        if (!far || (frame.keep_largest ? failed < *far : *far < failed)) {
            far = &failed;
            far_failed = true;
        }
    }
    if (!far || !(frame.keep_largest ? *far < key : key < *far)) return false;
    frame.key_overflow.erase(*far);
    if (far_failed) {
        frame.failed_keys.erase(frame.failed_keys.find(*far));
    } else {
        map.erase(map.find(*far));
    }
    return true;
}

class SnapshotDecoder : public JsonSaxBase {
public:
    // The records nest six deep at most (envelope, providers, provider, limits, quotas, quota), so
    // the frames never move while a reference to one is held.
    explicit SnapshotDecoder(const SnapshotLimits& limits) : m_limits(limits) { m_frames.reserve(8); }

    // ---- The parser's events ----

    bool null() { return scalar({}); }
    bool boolean(bool value) {
        Scalar s;
        s.kind = Scalar::Kind::boolean;
        s.boolean = value;
        return scalar(s);
    }
    bool number_integer(std::int64_t value) {
        Scalar s;
        s.kind = Scalar::Kind::signed_number;
        s.signed_number = value;
        return scalar(s);
    }
    bool number_unsigned(std::uint64_t value) {
        Scalar s;
        s.kind = Scalar::Kind::unsigned_number;
        s.unsigned_number = value;
        return scalar(s);
    }
    bool number_float(double value, const std::string& /*text*/) {
        Scalar s;
        s.kind = Scalar::Kind::float_number;
        s.float_number = value;
        return scalar(s);
    }
    bool string(std::string& value) {
        bound_text(value);
        if (m_dom_depth != 0) return m_dom->string(value);
        Scalar s;
        s.kind = Scalar::Kind::text;
        s.text = &value;
        return scalar(s);
    }
    bool start_object(std::size_t /*elements*/) { return enter() && open(true); }
    bool start_array(std::size_t /*elements*/) { return enter() && open(false); }
    bool end_object() {
        leave();
        return close(true);
    }
    bool end_array() {
        leave();
        return close(false);
    }
    bool key(std::string& key);

    // ---- The outcome, once the parser accepted the whole text ----

    std::expected<ConnectorSnapshot, std::string> result(SnapshotOverflow* overflow);

private:
    bool scalar(const Scalar& value);
    bool open(bool object);
    bool close(bool object);

    void snapshot_scalar(Frame& frame, const Scalar& value);
    bool snapshot_open(Frame& frame, bool object);
    void activity_scalar(Frame& frame, const Scalar& value);
    bool activity_open(Frame& frame, bool object);
    void process_scalar(ConnectorProcess& process, int field, const Scalar& value, std::uint32_t& failed);
    void provider_scalar(Frame& frame, const Scalar& value);
    bool provider_open(Frame& frame, bool object);
    void limits_scalar(Frame& frame, const Scalar& value);
    bool limits_open(Frame& frame, bool object);
    void quota_scalar(Frame& frame, const Scalar& value);
    bool quota_open(Frame& frame, bool object);
    // An extra value the pages read, kept as it came within its limit.
    enum class KeptExtra : std::uint8_t { projects, daily, hourly };
    bool kept_extra_open(Json& slot, KeptExtra which, bool object);
    bool kept_map_open(Frame& frame, bool object);
    void settle_heaviest(Frame& frame);
    void finish(Frame& child);

    // A value nobody reads: its nested values are counted and dropped.
    bool skip() {
        m_skip_depth = 1;
        return true;
    }
    // A value kept as it came, built into `target`.
    bool build(Json& target, bool object) {
        m_dom.emplace(target, false);
        m_dom_depth = 1;
        return object ? m_dom->start_object(static_cast<std::size_t>(-1))
                      : m_dom->start_array(static_cast<std::size_t>(-1));
    }
    Frame& push(Kind kind, void* target) {
        Frame& frame = m_frames.emplace_back();
        frame.kind = kind;
        frame.target = target;
        return frame;
    }
    Frame& push_map(Kind kind, void* target, std::size_t limit, bool keep_largest, SnapshotLimit name) {
        Frame& frame = push(kind, target);
        frame.limit = limit;
        frame.keep_largest = keep_largest;
        frame.limit_name = name;
        return frame;
    }
    // Records a field's outcome: the last value of a key decides.
    static void settle(Frame& frame, int field, bool ok) {
        frame.seen |= bit(field);
        if (ok) {
            frame.failed &= ~bit(field);
        } else {
            frame.failed |= bit(field);
        }
    }
    void bound_text(std::string& text) const { text.resize(utf8_byte_prefix(text, m_limits.text_chars).size()); }
    void envelope_error(const std::string& key, std::string text) { m_errors.emplace_back(key, std::move(text)); }
    void forget_envelope_error(const std::string& key) {
        std::erase_if(m_errors, [&](const auto& entry) { return entry.first == key; });
    }
    // Reads an envelope field from a JSON value with the reader's own conversion, so its error
    // text is the reader's.
    void envelope_field(const std::string& key, int field, Json value);

    const SnapshotLimits& m_limits;
    std::vector<Frame> m_frames;
    std::size_t m_skip_depth = 0;
    std::optional<DomBuilder> m_dom;
    std::size_t m_dom_depth = 0;

    bool m_root_object = false;
    ConnectorSnapshot m_snapshot;
    std::vector<std::pair<std::string, std::string>> m_errors;  // envelope key -> its error text
    // The last `activity` value: whether it was an object, the record and whether it read well.
    bool m_activity_object = false;
    bool m_activity_ok = false;
    ConnectorActivity m_activity;
    SnapshotOverflow m_activity_overflow = 0;
    // The limits met in the last `providers` and `providerInstances` values.
    SnapshotOverflow m_providers_overflow = 0;
    SnapshotOverflow m_instances_overflow = 0;
    SnapshotOverflow m_projects_overflow = 0;  // the last top-level `projects` value
};

bool SnapshotDecoder::key(std::string& key) {
    if (m_skip_depth != 0) return true;
    if (m_dom_depth != 0) return m_dom->key(key);
    Frame& frame = m_frames.back();
    switch (frame.kind) {
    case Kind::snapshot:
        frame.field = top::of(key);
        frame.key = key;
        forget_envelope_error(key);
        break;
    case Kind::activity:
        frame.field = activity_field::of(key);
        if (frame.field == unknown_field) frame.key = key;
        else frame.field_overflow[frame.field] = 0;
        break;
    case Kind::process_object: frame.field = process_field::of(key); break;
    case Kind::provider:
        frame.field = provider_field::of(key);
        if (frame.field == unknown_field || frame.field >= provider_field::projects) frame.key = key;
        if (frame.field != unknown_field) frame.field_overflow[frame.field] = 0;
        break;
    case Kind::limits:
        frame.field = limits_field::of(key);
        if (frame.field == unknown_field) frame.key = key;
        else frame.field_overflow[frame.field] = 0;
        break;
    case Kind::quota:
        frame.field = quota_field::of(key);
        if (frame.field == unknown_field) frame.key = key;
        break;
    case Kind::counts:
        frame.admitted = admit_key(*static_cast<std::map<std::string, std::uint32_t>*>(frame.target), frame, key);
        frame.key = key;
        break;
    case Kind::token_map:
        frame.admitted = admit_key(*static_cast<TokenMap*>(frame.target), frame, key);
        frame.key = key;
        break;
    case Kind::models:
        frame.admitted = admit_key(*static_cast<std::map<std::string, TokenMap>*>(frame.target), frame, key);
        frame.key = key;
        break;
    case Kind::providers:
        frame.admitted = admit_key(m_snapshot.providers, frame, key);
        frame.key = key;
        break;
    case Kind::kept_map:
        frame.admitted = admit_key(*static_cast<Json::object_t*>(frame.target), frame, key);
        frame.key = key;
        break;
    default: break;  // lists have no keys
    }
    return true;
}

bool SnapshotDecoder::scalar(const Scalar& value) {
    if (m_skip_depth != 0) return true;
    if (m_dom_depth != 0) {
        switch (value.kind) {
        case Scalar::Kind::null: return m_dom->null();
        case Scalar::Kind::boolean: return m_dom->boolean(value.boolean);
        case Scalar::Kind::unsigned_number: return m_dom->number_unsigned(value.unsigned_number);
        case Scalar::Kind::signed_number: return m_dom->number_integer(value.signed_number);
        case Scalar::Kind::float_number: return m_dom->number_float(value.float_number, {});
        case Scalar::Kind::text: return true;  // strings go to the builder in string()
        }
    }
    if (m_frames.empty()) return true;  // a root that is not an object
    Frame& frame = m_frames.back();
    switch (frame.kind) {
    case Kind::snapshot: snapshot_scalar(frame, value); break;
    case Kind::activity: activity_scalar(frame, value); break;
    case Kind::counts:
        if (frame.admitted) {
            std::uint32_t count = 0;
            auto& counts = *static_cast<std::map<std::string, std::uint32_t>*>(frame.target);
            if (convert(value, count)) {
                counts.insert_or_assign(frame.key, count);
            } else {
                frame.failed_keys.insert(frame.key);
            }
        }
        break;
    case Kind::processes:
    case Kind::quotas:
        // A scalar where a record belongs: the list fails, if the element is one that is kept.
        if (++frame.count <= frame.limit) {
            frame.element_failed = true;
        } else {
            frame.overflow |= overflow_bit(frame.kind == Kind::processes ? SnapshotLimit::processes : SnapshotLimit::quotas);
        }
        break;
    case Kind::process_object:
        if (frame.field != unknown_field)
            process_scalar(*static_cast<ConnectorProcess*>(frame.target), frame.field, value, frame.failed);
        if (frame.field != unknown_field) frame.seen |= bit(frame.field);
        break;
    case Kind::process_array: {
        const std::size_t index = frame.count++;
        if (index >= process_field::count) {
            frame.element_failed = true;
        } else {
            process_scalar(*static_cast<ConnectorProcess*>(frame.target), static_cast<int>(index), value, frame.failed);
        }
        break;
    }
    case Kind::providers:
    case Kind::models:
        // A provider, or a model's counts, must be an object.
        if (frame.admitted) frame.failed_keys.insert(frame.key);
        break;
    case Kind::provider: provider_scalar(frame, value); break;
    case Kind::token_map:
        if (frame.admitted) {
            double number = 0.0;
            if (convert(value, number)) {
                static_cast<TokenMap*>(frame.target)->insert_or_assign(frame.key, number);
            } else {
                frame.failed_keys.insert(frame.key);
            }
        }
        break;
    case Kind::limits: limits_scalar(frame, value); break;
    case Kind::quota: quota_scalar(frame, value); break;
    case Kind::instances:
        if (++frame.count <= frame.limit) {
            static_cast<Json*>(frame.target)->push_back(value.to_json());
        } else {
            frame.overflow |= overflow_bit(SnapshotLimit::provider_instances);
        }
        break;
    case Kind::heaviest:
        static_cast<Json*>(frame.target)->push_back(value.to_json());
        settle_heaviest(frame);
        break;
    case Kind::kept_map:
        if (frame.admitted) static_cast<Json::object_t*>(frame.target)->insert_or_assign(frame.key, value.to_json());
        break;
    }
    return true;
}

bool SnapshotDecoder::open(bool object) {
    if (m_skip_depth != 0) {
        ++m_skip_depth;
        return true;
    }
    if (m_dom_depth != 0) {
        ++m_dom_depth;
        return object ? m_dom->start_object(static_cast<std::size_t>(-1)) : m_dom->start_array(static_cast<std::size_t>(-1));
    }
    if (m_frames.empty()) {
        if (!object) return skip();
        m_root_object = true;
        push(Kind::snapshot, &m_snapshot);
        return true;
    }
    Frame& frame = m_frames.back();
    switch (frame.kind) {
    case Kind::snapshot: return snapshot_open(frame, object);
    case Kind::activity: return activity_open(frame, object);
    case Kind::counts:
    case Kind::token_map:
        if (frame.admitted) frame.failed_keys.insert(frame.key);
        return skip();
    case Kind::processes: {
        if (++frame.count > frame.limit) {
            frame.overflow |= overflow_bit(SnapshotLimit::processes);
            return skip();
        }
        auto& processes = *static_cast<std::vector<ConnectorProcess>*>(frame.target);
        push(object ? Kind::process_object : Kind::process_array, &processes.emplace_back());
        return true;
    }
    case Kind::process_object:
        // Every field of a process is a scalar; an unknown key is dropped.
        if (frame.field != unknown_field) settle(frame, frame.field, false);
        return skip();
    case Kind::process_array:
        ++frame.count;
        frame.element_failed = true;
        return skip();
    case Kind::providers:
        if (!frame.admitted) return skip();
        if (!object) {
            frame.failed_keys.insert(frame.key);
            return skip();
        }
        push(Kind::provider, &m_snapshot.providers.try_emplace(frame.key).first->second);
        return true;
    case Kind::provider: return provider_open(frame, object);
    case Kind::models: {
        if (!frame.admitted) return skip();
        if (!object) {
            frame.failed_keys.insert(frame.key);
            return skip();
        }
        auto& models = *static_cast<std::map<std::string, TokenMap>*>(frame.target);
        push_map(Kind::token_map, &models.try_emplace(frame.key).first->second, m_limits.token_entries, false,
                 SnapshotLimit::token_entries);
        return true;
    }
    case Kind::limits: return limits_open(frame, object);
    case Kind::quotas: {
        if (++frame.count > frame.limit) {
            frame.overflow |= overflow_bit(SnapshotLimit::quotas);
            return skip();
        }
        if (!object) {
            frame.element_failed = true;
            return skip();
        }
        auto& quotas = *static_cast<std::vector<ConnectorQuota>*>(frame.target);
        push(Kind::quota, &quotas.emplace_back());
        return true;
    }
    case Kind::quota: return quota_open(frame, object);
    case Kind::instances: {
        if (++frame.count > frame.limit) {
            frame.overflow |= overflow_bit(SnapshotLimit::provider_instances);
            return skip();
        }
        auto& instances = *static_cast<Json*>(frame.target);
        instances.push_back(Json());
        return build(instances.back(), object);
    }
    case Kind::heaviest: {
        // Built whole, as its weight may come last; settled once built (close).
        auto& projects = *static_cast<Json*>(frame.target);
        projects.push_back(Json());
        return build(projects.back(), object);
    }
    case Kind::kept_map: return kept_map_open(frame, object);
    }
    return true;
}

bool SnapshotDecoder::close(bool object) {
    if (m_skip_depth != 0) {
        --m_skip_depth;
        return true;
    }
    if (m_dom_depth != 0) {
        const bool ok = object ? m_dom->end_object() : m_dom->end_array();
        if (--m_dom_depth == 0) {
            m_dom.reset();
            if (!m_frames.empty() && m_frames.back().kind == Kind::heaviest) settle_heaviest(m_frames.back());
        }
        return ok;
    }
    if (m_frames.size() == 1) return true;  // the envelope itself: the result is read at the end
    Frame child = std::move(m_frames.back());
    m_frames.pop_back();
    finish(child);
    return true;
}

// ---- The envelope ----

void SnapshotDecoder::envelope_field(const std::string& key, int field, Json value) {
    ReadStatus status;
    switch (field) {
    case top::schema_version: status = read_field(value, m_snapshot.schema_version); break;
    case top::contract_version: status = read_field(value, m_snapshot.contract_version); break;
    case top::connector_version: status = read_field(value, m_snapshot.connector_version); break;
    case top::generated_at: status = read_field(value, m_snapshot.generated_at); break;
    case top::capabilities: status = read_field(value, m_snapshot.capabilities); break;
    case top::source: status = read_field(value, m_snapshot.source); break;
    case top::requires_connector_update: status = read_field(value, m_snapshot.requires_connector_update); break;
    default: m_snapshot.extra.insert_or_assign(key, std::move(value)); return;
    }
    if (!status) envelope_error(key, std::move(status.error()));
}

void SnapshotDecoder::snapshot_scalar(Frame& frame, const Scalar& value) {
    switch (frame.field) {
    case top::providers:
        // Anything but an object leaves the map empty.
        m_snapshot.providers.clear();
        m_providers_overflow = 0;
        break;
    case top::activity:
        m_activity_object = false;
        m_activity_overflow = 0;
        break;
    case top::provider_instances:
        m_instances_overflow = 0;
        m_snapshot.extra.insert_or_assign(frame.key, value.to_json());
        break;
    case top::projects:
        m_projects_overflow = 0;
        m_snapshot.extra.insert_or_assign(frame.key, value.to_json());
        break;
    default: envelope_field(frame.key, frame.field, value.to_json()); break;
    }
}

bool SnapshotDecoder::snapshot_open(Frame& frame, bool object) {
    switch (frame.field) {
    case top::providers: {
        m_snapshot.providers.clear();
        m_providers_overflow = 0;
        if (!object) return skip();
        push_map(Kind::providers, &m_snapshot.providers, m_limits.providers, false, SnapshotLimit::providers);
        return true;
    }
    case top::activity:
        m_activity_object = object;
        m_activity_ok = false;
        m_activity_overflow = 0;
        m_activity = ConnectorActivity{};
        if (!object) return skip();
        push(Kind::activity, &m_activity);
        return true;
    case top::provider_instances: {
        m_instances_overflow = 0;
        Json& slot = m_snapshot.extra[frame.key];
        slot = Json();
        if (object) return build(slot, true);
        slot = Json::array();
        push(Kind::instances, &slot).limit = m_limits.provider_instances;
        return true;
    }
    case top::projects:
        m_projects_overflow = 0;
        return kept_extra_open(m_snapshot.extra[frame.key], KeptExtra::projects, object);
    case top::capabilities: return build(m_snapshot.capabilities, object);
    case unknown_field: {
        Json& slot = m_snapshot.extra[frame.key];
        slot = Json();
        return build(slot, object);
    }
    default:
        // A map or a sequence where the reader wants a scalar: its error names the kind met.
        envelope_field(frame.key, frame.field, object ? Json::object() : Json::array());
        return skip();
    }
}

// ---- The activity and its processes ----

void SnapshotDecoder::process_scalar(ConnectorProcess& process, int field, const Scalar& value, std::uint32_t& failed) {
    bool ok = false;
    switch (field) {
    case process_field::pid: ok = convert(value, process.pid); break;
    case process_field::parent_id: ok = convert(value, process.parent_id); break;
    case process_field::kind: ok = convert(value, process.kind); break;
    case process_field::cpu_percent: ok = convert(value, process.cpu_percent); break;
    case process_field::memory_bytes: ok = convert(value, process.memory_bytes); break;
    case process_field::state: ok = convert(value, process.state); break;
    case process_field::command: ok = convert(value, process.command); break;
    default: return;
    }
    if (ok) {
        failed &= ~bit(field);
    } else {
        failed |= bit(field);
    }
}

void SnapshotDecoder::activity_scalar(Frame& frame, const Scalar& value) {
    auto& activity = *static_cast<ConnectorActivity*>(frame.target);
    bool ok = false;
    switch (frame.field) {
    case activity_field::status: ok = convert(value, activity.status); break;
    case activity_field::updated_at: ok = convert(value, activity.updated_at); break;
    case activity_field::process_count: ok = convert(value, activity.process_count); break;
    case activity_field::total_cpu:
    case activity_field::total_cpu_alias: ok = convert(value, activity.total_cpu_percent); break;
    case activity_field::activity_score: ok = convert(value, activity.activity_score); break;
    case activity_field::runnable: ok = convert(value, activity.runnable_process_count); break;
    case activity_field::total_memory: ok = convert(value, activity.total_memory_bytes); break;
    case activity_field::motion_stage: ok = convert(value, activity.motion_stage); break;
    case activity_field::source: ok = convert(value, activity.source); break;
    case activity_field::counts:     // a map is wanted
    case activity_field::processes:  // a sequence is wanted
        ok = false;
        break;
    default: activity.extra.insert_or_assign(frame.key, value.to_json()); return;
    }
    settle(frame, frame.field, ok);
}

bool SnapshotDecoder::activity_open(Frame& frame, bool object) {
    auto& activity = *static_cast<ConnectorActivity*>(frame.target);
    switch (frame.field) {
    case activity_field::counts:
        if (!object) break;
        activity.counts_by_provider.clear();
        push_map(Kind::counts, &activity.counts_by_provider, m_limits.provider_counts, false,
                 SnapshotLimit::provider_counts);
        return true;
    case activity_field::processes:
        if (object) break;
        activity.processes.clear();
        push(Kind::processes, &activity.processes).limit = m_limits.processes;
        return true;
    case unknown_field: {
        Json& slot = activity.extra[frame.key];
        slot = Json();
        return build(slot, object);
    }
    default: break;
    }
    settle(frame, frame.field, false);
    return skip();
}

// ---- Providers and their parts ----

void SnapshotDecoder::provider_scalar(Frame& frame, const Scalar& value) {
    auto& provider = *static_cast<ConnectorProvider*>(frame.target);
    bool ok = false;
    switch (frame.field) {
    case provider_field::status: ok = convert(value, provider.status); break;
    // The maps and the limits take null as none and fail for any other scalar.
    case provider_field::tokens:
        provider.tokens.reset();
        ok = value.kind == Scalar::Kind::null;
        break;
    case provider_field::daily_tokens:
        provider.daily_tokens.reset();
        ok = value.kind == Scalar::Kind::null;
        break;
    case provider_field::models:
        provider.models.reset();
        ok = value.kind == Scalar::Kind::null;
        break;
    case provider_field::limits:
        provider.limits.reset();
        ok = value.kind == Scalar::Kind::null;
        break;
    default: provider.extra.insert_or_assign(frame.key, value.to_json()); return;  // the kept extras too
    }
    settle(frame, frame.field, ok);
}

bool SnapshotDecoder::provider_open(Frame& frame, bool object) {
    auto& provider = *static_cast<ConnectorProvider*>(frame.target);
    if (frame.field == unknown_field) {
        Json& slot = provider.extra[frame.key];
        slot = Json();
        return build(slot, object);
    }
    switch (frame.field) {
    case provider_field::projects: return kept_extra_open(provider.extra[frame.key], KeptExtra::projects, object);
    case provider_field::daily_tokens_alias:
        return kept_extra_open(provider.extra[frame.key], KeptExtra::daily, object);
    case provider_field::hourly_tokens:
    case provider_field::hourly_tokens_alias:
    case provider_field::tokens_by_hour:
    case provider_field::tokens_by_hour_alias:
        return kept_extra_open(provider.extra[frame.key], KeptExtra::hourly, object);
    default: break;
    }
    if (!object || frame.field == provider_field::status) {
        settle(frame, frame.field, false);
        return skip();
    }
    switch (frame.field) {
    case provider_field::tokens:
        push_map(Kind::token_map, &provider.tokens.emplace(), m_limits.token_entries, false,
                 SnapshotLimit::token_entries);
        break;
    case provider_field::daily_tokens:
        push_map(Kind::token_map, &provider.daily_tokens.emplace(), m_limits.history_entries, true,
                 SnapshotLimit::history_entries);
        break;
    case provider_field::models:
        push_map(Kind::models, &provider.models.emplace(), m_limits.models, false, SnapshotLimit::models);
        break;
    case provider_field::limits: push(Kind::limits, &provider.limits.emplace()); break;
    default: break;
    }
    return true;
}

void SnapshotDecoder::limits_scalar(Frame& frame, const Scalar& value) {
    auto& limits = *static_cast<ConnectorLimits*>(frame.target);
    bool ok = false;
    switch (frame.field) {
    case limits_field::status: ok = convert(value, limits.status); break;
    case limits_field::plan_type: ok = convert(value, limits.plan_type); break;
    case limits_field::weekly_tokens: ok = convert(value, limits.weekly_tokens); break;
    case limits_field::monthly_tokens: ok = convert(value, limits.monthly_tokens); break;
    case limits_field::session_tokens: ok = convert(value, limits.session_tokens); break;
    case limits_field::weekly_used_percent: ok = convert(value, limits.weekly_used_percent); break;
    case limits_field::weekly_reset_at: ok = convert(value, limits.weekly_reset_at); break;
    case limits_field::short_used_percent: ok = convert(value, limits.short_used_percent); break;
    case limits_field::short_window_minutes: ok = convert(value, limits.short_window_minutes); break;
    case limits_field::short_reset_at: ok = convert(value, limits.short_reset_at); break;
    case limits_field::quotas:
        limits.quotas.reset();
        ok = value.kind == Scalar::Kind::null;
        break;
    default: limits.extra.insert_or_assign(frame.key, value.to_json()); return;
    }
    settle(frame, frame.field, ok);
}

bool SnapshotDecoder::limits_open(Frame& frame, bool object) {
    auto& limits = *static_cast<ConnectorLimits*>(frame.target);
    switch (frame.field) {
    case unknown_field: {
        Json& slot = limits.extra[frame.key];
        slot = Json();
        return build(slot, object);
    }
    case limits_field::weekly_reset_at:
        settle(frame, frame.field, true);
        return build(limits.weekly_reset_at.emplace(), object);
    case limits_field::short_reset_at:
        settle(frame, frame.field, true);
        return build(limits.short_reset_at.emplace(), object);
    case limits_field::quotas:
        if (object) break;
        push(Kind::quotas, &limits.quotas.emplace()).limit = m_limits.quotas;
        return true;
    default: break;
    }
    settle(frame, frame.field, false);
    return skip();
}

void SnapshotDecoder::quota_scalar(Frame& frame, const Scalar& value) {
    auto& quota = *static_cast<ConnectorQuota*>(frame.target);
    bool ok = false;
    switch (frame.field) {
    case quota_field::id: ok = convert(value, quota.id); break;
    case quota_field::label: ok = convert(value, quota.label); break;
    case quota_field::window: ok = convert(value, quota.window); break;
    case quota_field::unit: ok = convert(value, quota.unit); break;
    case quota_field::used: ok = convert(value, quota.used); break;
    case quota_field::remaining: ok = convert(value, quota.remaining); break;
    case quota_field::limit: ok = convert(value, quota.limit); break;
    case quota_field::used_percent: ok = convert(value, quota.used_percent); break;
    case quota_field::remaining_percent: ok = convert(value, quota.remaining_percent); break;
    case quota_field::reset_at: ok = convert(value, quota.reset_at); break;
    case quota_field::model: ok = convert(value, quota.model); break;
    case quota_field::source: ok = convert(value, quota.source); break;
    default: quota.extra.insert_or_assign(frame.key, value.to_json()); return;
    }
    settle(frame, frame.field, ok);
}

bool SnapshotDecoder::quota_open(Frame& frame, bool object) {
    auto& quota = *static_cast<ConnectorQuota*>(frame.target);
    if (frame.field == unknown_field) {
        Json& slot = quota.extra[frame.key];
        slot = Json();
        return build(slot, object);
    }
    if (frame.field == quota_field::reset_at) {
        settle(frame, frame.field, true);
        return build(quota.reset_at.emplace(), object);
    }
    settle(frame, frame.field, false);
    return skip();
}

// ---- Kept extras: projects, and a provider's other day and hour maps ----

bool SnapshotDecoder::kept_extra_open(Json& slot, KeptExtra which, bool object) {
    slot = Json();
    if (which == KeptExtra::projects && !object) {
        slot = Json::array();
        push(Kind::heaviest, &slot).limit = m_limits.projects;
        return true;
    }
    if (!object) return build(slot, false);  // a day or hour list: the pages read maps only
    slot = Json::object();
    auto* map = slot.get_ptr<Json::object_t*>();
    switch (which) {
    case KeptExtra::projects:
        push_map(Kind::kept_map, map, m_limits.projects, false, SnapshotLimit::projects).projects = true;
        break;
    case KeptExtra::daily:
        push_map(Kind::kept_map, map, m_limits.history_entries, true, SnapshotLimit::history_entries);
        break;
    case KeptExtra::hourly:
        push_map(Kind::kept_map, map, m_limits.hourly_entries, true, SnapshotLimit::hourly_entries);
        break;
    }
    return true;
}

bool SnapshotDecoder::kept_map_open(Frame& frame, bool object) {
    if (!frame.admitted) return skip();
    Json& slot = (*static_cast<Json::object_t*>(frame.target))[frame.key];
    slot = Json();
    if (frame.projects && !object && frame.key == "items") {
        slot = Json::array();
        push(Kind::heaviest, &slot).limit = m_limits.projects;
        return true;
    }
    return build(slot, object);
}

// One more element of a list of projects, just read: past the limit, the lightest goes (the later
// of equals), so the list holds the heaviest met so far, in their order.
void SnapshotDecoder::settle_heaviest(Frame& frame) {
    auto& projects = *static_cast<Json*>(frame.target)->get_ptr<Json::array_t*>();
    frame.weights.push_back(project_weight(projects.back()));
    if (projects.size() <= frame.limit) return;
    frame.overflow |= overflow_bit(SnapshotLimit::projects);
    std::size_t lightest = 0;
    for (std::size_t index = 1; index < frame.weights.size(); ++index) {
        if (frame.weights[index] <= frame.weights[lightest]) lightest = index;
    }
    projects.erase(projects.begin() + static_cast<std::ptrdiff_t>(lightest));
    frame.weights.erase(frame.weights.begin() + static_cast<std::ptrdiff_t>(lightest));
}

// ---- A finished value, handed to the one that holds it ----

void SnapshotDecoder::finish(Frame& child) {
    Frame& parent = m_frames.back();
    const SnapshotOverflow bits = total_overflow(child);
    switch (parent.kind) {
    case Kind::activity:
    case Kind::provider:
    case Kind::limits: parent.field_overflow[static_cast<std::size_t>(parent.field)] = bits; break;
    case Kind::providers:
    case Kind::models:
    case Kind::kept_map:
        if (bits != 0) parent.key_overflow[parent.key] = bits;
        break;
    default: parent.overflow |= bits; break;
    }
    switch (child.kind) {
    case Kind::activity: {
        constexpr std::uint32_t required = bit(activity_field::status) | bit(activity_field::process_count) |
                                           bit(activity_field::motion_stage);
        constexpr std::uint32_t both_totals = bit(activity_field::total_cpu) | bit(activity_field::total_cpu_alias);
        const bool has_total = (child.seen & both_totals) != 0;
        const bool duplicate = (child.seen & both_totals) == both_totals;
        m_activity_ok = child.failed == 0 && (child.seen & required) == required && has_total && !duplicate;
        m_activity_overflow = bits;
        break;
    }
    case Kind::providers: m_providers_overflow = bits; break;
    case Kind::instances: m_instances_overflow = bits; break;
    case Kind::counts:
    case Kind::processes: settle(parent, parent.field, child.failed_keys.empty() && !child.element_failed); break;
    case Kind::process_object: {
        constexpr std::uint32_t required =
            bit(process_field::pid) | bit(process_field::kind) | bit(process_field::cpu_percent);
        if (child.failed != 0 || (child.seen & required) != required) parent.element_failed = true;
        break;
    }
    case Kind::process_array:
        if (child.failed != 0 || child.element_failed || child.count < process_field::count)
            parent.element_failed = true;
        break;
    case Kind::provider:
        if (child.failed != 0) {
            m_snapshot.providers.erase(parent.key);
            parent.failed_keys.insert(parent.key);
        }
        break;
    case Kind::token_map:
    case Kind::models:
        if (parent.kind == Kind::models) {
            if (!child.failed_keys.empty()) {
                static_cast<std::map<std::string, TokenMap>*>(parent.target)->erase(parent.key);
                parent.failed_keys.insert(parent.key);
            }
        } else {
            settle(parent, parent.field, child.failed_keys.empty());
        }
        break;
    case Kind::limits: settle(parent, parent.field, child.failed == 0); break;
    case Kind::quotas: settle(parent, parent.field, !child.element_failed); break;
    case Kind::quota:
        if (child.failed != 0) parent.element_failed = true;
        break;
    case Kind::heaviest:
    case Kind::kept_map:
        if (parent.kind == Kind::snapshot) m_projects_overflow = bits;
        break;
    case Kind::snapshot: break;
    }
}

std::expected<ConnectorSnapshot, std::string> SnapshotDecoder::result(SnapshotOverflow* overflow) {
    if (!m_root_object) return std::unexpected(std::string("snapshot is not a JSON object"));
    if (!m_errors.empty()) {
        auto first = m_errors.begin();
        for (auto entry = m_errors.begin(); entry != m_errors.end(); ++entry) {
            if (entry->first < first->first) first = entry;
        }
        return std::unexpected("snapshot decode: " + first->second);
    }
    if (m_activity_object && m_activity_ok) m_snapshot.activity = std::move(m_activity);
    if (overflow) {
        *overflow = m_providers_overflow | m_instances_overflow | m_projects_overflow |
                    (m_activity_object ? m_activity_overflow : 0);
    }
    return std::move(m_snapshot);
}

// ---- The fast path -----------------------------------------------------------------------------

// Bodies up to this size are read with simdjson's On-Demand parser, many times faster than
// nlohmann's lexer. A larger one (no real snapshot comes near) goes to nlohmann's SAX parser,
// whose memory does not grow with the text as simdjson's indexes do (about five bytes a byte).
constexpr std::size_t fast_path_max_bytes = std::size_t{1} << 20;

// Gives a SnapshotDecoder the very events nlohmann's parser gives for the same text (non-negative
// integers as unsigned, negative ones as signed, every value in text order), from simdjson's
// On-Demand parser. False when simdjson refuses the text, when the decoder stops (past the depth
// limit), or for a root that is not an object: the caller then reads the text with nlohmann's
// parser, whose outcome and error texts are the reference.
class OnDemandFeed {
public:
    explicit OnDemandFeed(SnapshotDecoder& decoder) : m_decoder(decoder) {}

    bool document(std::string_view body) {
        // Kept per thread: the parser's indexes and the padded copy of the text are made once and
        // reused by every poll (a fresh pair each time costs more in page faults than the parse).
        // What a thread keeps is bounded by fast_path_max_bytes.
        struct Reader {
            simdjson::ondemand::parser parser;
            std::string text;
        };
        thread_local Reader reader;
        reader.text.assign(body);
        reader.text.resize(body.size() + simdjson::SIMDJSON_PADDING, ' ');
        simdjson::ondemand::document document;
        simdjson::ondemand::json_type type{};
        simdjson::ondemand::object object;
        if (reader.parser.iterate(reader.text.data(), body.size(), reader.text.size()).get(document) ||
            document.type().get(type) ||
            type != simdjson::ondemand::json_type::object || document.get_object().get(object))
            return false;
        if (!m_decoder.start_object(unknown_size) || !fields(object) || !m_decoder.end_object()) return false;
        // Nothing may follow the root (white space aside).
        return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
    }

private:
    static constexpr auto unknown_size = static_cast<std::size_t>(-1);

    bool fields(simdjson::ondemand::object& object) {
        for (auto member : object) {
            simdjson::ondemand::field field;
            std::string_view key;
            if (std::move(member).get(field) || field.unescaped_key().get(key)) return false;
            m_text.assign(key);
            if (!m_decoder.key(m_text) || !value(field.value())) return false;
        }
        return true;
    }

    bool value(simdjson::ondemand::value value) {
        using simdjson::ondemand::json_type;
        json_type type{};
        if (value.type().get(type)) return false;
        switch (type) {
        case json_type::object: {
            simdjson::ondemand::object object;
            if (value.get_object().get(object)) return false;
            return m_decoder.start_object(unknown_size) && fields(object) && m_decoder.end_object();
        }
        case json_type::array: {
            simdjson::ondemand::array array;
            if (value.get_array().get(array) || !m_decoder.start_array(unknown_size)) return false;
            for (auto element : array) {
                simdjson::ondemand::value item;
                if (std::move(element).get(item) || !this->value(item)) return false;
            }
            return m_decoder.end_array();
        }
        case json_type::string: {
            std::string_view text;
            if (value.get_string().get(text)) return false;
            m_text.assign(text);
            return m_decoder.string(m_text);
        }
        case json_type::number: {
            // Past 64 bits the two parsers part ways (nlohmann reads such an integer as a float):
            // integers of 19 digits and more go to the exact reader.
            const std::string_view token = value.raw_json_token();
            if (long_integer(token)) return false;
            simdjson::ondemand::number_type kind{};
            if (value.get_number_type().get(kind)) return false;
            if (kind == simdjson::ondemand::number_type::floating_point_number) {
                // simdjson checks the text; the value is read as nlohmann reads it (correctly
                // rounded, like strtod), since simdjson 3.0 misreads some long mantissas. A float
                // past the range goes to the exact reader, which refuses it.
                double checked = 0.0;
                double number = 0.0;
                if (value.get_double().get(checked)) return false;
                const auto read = std::from_chars(token.data(), token.data() + token.size(), number);
                if (read.ec != std::errc() || !std::isfinite(number)) return false;
                return m_decoder.number_float(number, m_text);
            }
            std::int64_t integer = 0;
            if (value.get_int64().get(integer)) return false;
            return value.is_negative() ? m_decoder.number_integer(integer)
                                       : m_decoder.number_unsigned(static_cast<std::uint64_t>(integer));
        }
        case json_type::boolean: {
            bool flag = false;
            return !value.get_bool().get(flag) && m_decoder.boolean(flag);
        }
        case json_type::null: {
            bool null = false;
            return !value.is_null().get(null) && null && m_decoder.null();
        }
        }
        return false;
    }

    // An integer token (no fraction, no exponent) of 19 digits or more.
    static bool long_integer(std::string_view token) {
        if (token.starts_with('-')) token.remove_prefix(1);
        std::size_t digits = 0;
        while (digits < token.size() && token[digits] >= '0' && token[digits] <= '9') ++digits;
        const bool integer = digits == token.size() || (token[digits] != '.' && token[digits] != 'e' && token[digits] != 'E');
        return integer && digits >= 19;
    }

    SnapshotDecoder& m_decoder;
    std::string m_text;  // each key and string, in one buffer the decoder copies from
};

}  // namespace

std::expected<ConnectorSnapshot, std::string> decode_snapshot_body(std::string_view body, const SnapshotLimits& limits,
                                                                   SnapshotOverflow* overflow) {
    if (overflow) *overflow = 0;
    if (body.size() <= fast_path_max_bytes) {
        SnapshotDecoder decoder(limits);
        if (OnDemandFeed(decoder).document(body)) return decoder.result(overflow);
    }
    SnapshotDecoder decoder(limits);
    if (auto parsed = run_json_sax(body, decoder); !parsed)
        return std::unexpected("error decoding response body: " + parsed.error());
    return decoder.result(overflow);
}

}  // namespace norvel
