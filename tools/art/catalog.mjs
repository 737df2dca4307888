// Every image the program ships, with its size and, for sprite sheets, its frame grid.
// Shared by the generator (what to draw) and the checks (what must hold of each file).
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

/** Sheet row of each motion stage. Order B sheets carry a fifth row that is never shown. */
export const ROW_MAPS = {
  A: { sleeping: 0, walking: 1, running: 2, sprinting: 3 },
  B: { walking: 0, running: 1, sprinting: 2, sleeping: 3 },
};

export const STAGES = ['sleeping', 'walking', 'running', 'sprinting'];

// [pet id, file stem, sheet width, sheet height, columns, rows, frames per stage, row map]
const PET_TABLE = [
  ['cuteCatOrange', 'cute-cat-orange', 1800, 750, 6, 5, 6, 'B'],
  ['cuteCatCalico', 'cute-cat-calico', 1800, 750, 6, 5, 6, 'B'],
  ['cuteCatWhite', 'cute-cat-white', 1800, 750, 6, 5, 6, 'B'],
  ['cuteCatBlack', 'cute-cat-black', 1800, 750, 6, 5, 6, 'B'],
  ['proMidnightCat', 'pro-midnight-cat', 6720, 1600, 12, 4, 12, 'A'],
  ['abibi', 'abibi', 2580, 908, 12, 4, 12, 'A'],
  ['bengalCat', 'bengal-cat', 3360, 1600, 6, 4, 6, 'A'],
  ['dachshund', 'dachshund', 3600, 1200, 6, 4, 6, 'A'],
  ['horse', 'horse', 1800, 600, 6, 4, 6, 'A'],
  ['cheetah', 'cheetah', 1800, 600, 6, 4, 6, 'A'],
  ['moneyGun', 'money-gun', 1800, 600, 6, 4, 6, 'A'],
  ['shibaInu', 'shiba-inu', 2100, 600, 7, 4, 6, 'A'],
  ['redPanda', 'red-panda', 2100, 600, 7, 4, 6, 'A'],
  ['hedgehog', 'hedgehog', 2100, 600, 7, 4, 6, 'A'],
  ['hamster', 'hamster', 2100, 600, 7, 4, 6, 'A'],
  ['chihuahua', 'chihuahua', 2100, 600, 7, 4, 6, 'A'],
  ['miniGolem', 'mini-golem', 2100, 600, 7, 4, 6, 'A'],
  ['babyDragon', 'baby-dragon', 2100, 600, 7, 4, 6, 'A'],
  ['babyGriffin', 'baby-griffin', 2100, 600, 7, 4, 6, 'A'],
  ['babyPenguin', 'baby-penguin', 2100, 600, 7, 4, 6, 'A'],
  ['babyDinosaur', 'baby-dinosaur', 2100, 600, 7, 4, 6, 'A'],
  ['babyOctopus', 'baby-octopus', 2100, 600, 7, 4, 6, 'A'],
  ['babyRabbit', 'baby-rabbit', 2100, 600, 7, 4, 6, 'A'],
  ['babyCrocodile', 'baby-crocodile', 2100, 600, 7, 4, 6, 'A'],
  ['babyFox', 'baby-fox', 2100, 600, 7, 4, 6, 'A'],
  ['littleGhost', 'little-ghost', 2100, 600, 7, 4, 6, 'A'],
  ['pomeranian', 'pomeranian', 2100, 600, 7, 4, 6, 'A'],
  ['goldenRetriever', 'golden-retriever', 2100, 600, 7, 4, 6, 'A'],
  ['welshCorgi', 'welsh-corgi', 2100, 600, 7, 4, 6, 'A'],
  ['mushroomFairy', 'mushroom-fairy', 2100, 600, 7, 4, 6, 'A'],
  ['cloudCreature', 'cloud-creature', 2100, 600, 7, 4, 6, 'A'],
  ['otter', 'otter', 2100, 600, 7, 4, 6, 'A'],
  ['slime', 'slime', 2100, 600, 7, 4, 6, 'A'],
];

