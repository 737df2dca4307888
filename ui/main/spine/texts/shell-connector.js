// The connector-table texts of the dashboard shell's footer and the overview, one sub-object per
// language; the connector table spreads each into its language.

const en = {
  connectorFirstInstallTitle: 'Install local connector',
  connectorInstallSubtitle: 'Install the local connector to read Codex, Claude, and Gemini/Antigravity activity and usage.',
  connectedLocalMac: 'Connected locally · norveld',
  waitingConnectorMac: 'Waiting for connector…',
  liveProcessesMac: (n) => `Live · ${n} ${Number(n) === 1 ? 'process' : 'processes'}`,
  checkedMac: (m) => `checked ${m}m ago`,
  reportIssueMac: 'Report issue',
  overviewActionsMac: 'Actions',
  availableMac: 'Available now',
  noneBlockedMac: 'Nothing blocked',
  availableNoteMac: (a, b, c) => `blocked ${a} · low ${b}${c ? ` · unknown ${c}` : ''}`,
  overviewActionCritical: (name) => `${name} is almost at the limit`,
  overviewActionApproaching: (name) => `${name} is approaching the limit`,
  overviewActionStale: (name) => `${name} is stale`,
  overviewActionError: (name) => `${name} is unavailable`,
  overviewRemaining: (value) => `${value} left`,
  whatsNewDetail: 'Dachshund mascot, included features, lower resource use, and fixes.',
};

const ko = {
  connectorFirstInstallTitle: '로컬 커넥터 설치',
  connectorInstallSubtitle: '로컬 커넥터를 설치하면 Codex, Claude, Gemini/Antigravity의 활동과 사용량을 읽을 수 있습니다.',
  connectedLocalMac: '로컬 연결됨 · norveld',
  waitingConnectorMac: '커넥터를 기다리는 중…',
  liveProcessesMac: (n) => `실시간 · 프로세스 ${n}개`,
  checkedMac: (m) => `${m}분 전 확인`,
  reportIssueMac: '문제 신고',
  overviewActionsMac: '할 일',
  availableMac: '지금 사용 가능',
  noneBlockedMac: '차단된 계정 없음',
  availableNoteMac: (a, b, c) => `차단 ${a} · 부족 ${b}${c ? ` · 알 수 없음 ${c}` : ''}`,
  overviewActionCritical: (name) => `${name} 한도가 거의 찼습니다`,
  overviewActionApproaching: (name) => `${name} 한도에 가까워지고 있습니다`,
  overviewActionStale: (name) => `${name} 정보가 오래되었습니다`,
  overviewActionError: (name) => `${name}을(를) 사용할 수 없습니다`,
  overviewRemaining: (value) => `${value} 남음`,
  whatsNewDetail: '닥스훈트 마스코트, 포함된 기능, 더 적은 리소스 사용, 그리고 수정 사항.',
};

const ja = {
  connectorFirstInstallTitle: 'ローカルコネクタをインストール',
  connectorInstallSubtitle: 'ローカルコネクタを入れると、Codex、Claude、Gemini/Antigravity のアクティビティと使用量を読み取れます。',
  connectedLocalMac: 'ローカルで接続済み · norveld',
  waitingConnectorMac: 'コネクタを待っています…',
  liveProcessesMac: (n) => `ライブ · ${n} プロセス`,
  checkedMac: (m) => `${m} 分前に確認`,
  reportIssueMac: '問題を報告',
  overviewActionsMac: 'アクション',
  availableMac: '今すぐ使える',
  noneBlockedMac: 'ブロックなし',
  availableNoteMac: (a, b, c) => `ブロック ${a} · 残りわずか ${b}${c ? ` · 不明 ${c}` : ''}`,
  overviewActionCritical: (name) => `${name} は上限間近です`,
  overviewActionApproaching: (name) => `${name} は上限に近づいています`,
  overviewActionStale: (name) => `${name} の情報が古くなっています`,
  overviewActionError: (name) => `${name} は利用できません`,
  overviewRemaining: (value) => `残り ${value}`,
  whatsNewDetail: 'ダックスフンドのマスコット、同梱機能、リソース使用量の削減、修正。',
};

const zhHans = {
  connectorFirstInstallTitle: '安装本地连接器',
  connectorInstallSubtitle: '安装本地连接器即可读取 Codex、Claude 和 Gemini/Antigravity 的活动与用量。',
  connectedLocalMac: '已在本地连接 · norveld',
  waitingConnectorMac: '正在等待连接器…',
  liveProcessesMac: (n) => `实时 · ${n} 个进程`,
  checkedMac: (m) => `${m} 分钟前检查`,
  reportIssueMac: '报告问题',
  overviewActionsMac: '待办',
  availableMac: '当前可用',
  noneBlockedMac: '没有被阻止的账户',
  availableNoteMac: (a, b, c) => `已阻止 ${a} · 偏低 ${b}${c ? ` · 未知 ${c}` : ''}`,
  overviewActionCritical: (name) => `${name} 即将达到上限`,
  overviewActionApproaching: (name) => `${name} 正在接近上限`,
  overviewActionStale: (name) => `${name} 的数据已过期`,
  overviewActionError: (name) => `${name} 不可用`,
  overviewRemaining: (value) => `剩余 ${value}`,
  whatsNewDetail: '腊肠犬吉祥物、内置功能、更低的资源占用以及问题修复。',
};

export const SHELL_CONNECTOR_TEXTS = Object.freeze({ en, ko, ja, 'zh-Hans': zhHans });
