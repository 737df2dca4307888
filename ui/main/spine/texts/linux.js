// The texts a Linux build says instead of the tables' own where those name a Windows fact: start at
// log-in rather than Windows startup, the desktop's tray settings rather than the taskbar's, a
// terminal rather than PowerShell. Looked up before every other table while the page runs on Linux;
// the tables keep their Windows texts.

const en = {
  connectorUpdateLogManual: (command) => `Browser preview cannot run the connector install script directly.\n\nPaste into a terminal and run:\n${command ?? ''}`,
  connectorUpdateDetailManualRequired: 'The command is on your clipboard. Paste it into a terminal and run it.',
  connectorUpdateDetailMissing: 'Nor Vel installs the latest connector and starts the local helper automatically.',
  connectorUpdateDetailPresent: 'One click reinstalls the latest connector. No terminal needed.',
  setupOneClickBrowserOnly: 'Automatic setup can only run in the desktop app.',
  setupOneClickStartup: 'Enabling start at log-in.',
  setupOneClickDetail: 'Connects the connector, start at log-in, provider config, and Smart Check in one run.',
  setupStartupTitle: 'Open Nor Vel when you log in',
  setupTraySubtitle: "Nor Vel keeps running in the tray when the window is closed. If the icon is hidden, show Nor Vel in your desktop's tray settings.",
  setupTrayPath: 'KDE Plasma: System Tray Settings > Entries > Nor Vel > Always shown\nGNOME: turn on an AppIndicator extension',
  updateNoInstaller: 'No Linux installer',
  providersDesktopSubtitle: 'CLI usage is automatic. Add the Claude or Codex desktop app only if you also work in it.',
};

const ko = {
  connectorUpdateLogManual: (command) => `브라우저 미리보기에서는 커넥터 설치 스크립트를 직접 실행할 수 없습니다.\n\n터미널에 붙여 넣어 실행하세요:\n${command ?? ''}`,
  connectorUpdateDetailManualRequired: '명령이 클립보드에 복사되었습니다. 터미널에 붙여 넣고 실행하세요.',
  connectorUpdateDetailMissing: 'Nor Vel이 최신 커넥터를 설치하고 로컬 도우미를 자동으로 시작합니다.',
  connectorUpdateDetailPresent: '한 번 클릭으로 최신 커넥터를 다시 설치합니다. 터미널이 필요 없습니다.',
  setupOneClickBrowserOnly: '자동 설정은 데스크톱 앱에서만 실행할 수 있습니다.',
  setupOneClickStartup: '로그인 시 시작을 켜는 중입니다.',
  setupOneClickDetail: '커넥터, 로그인 시 시작, 프로바이더 구성, 스마트 점검을 한 번에 연결합니다.',
  setupStartupTitle: '로그인할 때 Nor Vel 열기',
  setupTraySubtitle: '창을 닫아도 Nor Vel은 트레이에서 계속 실행됩니다. 아이콘이 숨겨져 있으면 데스크톱의 트레이 설정에서 Nor Vel을 표시하세요.',
  setupTrayPath: 'KDE Plasma: 시스템 트레이 설정 > 항목 > Nor Vel > 항상 표시\nGNOME: AppIndicator 확장 켜기',
  updateNoInstaller: 'Linux 설치 파일 없음',
  providersDesktopSubtitle: 'CLI 사용량은 자동입니다. 데스크톱 앱에서도 작업할 때만 Claude 또는 Codex 데스크톱 앱을 추가하세요.',
};

const ja = {
  connectorUpdateLogManual: (command) => `ブラウザのプレビューではコネクタのインストールスクリプトを直接実行できません。\n\nターミナルに貼り付けて実行してください:\n${command ?? ''}`,
  connectorUpdateDetailManualRequired: 'コマンドをクリップボードにコピーしました。ターミナルに貼り付けて実行してください。',
  connectorUpdateDetailMissing: 'Nor Vel が最新のコネクタをインストールし、ローカルヘルパーを自動的に起動します。',
  connectorUpdateDetailPresent: 'ワンクリックで最新のコネクタを入れ直します。ターミナルは不要です。',
  setupOneClickBrowserOnly: '自動セットアップはデスクトップアプリでのみ実行できます。',
  setupOneClickStartup: 'ログイン時の起動を有効にしています。',
  setupOneClickDetail: 'コネクタ、ログイン時の起動、プロバイダ構成、スマートチェックを一度に実行します。',
  setupStartupTitle: 'ログイン時に Nor Vel を開く',
  setupTraySubtitle: 'ウィンドウを閉じても Nor Vel はトレイで動き続けます。アイコンが隠れている場合は、デスクトップのトレイ設定で Nor Vel を表示してください。',
  setupTrayPath: 'KDE Plasma: システムトレイの設定 > エントリ > Nor Vel > 常に表示\nGNOME: AppIndicator 拡張機能をオン',
  updateNoInstaller: 'Linux インストーラーなし',
  providersDesktopSubtitle: 'CLI の使用量は自動で取得されます。デスクトップアプリでも作業する場合のみ Claude または Codex のデスクトップアプリを追加してください。',
};

const zhHans = {
  connectorUpdateLogManual: (command) => `浏览器预览无法直接运行连接器安装脚本。\n\n请粘贴到终端中运行：\n${command ?? ''}`,
  connectorUpdateDetailManualRequired: '命令已复制到剪贴板。请粘贴到终端中运行。',
  connectorUpdateDetailMissing: 'Nor Vel 会安装最新的连接器并自动启动本地助手。',
  connectorUpdateDetailPresent: '一键重新安装最新的连接器，无需终端。',
  setupOneClickBrowserOnly: '自动设置只能在桌面应用中运行。',
  setupOneClickStartup: '正在启用登录时启动。',
  setupOneClickDetail: '一次完成连接器、登录时启动、提供商配置和智能检查。',
  setupStartupTitle: '登录时打开 Nor Vel',
  setupTraySubtitle: '关闭窗口后 Nor Vel 仍在托盘中运行。如果图标被隐藏，请在桌面环境的托盘设置中显示 Nor Vel。',
  setupTrayPath: 'KDE Plasma：系统托盘设置 > 条目 > Nor Vel > 总是显示\nGNOME：启用 AppIndicator 扩展',
  updateNoInstaller: '没有 Linux 安装程序',
  providersDesktopSubtitle: 'CLI 用量会自动获取。只有在也使用桌面应用时，才需要添加 Claude 或 Codex 桌面应用。',
};

export const LINUX_TEXTS = Object.freeze({ en, ko, ja, 'zh-Hans': zhHans });
