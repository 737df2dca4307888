// The pin catalogue: the 52 collectible pins with their unlock conditions, tiers, categories,
// enamel colours and Korean texts, the remote overlay that may remove, disable or re-threshold a
// pin, and the lookups every pin surface uses. Pure: the overlay, the language and the art table
// are passed in.

// Tiers in the board's order, rarest first.
export const PIN_TIERS = Object.freeze(['legend', 'epic', 'rare', 'common']);

const TIER_LABEL_KEYS = Object.freeze({
  common: 'pinsTierCommon',
  rare: 'pinsTierRare',
  epic: 'pinsTierEpic',
  legend: 'pinsTierLegend',
});

// Category -> its colour and label key, in catalogue order.
export const PIN_CATEGORIES = Object.freeze({
  starter: { color: '#ff8a3d', labelKey: 'pinsCategoryStarter' },
  volumeDaily: { color: '#ff8a3d', labelKey: 'pinsCategoryVolumeDaily' },
  volumeTotal: { color: '#ff8a3d', labelKey: 'pinsCategoryVolumeTotal' },
  concurrency: { color: '#b07aff', labelKey: 'pinsCategoryConcurrency' },
  streak: { color: '#5fd68a', labelKey: 'pinsCategoryStreak' },
  timing: { color: '#58c8ff', labelKey: 'pinsCategoryTiming' },
  limits: { color: '#ff5e6c', labelKey: 'pinsCategoryLimits' },
  efficiency: { color: '#ffd75e', labelKey: 'pinsCategoryEfficiency' },
  exploration: { color: '#4fd1c5', labelKey: 'pinsCategoryExploration' },
  projects: { color: '#f59fb8', labelKey: 'pinsCategoryProjects' },
  community: { color: '#8aa2ff', labelKey: 'pinsCategoryCommunity' },
  special: { color: '#6f55ff', labelKey: 'pinsCategorySpecial' },
  hidden: { color: '#ffd75e', labelKey: 'pinsCategoryHidden' },
});

const FALLBACK_ENAMEL = '#6f55ff';

// The medal's icon when a pin has no art.
const CATEGORY_ICONS = Object.freeze({ community: 'users', projects: 'projects', timing: 'history', limits: 'drilldown', efficiency: 'key' });

// Condition types whose value an overlay `threshold` may replace.
const THRESHOLD_TYPES = new Set([
  'dailyTokens',
  'totalTokens',
  'hourTokens',
  'streakDays',
  'savedUSD',
  'cacheHitRate',
  'providersUsed',
  'providersInDay',
  'modelTotalTokens',
  'quotaReached',
]);

const HIDDEN_PINS = new Set(['black_cat', 'maker_handshake']);

