// The proof card: a 1080 x 1080 picture of one unlocked pin, drawn on a 2D canvas context that is
// passed in, with the flavour line wrapped by a measure that is passed in.

export const CARD_SIZE = 1080;
const FONT_STACK = '"Pretendard Variable", "Segoe UI", sans-serif';
const ART_BOX = Object.freeze({ x: 344, y: 52, width: 392, height: 392 });
const TIER_RINGS = Object.freeze({ legend: '#d9c8ff', epic: '#ffd25a', rare: '#dfe6ee', common: '#b77c4b' });

// The lines of `text` within `maxWidth` (as `measure(line)` gives widths), at most `maxLines`:
// words join a line while it fits; a full line is closed and the word starts the next; the rest
// is dropped once the last line is closed. A word wider than the limit stands on a line of its own
// (the caller squeezes it when drawing).
export function wrapLines(text, maxWidth, maxLines, measure) {
  const words = String(text ?? '')
    .split(/\s+/)
    .filter(Boolean);
  const lines = [];
  let line = '';
  for (const word of words) {
    const candidate = line === '' ? word : `${line} ${word}`;
    if (line === '' || measure(candidate) <= maxWidth) {
      line = candidate;
      continue;
    }
    lines.push(line);
    if (lines.length >= maxLines) return lines;
    line = word;
  }
  if (line !== '' && lines.length < maxLines) lines.push(line);
  return lines;
}

// Draws the card on `g` (a 2D context of a CARD_SIZE square canvas).
//   card: {title, flavor, footer, enamelHex, tier}; art: a drawable image with its natural size,
//   or null when the art did not load (a disc in the enamel colour stands in).
export function drawProofCard(g, card, art) {
  g.fillStyle = '#0d1226';
  g.fillRect(0, 0, CARD_SIZE, CARD_SIZE);

  if (art && art.width > 0 && art.height > 0) {
    const scale = Math.min(ART_BOX.width / art.width, ART_BOX.height / art.height);
    const width = art.width * scale;
    const height = art.height * scale;
    g.save();
    g.shadowColor = 'rgba(0, 0, 0, 0.34)';
    g.shadowBlur = 32;
    g.shadowOffsetY = 20;
    g.drawImage(art, ART_BOX.x + (ART_BOX.width - width) / 2, ART_BOX.y + (ART_BOX.height - height) / 2, width, height);
    g.restore();
  } else {
    g.beginPath();
    g.arc(540, 300, 170, 0, Math.PI * 2);
    g.fillStyle = card.enamelHex;
    g.fill();
    g.lineWidth = 24;
    g.strokeStyle = TIER_RINGS[card.tier] ?? TIER_RINGS.common;
    g.stroke();
  }

  g.textAlign = 'center';
  g.fillStyle = '#ffffff';
  g.font = `700 66px ${FONT_STACK}`;
  g.fillText(card.title, 540, 600, 860);

  g.font = `400 30px ${FONT_STACK}`;
  g.fillStyle = 'rgba(255,255,255,.74)';
  const lines = wrapLines(card.flavor, 820, 3, (line) => g.measureText(line).width);
  lines.forEach((line, index) => g.fillText(line, 540, 668 + index * 42, 820));

  g.font = '600 30px Consolas, monospace';
  g.fillStyle = 'rgba(255,255,255,.55)';
  g.fillText(card.footer, 540, 946, 860);
}
