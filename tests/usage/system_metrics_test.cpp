/*
 * Tests the readers that turn /proc text into CPU, memory, network and disk figures, the sampler
 * that combines two readings into rates, the JSON writer, and the two background loops for system
 * and GPU readings. The readers run on files in a fixture folder; the sampler and the metrics loop
 * run on a writable copy of it, so a test can change a counter between two samples. The loops run
 * on a real Runtime and are followed through recorded events, shared guarded values and call
 * counts, with time limits instead of fixed sleeps. The GPU reader is run against a shell script
 * found through PATH.
 */
#include "usage/system_metrics.hpp"

#include "usage/gpu.hpp"

#include "support/fake_exe.hpp"
#include "support/recording_event_sink.hpp"
#include "support/source_paths.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>

namespace norvel {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Relative to the source tree; fixture() resolves it for reading in place, while FakeMachine
// copies the whole folder.
const std::filesystem::path k_proc_fixture = "tests/usage/fixtures/proc";

std::filesystem::path fixture(const std::string& relative) { return test::source_path(k_proc_fixture / relative); }

// Decimal, and 64 bits wide because 1000 * k_gb is 10^12, far past a 32-bit integer.
constexpr std::uint64_t k_gb = 1'000'000'000;

TEST(system_metrics_readers, read_the_fixture_files) {
    auto cpu = read_cpu_times(fixture("stat"));
    ASSERT_TRUE(cpu.has_value());
    // user nice system irq softirq steal, then idle and iowait; guest is inside user already.
    EXPECT_EQ(cpu->busy, 10132153u + 290696u + 3084719u + 0u + 25195u + 0u);
    // Total is busy plus idle plus iowait: 13532763 + 46828483 + 16683 = 60377929.
    EXPECT_EQ(cpu->total, cpu->busy + 46828483u + 16683u);

    auto memory = read_memory(fixture("meminfo"));
    ASSERT_TRUE(memory.has_value());
    // The file counts in units of 1024 bytes although it labels them kB, so the readers return
    // bytes after multiplying.
    EXPECT_EQ(memory->total, 16318412ull * 1024u);
    EXPECT_EQ(memory->available, 9843200ull * 1024u);

    auto interfaces = read_network_counters(fixture("net/dev"));
    // An ASSERT, because the lines below index both entries and would read past the end of a
    // shorter list.
    ASSERT_EQ(interfaces.size(), 2u) << "loopback left out";
    EXPECT_EQ(interfaces[0].name, "eth0");
    EXPECT_EQ(interfaces[0].received, 1000000000u);
    EXPECT_EQ(interfaces[0].sent, 200000000u);
    EXPECT_EQ(interfaces[1].name, "wlan0");
    EXPECT_EQ(interfaces[1].received, 5000000u);
    EXPECT_EQ(interfaces[1].sent, 1000000u);

    // The kernel writes a space in a mount point as \040 in this table, so the name with a plain
    // space in it also checks the decoding.
    EXPECT_EQ(list_local_disks(fixture("mounts")),
              (std::vector<std::string>{"/", "/boot/efi", "/media/u/My Backup"}))
        << "no pseudo, memory, network, optical or image file systems; a device once";

    // A file that cannot be read gives no value from the readers of one figure and an empty list
    // from the readers of several; none of them may throw here.
    EXPECT_EQ(read_cpu_times(fixture("missing")), std::nullopt);
    // Counters whose sums pass 2^64 are refused rather than wrapped into busy > total.
    EXPECT_EQ(parse_cpu_times("cpu 18446744073709551615 1 1 1 1 1 1 1\n"), std::nullopt);
    // The fourth number is idle. Busy is just 6 here and fits, so this line overflows in the
    // total, while the one above already overflows in the busy sum.
    EXPECT_EQ(parse_cpu_times("cpu 1 1 1 18446744073709551615 1 1 1 1\n"), std::nullopt);
    EXPECT_EQ(read_memory(fixture("missing")), std::nullopt);
    EXPECT_TRUE(read_network_counters(fixture("missing")).empty());
    EXPECT_TRUE(list_local_disks(fixture("missing")).empty());
}

TEST(system_metrics_readers, memory_without_available_uses_free) {
    TempDir dir;
    // With no MemAvailable line the reader has to fall back to MemFree, 250 * 1024 = 256000 bytes.
    auto path = dir.write_file("meminfo", "MemTotal: 1000 kB\nMemFree: 250 kB\n");
    auto memory = read_memory(path);
    ASSERT_TRUE(memory.has_value());
    EXPECT_EQ(memory->available, 250u * 1024u);
    EXPECT_EQ(read_memory(dir.write_file("garbage", "not meminfo\n")), std::nullopt);
}

// Each pair is busy, then total. The first case gives (150 - 100) / (1100 - 1000) = 50 %. Equal
// totals would divide by zero, and totals that went back would wrap in unsigned subtraction, so
// both must come out as 0.
TEST(system_metrics_readers, cpu_usage_between_two_readings) {
    struct Case {
        CpuTimes before;
        CpuTimes after;
        double percent;
        const char* why;
    } cases[] = {
        {{100, 1000}, {150, 1100}, 50.0, "half of the new time busy"},
        {{100, 1000}, {100, 1000}, 0.0, "no time passed"},
        {{100, 1000}, {90, 900}, 0.0, "counters went back"},
        {{0, 0}, {400, 400}, 100.0, "all busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_DOUBLE_EQ(cpu_usage_between(c.before, c.after), c.percent);
    }
}

// Each disk is its total, then its available bytes, and the result is an index into the list. In
// the second case the later disk has more space available, yet index 0 is expected: available
// space does not break a tie.
TEST(system_metrics_readers, choose_disk_takes_the_first_largest) {
    struct Case {
        std::vector<DiskSpace> disks;
        std::optional<std::size_t> pick;
        const char* why;
    } cases[] = {
        {{{500 * k_gb, 1}, {1000 * k_gb, 1}}, 1, "the 1 TB disk over the 500 GB one"},
        {{{500 * k_gb, 1}, {500 * k_gb, 2}}, 0, "equal sizes: the first listed"},
        {{{0, 0}, {0, 0}}, std::nullopt, "a disk of total 0 is never picked"},
        {{}, std::nullopt, "no disks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(choose_disk(c.disks), c.pick);
    }
}

// The machine files of the fixture in a folder the test may change, with fake disk sizes.
struct FakeMachine {
    TempDir dir;
    // Keyed by mount point and looked up at each call, so a test may fill it after construction
    // but has to do so before the sampler asks. A mount point not listed here has no readable
    // size.
    std::map<std::string, DiskSpace> disks;

    FakeMachine() { test::copy_fixture(k_proc_fixture, dir.path()); }

    // The disk_space callback holds a pointer to this object, so the machine must outlive any
    // sampler or loop given these sources and must not be moved meanwhile. The tests declare it
    // first for that reason.
    MetricsSources sources() {
        MetricsSources sources;
        sources.proc_stat = dir.path() / "stat";
        sources.meminfo = dir.path() / "meminfo";
        sources.net_dev = dir.path() / "net" / "dev";
        sources.mounts = dir.path() / "mounts";
        sources.disk_space = [this](const std::string& mount_point) -> std::optional<DiskSpace> {
            auto found = disks.find(mount_point);
            if (found == disks.end()) return std::nullopt;
            return found->second;
        };
        return sources;
    }

    // Replaces the whole net/dev file. Received bytes are the first number after the colon and
    // sent bytes the ninth. The loopback counters are so large that counting them would be plain
    // to see, and wlan0 has a fixed sent count, so sent traffic changes through eth0 alone.
    void write_counters(std::uint64_t eth0_rx, std::uint64_t eth0_tx, std::uint64_t wlan0_rx) {
        dir.write_file("net/dev",
                       "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n"
                       "    lo: 99999999999 1 0 0 0 0 0 0 99999999999 1 0 0 0 0 0 0\n"
                       "  eth0: " + std::to_string(eth0_rx) + " 1 0 0 0 0 0 0 " + std::to_string(eth0_tx) +
                           " 1 0 0 0 0 0 0\n"
                           " wlan0: " + std::to_string(wlan0_rx) + " 1 0 0 0 0 0 0 1000000 1 0 0 0 0 0 0\n");
    }
};

TEST(metrics_sampler, samples_every_figure) {
    FakeMachine machine;
    machine.disks = {{"/", {500 * k_gb, 200 * k_gb}},
                     {"/boot/efi", {k_gb / 2, k_gb / 4}},
                     {"/media/u/My Backup", {1000 * k_gb, 250 * k_gb}}};
    // The expected rates hold only if the constructor takes the first reading, so the files must
    // be changed after this line. The period passed here is also the divisor of the rates, not the
    // time that really passed, which is why no test of the sampler sleeps.
    MetricsSampler sampler(machine.sources(), 1500ms);

    // During the period: 3,000,000 bytes in over both interfaces, 600,000 out; loopback traffic
    // does not count. The CPU was busy for 300 of 1000 ticks.
    machine.write_counters(1000000000 + 2000000, 200000000 + 600000, 5000000 + 1000000);
    // Against the fixture, user time grew by 300 and idle time by 700; the other fields are the
    // same.
    machine.dir.write_file("stat", "cpu  10132453 290696 3084719 46829183 16683 0 25195 0 175628 0\n");
    SystemMetrics metrics = sampler.sample();

    EXPECT_DOUBLE_EQ(metrics.cpu_percent, 30.0);
    EXPECT_EQ(metrics.mem_total, 16318412ull * 1024u);
    // Used memory is total minus available, not total minus free.
    EXPECT_EQ(metrics.mem_used, (16318412ull - 9843200ull) * 1024u);
    EXPECT_DOUBLE_EQ(metrics.mem_percent, (16318412.0 - 9843200.0) / 16318412.0 * 100.0);
    // 3,000,000 bytes over 1.5 seconds; the 600,000 sent bytes give 400,000 in the same way.
    EXPECT_DOUBLE_EQ(metrics.net_down_bps, 2000000.0);
    EXPECT_DOUBLE_EQ(metrics.net_up_bps, 400000.0);
    EXPECT_EQ(metrics.disk_total, 1000 * k_gb) << "the largest disk";
    // Used is total minus available, 1000 - 250 = 750 GB, of the one disk picked by size and not
    // summed over all three.
    EXPECT_EQ(metrics.disk_used, 750 * k_gb);
    EXPECT_DOUBLE_EQ(metrics.disk_percent, 75.0);
    // The sampler leaves the GPU figure empty; system_metrics_loop fills it from the value shared
    // with it.
    EXPECT_EQ(metrics.gpu_percent, std::nullopt);

    // Next period: eth0 was reset (its counter went back), wlan0 moved on.
    machine.write_counters(10, 200000000 + 600000, 5000000 + 1000000 + 1500);
    metrics = sampler.sample();
    // eth0 counts as 0 for this period instead of a wrapped difference, and wlan0 adds 1500 bytes
    // over 1.5 seconds. This also shows that each sample becomes the starting point of the next.
    EXPECT_DOUBLE_EQ(metrics.net_down_bps, 1000.0);
    EXPECT_DOUBLE_EQ(metrics.net_up_bps, 0.0);
    EXPECT_DOUBLE_EQ(metrics.cpu_percent, 0.0) << "no CPU time passed";
}

TEST(metrics_sampler, empty_machine_gives_zeros_not_division_by_zero) {
    FakeMachine machine;
    machine.dir.write_file("meminfo", "MemTotal: 0 kB\nMemAvailable: 0 kB\n");
    // A lone proc mount leaves no local disk, so there is nothing to pick and the disk figures
    // must stay 0.
    machine.dir.write_file("mounts", "proc /proc proc rw 0 0\n");
    MetricsSampler sampler(machine.sources(), 1500ms);
    SystemMetrics metrics = sampler.sample();
    EXPECT_EQ(metrics.mem_total, 0u);
    EXPECT_EQ(metrics.mem_percent, 0.0);
    EXPECT_EQ(metrics.disk_used, 0u);
    EXPECT_EQ(metrics.disk_total, 0u);
    EXPECT_EQ(metrics.disk_percent, 0.0);
    EXPECT_EQ(metrics.net_down_bps, 0.0) << "interfaces seen first start with equal counters";
}

TEST(system_metrics_json, writes_every_key_in_order) {
    // The values follow the declaration order of the members and are all different, so two swapped
    // keys would show in the text. Whole doubles are expected with a decimal point, 75.0 and not
    // 75.
    SystemMetrics metrics{12.5, 3, 4, 75.0, 5, 10, 50.0, 1536.5, 0.0, std::nullopt};
    std::string out;
    write_system_metrics(metrics, out);
    EXPECT_EQ(out,
              "{\"cpu_percent\":12.5,\"mem_used\":3,\"mem_total\":4,\"mem_percent\":75.0,\"disk_used\":5,"
              "\"disk_total\":10,\"disk_percent\":50.0,\"net_down_bps\":1536.5,\"net_up_bps\":0.0,"
              "\"gpu_percent\":null}");

    metrics.gpu_percent = 37.0;
    // JSON has no NaN, so the writer must put null there to keep the text parseable.
    metrics.cpu_percent = std::numeric_limits<double>::quiet_NaN();
    out.clear();
    write_system_metrics(metrics, out);
    EXPECT_TRUE(out.starts_with("{\"cpu_percent\":null,")) << out;
    EXPECT_TRUE(out.ends_with(",\"gpu_percent\":37.0}")) << out;
}

// The sink, the guarded values and the machine are declared outside the inner block, so the
// Runtime running the loop is gone before they are.
TEST(system_metrics_loop, stores_and_emits_each_sample_with_the_gpu_reading) {
    FakeMachine machine;
    machine.disks = {{"/", {100, 25}}};
    test::RecordingEventSink events;
    Guarded<std::optional<SystemMetrics>> latest;
    Guarded<std::optional<double>> gpu(std::optional<double>(37.5));
    {
        Runtime runtime(1, 1);
        runtime.spawn("system metrics", system_metrics_loop(events, latest, gpu, machine.sources(), 20ms));
        ASSERT_TRUE(events.wait_for("system-metrics", 1));
        gpu.set(std::nullopt);
        const auto seen = events.count("system-metrics");
        // The loop may have read the old GPU value before it was cleared and emit that sample
        // after the count was taken. Waiting for two more events makes sure that the last one was
        // sampled after the change.
        ASSERT_TRUE(events.wait_for("system-metrics", seen + 2));
        // Stops the loop before the checks, so that no further sample can come between the last
        // payload and the stored value compared with it.
        runtime.stop();
    }
    auto payloads = events.payloads("system-metrics");
    ASSERT_GE(payloads.size(), 3u);
    EXPECT_EQ(payloads.front()["gpu_percent"], 37.5);
    EXPECT_EQ(payloads.front()["disk_total"], 100);
    EXPECT_EQ(payloads.front()["disk_percent"], 75.0);
    EXPECT_TRUE(payloads.back().contains("gpu_percent")) << "the key stays without a reading";
    EXPECT_TRUE(payloads.back()["gpu_percent"].is_null());

    auto stored = latest.get();
    ASSERT_TRUE(stored.has_value());
    std::string written;
    write_system_metrics(*stored, written);
    // Compared as parsed JSON, so that the order of the keys plays no part here.
    EXPECT_EQ(nlohmann::json::parse(written), payloads.back()) << "the last sample is the stored one";
}

TEST(gpu_sampler_loop, stores_each_reading_and_none_for_a_failure) {
    Guarded<std::optional<double>> gpu;
    std::atomic<int> calls{0};
    std::promise<void> release;
    // A shared future can be waited on again and again: once released, the third and later calls
    // pass the wait at once.
    std::shared_future<void> released = release.get_future().share();
    // The second reading waits until the test has seen the first, then throws.
    auto read_gpu = [&calls, released]() -> std::optional<double> {
        int call = ++calls;
        if (call == 1) return 42.0;
        released.wait();
        if (call == 2) throw std::runtime_error("tool crashed");
        return std::nullopt;
    };
    // Needs both the value and a least number of calls. The count goes up when a reading starts,
    // before its result is stored, so the count alone would be too early; the value alone could
    // not show that the loop called again after the exception.
    auto wait_for_value = [&](std::optional<double> wanted, int min_calls) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!(calls >= min_calls && gpu.get() == wanted)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    };
    Runtime runtime(1, 1);
    // The lambda refers to `calls`, and the loop to `gpu`, so both are declared before the Runtime
    // and outlive it.
    runtime.spawn("GPU sampler", gpu_sampler_loop(runtime, gpu, read_gpu, 10ms));
    EXPECT_TRUE(wait_for_value(42.0, 1)) << "the first reading comes at once";
    release.set_value();
    EXPECT_TRUE(wait_for_value(std::nullopt, 2)) << "a reading that threw counts as none";
    EXPECT_TRUE(wait_for_value(std::nullopt, 4)) << "the loop goes on";
    runtime.stop();
}

TEST(gpu_utilisation, reads_the_first_gpu_from_a_fake_tool) {
    TempDir dir;
    test::PathOverride path(dir.path(), true);
    // Fails unless called with exactly the two query arguments.
    const std::string check_args =
        "[ $# -eq 2 ] && [ \"$1\" = --query-gpu=utilization.gpu ] && "
        "[ \"$2\" = --format=csv,noheader,nounits ] || exit 9\n";
    // Each body follows the argument check, which exits with 9 on a mismatch, so wrong arguments
    // would turn the 37, 100 and 0 cases into no reading. The bodies use shell built-ins and one
    // absolute path, so they need nothing else from PATH. The exec makes the sleep take over the
    // shell's own process, so killing that process leaves no sleeping child.
    struct Case {
        std::string body;
        std::optional<double> reading;
        const char* why;
        // Only the hung tool meets the limit; the others answer at once, on a busy machine too.
        std::chrono::milliseconds limit = 10s;
    } cases[] = {
        {"echo 37; echo 12", 37.0, "first GPU of two"},
        {"printf ' 105 \\r\\n'", 100.0, "trimmed and clamped down"},
        {"echo -3", 0.0, "clamped up"},
        {"echo '[N/A]'", std::nullopt, "not a number"},
        {"printf '\\377\\376garbage'", std::nullopt, "garbage bytes"},
        {"echo 50; exit 1", std::nullopt, "non-zero exit discards the number"},
        {":", std::nullopt, "no output"},
        {"exec /bin/sleep 60", std::nullopt, "a hung tool is killed at the time limit", 300ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::write_fake_executable(dir.path(), "nvidia-smi", check_args + c.body);
        EXPECT_EQ(gpu_utilisation(c.limit), c.reading);
    }
    // The folder stays on PATH, so this checks a failed lookup and not a tool that fails.
    std::filesystem::remove(dir.path() / "nvidia-smi");
    EXPECT_EQ(gpu_utilisation(10s), std::nullopt) << "no tool on PATH";
}

TEST(gpu_utilisation, parses_the_first_line) {
    // Numbers too large or too small for a double still count: 1e400 clamps to 100 and 1e-400 to
    // 0. NaN has to be refused explicitly, since comparisons with it are false and a clamp would
    // let it through. An empty first line is not skipped in search of a later number.
    struct Case {
        const char* output;
        std::optional<double> reading;
        const char* why;
    } cases[] = {
        {"37\n12\n", 37.0, "first line only"},
        {"  42.5  \r\n", 42.5, "white space and CR"},
        {"+7", 7.0, "leading plus"},
        {"1e400", 100.0, "beyond a double"},
        {"1e-400", 0.0, "next to zero"},
        {"nan", std::nullopt, "NaN is no reading"},
        {"inf", 100.0, "infinity clamps"},
        {"", std::nullopt, "empty"},
        {"\n37", std::nullopt, "empty first line"},
        {"37 %", std::nullopt, "trailing text"},
        {"[Not Supported]", std::nullopt, "unsupported GPU"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(parse_gpu_utilisation(c.output), c.reading);
    }
}

}  // namespace
}  // namespace norvel
