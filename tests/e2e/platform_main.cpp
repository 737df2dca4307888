// Entry of the platform end-to-end tests. With "--second-start <runtime dir> args..." the program
// plays a later start of the single-instance guard instead: it exits 0 once it handed over.

#include "platform/linux/linux_single_instance.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace norvel {
std::string e2e_self_path;
}

int main(int argc, char** argv) {
    norvel::e2e_self_path = std::filesystem::read_symlink("/proc/self/exe").string();
    if (argc >= 3 && std::strcmp(argv[1], "--second-start") == 0) {
        norvel::LinuxSingleInstance guard({argv[2], std::chrono::milliseconds(5000)});
        norvel::SecondStart start;
        start.args.emplace_back(argv[0]);
        for (int i = 3; i < argc; ++i) start.args.emplace_back(argv[i]);
        start.cwd = std::filesystem::current_path().string();
        auto role = guard.acquire(start);
        if (!role) {
            std::fprintf(stderr, "%s\n", role.error().c_str());
            return 2;
        }
        return *role == norvel::SingleInstance::Role::secondary ? 0 : 3;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
