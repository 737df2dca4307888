// Motion of one frame: what every rig needs to know about the stage and the point in its cycle.
// Phase p runs 0..1 over a cycle, so frame i of n has p = i / n and the last frame leads
// smoothly back to the first.

const TAU = Math.PI * 2;

const GAITS = {
  sleeping: { amp: 0, lift: 0, pitch: 0, stretch: 1, speed: 0 },
  walking: { amp: 24, lift: 3.5, pitch: 0, stretch: 1, speed: 1 },
  running: { amp: 38, lift: 8, pitch: 4, stretch: 1.03, speed: 2 },
  sprinting: { amp: 52, lift: 11, pitch: 6, stretch: 1.08, speed: 3 },
};

/** Pose parameters of a frame: stage, phase and the gait's amplitudes. */
export function motion(stage, p) {
  const gait = GAITS[stage] ?? GAITS.walking;
  const phi = p * TAU;
  const m = { stage, p, phi, ...gait, sleeping: stage === 'sleeping' };
  // Body rises twice per stride when walking or running; a gallop has one big lift.
  if (stage === 'sprinting') {
    m.rise = gait.lift * (0.5 - 0.5 * Math.cos(phi));
    m.tilt = gait.pitch * Math.sin(phi);
  } else if (stage === 'sleeping') {
    m.rise = 0;
    m.tilt = 0;
  } else {
    m.rise = gait.lift * (0.5 - 0.5 * Math.cos(2 * phi));
    m.tilt = gait.pitch * 0.5 + gait.pitch * 0.3 * Math.sin(2 * phi);
  }
  m.breath = Math.sin(phi); // -1..1, used by sleeping frames
  return m;
}

/** Swing angle (degrees, forward positive) of a leg with the given phase offset in cycles. */
export function swing(m, offset) {
  if (m.sleeping) return 0;
  return m.amp * Math.sin(m.phi + offset * TAU);
}

/** 0..1: how far a leg is into its forward swing (foot lifted), for the same offset. */
export function lifted(m, offset) {
  if (m.sleeping) return 0;
  return Math.max(0, Math.cos(m.phi + offset * TAU));
}

/** Leg phase offsets (cycles) per stage: diagonal pairs for walk/run, a gallop for sprint. */
export function legOffsets(m, gait) {
  if (gait === 'hop') return { frontNear: 0, frontFar: 0.04, backNear: 0.5, backFar: 0.54 };
  if (m.stage === 'sprinting') return { frontNear: 0, frontFar: 0.08, backNear: 0.5, backFar: 0.58 };
  return { frontNear: 0, frontFar: 0.5, backNear: 0.5, backFar: 0 };
}

export { TAU };
