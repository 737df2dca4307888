#include "tray/pet_icon.hpp"

#include "shell/assets.hpp"
#include "tray/pet_sprites.hpp"
#include "usage/motion_stage.hpp"

#include <utility>

namespace norvel {

TrayIconFrame icon_frame(const IconPixels& pixels) {
    return TrayIconFrame{tray_icon_side, tray_icon_side, std::vector<std::uint8_t>(pixels.begin(), pixels.end())};
}

PetIconRenderer::PetIconRenderer(PetSheetSource sheets) : m_sheets(std::move(sheets)) {}

TrayIconFrame PetIconRenderer::render(std::string_view pet_id, std::string_view stage, std::uint64_t frame) {
    const std::string_view canonical = motion_stage_name(stage);
    const std::uint64_t index = frame % motion_stage_frames(pet_id, stage);
    const Key key{std::string(pet_id), std::string(canonical), index};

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
        // both render it, and the second store replaces the first with equal images.
        auto frames = render_all_frames(pet_id);
        std::optional<IconPixels> result;
        {
            std::lock_guard lock(m_mutex);
            for (auto& [frame_key, pixels] : frames) m_cache.insert_or_assign(std::move(frame_key), pixels);
            auto found = m_cache.try_emplace(key, std::nullopt).first;
            result = found->second;
        }
        if (result) return icon_frame(*result);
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
    const auto sheet = decode_png_rgba(*png);
    if (!sheet || sheet->width < layout->columns || sheet->height < layout->rows) return frames;

    for (std::size_t stage = 0; stage < canonical_motion_stages.size(); ++stage) {
        const std::uint64_t count = stage == 0 || layout->frames_per_stage == 0 ? 1 : layout->frames_per_stage;
        for (std::uint64_t f = 0; f < count; ++f) {
            frames.emplace_back(Key{std::string(pet_id), std::string(canonical_motion_stages[stage]), f},
                                render_sheet_frame(*sheet, *layout, stage, f));
        }
    }
    return frames;
}

PetSheetSource pet_sheets_from_asset_table(const AssetTable& table) {
    return [&table](std::string_view stem) -> std::optional<std::vector<std::uint8_t>> {
        const std::string plain = "/assets/" + std::string(stem) + "-sprite.png";
        const std::string hashed = "/assets/" + std::string(stem) + "-sprite-";
        for (const AssetEntry& entry : table.entries) {
            const bool match = entry.key == plain || (entry.key.starts_with(hashed) && entry.key.ends_with(".png") &&
                                                      entry.key.find('/', hashed.size()) == std::string_view::npos);
            if (!match) continue;
            auto bytes = decode_asset(entry);
            if (!bytes) return std::nullopt;
            return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
        }
        return std::nullopt;
    };
}

}  // namespace norvel
