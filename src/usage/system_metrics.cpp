/*
 * Turns kernel counter files and statvfs figures into load samples and publishes them from two
 * coroutines. The read_ functions for the proc files load the text and hand it to a parse_ twin,
 * which needs no file. MetricsSampler carries the previous CPU reading and interface counters from
 * one pass to the next, because CPU and network figures are differences between two readings. The
 * GPU loop runs on its own and leaves its reading in `gpu_sample`, where the metrics loop picks it
 * up, so a slow GPU read does not hold up a sample.
 */
#include "usage/system_metrics.hpp"

#include "common/json.hpp"
#include "platform/program_events.hpp"
#include "usage/gpu.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

namespace norvel {

namespace {

// Reads to the end of the stream instead of asking for the size first, since files under /proc
// report size 0. An empty file gives an empty string, not none.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return std::move(content).str();
}

// The words are views into `line`, so the text behind it must outlive them. A run of blanks counts
// as one separator: "cpu  10 20" gives "cpu", "10" and "20", with no empty word for the double
// space.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < line.size()) {
        auto begin = line.find_first_not_of(" \t", start);
        if (begin == std::string_view::npos) break;
        auto end = line.find_first_of(" \t", begin);
        if (end == std::string_view::npos) end = line.size();
        words.push_back(line.substr(begin, end - begin));
        start = end;
    }
    return words;
}

// The whole text must be digits: from_chars takes no leading blank or sign for an unsigned value,
// and the end check refuses a tail. "", "-1", "12kB" and values past 2^64-1 give none.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Lines come without their '\n', and a final '\n' adds no empty line after it. A `return` inside a
// visitor ends that line's visit, not the walk.
template <typename F>
void for_each_line(std::string_view text, F&& visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        visit(text.substr(start, end - start));
        start = end + 1;
    }
}

// Mount tables escape space, tab, newline and backslash as three octal digits ("\040").
std::string unescape_mount_field(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            auto digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string_view::npos) {
                // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
                text += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                // Skips the three digits; the loop's own ++i then steps past the backslash.
                i += 3;
                continue;
            }
        }
        // A backslash without three octal digits behind it is kept as it stands.
        text += field[i];
    }
    return text;
}

// The zero case keeps 0/0, a NaN, out of the sample.
double percent_of(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole) * 100.0;
}

}  // namespace

void write_system_metrics(const SystemMetrics& metrics, std::string& out) {
    JsonObjectWriter object(out);
    object.field("cpu_percent", metrics.cpu_percent);
    object.field("mem_used", metrics.mem_used);
    object.field("mem_total", metrics.mem_total);
    object.field("mem_percent", metrics.mem_percent);
    object.field("disk_used", metrics.disk_used);
    object.field("disk_total", metrics.disk_total);
    object.field("disk_percent", metrics.disk_percent);
    object.field("net_down_bps", metrics.net_down_bps);
    object.field("net_up_bps", metrics.net_up_bps);
    object.field("gpu_percent", metrics.gpu_percent);
    object.close();
}

void write_json_value(std::string& out, const SystemMetrics& metrics) { write_system_metrics(metrics, out); }

std::optional<CpuTimes> read_cpu_times(const std::filesystem::path& proc_stat) {
    auto text = read_text_file(proc_stat);
    if (!text) return std::nullopt;
    return parse_cpu_times(*text);
}

std::optional<CpuTimes> parse_cpu_times(std::string_view text) {
    std::optional<CpuTimes> times;
    for_each_line(text, [&](std::string_view line) {
        auto words = split_words(line);
        // The first word must be exactly "cpu", so the per-core lines ("cpu0") do not match, and
        // once `times` is set later lines are ignored. At least four figures are needed, up to
        // idle.
        if (times || words.size() < 5 || words[0] != "cpu") return;
        // user nice system idle iowait irq softirq steal guest guest_nice; guest time is already
        // part of user and nice.
        std::array<std::uint64_t, 8> fields{};
        // Figures the line lacks stay 0, and those past the eighth are not read. One that is not a
        // number refuses the line.
        for (std::size_t i = 0; i < fields.size() && i + 1 < words.size(); ++i) {
            auto value = parse_u64(words[i + 1]);
            if (!value) return;
            fields[i] = *value;
        }
        // Sums past 2^64 ticks are no reading a kernel gives: the line is refused, not wrapped.
        std::uint64_t busy = 0;
        std::uint64_t total = 0;
        for (const std::size_t i : {0u, 1u, 2u, 5u, 6u, 7u})
            if (__builtin_add_overflow(busy, fields[i], &busy)) return;
        // "cpu 10 0 5 80 5 0 0 0" gives busy 10 + 0 + 5 = 15 and total 15 + 80 + 5 = 100.
        if (__builtin_add_overflow(busy, fields[3], &total) || __builtin_add_overflow(total, fields[4], &total)) return;
        times = CpuTimes{busy, total};
    });
    return times;
}

