import assert from 'node:assert/strict';
import test from 'node:test';
import {
  buildBubblePayload,
  buildMenuBarModel,
  buildOverlayPayload,
  quotaWindowOf,
  releaseRevealStep,
  shortTag,
} from '../../main/companion/overlay-model.js';

const codexWeekly41Used = { limits: { weeklyUsedPercent: 41 } };
const base = { providers: { codex: codexWeekly41Used, claude: {} }, activity: { countsByProvider: {} } };

test('menu-bar texts for the cases of one snapshot', () => {
  const twoAccounts = {
    providers: { codex: {} },
    providerInstances: [
      { id: 'codex:1', providerID: 'codex', account: { email: 'AB@gmail.com' }, limits: { quotas: [{ id: 'weekly', window: '7d', usedPercent: 100 }] } },
      { id: 'codex:2', providerID: 'codex', label: 'Codex · work', limits: { weeklyRemainingPercent: 59 } },
    ],
  };
  const cases = [
    [base, 'weekly', [], 'co 59%', ['codex'], 'only the provider with quota data'],
    [base, 'weekly', ['claude'], 'cl —', ['claude'], 'a pinned provider without data'],
    [{ ...base, stale: true }, 'weekly', [], 'co —', ['codex'], 'a stale snapshot keeps providers with quota data'],
    [{ ...base, activity: { status: 'stale' } }, 'weekly', [], 'co —', ['codex'], 'stale activity'],
    [{ ...base, snapshotFreshness: { status: 'stale' } }, 'weekly', [], 'co —', ['codex'], 'stale freshness'],
    [twoAccounts, 'weekly', [], 'co ab 0% / work 59%', ['codex'], 'two accounts with their hints'],
    [{ providers: { codex: { limits: { shortUsedPercent: 30, weeklyUsedPercent: 90 } } } }, 'daily', [], 'co 70%', ['codex'], 'daily reads the short window'],
    [{}, 'weekly', [], '', [], 'no snapshot'],
    [null, 'weekly', ['codex'], '', [], 'a pin without the provider in the snapshot'],
  ];
  for (const [snapshot, window, pinned, text, ids, why] of cases) {
    const model = buildMenuBarModel(snapshot, window, pinned);
    assert.equal(model.text, text, why);
    assert.deepEqual(model.groups.map((group) => group.id), ids, why);
  }
});

test('quota entries count for the window their names say', () => {
  const cases = [
    [{ label: '5h session' }, 'daily'],
    [{ label: 'Weekly (7d)' }, 'weekly'],
    [{ id: 'seven-day' }, 'weekly'],
    [{ window: '168h' }, 'weekly'],
    [{ label: '7 일' }, 'weekly'],
    [{ label: '주간 한도' }, 'weekly'],
    [{ label: '일간' }, 'daily'],
    [{ name: 'Five hour' }, 'daily'],
    [{ window: '24h' }, 'daily'],
    [{ label: 'Monthly credits' }, null],
  ];
  for (const [quota, window] of cases) assert.equal(quotaWindowOf(quota), window, JSON.stringify(quota));

  const limits = { quotas: [{ id: 's', label: '5h session', usedPercent: 80 }, { id: 'w', label: 'Weekly (7d)', usedPercent: 10 }] };
  const snapshot = { providers: { claude: { limits } } };
  assert.equal(buildMenuBarModel(snapshot, 'daily').text, 'cl 20%');
  assert.equal(buildMenuBarModel(snapshot, 'weekly').text, 'cl 90%');
  assert.equal(buildMenuBarModel(snapshot, 'anything').text, 'cl 90%', 'anything but daily is weekly');
});

test('instances: unusable limits read as no value; the smallest matching quota wins', () => {
  const instance = (limits, extra = {}) => ({ id: `x:${JSON.stringify(limits)}`, providerID: 'claude', label: 'Claude · me', limits, ...extra });
  const texts = (limitsList) =>
    buildMenuBarModel({ providerInstances: limitsList.map((limits) => instance(limits)) }, 'weekly').groups[0]?.accounts.map((a) => a.remaining);
  assert.deepEqual(texts([{ status: 'auth_required', weeklyUsedPercent: 10 }]), [null]);
  assert.deepEqual(texts([{ reason: 'token_missing', weeklyUsedPercent: 10 }]), [null]);
  assert.deepEqual(texts([{ stale: true, weeklyUsedPercent: 10 }]), [null]);
  assert.deepEqual(texts([{ quotas: [{ window: 'weekly', remainingPercent: 70 }, { window: '7d', usedPercent: 60 }, { window: '5h', usedPercent: 99 }] }]), [40]);
  assert.deepEqual(texts([{ weekly_remaining_percent: 140 }]), [100]);
  // A provider's own limits ignore the sign-in reason.
  const own = buildMenuBarModel({ providers: { claude: { limits: { reason: 'token_missing', weeklyUsedPercent: 25 } } } }, 'weekly');
  assert.equal(own.text, 'cl 75%');
});

