// The single-instance guard with real processes: a later start hands its arguments over and exits
// 0; the running instance receives them on its main thread.

#include "platform/linux/linux_shell.hpp"
#include "platform/linux/linux_single_instance.hpp"
#include "common/private_file.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include "common/process.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace norvel {

// Set by main(): this test program's own path, to start it again as a later instance.
extern std::string e2e_self_path;

namespace {

using namespace std::chrono_literals;

// The test process plays the first instance and starts its own executable again as the second. The
// main thread runs the shell loop while one thread waits for the child and another watches the
// time. The exit code tells how the loop ended: 0 from the handler, 1 when the child failed, 99
// when the deadline passed.
TEST(linux_single_instance, a_later_start_hands_over_and_exits_zero) {
    test::TempDir dir;
    auto runtime = (dir.path() / "run").string();

    auto created = LinuxShell::create({(dir.path() / "data").string(), (dir.path() / "cache").string(), {}});
    ASSERT_TRUE(created) << created.error();
    LinuxShell& shell = **created;

    LinuxSingleInstance first({runtime, 5000ms});
    std::optional<SecondStart> received;
    std::thread::id received_on;
    // The handler writes to locals captured by reference without a lock. The test reads them only
    // after run() has returned, and checks below that the handler ran on this same thread.
    first.set_handler([&](const SecondStart& start) {
        received = start;
        received_on = std::this_thread::get_id();
        shell.exit(0);
    });
    auto role = first.acquire({{"norvel"}, "/"});
    ASSERT_TRUE(role) << role.error();
    ASSERT_EQ(*role, SingleInstance::Role::primary);
    EXPECT_EQ(::access((runtime + "/instance.sock").c_str(), F_OK), 0);
    // Asked again, the guard answers the role it holds and goes on listening.
    auto again = first.acquire({{"norvel", "--ignored"}, "/"});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, SingleInstance::Role::primary);

    // The outer optional stays empty until run_process returns; the expected inside it then tells
    // a child that ran from one that could not be run.
    std::optional<std::expected<ProcessOutput, ProcessError>> second;
    // The wait for the child needs its own thread, because the main thread must be in shell.run()
    // to receive the arguments. A successful child does not end the loop here; that is left to the
    // handler, so a lost handover runs into the watchdog.
    std::thread starter([&] {
        ProcessCommand command{e2e_self_path, {"--second-start", runtime, "--autostart", "two words", "caf\xc3\xa9"}, {}, {}};
        second = run_process(command, test::test_patience());
        if (!second->has_value() || !(*second)->success()) shell.exit(1);
    });
    std::mutex mutex;
    std::condition_variable stopped_cv;
    bool stopped = false;
    std::thread watchdog([&, deadline = test::test_deadline()] {
        std::unique_lock lock(mutex);
        // The predicate covers a stop signalled before this wait begins, and spurious wakeups. The
        // wait yields false only if stopped is still unset at the deadline.
        if (!stopped_cv.wait_until(lock, deadline, [&] { return stopped; })) shell.exit(99);
    });
    int code = shell.run();
    {
        std::lock_guard lock(mutex);
        stopped = true;
        stopped_cv.notify_all();
    }
    // Both threads use locals of this test, so they are joined before any ASSERT below can return
    // early. Joining starter also makes second safe to read here.
    watchdog.join();
    starter.join();

    EXPECT_EQ(code, 0);
    ASSERT_TRUE(second && second->has_value()) << (second && !second->has_value() ? second->error().message : "");
    EXPECT_EQ((*second)->exit_code, 0) << (*second)->stderr_bytes;
    ASSERT_TRUE(received);
    EXPECT_EQ(received_on, std::this_thread::get_id()) << "delivered on the main thread";
    // The child gets five arguments, but --second-start and the runtime path are not handed over:
    // one leading entry plus the three that follow makes 4.
    ASSERT_EQ(received->args.size(), 4u);
    EXPECT_EQ(received->args[1], "--autostart");
    EXPECT_EQ(received->args[2], "two words");
    EXPECT_EQ(received->args[3], "caf\xc3\xa9");
    EXPECT_FALSE(received->cwd.empty());
}

TEST(linux_single_instance, a_stale_socket_is_replaced) {
    test::TempDir dir;
    auto runtime = (dir.path() / "run").string();
    ASSERT_TRUE(ensure_private_folder(runtime));
    // A socket file left by an instance that died: bound once, nobody listens.
    std::string path = runtime + "/instance.sock";
    // Binding creates the socket file, and closing the descriptor does not remove it, so the path
    // stays occupied with nobody behind it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    LinuxSingleInstance instance({runtime, 2000ms});
    auto role = instance.acquire({{"norvel"}, "/"});
    ASSERT_TRUE(role) << role.error();
    EXPECT_EQ(*role, SingleInstance::Role::primary);
}

TEST(linux_single_instance, a_held_start_lock_is_given_up_on_with_an_error) {
    test::TempDir dir;
    auto runtime = (dir.path() / "run").string();
    ASSERT_TRUE(ensure_private_folder(runtime));
    // Another process of the user takes the start lock and keeps it.
    const std::string lock_path = runtime + "/instance.lock";
    // A flock belongs to the open file description, so this separate open conflicts with the
    // guard's own even within one process.
    const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    LinuxSingleInstance instance({runtime, 300ms});
    auto role = instance.acquire({{"norvel"}, "/"});
    ASSERT_FALSE(role);
    EXPECT_EQ(role.error(), "gave up waiting for " + lock_path + " after 300 ms: another process holds it and has not let go");

    ::close(held);
    // Closing the only descriptor dropped the lock. The same object is asked again, so a timed-out
    // acquire must leave it usable.
    auto after = instance.acquire({{"norvel"}, "/"});
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(*after, SingleInstance::Role::primary) << "once let go, the start goes on";
}

TEST(linux_single_instance, refuses_an_unsafe_runtime_folder) {
    test::TempDir dir;
    auto target = dir.path() / "elsewhere";
    std::filesystem::create_directory(target);
    auto link = dir.path() / "link";
    // The link points to a real directory, so a check that followed links would accept it.
    std::filesystem::create_directory_symlink(target, link);

    LinuxSingleInstance through_link({link.string(), 1000ms});
    auto role = through_link.acquire({{"norvel"}, "/"});
    ASSERT_FALSE(role);
    EXPECT_EQ(role.error(), link.string() + " is not a directory");

    auto wide = dir.path() / "wide";
    // The umask may trim the mode of a new directory, so chmod sets 0777 explicitly.
    std::filesystem::create_directory(wide);
    ::chmod(wide.c_str(), 0777);
    ASSERT_TRUE(ensure_private_folder(wide.string()));
    struct stat info {};
    ::stat(wide.c_str(), &info);
    // The mask drops the file type bits and keeps the permissions for user, group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "our own folder is narrowed to 0700";
}

}  // namespace
}  // namespace norvel
