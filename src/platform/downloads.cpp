/*
 * Turns a file name suggested by a page into a plain one, then claims a free name for it on disk.
 * download_file_name() only edits text, while reserve_download_file() touches the file system and
 * uses its `name` as given, so a suggested name has to go through the first before it reaches the
 * second.
 */
#include "platform/downloads.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace norvel {
namespace {

constexpr std::size_t max_name_bytes = 200;
constexpr std::size_t max_extension_bytes = 16;
constexpr int max_numbered_names = 10'000;

bool is_space(char c) { return c == ' ' || c == '\t'; }

// `text` cut to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string cut_utf8(std::string text, std::size_t bytes) {
    // `end` is the first byte to drop. While that is a continuation byte (10xxxxxx), the cut would
    // split a character, so it moves back to the lead byte and drops the whole character: "aé" (3
    // bytes) cut to 2 gives "a".
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// Where the extension begins ("." included), or npos: a dot that is not the first character.
std::size_t extension_at(const std::string& name) {
    // Only the last dot counts: "a.tar.gz" has the extension ".gz", so its first numbered name is
    // "a.tar (1).gz".
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

std::string os_failure(const std::filesystem::path& folder, int error) {
    return "cannot save a download in " + folder.string() + ": " + std::system_category().message(error) +
           " (os error " + std::to_string(error) + ")";
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
    std::size_t slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name;
    // Control characters go before the trimming below, so that one in front of a dot or blank
    // cannot shield it.
    for (char c : suggested) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) name.push_back(c);
    }
    std::size_t begin = 0;
    while (begin < name.size() && (is_space(name[begin]) || name[begin] == '.')) ++begin;
    std::size_t end = name.size();
    while (end > begin && is_space(name[end - 1])) --end;
    name = name.substr(begin, end - begin);
    if (name.empty()) return "download";
    if (name.size() > max_name_bytes) {
        std::size_t dot = extension_at(name);
        // A longer "extension" is cut like the rest of the name. With ".csv" on a 250-byte name,
        // the 246 bytes before it are cut to 196, which makes 200 in all.
        std::string extension = dot != std::string::npos && name.size() - dot <= max_extension_bytes ? name.substr(dot) : "";
        name = cut_utf8(name.substr(0, name.size() - extension.size()), max_name_bytes - extension.size()) + extension;
    }
    return name;
}

std::expected<std::filesystem::path, std::string> reserve_download_file(const std::filesystem::path& folder,
                                                                        std::string_view name) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) return std::unexpected(os_failure(folder, made.value()));
    std::string base(name);
    std::size_t dot = extension_at(base);
    std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : base.substr(dot);
    for (int number = 0; number < max_numbered_names; ++number) {
        std::filesystem::path candidate =
            folder / (number == 0 ? base : stem + " (" + std::to_string(number) + ")" + extension);
        // O_EXCL makes the check and the creation one step, so two callers cannot get the same
        // name. The empty file left behind keeps the name taken after the descriptor is closed.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a taken name is worth another number; other errors, such as a denied permission,
        // end the search at once.
        if (errno != EEXIST) return std::unexpected(os_failure(folder, errno));
    }
    return std::unexpected(os_failure(folder, EEXIST));
}

}  // namespace norvel