test('groups sort with values first, then active ones, then display order; pins by order only', () => {
  const snapshot = {
    providers: { kimi: { limits: { weeklyUsedPercent: 50 } }, claude: { limits: { quotas: [{ window: '7d' }], weeklyUsedPercent: null } }, zeta: { limits: { weeklyUsedPercent: 0 } } },
    activity: { countsByProvider: { grok: 2 } },
    providerInstances: [{ id: 'g', providerID: 'grok', limits: { weeklyUsedPercent: 20 } }],
  };
  const model = buildMenuBarModel(snapshot, 'weekly');
  assert.deepEqual(model.groups.map((group) => group.id), ['grok', 'kimi', 'zeta']);
  assert.equal(model.tooltip, 'gr 80%  ki 50%  ze 100%');
  const pinned = buildMenuBarModel(snapshot, 'weekly', ['zeta', 'claude', 'kimi']);
  assert.deepEqual(pinned.groups.map((group) => group.id), ['claude', 'kimi', 'zeta']);
  assert.equal(shortTag('Mistral'), 'mi');
});

test('the overlay payload follows the settings, the pack and the view', () => {
  const state = {
    stage: 'running',
    visualPack: 'classic',
    overlayAppearance: 'system',
    snapshot: base,
    overlayUsageWindow: 'weekly',
    overlayPinnedProviders: [],
    overlayShowUsage: true,
    overlayShowResources: false,
    overlayOpacity: 0.5,
    overlayScale: 1.25,
    overlayReducedMotion: true,
    overlayHideMascot: false,
    view: 'popover',
    windowVisible: true,
  };
  const l = (key) => `<${key}>`;
  const payload = buildOverlayPayload(state, { pageTheme: 'dark', locale: 'ja', l });
  assert.deepEqual(payload, {
    stage: 'running',
    theme: 'dark',
    pack: 'classic',
    locale: 'ja',
    menuBar: buildMenuBarModel(base, 'weekly', []),
    showUsage: true,
    showResources: false,
    opacity: 0.5,
    scale: 1.25,
    reducedMotion: true,
    hidesMascot: false,
    popoverOpen: true,
    settingsLabel: '<settings>',
    dashboardLabel: '<dashboard>',
    hideLabel: '<overlayDisable>',
    cpuLabel: '<overlayCpuShort>',
    memoryLabel: '<overlayMemoryShort>',
  });
  const themes = [
    [{ visualPack: 'cli', overlayAppearance: 'light' }, 'light', 'dark'],
    [{ overlayAppearance: 'light' }, 'dark', 'light'],
    [{ overlayAppearance: 'system' }, 'light', 'light'],
  ];
  for (const [change, pageTheme, theme] of themes) {
    assert.equal(buildOverlayPayload({ ...state, ...change }, { pageTheme, locale: 'en', l }).theme, theme, JSON.stringify(change));
  }
  assert.equal(buildOverlayPayload({ ...state, view: 'dashboard' }, { pageTheme: 'light', locale: 'en', l }).popoverOpen, false);
  // The view stays "popover" once the window hides; the bar then follows the snapshots again.
  assert.equal(buildOverlayPayload({ ...state, windowVisible: false }, { pageTheme: 'light', locale: 'en', l }).popoverOpen, false);
});

test('bubble payloads take their destination and provider from the record or its userInfo', () => {
  assert.deepEqual(buildBubblePayload({ title: 'Quota', body: 'b', userInfo: { destination: 'usage', provider: 'codex' } }, 'quota'), {
    title: 'Quota',
    body: 'b',
    category: 'quota',
    destination: 'usage',
    provider: 'codex',
    durationMs: 8_000,
  });
  assert.deepEqual(buildBubblePayload({ destination: 'whats-new' }, 'updates', 10_000), {
    title: 'Nor Vel',
    body: '',
    category: 'updates',
    destination: 'whats-new',
    provider: null,
    durationMs: 10_000,
  });
  assert.equal(buildBubblePayload(null, 'quota').destination, '');
});

test('the release reveal: remembered silently before set-up, shown once per release while the overlay is on', () => {
  const cases = [
    [{ setupComplete: false, overlayEnabled: true, shownId: null }, 'remember', 'a fresh installation never sees it'],
    [{ setupComplete: false, overlayEnabled: false, shownId: 'old' }, 'remember', 'not even with the overlay off'],
    [{ setupComplete: true, overlayEnabled: false, shownId: null }, 'none', 'overlay off'],
    [{ setupComplete: true, overlayEnabled: true, shownId: 'r1' }, 'none', 'already shown'],
    [{ setupComplete: true, overlayEnabled: true, shownId: 'r0' }, 'show', 'an older release was shown'],
    [{ setupComplete: true, overlayEnabled: true, shownId: null }, 'show', 'never shown'],
  ];
  for (const [facts, step, why] of cases) assert.equal(releaseRevealStep(facts, 'r1'), step, why);
});
