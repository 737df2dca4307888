// The icon set: one filled path per icon on a 20 x 20 grid, drawn as ~1.2 px outlines with round
// ends (no strokes), in the style of the Windows 11 system icons. Shapes are built from a few
// primitives into polygons; every outline winds one way and every cut-out the other, so one
// non-zero filled path shows rings, frames and crossing lines alike.

const LINE = 1.25;
const TAU = Math.PI * 2;

const point = (cx, cy, r, angle) => [cx + r * Math.cos(angle), cy + r * Math.sin(angle)];
const radians = (degrees) => (degrees * Math.PI) / 180;

function signedArea(points) {
  let area = 0;
  for (let i = 0; i < points.length; i++) {
    const [x1, y1] = points[i];
    const [x2, y2] = points[(i + 1) % points.length];
    area += x1 * y2 - x2 * y1;
  }
  return area / 2;
}

// A closed outline, wound positively (a filled shape) or negatively (a hole).
function outline(points, hole = false) {
  const positive = signedArea(points) > 0;
  return positive === hole ? [...points].reverse() : points;
}

function arcPoints(cx, cy, r, from, to, steps) {
  const points = [];
  for (let i = 0; i <= steps; i++) points.push(point(cx, cy, r, from + ((to - from) * i) / steps));
  return points;
}

function circle(cx, cy, r, hole = false) {
  return outline(arcPoints(cx, cy, r, 0, TAU, 40).slice(0, -1), hole);
}

function disc(cx, cy, r) {
  return [circle(cx, cy, r)];
}

function ring(cx, cy, r, width = LINE) {
  return [circle(cx, cy, r + width / 2), circle(cx, cy, r - width / 2, true)];
}

// A straight line with round ends.
function capsule(x1, y1, x2, y2, width = LINE) {
  const angle = Math.atan2(y2 - y1, x2 - x1);
  const r = width / 2;
  const end = arcPoints(x2, y2, r, angle - Math.PI / 2, angle + Math.PI / 2, 6);
  const start = arcPoints(x1, y1, r, angle + Math.PI / 2, angle + (3 * Math.PI) / 2, 6);
  return outline([...end, ...start]);
}

// Line segments through the points; `closed` joins the last to the first.
function polyline(points, { closed = false, width = LINE } = {}) {
  const shapes = [];
  const count = closed ? points.length : points.length - 1;
  for (let i = 0; i < count; i++) {
    const [x1, y1] = points[i];
    const [x2, y2] = points[(i + 1) % points.length];
    shapes.push(capsule(x1, y1, x2, y2, width));
  }
  return shapes;
}

// A thick arc with round ends, from one angle to another in degrees (clockwise on screen).
function arcBand(cx, cy, r, fromDegrees, toDegrees, width = LINE) {
  const from = radians(fromDegrees);
  const to = radians(toDegrees);
  const steps = Math.max(8, Math.ceil(Math.abs(to - from) / 0.12));
  const half = width / 2;
  const outer = arcPoints(cx, cy, r + half, from, to, steps);
  const inner = arcPoints(cx, cy, r - half, to, from, steps);
  const [ex, ey] = point(cx, cy, r, to);
  const [sx, sy] = point(cx, cy, r, from);
  const endCap = arcPoints(ex, ey, half, to, to + Math.PI, 6);
  const startCap = arcPoints(sx, sy, half, from + Math.PI, from + TAU, 6);
  return outline([...outer, ...endCap.slice(1, -1), ...inner, ...startCap.slice(1, -1)]);
}

// A rounded rectangle's frame: the outer outline and its inner cut-out.
function frame(x, y, width, height, radius, line = LINE) {
  const rounded = (left, top, w, h, r, hole) => {
    const corners = [
      [left + w - r, top + r, -90],
      [left + w - r, top + h - r, 0],
      [left + r, top + h - r, 90],
      [left + r, top + r, 180],
    ];
    const points = corners.flatMap(([cx, cy, start]) => arcPoints(cx, cy, r, radians(start), radians(start + 90), 5));
    return outline(points, hole);
  };
  const half = line / 2;
  return [
    rounded(x - half, y - half, width + line, height + line, radius + half, false),
    rounded(x + half, y + half, width - line, height - line, Math.max(radius - half, 0.01), true),
  ];
}

