// The period report, its end day, archive, HTML document and share card. Runs under
// TZ=Asia/Seoul and TZ=America/New_York too (package.json): the 2026-03-10 week spans the American
// daylight-saving change of 2026-03-08.
import assert from 'node:assert/strict';
import test from 'node:test';
import {
  archiveWindows,
  buildReport,
  clampReportEndKey,
  deltaText,
  normalizeReportPeriod,
  reportEndDay,
  screenPeriod,
  shiftedReportEndKey,
} from '../../main/history/report.js';
import { renderReportHtml } from '../../main/history/report-document.js';
import { CARD_BACKGROUND, CARD_SIZE, coverCrop, drawReportCard, makeReportCard, reportCardName } from '../../main/history/report-card.js';
import { localDayKey } from '../../main/spine/time.js';

const providers = [
  { key: 'codex', name: 'Codex', color: 'codex' },
  { key: 'claude', name: 'Claude', color: 'claude' },
];
const l = (key) => ({ reportPeriodWeekly: 'Weekly', reportPeriodMonthly: 'Monthly', reportPeriodDaily: 'Daily' })[key] ?? key;
const at = (y, m, d, h = 15) => new Date(y, m - 1, d, h);

function report(overrides = {}) {
  return buildReport({
    period: 'weekly',
    endDay: at(2026, 3, 10, 0),
    history: {},
    providers,
    snapshot: null,
    usageOf: () => null,
    allTime: { providers: [], models: [], summary: { estimatedCostUSD: 0 } },
    now: at(2026, 3, 10),
    l,
    ...overrides,
  });
}

test('stored period and end date: invalid reads as weekly and today; later dates clamp to today', () => {
  assert.deepEqual(['daily', 'monthly', 'yearly', null].map(normalizeReportPeriod), ['daily', 'monthly', 'weekly', 'weekly']);
  assert.deepEqual(['daily', 'weekly', 'monthly'].map(screenPeriod), ['weekly', 'weekly', 'monthly'], 'daily highlights weekly');
  const now = at(2026, 3, 10, 23);
  const cases = [
    ['2026-03-01', '2026-03-01', 'a past day stays'],
    ['2026-03-10', '2026-03-10', 'today'],
    ['2026-03-11', '2026-03-10', 'tomorrow clamps to today'],
    ['2026-02-30', '2026-03-10', 'not a date'],
    ['10/03/2026', '2026-03-10', 'another form'],
    ['', '2026-03-10', 'empty'],
  ];
  for (const [text, expected, why] of cases) assert.equal(clampReportEndKey(text, now), expected, why);
  assert.equal(localDayKey(reportEndDay('2026-03-09', now)), '2026-03-09');
  assert.equal(reportEndDay('2026-03-09', now).getHours(), 0, 'local midnight');
});

test('shifting the window: whole periods by calendar days; "Next" never passes today', () => {
  const now = at(2026, 3, 10);
  assert.equal(shiftedReportEndKey('2026-03-10', -1, 'weekly', now), '2026-03-03');
  assert.equal(shiftedReportEndKey('2026-03-10', 1, 'weekly', now), '2026-03-10');
  assert.equal(shiftedReportEndKey('2026-03-10', -1, 'monthly', now), '2026-02-08');
  assert.equal(shiftedReportEndKey('2026-11-03', -1, 'daily', at(2026, 11, 5)), '2026-11-02', 'across the autumn change');
  assert.equal(shiftedReportEndKey('2026-03-03', 0, 'weekly', now), '2026-03-03');
});

test('weekly window and previous window by the local calendar; the delta', () => {
  const history = {};
  for (const key of ['2026-03-04', '2026-03-10']) history[key] = { codex: { tokens: 750 } };
  history['2026-03-03'] = { codex: { tokens: 600 } };
  history['2026-02-25'] = { claude: { tokens: 400 } };
  history['2026-02-24'] = { claude: { tokens: 999_999 } };
  history['2026-03-11'] = { claude: { tokens: 999_999 } };
  const r = report({ history, now: at(2026, 3, 12) });
  assert.equal(localDayKey(r.rangeStart), '2026-03-04');
  assert.equal(localDayKey(r.rangeEnd), '2026-03-10');
  assert.equal(r.rangeText, '3/4 → 3/10');
  assert.equal(r.totalTokens, 1500);
  assert.equal(r.previousTotalTokens, 1000);
  assert.equal(r.deltaPercent, 50);
  assert.equal(deltaText(r.deltaPercent), '+50%');
  assert.equal(r.activeDays, 2);
  assert.equal(r.isCurrentWindow, false);
  assert.deepEqual(r.providers.map((row) => [row.key, row.tokens, row.sharePercent]), [['codex', 1500, 100]]);
  assert.equal(report({ history: { '2026-03-10': { codex: { tokens: 5 } } } }).deltaPercent, null, 'no previous tokens');
  assert.deepEqual([deltaText(null), deltaText(0), deltaText(-20)], ['—', '+0%', '-20%']);
  assert.equal(report({ period: 'daily' }).rangeText, '3/10', 'one day, one date');
});

