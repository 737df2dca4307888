// The page's language: the text lookups bound to the current setting, and the language panel.
import { escapeHtml } from './html.js';
import { LANGUAGES, resolveLanguage, textIn, viewText } from './i18n.js';
import { uiState } from './state.js';

// The resolved display language; "system" follows the navigator at every lookup.
export const currentLanguage = () => resolveLanguage(uiState.language ?? 'system', globalThis.navigator?.language);

export const translate = (key, ...values) => textIn(currentLanguage(), key, ...values);

// Connector texts first, then `translate`: the `t` of the view context.
export const viewTranslate = (key, ...values) => viewText(currentLanguage(), key, ...values);

export function renderLanguagePanel() {
  const buttons = LANGUAGES.map(({ code, name }) => {
    const active = uiState.language === code;
    const label = name ?? translate('languageSystem');
    return `<button type="button"${active ? ' class="active"' : ''} data-action="language" data-language="${escapeHtml(code)}" aria-pressed="${active}">${escapeHtml(label)}</button>`;
  }).join('');
  return `<div class="segmented language-segments" role="group" aria-label="${escapeHtml(translate('language'))}">${buttons}</div>`;
}