function star(cx, cy, outer, waist) {
  const points = [];
  for (let i = 0; i < 8; i++) {
    const r = i % 2 === 0 ? outer : waist;
    points.push(point(cx, cy, r, radians(-90 + i * 45)));
  }
  return outline(points);
}

// A gear's outline with `teeth` teeth between the root and tip radii, wound as a filled shape, or as
// a hole when `hole` is set.
function gear(cx, cy, root, tip, teeth, hole = false) {
  const step = 360 / teeth;
  const points = [];
  for (let i = 0; i < teeth; i++) {
    const middle = i * step - 90;
    points.push(point(cx, cy, root, radians(middle - step * 0.32)));
    points.push(point(cx, cy, tip, radians(middle - step * 0.18)));
    points.push(point(cx, cy, tip, radians(middle + step * 0.18)));
    points.push(point(cx, cy, root, radians(middle + step * 0.32)));
  }
  return outline(points, hole);
}

function triangle(a, b, c) {
  return outline([a, b, c]);
}

const rays = (cx, cy, from, to, count, offsetDegrees = 0, width = LINE) =>
  Array.from({ length: count }, (_, i) => {
    const angle = radians(offsetDegrees + (360 / count) * i);
    return capsule(...point(cx, cy, from, angle), ...point(cx, cy, to, angle), width);
  });

