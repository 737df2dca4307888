#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace norvel {

struct FileFilter {
    std::string name;                     // e.g. "Applications"
    std::vector<std::string> extensions;  // without the dot, e.g. {"exe", "lnk"}
};

struct FileDialogOptions {
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::string> start_folder;  // none: the dialog's default
};

// Native file pickers.
class FileDialog {
public:
    virtual ~FileDialog() = default;

    // Any thread but the main one (the dialog runs on the main thread while the caller blocks).
    // The chosen file's path, or none when the user cancels. Fails when the dialog cannot be
    // shown or the event loop has ended.
    virtual std::expected<std::optional<std::string>, std::string> pick_file(const FileDialogOptions& options) = 0;
};

}  // namespace norvel
