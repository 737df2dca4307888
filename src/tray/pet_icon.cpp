/*
 * Turns a pet id, a stage text and a frame number into a tray image, going through a mutex-guarded
 * map before any decoding. A lookup has three outcomes: an entry with pixels is copied out, an
 * empty entry is a known miss and leads to the fallback figure, and no entry makes render() decode
 * the sheet and fill the map for the whole pet. cached() makes the same lookup but stops at the
 * third outcome, so a caller can try it first and run render() on another thread.
 */
#include "tray/pet_icon.hpp"

#include "common/memory.hpp"
#include "shell/assets.hpp"
#include "tray/pet_sprites.hpp"
#include "usage/motion_stage.hpp"

#include <utility>

namespace norvel {

TrayIconFrame icon_frame(const IconPixels& pixels) {
    return TrayIconFrame{tray_icon_side, tray_icon_side, std::vector<std::uint8_t>(pixels.begin(), pixels.end())};
}

PetIconRenderer::PetIconRenderer(PetSheetSource sheets) : m_sheets(std::move(sheets)) {}

PetIconRenderer::KeyView PetIconRenderer::key_of(std::string_view pet_id, std::string_view stage,
                                                 std::uint64_t frame) {
    // The remainder wraps a running number: with 6 frames, number 8 gives index 2. The divisor is
    // at least 1, so this never divides by zero. The key holds views, which suit a lookup but must
    // be copied before they are stored.
    return {pet_id, motion_stage_name(stage), frame % motion_stage_frames(pet_id, stage)};
}

TrayIconFrame PetIconRenderer::render(std::string_view pet_id, std::string_view stage, std::uint64_t frame) {
    const KeyView key = key_of(pet_id, stage, frame);

    bool known_miss = false;
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_cache.find(key); found != m_cache.end()) {
            if (found->second) return icon_frame(*found->second);
            known_miss = true;
        }
    }

    if (!known_miss) {
        // Decoding and scaling run outside the lock; two callers missing the same pet at once
        // both render it, and the second store replaces the first with equal images. The
        // decoded sheet is gone afterwards: only the frames are kept, and the heap gives its
        // pages back.
        auto frames = render_all_frames(pet_id);
        release_free_heap();
        std::optional<IconPixels> result;
        {
            std::lock_guard lock(m_mutex);
            for (auto& [frame_key, pixels] : frames) m_cache.insert_or_assign(std::move(frame_key), pixels);
            auto found = m_cache.find(key);
            // Still absent means the sheet gave no such frame. The miss is stored for this key
            // alone, with its own strings because the views may not outlive the call.
            if (found == m_cache.end())
                found = m_cache.emplace(Key{std::get<0>(key), std::get<1>(key), std::get<2>(key)}, std::nullopt).first;
            // Copied under the lock, because another caller may overwrite the entry once it is
            // released.
            result = found->second;
        }
        if (result) return icon_frame(*result);
    }
    return icon_frame(draw_fallback_figure(pet_id, stage, frame));
}

std::optional<TrayIconFrame> PetIconRenderer::cached(std::string_view pet_id, std::string_view stage,
                                                     std::uint64_t frame) const {
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_cache.find(key_of(pet_id, stage, frame));
        if (found == m_cache.end()) return std::nullopt;
        if (found->second) return icon_frame(*found->second);
    }
    return icon_frame(draw_fallback_figure(pet_id, stage, frame));
}

std::size_t PetIconRenderer::cached_entries() const {
    std::lock_guard lock(m_mutex);
    return m_cache.size();
}

std::vector<std::pair<PetIconRenderer::Key, IconPixels>> PetIconRenderer::render_all_frames(
    std::string_view pet_id) const {
    std::vector<std::pair<Key, IconPixels>> frames;
    const auto layout = pet_sprite_sheet(pet_id);
    if (!layout || !m_sheets) return frames;
    const auto png = m_sheets(layout->stem);
    if (!png) return frames;
    auto made = render_sheet_frames(*png, *layout);
    if (!made) return frames;
    for (SheetFrame& made_frame : *made) {
        // The canonical name goes into the key, matching what key_of() looks up.
        frames.emplace_back(Key{std::string(pet_id), std::string(canonical_motion_stages[made_frame.stage_index]),
                                made_frame.frame},
                            made_frame.pixels);
    }
    return frames;
}

PetSheetSource pet_sheets_from_asset_table(const AssetTable& table) {
    return [&table](std::string_view stem) -> std::optional<std::vector<std::uint8_t>> {
        const std::string plain = "/assets/" + std::string(stem) + "-sprite.png";
        // For the stem "horse", "/assets/horse-sprite-x1.png" matches, while a further slash after
        // the prefix rules a key out.
        const std::string hashed = "/assets/" + std::string(stem) + "-sprite-";
        for (const AssetEntry& entry : table.entries) {
            const bool match = entry.key == plain || (entry.key.starts_with(hashed) && entry.key.ends_with(".png") &&
                                                      entry.key.find('/', hashed.size()) == std::string_view::npos);
            if (!match) continue;
            auto bytes = decode_asset(entry);
            // The first matching entry decides: if it does not decode, the search ends.
            if (!bytes) return std::nullopt;
            return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
        }
        return std::nullopt;
    };
}

}  // namespace norvel