test('a current window without history shows the live counters and one active day; a past one shows none', () => {
  const records = { codex: { tokens: { week: 0, tokensWeek: 2_000, today: 500 } }, claude: { tokens: {} } };
  const snapshot = { providers: { codex: records.codex }, activity: { countsByProvider: { claude: 1 } } };
  const usageOf = (id) => records[id] ?? null;
  const current = report({ snapshot, usageOf });
  assert.deepEqual(current.providers.map((row) => [row.key, row.tokens]), [['codex', 2_000], ['claude', 0]], 'claude kept for its running process');
  assert.equal(current.totalTokens, 2_000);
  assert.equal(current.activeDays, 1);
  assert.equal(current.todayTokens, 500);
  assert.equal(current.weekTokens, 2_000);
  assert.equal(current.topKind.key, 'codex');
  const past = report({ snapshot: null, usageOf, endDay: at(2026, 3, 3, 0) });
  assert.deepEqual([past.totalTokens, past.activeDays, past.providers.length, past.topKind], [0, 0, 0, null]);
  assert.equal(past.providers.every((row) => Number.isFinite(row.sharePercent)), true);
});

test('costs: window entries above 0; the all-time figure only for the current window', () => {
  const history = { '2026-03-09': { codex: { tokens: 10, estUSD: 0.25 }, claude: { tokens: 10, estUSD: 0 } } };
  const allTime = { providers: [{ kind: 'claude', estimatedCostUSD: 9 }, { kind: 'codex', estimatedCostUSD: 7 }], models: [], summary: { estimatedCostUSD: 40 } };
  const current = report({ history, allTime });
  assert.deepEqual(current.providers.map((row) => [row.key, row.estimatedCostUSD]), [['codex', 0.25], ['claude', 9]]);
  assert.equal(current.estimatedCostUSD, 0.25);
  assert.equal(report({ allTime }).estimatedCostUSD, 40, 'no day has a cost: the all-time summary for the current window');
  const past = report({ history, allTime, now: at(2026, 3, 20) });
  assert.deepEqual(past.providers.map((row) => [row.key, row.estimatedCostUSD]), [['codex', 0.25], ['claude', null]], 'a past window never shows the all-time cost');
  assert.equal(report({ allTime, now: at(2026, 3, 20) }).estimatedCostUSD, null);
});

test('models, limit windows and cache savings', () => {
  const snapshot = {
    generatedAt: new Date().toISOString(),
    summary: { cache_savings_usd: 3.5 },
    providers: { codex: { models: { 'gpt-5': { all: 30 }, 'gpt-5-mini': { all: 70 } } } },
  };
  const records = {
    codex: { limits: { quotas: [{ id: 'a', usedPercent: 10 }, { id: 'b', usedPercent: 90, progress: 1.7, resetAt: at(2026, 3, 10, 18).getTime() }] } },
    // The connector's windows carry percentages, no progress fraction.
    claude: { limits: { quotas: [{ id: 'c', usedPercent: 40 }] } },
  };
  const r = report({ snapshot, usageOf: (id) => records[id] });
  assert.deepEqual(r.models.map((m) => [m.name, m.tokens, m.provider, m.providerName]), [['gpt-5-mini', 70, 'codex', 'Codex'], ['gpt-5', 30, 'codex', 'Codex']]);
  assert.deepEqual(r.planWindows.map((w) => [w.key, w.usedPercent, w.resetText]), [['codex', 100, '18:00'], ['claude', 40, '']]);
  assert.equal(r.cacheSavingsUSD, 3.5);
  assert.equal(report({ snapshot, now: at(2026, 3, 11) }).cacheSavingsUSD, 0, 'past window');
});

