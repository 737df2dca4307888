// Four-legged rig. Figure space: ground at y = 0, up is negative y, the animal faces +x.
// A species supplies proportions, colours and hooks for its ears, face, tail and markings;
// the rig poses body, head and legs for the frame and draws them in a fixed order.
import { ellipse, g, limb, n, shade, down } from '../svg.mjs';
import { swing, lifted, legOffsets } from './motion.mjs';
import { sleepZees } from './parts.mjs';

let clipSeq = 0;

/** Returns an SVG fragment with a clip path to the given ellipse, plus its id. */
export function ellipseClip(cx, cy, rx, ry, rot = 0) {
  const id = `c${++clipSeq}`;
  const tr = rot ? ` transform="rotate(${n(rot)} ${n(cx)} ${n(cy)})"` : '';
  return { id, def: `<clipPath id="${id}"><ellipse cx="${n(cx)}" cy="${n(cy)}" rx="${n(rx)}" ry="${n(ry)}"${tr}/></clipPath>` };
}

/** Applies a body transform (lift, pitch about the body centre, stretch) to a point. */
function bodyPoint(t, [x, y]) {
  let px = t.cx + (x - t.cx) * t.sx;
  let py = t.cy + (y - t.cy) * t.sy;
  const a = (t.pitch * Math.PI) / 180;
  const dx = px - t.cx, dy = py - t.cy;
  px = t.cx + dx * Math.cos(a) - dy * Math.sin(a);
  py = t.cy + dx * Math.sin(a) + dy * Math.cos(a);
  return [px, py + t.lift];
}

function bodyTransform(t) {
  return `translate(0 ${n(t.lift)}) rotate(${n(t.pitch)} ${n(t.cx)} ${n(t.cy)}) translate(${n(t.cx)} ${n(t.cy)}) scale(${n(t.sx)} ${n(t.sy)}) translate(${n(-t.cx)} ${n(-t.cy)})`;
}

/**
 * Draws a quadruped for motion m. Species fields (all in figure units):
 *   fur, farFur?, body {x,y,rx,ry}, head {x,y,rx,ry}, leg {w, front, back, gap, hip?, len?},
 *   sock? colour of the lower legs, hooks: ears, face, tail, bodyMarks, headMarks,
 *   back/front extras (wings), sleep {headDx, headLift, squash, stretch}, zees.
 */
export function quadruped(kind, m) {
  const s = kind;
  const far = s.farFur ?? shade(s.fur, 0.2);
  const B = { ...s.body };
  const H = { ...s.head };
  const L = { gap: 10, ...s.leg };
  const hipY = L.hip ?? B.y + B.ry * 0.35;
  const legLen = L.len ?? -hipY - L.w / 2;
  const defs = [];
  const out = [];

  if (m.sleeping) return sleepingQuadruped(s, m, far);

  const t = {
    cx: B.x,
    cy: B.y,
    sx: m.stretch,
    sy: 1 / Math.sqrt(m.stretch),
    pitch: -m.tilt * (s.pitchScale ?? 1),
    lift: -m.rise,
  };
  const off = legOffsets(m, s.gait);

  // Legs: the hip moves with the body, the leg swings about the hip.
  const legs = [
    { key: 'backFar', x: L.back - L.gap / 2, farSide: true, hind: true },
    { key: 'frontFar', x: L.front - L.gap / 2, farSide: true, hind: false },
    { key: 'backNear', x: L.back + L.gap / 2, farSide: false, hind: true },
    { key: 'frontNear', x: L.front + L.gap / 2, farSide: false, hind: false },
  ];
  const legSvg = {};
  for (const leg of legs) {
    const hip = bodyPoint(t, [leg.x, hipY]);
    let ang = swing(m, off[leg.key]);
    if (leg.hind) ang *= s.hindSwing ?? 1;
    if (m.stage === 'sprinting' && leg.hind) ang = -ang * 0.2 + swing(m, off[leg.key]) * 0.8; // hind legs push back harder
    const up = lifted(m, off[leg.key]);
    const bend = (m.stage === 'walking' ? 26 : 44) * up * (leg.hind ? -1 : 1) * (s.kneeScale ?? 1);
    // Length reaches the ground from the lifted hip, shortened while the foot swings forward.
    const reach = Math.max(L.w * 0.6, (-hip[1] - L.w / 2) / Math.max(0.5, Math.cos((ang * Math.PI) / 180)));
    const len = Math.min(reach, legLen * 1.25) * (1 - 0.18 * up);
    const knee = down(hip[0], hip[1], ang, len * 0.55);
    const foot = down(knee[0], knee[1], ang + bend, len * 0.45);
    const col = leg.farSide ? far : s.fur;
    let svg = limb([hip, knee, foot], L.w, col);
    const sock = !leg.hind && s.frontSock ? s.frontSock : s.sock;
    if (sock) {
      const sockCol = leg.farSide ? shade(sock, 0.15) : sock;
      const mid = [knee[0] + (foot[0] - knee[0]) * 0.1, knee[1] + (foot[1] - knee[1]) * 0.1];
      svg += limb([mid, foot], L.w, sockCol, { outline: 0 });
    }
    if (s.hoof) {
      const dir = [foot[0] - knee[0], foot[1] - knee[1]];
      const len2 = Math.hypot(...dir) || 1;
      const hoofStart = [foot[0] - (dir[0] / len2) * L.w * 0.5, foot[1] - (dir[1] / len2) * L.w * 0.5];
      svg += limb([hoofStart, foot], L.w, s.hoof, { outline: 0, cap: 'round' });
    }
    legSvg[leg.key] = svg;
  }

  const ctx = { m, kind: s, far, B, H, t, defs, sleeping: false };
  ctx.tailBase = bodyPoint(t, [B.x - B.rx * 0.88, B.y - B.ry * 0.25]);
  ctx.point = (p) => bodyPoint(t, p);
  // Head: follows the front of the body with a small lag in the bounce.
  const neck = bodyPoint(t, [H.x, H.y]);
  const bob = m.stage === 'walking' ? 1.5 * Math.sin(2 * m.phi + 1) : m.stage === 'running' ? 3 * Math.sin(2 * m.phi + 1) : 2 * Math.sin(m.phi + 1);
  ctx.hx = neck[0];
  ctx.hy = neck[1] + bob;

  if (s.back) out.push(s.back(ctx));
  if (s.tail && !s.tailFront) out.push(s.tail(ctx));
  out.push(legSvg.backFar, legSvg.frontFar);
  if (s.farWing) out.push(s.farWing(ctx));
  out.push(legSvg.backNear, legSvg.frontNear);

  out.push(g(bodyWithMarks(s, ctx), bodyTransform(t)));
  if (s.tail && s.tailFront) out.push(s.tail(ctx));
  if (s.mid) out.push(s.mid(ctx));

  out.push(drawHead(s, ctx, ctx.hx, ctx.hy, H));
  if (s.front) out.push(s.front(ctx));
  return { defs: defs.join(''), body: out.join('') };
}

