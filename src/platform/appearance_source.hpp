#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace norvel {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The desktop's colours as far as the system tells them; none where it does not, so that the
// caller keeps its own default for that colour.
struct SystemColors {
    std::optional<Rgb> accent;
    std::optional<Rgb> accent_light1;
    std::optional<Rgb> accent_light2;
    std::optional<Rgb> accent_dark1;
    std::optional<Rgb> accent_dark2;
    std::optional<Rgb> background;  // the window background; dark when its luma is low
};

// The system's accent colours and light or dark scheme.
class AppearanceSource {
public:
    using ChangeHandler = std::function<void()>;

    virtual ~AppearanceSource() = default;

    // Any thread. Reads the colours now; nothing is cached. Fails when the system cannot be asked.
    [[nodiscard]] virtual std::expected<SystemColors, std::string> read() = 0;

    // Any thread. `handler` runs on the main thread after each change of the system's colours or
    // scheme, for the life of this source. Fails when changes cannot be followed.
    virtual std::expected<void, std::string> subscribe(ChangeHandler handler) = 0;
};

}  // namespace norvel