function stagedSheet([id, stem, width, height, columns, rows, frames, rowMap]) {
  const stageRows = ROW_MAPS[rowMap];
  return {
    kind: 'sheet',
    id,
    file: `ui/assets/sprites/${stem}-sprite.png`,
    width,
    height,
    columns,
    rows,
    // Each used row holds one cycle of `frames` leading columns.
    cycles: STAGES.map((stage) => ({ stage, row: stageRows[stage], frames })),
  };
}

/** Pet sheets: the motion-stage sheets first, then the three older single-cycle sheets. */
export const SHEETS = [
  ...PET_TABLE.map(stagedSheet),
  // The overlay's own cat: walking, running, sprinting, sleeping in rows 0-3; row 4 unused.
  { ...stagedSheet(['overlayCat', 'overlay-cat', 1800, 750, 6, 5, 6, 'B']), file: 'ui/assets/overlay-cat.png' },
  // Older sheets: one cycle read left to right, top to bottom over every cell.
  { kind: 'sheet', id: 'catWalk', file: 'ui/assets/sprites/cat-walk-sprite.png', width: 900, height: 1950, columns: 3, rows: 13, sequence: 'walking' },
  { kind: 'sheet', id: 'horseRun', file: 'ui/assets/sprites/horse-run-sprite.png', width: 2880, height: 120, columns: 24, rows: 1, sequence: 'running' },
  { kind: 'sheet', id: 'propPlane', file: 'ui/assets/sprites/prop-plane-sprite.png', width: 600, height: 600, columns: 2, rows: 2, sequence: 'flying' },
];

/** Cells of a sheet that must hold a figure, as [{ row, col, group }]; a group is one cycle. */
export function usedCells(sheet) {
  const cells = [];
  if (sheet.sequence) {
    for (let row = 0; row < sheet.rows; row++) for (let col = 0; col < sheet.columns; col++) cells.push({ row, col, group: 'sequence', index: row * sheet.columns + col });
  } else {
    for (const c of sheet.cycles) for (let col = 0; col < c.frames; col++) cells.push({ row: c.row, col, group: c.stage, index: col });
  }
  return cells;
}

export const TIERS = ['common', 'rare', 'epic', 'legend'];

// [id, English title, tier, enamel colour]
const PIN_TABLE = [
  ['first_light', 'First Light', 'common', '#ff8a3d'],
  ['million_day', 'Million Club', 'common', '#ff8a3d'],
  ['dual_wield', 'Dual Wielder', 'common', '#b07aff'],
  ['night_owl', 'Night Owl', 'common', '#58c8ff'],
  ['model_nomad', 'Model Nomad', 'common', '#4fd1c5'],
  ['yellow_card', 'Yellow Card', 'common', '#ff5e6c'],
  ['cache_taste', 'First Save', 'common', '#ffd75e'],
  ['week_perfect', 'Perfect Week', 'rare', '#5fd68a'],
  ['recap_ritual', 'Recap Ritual', 'rare', '#5fd68a'],
  ['ten_million_day', 'Ten-Million Day', 'rare', '#ff8a3d'],
  ['overclock', 'Overclock', 'rare', '#ff8a3d'],
  ['big_hundred', 'The Big Hundred', 'epic', '#ff8a3d'],
  ['tidal_wave', 'Tidal Wave', 'epic', '#ff8a3d'],
  ['billion_club', 'Billion Club', 'legend', '#58c8ff'],
  ['base_camp', 'Base Camp', 'common', '#ff8a3d'],
  ['galactic_entry', 'Galactic Entry', 'rare', '#ff8a3d'],
  ['ten_billion_ridge', 'Ten-Billion Ridge', 'epic', '#ff8a3d'],
  ['token_continent', 'Token Continent', 'epic', '#ff8a3d'],
  ['trillionaire', 'Trillionaire', 'legend', '#ff8a3d'],
  ['triumvirate', 'Triumvirate', 'rare', '#b07aff'],
  ['four_kings', 'Four Kings', 'epic', '#b07aff'],
  ['maestro', 'Maestro', 'legend', '#b07aff'],
  ['iron_fortnight', 'Iron Fortnight', 'rare', '#5fd68a'],
  ['iron_month', 'Iron Month', 'epic', '#5fd68a'],
  ['hundred_days', 'Hundred Days', 'legend', '#5fd68a'],
  ['comeback', 'The Comeback', 'common', '#5fd68a'],
  ['dawn_knight', 'Dawn Knight', 'rare', '#58c8ff'],
  ['weekend_warrior', 'Weekend Warrior', 'rare', '#58c8ff'],
  ['lightning_hands', 'Lightning Hands', 'epic', '#58c8ff'],
  ['day_one', 'Day One', 'epic', '#58c8ff'],
  ['all_nighter', 'All-Nighter', 'epic', '#58c8ff'],
  ['limit_break', 'Limit Break', 'rare', '#ff5e6c'],
  ['cliff_dancer', 'Cliff Dancer', 'epic', '#ff5e6c'],
  ['deadline_rush', 'Deadline Rush', 'epic', '#ff5e6c'],
  ['reset_collector', 'Reset Collector', 'legend', '#ff5e6c'],
  ['cache_wizard', 'Cache Wizard', 'epic', '#ffd75e'],
  ['hundred_vault', 'The $100 Vault', 'rare', '#ffd75e'],
  ['thousand_vault', 'The $1,000 Vault', 'legend', '#ffd75e'],
  ['fleet_commander', 'Fleet Commander', 'rare', '#4fd1c5'],
  ['world_expo', 'World Expo', 'epic', '#4fd1c5'],
  ['crown_collector', 'Crown Collector', 'rare', '#4fd1c5'],
  ['loyalist', 'Loyalist', 'epic', '#4fd1c5'],
  ['polyglot', 'Polyglot', 'epic', '#4fd1c5'],
  ['ten_wells', 'Ten Wells', 'rare', '#f59fb8'],
  ['marathoner', 'Marathoner', 'epic', '#f59fb8'],
  ['guild_master', 'Guild Master', 'rare', '#8aa2ff'],
  ['full_party', 'Full Party', 'epic', '#8aa2ff'],
  ['raid_boss', 'Raid Boss', 'legend', '#8aa2ff'],
  ['alter_ego', 'Alter Ego', 'rare', '#8aa2ff'],
  ['corvane_cat', 'Corvane Cat', 'legend', '#6f55ff'],
  ['black_cat', 'Black Cat', 'legend', '#ffd75e'],
  ['maker_handshake', "The Maker's Handshake", 'legend', '#ffd75e'],
];