// Each icon as a list of shapes (a shape is one polygon or a list of polygons).
const shapes = {
  refresh: () => [arcBand(10, 10, 6, -40, 250), triangle([16.6, 2.6], [16.9, 8.6], [11.1, 6.9])],
  check: () => polyline([[4.5, 10.5], [8.2, 14.2], [15.8, 6.2]]),
  x: () => [capsule(5.5, 5.5, 14.5, 14.5), capsule(14.5, 5.5, 5.5, 14.5)],
  external: () => [
    ...polyline([[9, 4.5], [6, 4.5], [4.5, 6], [4.5, 14], [6, 15.5], [14, 15.5], [15.5, 14], [15.5, 11]]),
    capsule(10, 10, 15.5, 4.5),
    ...polyline([[11, 4.5], [15.5, 4.5], [15.5, 9]]),
  ],
  copy: () => [
    ...frame(7.5, 7, 8.5, 10, 1.8),
    ...polyline([[4.5, 13], [4.5, 5.5], [5.5, 4.5], [12.5, 4.5]]),
  ],
  settings: () => [gear(10, 10, 5.6, 7.6, 8), gear(10, 10, 4.35, 6.35, 8, true), ...ring(10, 10, 2.2)],
  quit: () => [capsule(10, 3, 10, 9.5), arcBand(10, 10.8, 6, -50, 230)],
  search: () => [...ring(8.5, 8.5, 5), capsule(12.3, 12.3, 16.5, 16.5, 1.6)],
  sparkles: () => [star(8.5, 11.5, 6.5, 1.7), star(15, 5, 3, 0.9)],
  issue: () => [...ring(10, 10, 7), capsule(10, 5.8, 10, 10.8), disc(10, 13.8, 0.95)],
  chart: () => [capsule(5, 8, 5, 16, 2), capsule(10, 4, 10, 16, 2), capsule(15, 11, 15, 16, 2)],
  pin: () => [
    ...polyline([[7.5, 3.5], [12.5, 3.5]]),
    ...polyline([[8.3, 3.8], [7.9, 9.8], [5.3, 12.6], [14.7, 12.6], [12.1, 9.8], [11.7, 3.8]]),
    capsule(10, 12.6, 10, 17.5),
  ],
  history: () => [...ring(10, 10, 7), ...polyline([[10, 5.8], [10, 10], [13, 12]])],
  drilldown: () => [...ring(10, 10, 7), ...ring(10, 10, 3)],
  projects: () =>
    polyline([[3.5, 5], [8.3, 5], [9.8, 7], [16.5, 7], [16.5, 15.5], [3.5, 15.5]], { closed: true }),
  live: () => polyline([[2.5, 10.5], [6, 10.5], [8, 5], [11.2, 15.5], [13.3, 8], [14.7, 10.5], [17.5, 10.5]]),
  dashboard: () => [
    ...frame(3.5, 3.5, 5, 5, 1.2),
    ...frame(11.5, 3.5, 5, 5, 1.2),
    ...frame(3.5, 11.5, 5, 5, 1.2),
    ...frame(11.5, 11.5, 5, 5, 1.2),
  ],
  home: () => [
    ...polyline([[3, 9.5], [10, 3.5], [17, 9.5]]),
    ...polyline([[5.2, 8.2], [5.2, 16.3], [14.8, 16.3], [14.8, 8.2]]),
    ...polyline([[8.5, 16.3], [8.5, 12], [11.5, 12], [11.5, 16.3]]),
  ],
  cpu: () => [
    ...frame(5.5, 5.5, 9, 9, 1.5),
    ...frame(8.3, 8.3, 3.4, 3.4, 0.6),
    ...[7.8, 12.2].flatMap((at) => [
      capsule(at, 2.5, at, 5.2),
      capsule(at, 14.8, at, 17.5),
      capsule(2.5, at, 5.2, at),
      capsule(14.8, at, 17.5, at),
    ]),
  ],
  key: () => [...ring(6.5, 10, 3.3), capsule(9.8, 10, 17, 10), capsule(14.2, 10, 14.2, 13), capsule(16.6, 10, 16.6, 12.4)],
  sun: () => [...ring(10, 10, 3.2), ...rays(10, 10, 5.6, 7.6, 8, 0)],
  users: () => [
    ...ring(7.5, 6.5, 2.6),
    arcBand(7.5, 16.5, 5, 200, 340),
    ...ring(14, 7.5, 2),
    arcBand(14, 16, 4, 250, 345),
  ],
  newspaper: () => [
    ...frame(3.5, 4.5, 13, 11, 1.5),
    capsule(6.5, 8, 13.5, 8),
    capsule(6.5, 10.7, 13.5, 10.7),
    capsule(6.5, 13, 10.5, 13),
  ],
  shop: () => [...frame(4, 7, 12, 9.5, 1.8), arcBand(10, 7.2, 2.9, 180, 360)],
  chevron: () => polyline([[5, 7.5], [10, 12.5], [15, 7.5]]),
  'chevron-left': () => polyline([[12.5, 5], [7.5, 10], [12.5, 15]]),
  'chevron-right': () => polyline([[7.5, 5], [12.5, 10], [7.5, 15]]),
};

const round = (n) => Number(n.toFixed(2));

function pathData(parts) {
  const polygons = parts.flatMap((part) => (Array.isArray(part[0]?.[0]) ? part : [part]));
  return polygons
    .map((polygon) => `M${polygon.map(([x, y]) => `${round(x)} ${round(y)}`).join('L')}Z`)
    .join('');
}

// Icon name -> the path element of its SVG.
export const ICONS = Object.freeze(
  Object.fromEntries(Object.entries(shapes).map(([name, build]) => [name, `<path d="${pathData(build())}"/>`])),
);

// The SVG markup of an icon. A name outside the set, or none, gives the check mark; the name
// itself never reaches the markup.
export function iconSvg(name) {
  const path = Object.hasOwn(ICONS, name) ? ICONS[name] : ICONS.check;
  return `<svg class="icon" viewBox="0 0 20 20" aria-hidden="true" fill="currentColor">${path}</svg>`;
}
