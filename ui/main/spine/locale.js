// The page's language: the text lookup bound to the current setting, and the language panel.
import { escapeHtml } from './html.js';
import { LANGUAGES, resolveLanguage, textIn } from './i18n.js';
import { uiState } from './state.js';

// The resolved display language; "system" follows the navigator at every lookup.
export const currentLanguage = () => resolveLanguage(uiState.language ?? 'system', globalThis.navigator?.language);

export const translate = (key, ...values) => textIn(currentLanguage(), key, ...values);

// The language choice of the settings; `l` is the render context's text lookup.
export function renderLanguagePanel(state, l) {
  const buttons = LANGUAGES.map(({ code, name }) => {
    const active = state.language === code;
    const label = name ?? l('languageSystem');
    return `<button type="button"${active ? ' class="active"' : ''} data-action="language" data-language="${escapeHtml(code)}" aria-pressed="${active}">${escapeHtml(label)}</button>`;
  }).join('');
  return `<div class="segmented language-segments" role="group" aria-label="${escapeHtml(l('language'))}">${buttons}</div>`;
}
