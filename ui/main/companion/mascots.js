// The pets the user can choose, by id in picker order, and the mapping of stored ids to a known
// pet.
import { DEFAULT_PET } from '../spine/constants.js';

export const MASCOT_IDS = Object.freeze([
  'abibi', 'cuteCatOrange', 'cuteCatWhite', 'cuteCatCalico', 'cuteCatBlack', 'bengalCat', 'horse',
  'moneyGun', 'goldenRetriever', 'chihuahua', 'welshCorgi', 'pomeranian', 'shibaInu', 'dachshund',
  'babyFox', 'otter', 'babyPenguin', 'hamster', 'hedgehog', 'redPanda', 'babyRabbit', 'babyDragon',
  'slime', 'mushroomFairy', 'cloudCreature', 'miniGolem', 'babyGriffin', 'babyOctopus',
  'babyCrocodile', 'babyDinosaur',
]);

const LEGACY_MASCOTS = Object.freeze({
  cat: 'cuteCatOrange',
  taxiHorse: 'horse',
  airplane787: 'cuteCatOrange',
  cheetah: 'cuteCatOrange',
  littleGhost: 'cuteCatOrange',
});

export const MASCOT_STYLE_KEY = 'norVel.mascotStyle';

// A catalogue id as it is; a legacy id mapped; anything else the default pet.
export function normalizeMascot(id) {
  if (MASCOT_IDS.includes(id)) return id;
  if (typeof id === 'string' && Object.hasOwn(LEGACY_MASCOTS, id)) return LEGACY_MASCOTS[id];
  return DEFAULT_PET;
}
