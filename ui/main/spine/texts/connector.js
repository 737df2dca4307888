// The connector and set-up texts, looked up by language (English for a language without them),
// and the quit question per language.
import { SHELL_CONNECTOR_TEXTS } from './shell-connector.js';

const en = {
  ...SHELL_CONNECTOR_TEXTS.en,
  connectorPythonRequired:
    'Python 3 is required to install the connector. Install Python 3 from python.org, then try again.',
  connectorPythonDownload: 'Get Python 3',
  connectorInstallRetry: 'Try again',
  connectorInstallLog: 'Installation log',
};

const ko = {
  ...SHELL_CONNECTOR_TEXTS.ko,
  connectorPythonRequired: '커넥터를 설치하려면 Python 3가 필요합니다. python.org에서 Python 3를 설치한 뒤 다시 시도하세요.',
  connectorPythonDownload: 'Python 3 받기',
  connectorInstallRetry: '다시 시도',
  connectorInstallLog: '설치 기록',
};

// Japanese and Chinese have no Python notice of their own; they fall back to English.
const ja = { ...SHELL_CONNECTOR_TEXTS.ja };
const zhHans = { ...SHELL_CONNECTOR_TEXTS['zh-Hans'] };

export const CONNECTOR_TEXTS = Object.freeze({ en, ko, ja, 'zh-Hans': zhHans });

export const QUIT_QUESTIONS = Object.freeze({
  en: 'Quit Nor Vel?',
  ko: '노르벨을 종료할까요?',
  ja: 'Nor Velを終了しますか？',
  'zh-Hans': '退出 Nor Vel？',
});
