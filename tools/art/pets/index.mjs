// Drawing function of every pet sheet, by pet id: (motion, frame) -> { defs, body }.
import { CATS } from './cats.mjs';
import { DOGS } from './dogs.mjs';
import { ANIMALS, HORSE } from './animals.mjs';
import { quadruped } from './quadruped.mjs';
import { CREATURES } from './creatures.mjs';

export const PETS = {
  ...CATS,
  ...DOGS,
  ...ANIMALS,
  ...CREATURES,
  horseRun: (m) => quadruped(HORSE, m),
};
