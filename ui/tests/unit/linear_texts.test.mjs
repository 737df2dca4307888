// Readers of outside texts that once used a regular expression able to read a long run again from
// every place in it (a trailing run of "\" in a project path, a CLI's 200,000 digits, a run of
// white space in a quota label). Each now reads a text once: it gives what the expression gave on
// every short text of the characters that matter, and a text of a megabyte or a run of 200,000
// separators takes no longer than reading it (the test's generous limit stands for "not hours").
import assert from 'node:assert/strict';
import test from 'node:test';
import { maskEmail, maskEmailsIn, redactSecrets } from '../../main/account/redact.js';
import { cardIdentity } from '../../main/account/telemetry-core.js';
import { parseBudgetInput } from '../../main/usage/limits-model.js';
import { classifyFetchError } from '../../main/dashboard/sponsor-model.js';
import { versionNumberOf } from '../../main/usage/cli-versions.js';
import { classifyInstallFailure } from '../../main/usage/connector.js';
import { isUsableLoginHint } from '../../main/spine/account-state.js';
import { boundedText, TEXT_MAX_CHARS, trimEdgesOf, trimEndOf } from '../../main/spine/text.js';
import { projectPathKey } from '../../main/usage/aggregation.js';
import { quotaTitle, resetWindowSeconds, windowSeconds } from '../../main/usage/format.js';

// Every text of up to `length` characters of `alphabet`.
function* textsOf(alphabet, length) {
  let layer = [''];
  yield '';
  for (let size = 1; size <= length; size += 1) {
    const next = [];
    for (const text of layer) for (const character of alphabet) next.push(text + character);
    yield* next;
    layer = next;
  }
}

// The expressions the readers used to apply, as the reference on short texts.
const REFERENCE = {
  trimEnd: (text, character) => text.replace(new RegExp(`${character === '\\' ? '\\\\' : character}+$`), ''),
  version: (text) => /\d+(?:\.\d+)+/.exec(text)?.[0] ?? null,
  emails: (text) => text.replace(/[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g, (address) => maskEmail(address) || address),
  loginHint: (text) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text),
  status: (text) => /http\D*(\d{3})/.exec(text)?.[1] ?? null,
  budget(text) {
    if (text === '') return 0;
    if (!/^(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(text)) return null;
    return Number.isFinite(Number(text)) ? Math.round(Number(text) * 100) / 100 : null;
  },
  durationEnding: /\s*(?:·\s*)?\d+(?:\.\d+)?\s*(?:weeks|week|w|days|day|d|hours|hour|hrs|hr|h|minutes|minute|mins|min|m)(?![a-z])\s*$/i,
  periodEnding: /\s*(?:·\s*)?(?:daily|weekly|monthly)\s*$/i,
  installFailure: [
    ['hash_mismatch', /sha256.*mismatch/i],
    ['download_failed', /download.*fail|failed.*download/i],
  ],
};

test('the linear readers give what the expressions gave on every short text', () => {
  for (const text of textsOf(['\\', '/', 'a'], 6)) assert.equal(trimEndOf(text, '\\'), REFERENCE.trimEnd(text, '\\'), JSON.stringify(text));
  for (const text of textsOf(['_', 'a'], 6)) assert.equal(trimEdgesOf(text, '_'), text.replace(/^_+|_+$/g, ''), JSON.stringify(text));
  for (const text of textsOf(['1', '.', 'v', ' '], 6)) assert.equal(versionNumberOf(text), REFERENCE.version(text), JSON.stringify(text));
  for (const text of textsOf(['a', '@', '.', ' ', '-'], 6)) {
    assert.equal(maskEmailsIn(text), REFERENCE.emails(text), JSON.stringify(text));
    assert.equal(isUsableLoginHint(text), REFERENCE.loginHint(text), JSON.stringify(text));
  }
  for (const text of ['ab@cd.ef and gh@ij.kl', 'x.y@a.b.cd-', 'a@b.c.de.f', '@@a@b.cc', 'a@b..cc', 'mail a.b+c@d-e.fg.hi!']) {
    assert.equal(maskEmailsIn(text), REFERENCE.emails(text), text);
  }
  for (const text of textsOf(['http', '4', ' '], 5)) {
    const status = REFERENCE.status(text);
    assert.deepEqual(classifyFetchError(text), status === null ? classifyFetchError('') : { kind: 'bad_status', status: Number(status) }, JSON.stringify(text));
  }
  for (const text of textsOf(['1', '.', 'e', '-'], 5)) assert.equal(parseBudgetInput(text), REFERENCE.budget(text), JSON.stringify(text));
  for (const text of textsOf(['download', 'fail', 'failed', 'sha256', 'mismatch', '\n', 'x'], 3)) {
    const expected = REFERENCE.installFailure.find(([, pattern]) => pattern.test(text))?.[0] ?? 'other';
    assert.equal(classifyInstallFailure(text), expected, JSON.stringify(text));
  }
  // A quota label's ending "· 5h" or "weekly" gives way to the window's short label.
  for (const text of textsOf(['Pro', ' ', '·', '1', '.', 'h', 'weekly'], 5)) {
    const name = `x${text}`.trim();
    const quota = { id: 'q', label: name, window: '5h' };
    const ending = [REFERENCE.durationEnding, REFERENCE.periodEnding].find((pattern) => pattern.test(name));
    const rest = ending ? name.replace(ending, '').trim() : null;
    const expected = ending ? (rest ? `${rest} 5h` : '5h') : name;
    assert.equal(quotaTitle(quota), expected, JSON.stringify(name));
  }
});

test('a megabyte of text or a run of 200,000 separators is read in one pass', { timeout: 60_000 }, () => {
  const runs = ['\\', '/', '1', '.', ' ', '@', 'a', '_', '-', '·', 'http', 'download', 'eyj-'].map((separator) => separator.repeat(200_000));
  const texts = [...runs, ...runs.map((run) => `${run}x`), `${'a'.repeat(500_000)}@${'b.'.repeat(250_000)}`, 'x'.repeat(1_000_000)];
  for (const text of texts) {
    projectPathKey(text);
    versionNumberOf(text);
    maskEmailsIn(text);
    redactSecrets(text);
    isUsableLoginHint(text);
    classifyFetchError(text);
    classifyInstallFailure(text);
    parseBudgetInput(text);
    cardIdentity({ headingText: text });
    resetWindowSeconds(text);
    windowSeconds(text);
    quotaTitle({ id: 'q', label: text, window: '5h' });
  }
});

test('an outside text is kept to the shared bound, never halving a character', () => {
  assert.equal(boundedText('x'.repeat(TEXT_MAX_CHARS + 10)).length, TEXT_MAX_CHARS);
  assert.equal(boundedText(`${'x'.repeat(TEXT_MAX_CHARS - 1)}😀`).length, TEXT_MAX_CHARS - 1);
  assert.equal(boundedText('short'), 'short');
  assert.equal(redactSecrets('x'.repeat(TEXT_MAX_CHARS + 1)), null, 'a text past the bound is withheld whole');
});