// [id, English title, tier, category, condition [type, value, fromHour, toHour], own enamel or
// null, Korean title, Korean flavour, Korean condition]
const ROWS = [
  ['first_light', 'First Light', 'common', 'starter', ['dailyTokens', 1], null, '첫 점화', '모든 대화는 첫 토큰에서 시작됐다.', '첫 토큰 사용이 기록된 날'],
  ['million_day', 'Million Club', 'common', 'starter', ['dailyTokens', 1_000_000], null, '백만 클럽', '0 여섯 개를 하루 만에 채웠다.', '하루 토큰 100만 돌파'],
  ['dual_wield', 'Dual Wielder', 'common', 'starter', ['concurrentProviders', 2], '#b07aff', '양손잡이', '양손에 하나씩, 동시에 굴렸다.', '프로바이더 2개 동시 실행'],
  ['night_owl', 'Night Owl', 'common', 'starter', ['windowTokens', 1, 0, 4], '#58c8ff', '올빼미', '도시가 잠든 시간에 토큰은 깨어 있었다.', '00-04시 사이 사용'],
  ['model_nomad', 'Model Nomad', 'common', 'starter', ['distinctWeekModels', 3], '#4fd1c5', '모델 유목민', '한 모델에 정착할 이유가 없었다.', '한 주에 3개 모델 사용'],
  ['yellow_card', 'Yellow Card', 'common', 'starter', ['quotaReached', 80], '#ff5e6c', '옐로카드', '경고장은 받아두고 계속 갔다.', '쿼터 80% 첫 도달'],
  ['cache_taste', 'First Save', 'common', 'starter', ['savedUSD', 1], '#ffd75e', '절약의 맛', '첫 1달러는 쓰지 않아서 벌었다.', '캐시 절약 누적 $1'],
  ['week_perfect', 'Perfect Week', 'rare', 'starter', ['streakDays', 7], '#5fd68a', '주간 개근', '7일, 하루도 비우지 않았다.', '7일 연속 사용'],
  ['recap_ritual', 'Recap Ritual', 'rare', 'starter', ['recapViews', 3], '#5fd68a', '결산 의식', '숫자를 돌아보는 것도 실력이다.', '주간 결산 3회 열람'],
  ['ten_million_day', 'Ten-Million Day', 'rare', 'starter', ['dailyTokens', 10_000_000], null, '천만 돌파', '천만부터는 취미가 아니다.', '하루 토큰 1,000만 돌파'],
  ['overclock', 'Overclock', 'rare', 'volumeDaily', ['dailyTokens', 50_000_000], null, '과부하', '설계 한도는 권장 사항이었다.', '하루 토큰 5,000만 돌파'],
  ['big_hundred', 'The Big Hundred', 'epic', 'volumeDaily', ['dailyTokens', 100_000_000], null, '억 소리', '억 소리는 비유가 아니었다.', '하루 토큰 1억 돌파'],
  ['tidal_wave', 'Tidal Wave', 'epic', 'volumeDaily', ['dailyTokens', 300_000_000], null, '토큰 해일', '이 정도면 파도가 아니라 지형이다.', '하루 토큰 3억 돌파'],
  ['billion_club', 'Billion Club', 'legend', 'volumeDaily', ['dailyTokens', 1_000_000_000], '#58c8ff', '빌리언 클럽', '하루에 십억. 이제 단위가 다르다.', '하루 토큰 10억 돌파'],
  ['base_camp', 'Base Camp', 'common', 'volumeTotal', ['totalTokens', 100_000_000], null, '첫 고지', '짐은 풀었다. 등반은 여기서 시작된다.', '누적 토큰 1억 돌파'],
  ['galactic_entry', 'Galactic Entry', 'rare', 'volumeTotal', ['totalTokens', 1_000_000_000], null, '은하 진입', '탈출 속도를 넘겼다. 좌표는 이제 은하 단위다.', '누적 토큰 10억 돌파'],
  ['ten_billion_ridge', 'Ten-Billion Ridge', 'epic', 'volumeTotal', ['totalTokens', 10_000_000_000], null, '백억 능선', '이 고도부터는 공기가 다르다.', '누적 토큰 100억 돌파'],
  ['token_continent', 'Token Continent', 'epic', 'volumeTotal', ['totalTokens', 100_000_000_000], null, '토큰 대륙', '대륙은 발견되는 게 아니라 쌓이는 것이다.', '누적 토큰 1,000억 돌파'],
  ['trillionaire', 'Trillionaire', 'legend', 'volumeTotal', ['totalTokens', 1_000_000_000_000], null, '조 단위 전설', '조 단위. 비교할 대상이 사라졌다.', '누적 토큰 1조 돌파'],
  ['triumvirate', 'Triumvirate', 'rare', 'concurrency', ['concurrentProviders', 3], null, '삼두정치', '왕좌가 셋, 주인은 하나다.', '프로바이더 3개 동시 실행'],
  ['four_kings', 'Four Kings', 'epic', 'concurrency', ['concurrentProviders', 4], null, '사천왕', '네 방위의 왕이 동시에 깨어 있다.', '프로바이더 4개 동시 실행'],
  ['maestro', 'Maestro', 'legend', 'concurrency', ['concurrentProviders', 5], null, '마에스트로', '다섯 개의 성부, 하나의 지휘봉.', '프로바이더 5개 동시 실행'],
  ['iron_fortnight', 'Iron Fortnight', 'rare', 'streak', ['streakDays', 14], null, '2주 철인', '두 번의 주말이 지나가도 그래프는 끊기지 않았다.', '14일 연속 사용'],
  ['iron_month', 'Iron Month', 'epic', 'streak', ['streakDays', 30], null, '월간 개근', '한 달짜리 그래프에 빈칸이 없다.', '30일 연속 사용'],
  ['hundred_days', 'Hundred Days', 'legend', 'streak', ['streakDays', 100], null, '백일의 약속', '백 번의 자정을 전부 지나왔다.', '100일 연속 사용'],
  ['comeback', 'The Comeback', 'common', 'streak', ['comebackAfterGap', 7], null, '컴백 무대', '긴 침묵 끝에, 다시 첫 토큰.', '7일 이상 공백 후 복귀'],
  ['dawn_knight', 'Dawn Knight', 'rare', 'timing', ['windowTokens', 500_000, 3, 5], null, '새벽 4시의 기사', '도시가 잠든 시간에 토큰은 깨어 있었다.', '03-05시 사이 50만 토큰 이상'],
  ['weekend_warrior', 'Weekend Warrior', 'rare', 'timing', ['weekendBothDays', 10_000_000], null, '주말 전사', '주말이라는 단어의 정의를 다시 썼다.', '토·일 각각 1,000만 토큰 이상'],
  ['lightning_hands', 'Lightning Hands', 'epic', 'timing', ['hourTokens', 10_000_000], null, '번개손', '천만 토큰이 한 시간 안에 지나갔다.', '1시간 안에 1,000만 토큰'],
  ['day_one', 'Day One', 'epic', 'timing', ['newModelWithinHours', 24], null, '데이 원', '새 모델의 첫날, 거기에 있었다.', '신모델 출시 24시간 내 사용'],
  ['all_nighter', 'All-Nighter', 'epic', 'timing', ['everyHourBetween', 1, 22, 6], null, '풀나이트', '밤은 여덟 시간이었고, 공백은 한 시간도 없었다.', '22시부터 06시까지 매시간 토큰 사용'],
  ['limit_break', 'Limit Break', 'rare', 'limits', ['quotaReached', 100], null, '한도 정복', '100%. 한도는 도달해 본 사람만 안다.', '프로바이더 쿼터 100% 도달'],
  ['cliff_dancer', 'Cliff Dancer', 'epic', 'limits', ['quotaSurvived', 99], null, '벼랑 끝 무도회', '99%에서 멈췄다. 나머지 1%는 여유였다.', '쿼터 99% 도달 후 잠김 없이 리셋 통과'],
  ['deadline_rush', 'Deadline Rush', 'epic', 'limits', ['finalHourShare', 30], null, '마감의 신', '마지막 한 시간에 하루의 3할을 밀어 넣었다.', '리셋 직전 1시간에 그날 사용량의 30% 이상'],
  ['reset_collector', 'Reset Collector', 'legend', 'limits', ['quotaExhaustedCount', 3], null, '리셋 수집가', '리셋이 세 번 왔고, 세 번 다 바닥을 보여줬다.', '5시간 한도를 하루 3회 소진'],
  ['cache_wizard', 'Cache Wizard', 'epic', 'efficiency', ['cacheHitRate', 90], null, '캐시 마법사', '열에 아홉은 이미 읽은 곳에서 꺼냈다.', '주간 캐시 적중률 90% 이상'],
  ['hundred_vault', 'The $100 Vault', 'rare', 'efficiency', ['savedUSD', 100], null, '백 달러 금고', '쓰지 않은 100달러가 금고에 들어갔다.', '캐시 절약 누적 $100'],
  ['thousand_vault', 'The $1,000 Vault', 'legend', 'efficiency', ['savedUSD', 1_000], null, '천 달러 금고', '절약이 천 달러를 넘으면 그건 습관이 아니라 기술이다.', '캐시 절약 누적 $1,000'],
  ['fleet_commander', 'Fleet Commander', 'rare', 'exploration', ['providersUsed', 5], null, '함대 사령관', '다섯 척이 모이면 그때부터는 함대다.', '프로바이더 5종 사용 (누적)'],
  ['world_expo', 'World Expo', 'epic', 'exploration', ['providersUsed', 10], null, '만국박람회', '열 개의 깃발이 한 대시보드에 모였다.', '프로바이더 10종 사용 (누적)'],
  ['crown_collector', 'Crown Collector', 'rare', 'exploration', ['flagshipModels', 3], null, '왕관 수집가', '왕관 셋, 머리는 하나로 충분했다.', '플래그십 모델 3종 사용'],
  ['loyalist', 'Loyalist', 'epic', 'exploration', ['modelTotalTokens', 1_000_000_000], null, '원픽 충성파', '다른 모델은 많았지만 선택은 늘 하나였다.', '단일 모델 누적 10억 토큰'],
  ['polyglot', 'Polyglot', 'epic', 'exploration', ['providersInDay', 5], null, '폴리글랏', '하루에 5개 프로바이더 사용', '하루에 5개 프로바이더 사용'],
  ['ten_wells', 'Ten Wells', 'rare', 'projects', ['projectsInWeek', 10], null, '열 우물', '한 주에 우물 열 개, 목마른 날은 없었다.', '한 주에 10개 프로젝트'],
  ['marathoner', 'Marathoner', 'epic', 'projects', ['projectStreakDays', 30], null, '마라토너', '서른 날 동안 같은 길을 달렸고 페이스는 흔들리지 않았다.', '단일 프로젝트 30일 연속'],
  ['guild_master', 'Guild Master', 'rare', 'community', ['teamCreated', 1], null, '길드 마스터', '깃발을 꽂는 사람은 언제나 한 명이다.', '팀 창설'],
  ['full_party', 'Full Party', 'epic', 'community', ['teamMembers', 5], null, '풀 파티', '다섯 자리가 채워졌으니 남은 건 던전뿐이다.', '팀 5인 도달'],
  ['raid_boss', 'Raid Boss', 'legend', 'community', ['teamWeekTokens', 1_000_000_000], null, '레이드 보스', '주간 십억은 혼자 만드는 숫자가 아니다.', '팀 주간 합계 10억 토큰'],
  ['alter_ego', 'Alter Ego', 'rare', 'community', ['devicesSynced', 2], null, '분신술', '기기는 둘이지만 기록은 하나다.', '기기 2대 동기화'],
  ['corvane_cat', 'Corvane Cat', 'legend', 'special', ['serverGranted', 1], null, '코르반캣', '프리뷰의 문이 열렸을 때, 가장 먼저 지팡이를 들었다.', 'Corvane 프리뷰 참가자'],
  ['black_cat', 'Black Cat', 'legend', 'hidden', ['fridayThe13th', 1], null, '검은 고양이', '13일의 금요일에 마주친 검은 고양이는 행운이었다.', '비공개 - 특정 조건에서 해금'],
  ['maker_handshake', 'The Maker\'s Handshake', 'legend', 'hidden', ['serverGranted', 1], null, '메이커의 악수', '이 핀은 코드로는 열 수 없다.', '비공개 - 만든 사람을 직접 만난 사람에게'],
];

