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
  connectorInstallCannotRun: 'Nor Vel cannot install the connector by itself on this computer. Run the install command below in a terminal; Nor Vel finds the connector once it answers.',
  connectorUpdateHeadlineManualInstall: 'Install the connector',
  connectorUpdateDetailManualMissing: 'Run the install command in a terminal. Nor Vel finds the connector once it answers.',
  connectorUpdateDetailManualPresent: 'Run the install command in a terminal to update it. Nor Vel uses the new connector once it answers.',
  setupWatcherHintManual: 'Run this command in a terminal. Nor Vel finds the connector once it answers.',
  setupOneClickManualConnector: 'The install command is on your clipboard. Run it in a terminal, then set up again.',
};

const ko = {
  ...SHELL_CONNECTOR_TEXTS.ko,
  connectorPythonRequired: '커넥터를 설치하려면 Python 3가 필요합니다. python.org에서 Python 3를 설치한 뒤 다시 시도하세요.',
  connectorPythonDownload: 'Python 3 받기',
  connectorInstallRetry: '다시 시도',
  connectorInstallLog: '설치 기록',
  connectorInstallCannotRun: '이 컴퓨터에서는 Nor Vel이 커넥터를 직접 설치할 수 없습니다. 아래 설치 명령을 터미널에서 실행하세요. 커넥터가 응답하면 Nor Vel이 찾아냅니다.',
  connectorUpdateHeadlineManualInstall: '커넥터 설치하기',
  connectorUpdateDetailManualMissing: '터미널에서 설치 명령을 실행하세요. 커넥터가 응답하면 Nor Vel이 찾아냅니다.',
  connectorUpdateDetailManualPresent: '업데이트하려면 터미널에서 설치 명령을 실행하세요. 새 커넥터가 응답하면 Nor Vel이 바로 사용합니다.',
  setupWatcherHintManual: '이 명령을 터미널에서 실행하세요. 커넥터가 응답하면 Nor Vel이 찾아냅니다.',
  setupOneClickManualConnector: '설치 명령이 클립보드에 복사되었습니다. 터미널에서 실행한 뒤 다시 설정하세요.',
};

// Japanese and Chinese have no Python notice of their own; they fall back to English.
const ja = {
  ...SHELL_CONNECTOR_TEXTS.ja,
  connectorInstallCannotRun: 'このコンピューターでは Nor Vel がコネクタを自動でインストールできません。下のインストールコマンドをターミナルで実行してください。コネクタが応答すると Nor Vel が見つけます。',
  connectorUpdateHeadlineManualInstall: 'コネクタをインストール',
  connectorUpdateDetailManualMissing: 'インストールコマンドをターミナルで実行してください。コネクタが応答すると Nor Vel が見つけます。',
  connectorUpdateDetailManualPresent: '更新するにはインストールコマンドをターミナルで実行してください。新しいコネクタが応答すると Nor Vel が使います。',
  setupWatcherHintManual: 'このコマンドをターミナルで実行してください。コネクタが応答すると Nor Vel が見つけます。',
  setupOneClickManualConnector: 'インストールコマンドをクリップボードにコピーしました。ターミナルで実行してから、もう一度セットアップしてください。',
};
const zhHans = {
  ...SHELL_CONNECTOR_TEXTS['zh-Hans'],
  connectorInstallCannotRun: 'Nor Vel 无法在这台电脑上自行安装连接器。请在终端中运行下面的安装命令；连接器响应后 Nor Vel 会找到它。',
  connectorUpdateHeadlineManualInstall: '安装连接器',
  connectorUpdateDetailManualMissing: '请在终端中运行安装命令。连接器响应后 Nor Vel 会找到它。',
  connectorUpdateDetailManualPresent: '请在终端中运行安装命令来更新它。新的连接器响应后 Nor Vel 会使用它。',
  setupWatcherHintManual: '请在终端中运行此命令。连接器响应后 Nor Vel 会找到它。',
  setupOneClickManualConnector: '安装命令已复制到剪贴板。请在终端中运行，然后再次设置。',
};

export const CONNECTOR_TEXTS = Object.freeze({ en, ko, ja, 'zh-Hans': zhHans });

export const QUIT_QUESTIONS = Object.freeze({
  en: 'Quit Nor Vel?',
  ko: '노르벨을 종료할까요?',
  ja: 'Nor Velを終了しますか？',
  'zh-Hans': '退出 Nor Vel？',
});
