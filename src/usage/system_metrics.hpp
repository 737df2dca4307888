#pragma once

// The machine's load for the pages: CPU, memory, the largest local disk, network throughput and
// the GPU reading, sampled by `system_metrics_loop` every 1.5 s and sent as "system-metrics".

#include "common/guarded.hpp"
#include "common/runtime.hpp"
#include "platform/event_sink.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

// One sample; written as a JSON object with exactly these keys, in this order.
struct SystemMetrics {
    double cpu_percent = 0.0;        // whole machine over the last period, 0..100
    std::uint64_t mem_used = 0;      // bytes: total minus available
    std::uint64_t mem_total = 0;     // bytes
    double mem_percent = 0.0;        // 0 when mem_total is 0
    std::uint64_t disk_used = 0;     // bytes of the largest listed disk
    std::uint64_t disk_total = 0;
    double disk_percent = 0.0;       // 0 when disk_total is 0
    double net_down_bps = 0.0;       // bytes received per second, all interfaces
    double net_up_bps = 0.0;         // bytes sent per second, all interfaces
    std::optional<double> gpu_percent;  // always written, null when there is no reading

    bool operator==(const SystemMetrics&) const = default;
};

// Appends the sample's compact JSON object to `out`.
void write_system_metrics(const SystemMetrics& metrics, std::string& out);
void write_json_value(std::string& out, const SystemMetrics& metrics);

inline constexpr std::chrono::milliseconds k_metrics_period{1500};
inline constexpr std::chrono::milliseconds k_gpu_period{2000};

// ---- Reading the machine ----------------------------------------------------------------------
// Each reader takes the file it reads, so tests feed fixtures. A file that cannot be read or
// parsed gives none or an empty list.

// Cumulative CPU time of the whole machine, in clock ticks (the "cpu" line of /proc/stat).
struct CpuTimes {
    std::uint64_t busy = 0;   // user, nice, system, irq, softirq, steal
    std::uint64_t total = 0;  // busy plus idle and iowait
};
[[nodiscard]] std::optional<CpuTimes> read_cpu_times(const std::filesystem::path& proc_stat);
[[nodiscard]] std::optional<CpuTimes> parse_cpu_times(std::string_view proc_stat_text);
// Busy share of the time between two readings, percent 0..100; 0 when no time passed or the
// counters went back.
[[nodiscard]] double cpu_usage_between(const CpuTimes& before, const CpuTimes& after);

// Physical memory in bytes (/proc/meminfo: MemTotal and MemAvailable, MemFree on old kernels).
struct MemoryFigures {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};
[[nodiscard]] std::optional<MemoryFigures> read_memory(const std::filesystem::path& meminfo);
[[nodiscard]] std::optional<MemoryFigures> parse_memory(std::string_view meminfo_text);

// Byte counters per network interface (/proc/net/dev); the loopback interface is left out, as
// its traffic never leaves the machine.
struct InterfaceCounters {
    std::string name;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};
[[nodiscard]] std::vector<InterfaceCounters> read_network_counters(const std::filesystem::path& net_dev);
[[nodiscard]] std::vector<InterfaceCounters> parse_network_counters(std::string_view net_dev_text);

// Mount points of the local disks in a mounts table (/proc/self/mounts): block devices under
// /dev, each device once, without optical (iso9660, udf) and read-only image (squashfs) file
// systems. Network, memory (tmpfs, ramfs) and pseudo file systems have no /dev source.
[[nodiscard]] std::vector<std::string> list_local_disks(const std::filesystem::path& mounts);
[[nodiscard]] std::vector<std::string> parse_local_disks(std::string_view mounts_text);

struct DiskSpace {
    std::uint64_t total = 0;
    std::uint64_t available = 0;  // free bytes an unprivileged user may use
};
// statvfs of a mount point; none when it fails.
[[nodiscard]] std::optional<DiskSpace> read_disk_space(const std::string& mount_point);

// Index of the disk to report: the first with the greatest total, never one of total 0.
[[nodiscard]] std::optional<std::size_t> choose_disk(const std::vector<DiskSpace>& disks);

// Where the sampler reads the machine; the defaults are the running system's.
struct MetricsSources {
    std::filesystem::path proc_stat = "/proc/stat";
    std::filesystem::path meminfo = "/proc/meminfo";
    std::filesystem::path net_dev = "/proc/net/dev";
    std::filesystem::path mounts = "/proc/self/mounts";
    std::function<std::optional<DiskSpace>(const std::string& mount_point)> disk_space = read_disk_space;
};

// The state of the metrics loop: the CPU reading before, the interfaces with their counters at
// the last two refreshes, and the disks listed once at construction.
class MetricsSampler {
public:
    // Lists the interfaces and the disks and takes the first CPU reading. `period` is the
    // divisor of the network figures.
    explicit MetricsSampler(MetricsSources sources = {}, std::chrono::milliseconds period = k_metrics_period);

    // Refreshes CPU, memory, network counters and disk space, in this order, and computes the
    // sample; `gpu_percent` is left none.
    [[nodiscard]] SystemMetrics sample();

private:
    struct Interface {
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
        std::uint64_t previous_received = 0;
        std::uint64_t previous_sent = 0;
    };

    void refresh_interfaces();

    MetricsSources m_sources;
    double m_period_seconds;
    std::optional<CpuTimes> m_cpu;
    std::map<std::string, Interface> m_interfaces;
    std::vector<std::string> m_disks;
};

// ---- Loops ----------------------------------------------------------------------------------------

// Never returns. Starts the sampler, then every `period` samples the machine, adds the current
// GPU reading, stores the sample in `latest_metrics` and emits "system-metrics" with it.
asio::awaitable<void> system_metrics_loop(EventSink& events, Guarded<std::optional<SystemMetrics>>& latest_metrics,
                                          Guarded<std::optional<double>>& gpu_sample, MetricsSources sources = {},
                                          std::chrono::milliseconds period = k_metrics_period);

// Never returns. At once and then `period` after each reading, runs `read_gpu` (by default
// `gpu_utilisation`) on the blocking pool and stores its reading, none included; a reading that
// threw counts as none.
asio::awaitable<void> gpu_sampler_loop(
    Runtime& runtime, Guarded<std::optional<double>>& gpu_sample,
    std::function<std::optional<double>()> read_gpu = {}, std::chrono::milliseconds period = k_gpu_period);

}  // namespace norvel
