// What the account, teams and notifications ask of neighbouring features that fill these places
// in: the pins (evaluation, sync and grants), the overlay's speech bubble, and the connector's
// health check, doctor run and reason texts. Until they do, each does nothing.
import { connectorReasonText as reasonText } from '../providers/connector-status.js';
import { providersPage } from '../providers/page.js';
import { viewText } from '../spine/i18n.js';
import { currentLanguage } from '../spine/locale.js';

// The pins feature's steps, which its join fills in (`providePinSteps`): the pins feature itself
// uses the account's client and notifications, so it cannot be imported here.
const pinSteps = { evaluate: () => {}, sync: async () => {}, grant: () => {} };

// Fills the pins feature's steps: {evaluate(), sync(force) -> Promise, grant(id)}.
export function providePinSteps(steps) {
  Object.assign(pinSteps, steps);
}

// The pins feature: one evaluation pass of the pin rules.
export function evaluatePins() {
  pinSteps.evaluate();
}

// The pins feature: the sync of unlocked pins with the account service; `force` ignores spacing.
export async function syncPins({ force = false } = {}) {
  return pinSteps.sync(force);
}

// The pins feature: grants one pin by id (a team created grants `guild_master`).
export function grantPin(id) {
  pinSteps.grant(id);
}

// The overlay feature: the speech bubble for a notification that was shown, by its category.
export { showOverlayBubble } from '../companion/overlay-control.js';

// The connector feature: checks the connector's health; resolves when done.
export const checkConnectorHealth = () => providersPage().diagnostics.checkConnectorHealth();

// The connector feature: runs the connector doctor; resolves when done.
export const runDoctorCheck = () => providersPage().diagnostics.runDoctorCheck();

// The connector feature: the text of a limits reason the connector reports, or the empty text.
export const connectorReasonText = (reason) => reasonText(reason, (key, ...values) => viewText(currentLanguage(), key, ...values));