function drawHead(s, ctx, hx, hy, H) {
  const parts = [];
  const ears = s.ears ? s.ears({ ...ctx, hx, hy }) : { back: '', front: '' };
  parts.push(ears.back ?? '');
  parts.push(ellipse(hx, hy, H.rx, H.ry, s.headFur ?? s.fur, { rot: H.rot }));
  if (s.headMarks) {
    const clip = ellipseClip(hx, hy, H.rx - 1.5, H.ry - 1.5, H.rot);
    ctx.defs.push(clip.def);
    parts.push(g(s.headMarks({ ...ctx, hx, hy }), undefined, { clip: `url(#${clip.id})` }));
    parts.push(ellipse(hx, hy, H.rx, H.ry, 'none', { rot: H.rot }));
  }
  parts.push(ears.front ?? '');
  if (s.face) parts.push(s.face({ ...ctx, hx, hy }));
  return parts.join('');
}

/** The body with its markings clipped inside it; the clip's definition goes to `ctx.defs`. */
function bodyWithMarks(s, ctx) {
  const { B, defs } = ctx;
  const parts = [s.bodyShape ? s.bodyShape(ctx) : ellipse(B.x, B.y, B.rx, B.ry, s.fur)];
  if (s.bodyMarks) {
    const clip = ellipseClip(B.x, B.y, B.rx - 1.5, B.ry - 1.5);
    defs.push(clip.def);
    parts.push(g(s.bodyMarks(ctx), undefined, { clip: `url(#${clip.id})` }));
    if (!s.bodyShape) parts.push(ellipse(B.x, B.y, B.rx, B.ry, 'none'));
  }
  return parts;
}

/** Lying, curled pose for the sleeping cycle: body on the ground, head resting in front. */
function sleepingQuadruped(s, m, far) {
  const defs = [];
  const out = [];
  const B0 = s.body;
  const H = { ...s.head };
  const breath = m.breath;
  const sl = s.sleep ?? {};
  const B = {
    x: B0.x - 4,
    rx: B0.rx * (sl.stretch ?? 1.06) * (1 + 0.015 * breath),
    ry: B0.ry * (sl.squash ?? 0.92) * (1 + 0.06 * breath),
  };
  B.y = -B.ry;
  const t = { cx: B.x, cy: B.y, sx: 1, sy: 1, pitch: 0, lift: 0 };
  const ctx = { m, kind: s, far, B, H, t, defs, sleeping: true };
  ctx.tailBase = [B.x - B.rx * 0.85, B.y + B.ry * 0.1];
  ctx.point = (p) => p;
  ctx.hx = B.x + B.rx * 0.62 + (sl.headDx ?? 12);
  ctx.hy = -H.ry * 0.92 - (sl.headLift ?? 6) + 1.2 * breath;

  if (s.back) out.push(s.back(ctx));
  if (s.tail && !s.tailFront) out.push(s.tail(ctx));
  if (s.farWing) out.push(s.farWing(ctx));
  // Tucked paws peeking out under the front of the body.
  const pawY = -s.leg.w * 0.42;
  const pawCol = s.frontSock ?? s.sock ?? s.fur;
  const px = B.x + B.rx * 0.55;
  out.push(ellipse(px - 10, pawY, s.leg.w * 0.75, s.leg.w * 0.45, shade(pawCol, 0.15)));
  out.push(bodyWithMarks(s, ctx).join(''));
  if (s.tail && s.tailFront) out.push(s.tail(ctx));
  if (s.mid) out.push(s.mid(ctx));
  out.push(ellipse(px + 8, pawY, s.leg.w * 0.75, s.leg.w * 0.45, pawCol));

  const { hx, hy } = ctx;
  out.push(drawHead(s, ctx, hx, hy, H));
  if (s.front) out.push(s.front(ctx));
  if (s.zees !== false) out.push(sleepZees(hx + H.rx * 0.2 + (sl.zx ?? 0), hy - H.ry - 14 + (sl.zy ?? 0), m.p));
  return { defs: defs.join(''), body: out.join('') };
}

