#pragma once

// Window requests that every Shell refuses, with the text it must give: the recording fake and
// the Linux backend are checked against the same rows.

#include "platform/shell.hpp"

#include <functional>
#include <string>
#include <vector>

namespace norvel::test {

struct ShellFailureCase {
    const char* why;
    std::function<std::expected<void, std::string>(Shell& shell)> request;
    std::string error;
};

// Expects a window labelled "taken" to exist and none labelled "missing".
inline std::vector<ShellFailureCase> shell_failure_cases() {
    const auto options = [](std::string label, LogicalSize size) {
        WindowOptions o;
        o.label = std::move(label);
        o.page = "index.html";
        o.size = size;
        return o;
    };
    return {
        {"no label", [=](Shell& s) { return s.create_window(options("", {100, 100})); },
         std::string(unlabelled_window_error)},
        {"a taken label", [=](Shell& s) { return s.create_window(options("taken", {100, 100})); },
         window_exists_error("taken")},
        {"a zero size", [=](Shell& s) { return s.create_window(options("new", {0, 100})); },
         std::string(invalid_window_size_error)},
        {"a bad minimum size",
         [=](Shell& s) {
             auto o = options("new", {100, 100});
             o.min_size = LogicalSize{-1, 10};
             return s.create_window(o);
         },
         std::string(invalid_min_window_size_error)},
        {"resize to nothing", [](Shell& s) { return s.set_size("taken", {100, 0}); },
         std::string(invalid_window_size_error)},
        {"a minimum of nothing", [](Shell& s) { return s.set_min_size("taken", {0, 0}); },
         std::string(invalid_window_size_error)},
        {"a missing window", [](Shell& s) { return s.show("missing"); }, no_window_error("missing")},
        {"a bad icon", [](Shell& s) { return s.set_default_window_icon({2, 2, {1, 2, 3}}); },
         std::string(invalid_icon_error)},
    };
}

}  // namespace norvel::test
