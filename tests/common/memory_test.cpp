#include "common/memory.hpp"

#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace norvel {
namespace {

// Whether each page of [data, data + pages * page size) is resident in this process, from
// /proc/self/pagemap (bit 63 of each page's entry).
std::vector<bool> resident(const char* data, std::size_t pages) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    std::vector<bool> out;
    if (fd < 0) return out;
    std::vector<std::uint64_t> entries(pages);
    const auto offset = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(data) / page * sizeof(std::uint64_t));
    const auto wanted = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
    if (pread(fd, entries.data(), static_cast<std::size_t>(wanted), offset) == wanted) {
        for (const auto entry : entries) out.push_back((entry >> 63) != 0);
    }
    close(fd);
    return out;
}

TEST(ReleasePages, GivesBackTheWholePagesOfAMappedFileRangeAndKeepsItsBytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    constexpr std::size_t pages = 16;
    std::string content(pages * page, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / page);
    test::TempDir dir;
    const auto path = dir.write_file("image.bin", content);
    // A file in memory (tmpfs, ramfs) has no disk to read a page back from: the system keeps its
    // pages whatever it is asked, so there is nothing to see there.
    struct statfs where {};
    ASSERT_EQ(statfs(path.c_str(), &where), 0);
    if (where.f_type == TMPFS_MAGIC || where.f_type == RAMFS_MAGIC)
        GTEST_SKIP() << "the temporary folder is held in memory";

    // On disk, as a program's image is: the system reclaims no page still waiting to be written.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fsync(fd), 0);
    void* mapped = mmap(nullptr, content.size(), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    const auto* data = static_cast<const char*>(mapped);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < content.size(); i += page) sum += static_cast<unsigned char>(data[i]);
    volatile std::uint64_t sink = sum;  // the pages are read
    (void)sink;
    ASSERT_EQ(resident(data, pages), std::vector<bool>(pages, true));

    // From the middle of the first page to the middle of the last: the pages between are wholly
    // inside. (The system may take the two ends too, with the larger block of pages each lies in:
    // nothing is lost, they are read from the file again.) A page just read may still be queued
    // for the system's lists, so the release is asked again until the pages are gone.
    const auto between_released = [&] {
        const auto now = resident(data, pages);
        return now.size() == pages && std::none_of(now.begin() + 1, now.end() - 1, [](bool in) { return in; });
    };
    EXPECT_TRUE(test::wait_until([&] {
        release_pages(data + page / 2, content.size() - page);
        return between_released();
    })) << "pages still resident";

    EXPECT_EQ(std::memcmp(data, content.data(), content.size()), 0) << "the bytes read back from the file";
    munmap(mapped, content.size());
}

// The program's first trims may come from several threads at once (the first tray frames are drawn
// on workers). Whatever heap the build allocates from, that must neither crash nor lose a block.
TEST(ReleaseFreeHeap, ManyThreadsTrimmingFirstAtOnceKeepTheirBlocks) {
    constexpr int threads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> intact{0};
    std::vector<std::thread> trimmers;
    for (int i = 0; i < threads; ++i) {
        trimmers.emplace_back([&, i] {
            const std::string kept(4096, static_cast<char>('a' + i));
            ++ready;
            while (ready.load() < threads) {
            }
            release_free_heap();
            if (kept == std::string(4096, static_cast<char>('a' + i))) ++intact;
        });
    }
    for (auto& trimmer : trimmers) trimmer.join();
    EXPECT_EQ(intact.load(), threads);
}

}  // namespace
}  // namespace norvel