function conditionOf([type, value, fromHour, toHour]) {
  const condition = { type, value };
  if (fromHour !== undefined) Object.assign(condition, { fromHour, toHour });
  return Object.freeze(condition);
}

// The catalogue in its fixed order; every surface lists pins in this order.
export const PIN_CATALOGUE = Object.freeze(
  ROWS.map(([id, titleEn, tier, category, condition, enamel, titleKo, flavorKo, conditionKo]) =>
    Object.freeze({
      id,
      titleKo,
      titleEn,
      flavorKo,
      flavorEn: '',
      conditionKo,
      conditionEn: '',
      tier,
      category,
      isHidden: HIDDEN_PINS.has(id),
      disabled: false,
      enamelHex: enamel ?? PIN_CATEGORIES[category]?.color ?? FALLBACK_ENAMEL,
      condition: conditionOf(condition),
    }),
  ),
);

const CATALOGUE_BY_ID = new Map(PIN_CATALOGUE.map((pin) => [pin.id, pin]));

const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function overlayEntry(overlay, id) {
  if (!isPlainObject(overlay) || !Object.hasOwn(overlay, id)) return null;
  return isPlainObject(overlay[id]) ? overlay[id] : null;
}

// The catalogue with a remote overlay applied, in catalogue order: `enabled` false drops a pin,
// `disabled` true marks it disabled, a finite `threshold` replaces the value (cut to a whole
// number) of the conditions that count a quantity. Entries for unknown ids add nothing.
export function effectivePinCatalogue(overlay) {
  const pins = [];
  for (const pin of PIN_CATALOGUE) {
    const entry = overlayEntry(overlay, pin.id);
    if (!entry) {
      pins.push(pin);
      continue;
    }
    if (entry.enabled === false) continue;
    const copy = { ...pin, disabled: pin.disabled === true || entry.disabled === true };
    if (typeof entry.threshold === 'number' && Number.isFinite(entry.threshold) && THRESHOLD_TYPES.has(pin.condition.type)) {
      copy.condition = Object.freeze({ ...pin.condition, value: Math.trunc(entry.threshold) });
    }
    pins.push(Object.freeze(copy));
  }
  return pins;
}

