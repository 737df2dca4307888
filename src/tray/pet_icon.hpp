#pragma once

// The tray icon of the pet: one 32 x 32 RGBA frame for a pet id, a motion stage and a frame
// number, cut from the pet's sprite sheet or, without a usable sheet, drawn from shapes. Every
// request yields a frame. The first request for a pet id decodes its sheet once and renders every
// frame of all four stages into the renderer's cache (tens of milliseconds for the largest sheet:
// callers keep it off the main thread); later requests copy a cached frame. The program owns one
// renderer for its run (see the assembly) and hands it to the tray.

#include "platform/tray.hpp"
#include "tray/icon_pixels.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace norvel {

struct AssetTable;

// A tray icon frame: always 32 x 32, 4096 bytes, the form the Tray takes.
using TrayIconFrame = IconImage;

// The frame that carries `pixels`.
[[nodiscard]] TrayIconFrame icon_frame(const IconPixels& pixels);

// The PNG bytes of the sprite sheet with file stem `stem` (see PetSpriteSheet), or none.
using PetSheetSource = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view stem)>;

class PetIconRenderer {
public:
    // `sheets` may be empty: every pet then gets its fallback figure.
    explicit PetIconRenderer(PetSheetSource sheets);

    PetIconRenderer(const PetIconRenderer&) = delete;
    PetIconRenderer& operator=(const PetIconRenderer&) = delete;

    // Any thread. The frame `frame` mod motion_stage_frames(pet_id, stage) of the pet in the
    // canonical form of `stage`. A pet with no sheet, a sheet that does not decode or one smaller
    // than its grid gives the fallback figure, which is not cached (the miss is).
    [[nodiscard]] TrayIconFrame render(std::string_view pet_id, std::string_view stage, std::uint64_t frame);

    // Any thread. The frame render() gives, when it gives it without decoding a sheet: the
    // cached image, or the fallback figure of a pet whose sheet is known to be unusable. None
    // when the pet's frames have not been made yet.
    [[nodiscard]] std::optional<TrayIconFrame> cached(std::string_view pet_id, std::string_view stage,
                                                      std::uint64_t frame) const;

    // Any thread. How many cache entries there are, images and misses.
    [[nodiscard]] std::size_t cached_entries() const;

private:
    // (pet id as requested, canonical stage, frame index)
    using Key = std::tuple<std::string, std::string, std::uint64_t>;
    using KeyView = std::tuple<std::string_view, std::string_view, std::uint64_t>;
    using Entry = std::optional<IconPixels>;

    // The request's key: the canonical stage and the frame index within the stage.
    [[nodiscard]] static KeyView key_of(std::string_view pet_id, std::string_view stage, std::uint64_t frame);

    // Every frame of the pet, or nothing when it has no usable sheet.
    [[nodiscard]] std::vector<std::pair<Key, IconPixels>> render_all_frames(std::string_view pet_id) const;

    PetSheetSource m_sheets;
    mutable std::mutex m_mutex;
    std::map<Key, Entry, std::less<>> m_cache;
};

// The sheets of the embedded assets: the stem's file "/assets/<stem>-sprite-<hash>.png" (or
// "/assets/<stem>-sprite.png"), Brotli-decompressed. `table` must outlive the source.
[[nodiscard]] PetSheetSource pet_sheets_from_asset_table(const AssetTable& table);

}  // namespace norvel