double cpu_usage_between(const CpuTimes& before, const CpuTimes& after) {
    // Without this check the unsigned differences below would wrap, or the division would be by 0.
    if (after.total <= before.total || after.busy < before.busy) return 0.0;
    // From {15, 100} to {45, 200}: 30 busy ticks of 100, so 30 percent.
    const double share = static_cast<double>(after.busy - before.busy) / static_cast<double>(after.total - before.total);
    // If idle or iowait went back between the readings, busy can grow by more than total, a share
    // above 1.
    return std::clamp(share * 100.0, 0.0, 100.0);
}

std::optional<MemoryFigures> read_memory(const std::filesystem::path& meminfo) {
    auto text = read_text_file(meminfo);
    if (!text) return std::nullopt;
    return parse_memory(*text);
}

std::optional<MemoryFigures> parse_memory(std::string_view text) {
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> available;
    std::optional<std::uint64_t> free;
    for_each_line(text, [&](std::string_view line) {
        auto words = split_words(line);
        if (words.size() < 2) return;
        auto value = parse_u64(words[1]);
        if (!value) return;
        // "MemTotal: 16384 kB" gives 16384 * 1024 = 16777216 bytes; a figure without the unit is
        // taken as bytes.
        const std::uint64_t scale = words.size() >= 3 && words[2] == "kB" ? 1024 : 1;
        if (words[0] == "MemTotal:") total = *value * scale;
        if (words[0] == "MemAvailable:") available = *value * scale;
        if (words[0] == "MemFree:") free = *value * scale;
    });
    if (!total) return std::nullopt;
    // Available falls back to free memory, then to 0, which makes the whole memory count as used.
    // Only a missing total refuses the text.
    return MemoryFigures{*total, available.value_or(free.value_or(0))};
}

std::vector<InterfaceCounters> read_network_counters(const std::filesystem::path& net_dev) {
    auto text = read_text_file(net_dev);
    if (!text) return {};
    return parse_network_counters(*text);
}

std::vector<InterfaceCounters> parse_network_counters(std::string_view text) {
    std::vector<InterfaceCounters> interfaces;
    for_each_line(text, [&](std::string_view line) {
        // "  eth0: rx_bytes rx_packets ... (8 receive fields) tx_bytes ..."; the two header
        // lines have no colon before their fields.
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        auto name_words = split_words(line.substr(0, colon));
        // Splits after the colon, not on blanks alone, because a counter may stand directly
        // against it ("eth0:123"). Words 0 to 7 are the receive fields, so word 8 is the bytes
        // sent.
        auto words = split_words(line.substr(colon + 1));
        if (name_words.size() != 1 || words.size() < 9 || name_words[0] == "lo") return;
        auto received = parse_u64(words[0]);
        auto sent = parse_u64(words[8]);
        if (!received || !sent) return;
        interfaces.push_back(InterfaceCounters{std::string(name_words[0]), *received, *sent});
    });
    return interfaces;
}

std::vector<std::string> list_local_disks(const std::filesystem::path& mounts) {
    auto text = read_text_file(mounts);
    if (!text) return {};
    return parse_local_disks(*text);
}

std::vector<std::string> parse_local_disks(std::string_view text) {
    // `std::less<>` lets the set be searched with a string_view without building a string.
    static const std::set<std::string, std::less<>> skipped_types = {"iso9660", "udf", "squashfs"};
    std::vector<std::string> disks;
    std::set<std::string, std::less<>> devices;
    for_each_line(text, [&](std::string_view line) {
        auto words = split_words(line);
        if (words.size() < 3) return;
        std::string device = unescape_mount_field(words[0]);
        if (!device.starts_with("/dev/") || skipped_types.contains(words[2])) return;
        // The first mount point in table order stands for its device.
        if (!devices.insert(device).second) return;  // a bind mount of a disk already listed
        disks.push_back(unescape_mount_field(words[1]));
    });
    return disks;
}

std::optional<DiskSpace> read_disk_space(const std::string& mount_point) {
    struct statvfs info {};
    if (::statvfs(mount_point.c_str(), &info) != 0) return std::nullopt;
    // The block counts are in units of f_frsize; f_bsize steps in when that is 0.
    const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    return DiskSpace{static_cast<std::uint64_t>(info.f_blocks) * unit, static_cast<std::uint64_t>(info.f_bavail) * unit};
}

std::optional<std::size_t> choose_disk(const std::vector<DiskSpace>& disks) {
    std::optional<std::size_t> pick;
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < disks.size(); ++i) {
        // The strict comparison against a start of 0 keeps the first of equals and passes over
        // empty entries: totals 0, 500, 500 give index 1.
        if (disks[i].total > largest) {
            largest = disks[i].total;
            pick = i;
        }
    }
    return pick;
}

// The later initialisers read `m_sources`, not the moved-from `sources`. This relies on
// `m_sources` being declared first in the class, as members are initialised in declaration order.
MetricsSampler::MetricsSampler(MetricsSources sources, std::chrono::milliseconds period)
    : m_sources(std::move(sources)),
      m_period_seconds(std::chrono::duration<double>(period).count()),
      m_cpu(read_cpu_times(m_sources.proc_stat)),
      m_disks(list_local_disks(m_sources.mounts)) {
    // A caller may pass an empty function; sample() calls it unchecked.
    if (!m_sources.disk_space) m_sources.disk_space = read_disk_space;
    refresh_interfaces();
}