export const PINS = PIN_TABLE.map(([id, title, tier, enamel]) => ({
  kind: 'pin',
  id,
  title,
  tier,
  enamel,
  file: `ui/assets/pins/pin_${id}.png`,
  width: 512,
  height: 512,
}));

// [file stem, width, height]
const ART_TABLE = [
  ['report-daily-cover-art', 1344, 760],
  ['report-weekly-cover-art', 1344, 760],
  ['report-monthly-cover-art', 1344, 760],
  ['pro-onboarding-welcome-art', 1344, 760],
  ['pro-onboarding-install-art', 1344, 760],
  ['pro-onboarding-live-data-art', 1344, 760],
  ['news-store-fallback-art', 1344, 760],
  ['usage-lab-diagnostics-art', 768, 768],
  ['connected-home-devices-art', 1344, 760],
  ['pro-connector-trust-art', 1344, 760],
  ['team-workspace-privacy-art', 1344, 760],
];

/**
 * Sizes of the application icon installed into the desktop's hicolor theme (menus, launchers,
 * task switchers, the panel at 22 and 24); icons/icon.png serves as the 512 one.
 */
export const HICOLOR_SIZES = [16, 22, 24, 32, 48, 64, 128, 256];

export const ART = [
  ...ART_TABLE.map(([id, width, height]) => ({ kind: 'art', id, file: `ui/assets/art/${id}.png`, width, height })),
  { kind: 'art', id: 'logo', file: 'ui/assets/logo.png', width: 512, height: 512 },
  { kind: 'art', id: 'icon', file: 'icons/icon.png', width: 512, height: 512 },
  ...HICOLOR_SIZES.map((size) => ({ kind: 'art', id: `icon-${size}`, file: `icons/hicolor/${size}x${size}.png`, width: size, height: size })),
];

/** Sizes carried inside icons/icon.ico, each as a PNG-compressed entry. */
export const ICO = { kind: 'ico', id: 'icon-ico', file: 'icons/icon.ico', sizes: [16, 24, 32, 48, 64, 128, 256] };

export const ALL_PNGS = [...SHEETS, ...PINS, ...ART];
