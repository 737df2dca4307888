// What the account, teams and notifications ask of neighbouring features, reached through the
// spine's hooks: the pins (evaluation, sync, grants and the announcements a news toast waits for),
// the overlay's speech bubble, and the
// connector's health check and doctor run; and the texts of the connector's limits reasons. Until a
// neighbour provides its hook, each does nothing.
import { viewText } from '../spine/i18n.js';
import { currentLanguage } from '../spine/locale.js';
import { connectorReasonText as reasonText } from '../usage/connector-status.js';

export { announcementsPending, checkConnectorHealth, evaluatePins, grantPin, runDoctorCheck, showOverlayBubble, syncPins } from '../spine/hooks.js';

// The text of a limits reason the connector reports, or the empty text.
export const connectorReasonText = (reason) => reasonText(reason, (key, ...values) => viewText(currentLanguage(), key, ...values));