// The pin of that id in the effective catalogue; failing that the catalogue's own pin (an unlock
// may name a pin the overlay removed); else null.
export function findPin(id, overlay) {
  if (typeof id !== 'string' || !CATALOGUE_BY_ID.has(id)) return null;
  return effectivePinCatalogue(overlay).find((pin) => pin.id === id) ?? CATALOGUE_BY_ID.get(id);
}

export const isPinDisabled = (pin) => pin?.disabled === true;

export function pinVisualState(pin, unlocked) {
  if (isPinDisabled(pin)) return 'disabled';
  return unlocked ? 'unlocked' : 'locked';
}

const firstFilled = (...texts) => texts.find((text) => typeof text === 'string' && text !== '') ?? '';

export const pinTitle = (pin, language) => (language === 'ko' ? pin.titleKo : pin.titleEn);

export function pinFlavor(pin, language) {
  if (language === 'ko') return firstFilled(pin.flavorKo, pin.conditionKo);
  return firstFilled(pin.flavorEn, pin.flavorKo, pin.conditionEn, pin.conditionKo);
}

export function pinConditionText(pin, language) {
  if (language === 'ko') return pin.conditionKo;
  return firstFilled(pin.conditionEn, pin.conditionKo);
}

// `l` is the page's text lookup.
export const pinTierLabel = (tier, l) => l(Object.hasOwn(TIER_LABEL_KEYS, tier) ? TIER_LABEL_KEYS[tier] : TIER_LABEL_KEYS.common);

export const pinCategoryLabel = (category, l) => l(Object.hasOwn(PIN_CATEGORIES, category) ? PIN_CATEGORIES[category].labelKey : 'pinsCategorySpecial');

export const pinCategoryIcon = (category) => (Object.hasOwn(CATEGORY_ICONS, category) ? CATEGORY_ICONS[category] : 'pin');

// The served URL of a pin's art from the page's table of pin images (file stem -> URL), or empty.
export function pinArtUrl(pin, images) {
  const stem = `pin_${pin?.id}`;
  return isPlainObject(images) && Object.hasOwn(images, stem) && typeof images[stem] === 'string' ? images[stem] : '';
}