test('archive: eight windows ending k periods back, oldest first, the report window last, each with its own tokens', () => {
  const history = { '2026-02-26': { codex: { tokens: 500 }, claude: { tokens: 20 } }, '2026-01-20': { codex: { tokens: 7 } }, '2026-01-21': { codex: { tokens: 9 } } };
  const windows = archiveWindows(at(2026, 3, 10, 0), 'weekly', history);
  assert.deepEqual(windows.map((w) => w.tokens), [7, 9, 0, 0, 0, 0, 520, 0], 'a past week with usage is not "No usage"');
  assert.equal(windows.length, 8);
  assert.deepEqual(windows.slice(-2).map((w) => [localDayKey(w.start), localDayKey(w.end), w.current]), [['2026-02-25', '2026-03-03', false], ['2026-03-04', '2026-03-10', true]]);
  assert.equal(localDayKey(windows[0].end), '2026-01-20');
  assert.equal(windows.filter((w) => w.current).length, 1);
});

const documentOptions = { l: (key) => `[${key}]`, version: '26.47.5', platform: 'Linux', deviceId: null, generatedAt: '3/10/2026, 3:00:00 PM' };

test('HTML document: escaped texts, English heads, empty states, and no model section without models', () => {
  const hostile = '"><i data-action="quit">';
  const r = report({ history: { '2026-03-10': { codex: { tokens: 1200 } } } });
  r.providers[0].name = hostile;
  r.projects = [{ displayName: hostile, path: '/w/<b>', totalTokens: 10 }];
  const html = renderReportHtml(r, { ...documentOptions, deviceId: hostile });
  assert.doesNotMatch(html, /<i data-action/);
  assert.doesNotMatch(html, /<b>/);
  assert.doesNotMatch(html, /<script/i);
  assert.match(html, /<title>\[reportsTitle\] Weekly 26\.47\.5<\/title>/);
  assert.match(html, /3\/10\/2026, 3:00:00 PM · Linux · 3\/4 → 3\/10 · &quot;&gt;&lt;i/);
  assert.match(html, /<th>Provider<\/th><th>Tokens<\/th><th>Estimated cost<\/th><th>Share<\/th>/);
  assert.doesNotMatch(html, /\[reportModelsTitle\]/, 'no model rows: no model section');
  const empty = renderReportHtml(report(), documentOptions);
  assert.match(empty, /<td colspan="4">\[insightsNoUsage\]<\/td>/);
  assert.match(empty, /<td colspan="3">\[projectsEmpty\]<\/td>/);
  assert.match(empty, /local preview/);
  assert.match(empty, /<style>body\{font:14px "Pretendard Variable","Segoe UI",system-ui,sans-serif;line-height:1\.5;color:#1b1b1b;margin:32px;background:#fff\}/);
  // Project keys keep Windows separators; the document shows a Linux path as Linux writes it.
  r.projects = [{ displayName: 'app', path: '\\home\\dev\\src\\app', totalTokens: 9 }];
  assert.match(renderReportHtml(r, documentOptions), /<td>app<\/td><td>\/home\/dev\/src\/app<\/td>/);
  r.models = [{ name: 'gpt-5', provider: 'codex', providerName: '', tokens: 5, estimatedCostUSD: null }];
  assert.match(renderReportHtml(r, documentOptions), /<th>Model<\/th>.*<td>gpt-5<\/td><td>codex<\/td><td>5<\/td><td>—<\/td>/);
});

// Korean reports print with the bundled font on a machine without a Hangul face of its own.
test('the document carries the bundled font when it is given one by a plain address', () => {
  const face = (fontUrl) => renderReportHtml(report(), { ...documentOptions, fontUrl }).match(/@font-face\{[^}]*\}/)?.[0] ?? null;
  assert.equal(
    face('norvel-app://localhost/fonts/PretendardVariable.woff2'),
    '@font-face{font-family:"Pretendard Variable";font-weight:45 920;font-style:normal;src:url("norvel-app://localhost/fonts/PretendardVariable.woff2") format("woff2")}',
  );
  for (const bad of ['', '/fonts/x.woff2', 'https://x/a") ;}body{color:red', 'javascript:alert(1)']) assert.equal(face(bad), null, bad);
});

test('the meta line leaves out a platform it is not given', () => {
  const html = renderReportHtml(report(), { ...documentOptions, platform: '' });
  assert.match(html, /PM · 3\/4 → 3\/10 · local preview/);
});

// A canvas context that records what is drawn.
function recordingContext() {
  const calls = [];
  const gradient = (kind, args) => ({ kind, args, stops: [], addColorStop(offset, colour) { this.stops.push([offset, colour]); } });
  const ctx = {
    calls,
    createLinearGradient: (...args) => gradient('linear', args),
    createRadialGradient: (...args) => gradient('radial', args),
  };
  for (const name of ['fillRect', 'fillText', 'drawImage', 'beginPath', 'moveTo', 'arcTo', 'arc', 'closePath', 'fill', 'stroke']) {
    ctx[name] = (...args) => calls.push({ name, args, fillStyle: ctx.fillStyle, font: ctx.font, textAlign: ctx.textAlign });
  }
  return ctx;
}

test('share card: ground, cover cropped to the band, texts in place, the top provider pill', () => {
  const history = { '2026-03-10': { codex: { tokens: 1_200_000 } } };
  const r = report({ history });
  const ctx = recordingContext();
  drawReportCard(ctx, { report: r, cover: { naturalWidth: 1600, naturalHeight: 900 }, l: (key) => key, domain: 'norvel.app' });
  assert.deepEqual(ctx.calls[0], { name: 'fillRect', args: [0, 0, CARD_SIZE, CARD_SIZE], fillStyle: CARD_BACKGROUND, font: undefined, textAlign: undefined });
  const image = ctx.calls.find((call) => call.name === 'drawImage');
  assert.deepEqual(image.args.slice(5), [0, 0, 1080, 438]);
  const texts = ctx.calls.filter((call) => call.name === 'fillText').map((call) => [call.args[0], call.args[1], call.args[2], call.args[3]]);
  assert.deepEqual(texts, [
    ['Weekly', 96, 128, 860],
    ['3/4 → 3/10', 96, 178, 860],
    ['1.2M', 96, 340, 760],
    ['statTokens', 96, 398, 760],
    ['—', 122, 532, 200],
    ['reportEstimatedCost', 122, 574, 200],
    ['1 / 7', 422, 532, 200],
    ['reportActiveDays', 422, 574, 200],
    ['—', 722, 532, 200],
    ['reportDelta', 722, 574, 200],
    ['Codex', 178, 726, 300],
    ['100%', 500, 726, 170],
    ['norvel.app', 984, 964, 420],
  ]);
  assert.equal(ctx.calls.at(-1).textAlign, 'right');
  assert.match(ctx.calls.find((call) => call.args[0] === '1.2M').font, /^800 128px "Pretendard Variable"/);

  const bare = recordingContext();
  drawReportCard(bare, { report: report(), cover: null, l: (key) => key, domain: 'norvel.app' });
  assert.equal(bare.calls.some((call) => call.name === 'drawImage' || call.name === 'arc'), false, 'no cover, no top provider');
});

test('cover crop fills the band and keeps the centre', () => {
  assert.deepEqual(coverCrop(2160, 876), { sx: 0, sy: 0, sw: 2160, sh: 876 });
  const wide = coverCrop(3000, 438);
  assert.deepEqual([wide.sx, wide.sw, wide.sh], [960, 1080, 438]);
  const tall = coverCrop(1080, 1000);
  assert.deepEqual([tall.sx, tall.sy, tall.sh], [0, 281, 438]);
});

test('making the card: the font first, a cover that fails is left out, an empty encoding fails', async () => {
  const r = report();
  const steps = [];
  const canvas = (blob) => (width, height) => {
    steps.push(`canvas ${width}x${height}`);
    const ctx = recordingContext();
    return { getContext: () => ctx, toBlob: (done, type) => { steps.push(`encode ${type}`); done(blob); } };
  };
  const options = (blob, cover) => ({
    report: r,
    coverUrl: 'cover.png',
    createCanvas: canvas(blob),
    loadImage: async () => { steps.push('cover'); if (!cover) throw new Error('no cover'); return cover; },
    loadFont: async () => steps.push('font'),
    l: (key) => key,
    domain: 'norvel.app',
  });
  const png = { size: 10 };
  assert.equal(await makeReportCard(options(png, { width: 10, height: 10 })), png);
  assert.deepEqual(steps, ['font', 'cover', 'canvas 1080x1080', 'encode image/png']);
  assert.equal(await makeReportCard(options(png, null)), png, 'drawn without the cover');
  await assert.rejects(makeReportCard(options(null, null)), /did not encode/);
  await assert.rejects(makeReportCard(options({ size: 0 }, null)), /did not encode/);
  assert.equal(reportCardName(r), 'norvel-report-weekly-2026-03-10.png');
});