void MetricsSampler::refresh_interfaces() {
    std::map<std::string, Interface> refreshed;
    for (auto& counters : read_network_counters(m_sources.net_dev)) {
        // A new interface starts with previous equal to current, so its first difference is 0 and
        // not its whole count so far.
        Interface next{counters.received, counters.sent, counters.received, counters.sent};
        if (auto known = m_interfaces.find(counters.name); known != m_interfaces.end()) {
            next.previous_received = known->second.received;
            next.previous_sent = known->second.sent;
        }
        refreshed.emplace(std::move(counters.name), next);
    }
    // Replacing the map drops interfaces that are gone; one that comes back starts anew. An
    // unreadable file empties the map too, so the next successful refresh also counts 0.
    m_interfaces = std::move(refreshed);
}

SystemMetrics MetricsSampler::sample() {
    SystemMetrics metrics;

    auto cpu = read_cpu_times(m_sources.proc_stat);
    if (cpu && m_cpu) metrics.cpu_percent = cpu_usage_between(*m_cpu, *cpu);
    // A failed reading keeps the old one, so the next difference spans the gap. The percentage
    // still holds, being a ratio of ticks to ticks.
    if (cpu) m_cpu = cpu;

    if (auto memory = read_memory(m_sources.meminfo)) {
        metrics.mem_total = memory->total;
        // Available at or above total gives 0 instead of an unsigned wrap.
        metrics.mem_used = memory->available < memory->total ? memory->total - memory->available : 0;
        metrics.mem_percent = percent_of(metrics.mem_used, metrics.mem_total);
    }

    refresh_interfaces();
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    for (const auto& [name, counters] : m_interfaces) {
        // A counter that went back (an adapter reset) counts 0 for this period.
        if (counters.received >= counters.previous_received) received += counters.received - counters.previous_received;
        if (counters.sent >= counters.previous_sent) sent += counters.sent - counters.previous_sent;
    }
    // Divides by the configured period, not by measured time, so calls should come that far apart:
    // 3000000 bytes over 1.5 s give 2000000 per second. A period of 0 leaves both rates at 0.
    if (m_period_seconds > 0.0) {
        metrics.net_down_bps = static_cast<double>(received) / m_period_seconds;
        metrics.net_up_bps = static_cast<double>(sent) / m_period_seconds;
    }

    std::vector<DiskSpace> disks;
    disks.reserve(m_disks.size());
    // A mount point that cannot be read becomes total 0, which choose_disk passes over, so another
    // disk can take its place.
    for (const auto& mount_point : m_disks) disks.push_back(m_sources.disk_space(mount_point).value_or(DiskSpace{}));
    if (auto pick = choose_disk(disks)) {
        const DiskSpace& disk = disks[*pick];
        metrics.disk_total = disk.total;
        metrics.disk_used = disk.available < disk.total ? disk.total - disk.available : 0;
        metrics.disk_percent = percent_of(metrics.disk_used, metrics.disk_total);
    }
    return metrics;
}

asio::awaitable<void> system_metrics_loop(EventSink& events, Guarded<std::optional<SystemMetrics>>& latest_metrics,
                                          Guarded<std::optional<double>>& gpu_sample, MetricsSources sources,
                                          std::chrono::milliseconds period) {
    MetricsSampler sampler(std::move(sources), period);
    // The lambda captures by reference; what it refers to stays alive because this coroutine stays
    // suspended in run_forever while passes run.
    auto pass = [&]() -> asio::awaitable<void> {
        SystemMetrics metrics = sampler.sample();
        metrics.gpu_percent = gpu_sample.get();
        // Stored before the event goes out, so a listener that then looks at `latest_metrics` does
        // not find the sample before.
        latest_metrics.set(metrics);
        std::string payload;
        write_system_metrics(metrics, payload);
        events.emit(system_metrics_event, std::move(payload));
        co_return;
    };
    // The first sample comes one period after the sampler's first CPU reading.
    co_await sleep_for(period);
    co_await run_forever("system metrics", period, std::move(pass));
}

asio::awaitable<void> gpu_sampler_loop(Runtime& runtime, Guarded<std::optional<double>>& gpu_sample,
                                       std::function<std::optional<double>()> read_gpu,
                                       std::chrono::milliseconds period) {
    if (!read_gpu) read_gpu = [] { return gpu_utilisation(); };
    auto pass = [&]() -> asio::awaitable<void> {
        auto reading = co_await runtime.run_blocking(read_gpu);
        // The outer optional is empty when the read failed, the inner when there was no reading.
        // Both store none, so an old figure does not linger in later samples.
        gpu_sample.set(reading ? *reading : std::nullopt);
    };
    co_await run_forever("GPU sampler", period, std::move(pass));
}

}  // namespace norvel
