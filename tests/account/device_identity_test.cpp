/*
 * Runs device_identity against folders under a temporary directory and checks both the returned
 * record and the files it leaves behind. A fixture fills in the sources (profile, roaming folder,
 * names, machine id path) and points PATH at a bin folder, where a test can put scripts that act
 * as reg.exe and cmd.exe. Each such test arranges files, scripts or sources first and then makes
 * the call, because the call itself reads, creates or replaces the id and salt files. The smaller
 * helpers for hashing, UUID text and parsing reg output are checked directly, without a fixture.
 */
#include "account/device_identity.hpp"

#include "common/crypto.hpp"
#include "platform/system_facts.hpp"
#include "support/fake_exe.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace norvel {
namespace {

// A machine without reg.exe and cmd.exe, whose identity files live in a test folder.
struct IdentityFixture {
    // Declared first because the initialisers of the two members below read dir.path(), and
    // members are built in declaration order. It is also destroyed last, after PATH has been
    // restored.
    test::TempDir dir;
    test::PathOverride no_programs{dir.path() / "bin", true};
    DeviceIdentitySources sources = make_sources();

    DeviceIdentitySources make_sources() const {
        DeviceIdentitySources s;
        s.profile = dir.path() / "profile";
        s.roaming_app_data = dir.path() / "roaming";
        s.computer_name = "DESKTOP-42";
        s.user_name = "ada";
        // Only the path is set here. No such file exists until a test writes one, so by default
        // there is no machine id to derive from.
        s.machine_id_file = dir.path() / "machine-id";
        s.system_version = "Linux 6.1.0-test";
        return s;
    }
    std::filesystem::path profile_file(std::string_view name) const { return dir.path() / "profile" / ".norvel" / name; }
};

TEST(device_identity, hashing_with_fixed_salts) {
    std::string hex;
    // The length is given because the bytes start with a zero, which would otherwise end the
    // string at once. The byte 0x0f must come out as two digits, "0f".
    push_hex(hex, std::string("\x00\x0f\xa0", 3));
    EXPECT_EQ(hex, "000fa0");
    // The hashed text is a fixed prefix, the platform and the seed joined by dots. Changing any
    // part of it would give existing machines a new id.
    EXPECT_EQ(derive_device_id("linux", "0123"), sha256_hex("norvel.device.linux.0123"));
    const std::string salt = "8f7a1c2e-3b4d-4e5f-9a6b-7c8d9e0f1a2b";
    EXPECT_EQ(hostname_hash(salt, "DESKTOP-42"), [&] {
        std::string text;
        push_hex(text, hmac_sha256(salt, "DESKTOP-42"));
        return text;
    }());
    EXPECT_EQ(hostname_hash(salt, "  DESKTOP-42 \n"), hostname_hash(salt, "DESKTOP-42")) << "trimmed";
    EXPECT_NE(hostname_hash(salt, "desktop-42"), hostname_hash(salt, "DESKTOP-42")) << "case kept";
    EXPECT_NE(hostname_hash("other-salt", "DESKTOP-42"), hostname_hash(salt, "DESKTOP-42"));
    // Two bytes are forced whatever the input: the seventh keeps its low half under a 4 (0xff
    // becomes 4f, 0x00 becomes 40), and the ninth gets the top bits 10 (0xff becomes bf, 0x00
    // becomes 80).
    EXPECT_EQ(uuid_v4_text(std::string(16, '\xff')), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    EXPECT_EQ(uuid_v4_text(std::string(16, '\0')), "00000000-0000-4000-8000-000000000000");
}

TEST(device_identity, machine_guid_from_reg_output) {
    // The value name matches in any letter case, the first matching line wins, and the GUID is the
    // last field of that line. In the third row an em space in UTF-8 separates X from Y, so
    // Unicode white space splits fields too and the result is Y.
    struct Row {
        const char* output;
        std::optional<std::string> guid;
    } rows[] = {
        {"\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n    MachineGuid    REG_SZ    "
         "4C4C4544-0042-3510-8052-B4C04F4E4B32\r\n\r\n",
         "4C4C4544-0042-3510-8052-B4C04F4E4B32"},
        {"    machineguid    REG_SZ    abc\n    MachineGuid    REG_SZ    later\n", "abc"},
        {"MACHINEGUID REG_SZ X\xe2\x80\x83Y", "Y"},
        {"nothing here\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.output);
        EXPECT_EQ(machine_guid_from_reg_output(row.output), row.guid);
    }
}

TEST(device_identity, created_once_and_read_back) {
    IdentityFixture f;
    // The script exits with 1 unless it gets exactly this query, so a changed command line shows
    // up as a different device id. Its value ends in a carriage return, which must not get into
    // the hash.
    test::write_fake_executable(f.dir.path() / "bin", "reg.exe",
                                "[ \"$1 $2 $3 $4\" = 'query HKLM\\SOFTWARE\\Microsoft\\Cryptography /v MachineGuid' ] "
                                "|| exit 1\nprintf '    MachineGuid    REG_SZ    GUID-1\\r\\n'");
    // The output begins with an empty line, so the version has to be taken from the first line
    // with text, without its carriage return.
    test::write_fake_executable(f.dir.path() / "bin", "cmd.exe",
                                "[ \"$1 $2\" = '/C ver' ] || exit 1\nprintf '\\r\\nMicrosoft Windows [Version 10.0]\\r\\n'");
    const DeviceIdentity first = device_identity(f.sources);
    EXPECT_EQ(first.device_id, sha256_hex("norvel.device.linux.GUID-1"));
    EXPECT_EQ(first.platform, "linux");
    EXPECT_EQ(first.role, "controller");
    EXPECT_EQ(first.app_version, "26.47.5");
    EXPECT_EQ(first.os_version, "Microsoft Windows [Version 10.0]");
    EXPECT_EQ(first.arch, build_architecture());
    EXPECT_EQ(first.storage_path, f.profile_file("device-id").string());
    ASSERT_TRUE(first.hostname_hash);
    // Hashing again with the salt read from disk proves that the stored salt is the one that was
    // used.
    EXPECT_EQ(*first.hostname_hash, hostname_hash(read_identity_file(f.profile_file("hostname-salt")).value(), "DESKTOP-42"));

    EXPECT_EQ(test::file_text(f.profile_file("device-id")), first.device_id + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(f.profile_file("hostname-salt").c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: only the owner may read or
    // write the salt.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string salt = read_identity_file(f.profile_file("hostname-salt")).value();
    EXPECT_EQ(salt.size(), 36u);
    // Index 14 follows 8 digits, a dash, 4 digits and a dash. It is the version digit of a random
    // UUID.
    EXPECT_EQ(salt[14], '4');

    // The id would come out the same if it were derived again from GUID-1. The salt is random, so
    // a second creation would show in hostname_hash.
    EXPECT_EQ(device_identity(f.sources), first) << "read back, not made again";
    std::string json;
    write_json_value(json, first);
    // Only the start of the text is compared, as the architecture that follows depends on the
    // build.
    EXPECT_TRUE(json.starts_with(R"({"deviceId":")" + first.device_id + R"(","platform":"linux","role":"controller",)"
                                 R"("appVersion":"26.47.5","osVersion":"Microsoft Windows [Version 10.0]","arch":")"))
        << json;
}

TEST(device_identity, files_and_fallbacks) {
    {
        // Blank file: a new id is derived and written over it; the system's machine id stands in
        // for reg.exe, its version line for cmd.exe.
        IdentityFixture f;
        f.dir.write_file("profile/.norvel/device-id", "  \n");
        f.dir.write_file("machine-id", "abc123\n");
        const DeviceIdentity identity = device_identity(f.sources);
        EXPECT_EQ(identity.device_id, sha256_hex("norvel.device.linux.abc123"));
        EXPECT_EQ(test::file_text(f.profile_file("device-id")), identity.device_id + "\n");
        EXPECT_EQ(identity.os_version, "Linux 6.1.0-test");
    }
    {
        IdentityFixture f;
        f.dir.write_file("profile/.norvel/device-id", "  not-hex \n");
        EXPECT_EQ(device_identity(f.sources).device_id, "not-hex") << "any non-blank text is the id";
        EXPECT_EQ(test::file_text(f.profile_file("device-id")), "  not-hex \n") << "nothing rewritten";
    }
    {
        IdentityFixture f;
        // Nothing is stored in the profile here, so the search goes on to the roaming folder and
        // keeps using what it finds there.
        f.dir.write_file("roaming/Norvel/device-id", "roamed");
        const DeviceIdentity identity = device_identity(f.sources);
        EXPECT_EQ(identity.device_id, "roamed");
        EXPECT_EQ(identity.storage_path, (f.dir.path() / "roaming" / "Norvel" / "device-id").string());
        EXPECT_FALSE(std::filesystem::exists(f.profile_file("device-id"))) << "no copy in the profile";
    }
    {
        IdentityFixture f;
        // Without a profile folder a new id is created in the roaming folder instead.
        f.sources.profile.reset();
        const DeviceIdentity identity = device_identity(f.sources);
        EXPECT_EQ(identity.storage_path, (f.dir.path() / "roaming" / "Norvel" / "device-id").string());
    }
    {
        // Nowhere to keep the files: a fresh seed and salt every time.
        IdentityFixture f;
        f.sources.profile.reset();
        f.sources.roaming_app_data.reset();
        const DeviceIdentity a = device_identity(f.sources);
        const DeviceIdentity b = device_identity(f.sources);
        EXPECT_EQ(a.storage_path, std::nullopt);
        // An id is still made when it cannot be stored: 64 hex digits, the length of a SHA-256
        // hash.
        EXPECT_EQ(a.device_id.size(), 64u);
        EXPECT_NE(a.device_id, b.device_id) << "the fallback seed holds the time";
        EXPECT_NE(a.hostname_hash, b.hostname_hash) << "a new salt every call";
    }
    {
        IdentityFixture f;
        f.sources.computer_name = "   ";
        EXPECT_EQ(device_identity(f.sources).hostname_hash, std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(f.profile_file("hostname-salt"))) << "no salt without a name";
    }
    {
        // A failing reg.exe gives no GUID: the fallback seed, not the machine id file.
        IdentityFixture f;
        // The machine id is present on purpose. It serves when reg.exe cannot be found, as in the
        // first block, but not when reg.exe runs and fails.
        f.dir.write_file("machine-id", "abc123\n");
        test::write_fake_executable(f.dir.path() / "bin", "reg.exe", "exit 1");
        // Here cmd.exe runs but prints only blanks, which gives the bare platform name and not the
        // system version line from the sources.
        test::write_fake_executable(f.dir.path() / "bin", "cmd.exe", "printf '  \\n'");
        const DeviceIdentity identity = device_identity(f.sources);
        EXPECT_NE(identity.device_id, sha256_hex("norvel.device.linux.abc123"));
        EXPECT_EQ(identity.os_version, "linux") << "an empty ver line";
    }
}

// What others planted in the identity folders is never read, written through or waited on.
TEST(device_identity, planted_links_and_pipes_are_left_alone) {
    enum class Plant { file_link, folder_link, pipe };
    struct Row {
        Plant plant;
        const char* stored_in;  // the folder that holds the id afterwards
        const char* why;
    } rows[] = {
        {Plant::file_link, "profile/.norvel", "a link at device-id is replaced, its target untouched"},
        {Plant::folder_link, "roaming/Norvel", "a linked .norvel is passed over"},
        {Plant::pipe, "profile/.norvel", "a pipe at device-id does not hold the caller up"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        IdentityFixture f;
        // Gives the new id a known value, so that an id taken from the planted file would differ
        // from it.
        f.dir.write_file("machine-id", "abc123\n");
        // This file lies outside both identity folders. The file link points at it and the folder
        // link at its parent.
        const auto planted = f.dir.write_file("elsewhere/device-id", "planted-id\n");
        std::filesystem::create_directories(f.dir.path() / "profile");
        if (row.plant == Plant::folder_link) {
            std::filesystem::create_directory_symlink(planted.parent_path(), f.dir.path() / "profile" / ".norvel");
        } else {
            std::filesystem::create_directories(f.profile_file("device-id").parent_path());
            if (row.plant == Plant::file_link) std::filesystem::create_symlink(planted, f.profile_file("device-id"));
            if (row.plant == Plant::pipe) {
                ASSERT_EQ(::mkfifo(f.profile_file("device-id").c_str(), 0600), 0);
            }
        }

        // Opening a pipe for reading can block until somebody writes, so the call runs on its own
        // thread and the test waits with a limit.
        auto identity = std::async(std::launch::async, [&] { return device_identity(f.sources); });
        if (identity.wait_for(std::chrono::seconds(10) * test::test_time_scale()) != std::future_status::ready) {
            // A future from std::async waits for its thread when destroyed, so without this write
            // the failing test would hang on return.
            std::ofstream(f.profile_file("device-id")) << "x";  // lets a blocked reader go
            FAIL() << "reading the identity blocked";
        }
        const DeviceIdentity result = identity.get();
        EXPECT_EQ(result.device_id, sha256_hex("norvel.device.linux.abc123"));
        const auto stored = f.dir.path() / row.stored_in / "device-id";
        EXPECT_EQ(result.storage_path, stored.string());
        // is_symlink looks at the entry itself, so this shows that the link was replaced by a file
        // of its own.
        EXPECT_FALSE(std::filesystem::is_symlink(stored));
        EXPECT_EQ(test::file_text(stored), result.device_id + "\n");
        EXPECT_EQ(test::file_text(planted), "planted-id\n");
        // A salt or id file written through the linked folder would add a second entry here.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(planted.parent_path()), {}), 1)
            << "nothing was written into the link's target";
    }
}

}  // namespace
}  // namespace norvel
