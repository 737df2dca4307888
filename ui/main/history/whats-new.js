// What's new: the release slides (a view and a modal) and the recap shown automatically. The
// what's-new feature fills these in.

export const renderWhatsNewBody = () => '';
export const renderWhatsNewModal = () => '';

export function recapAutoShowCheck() {}
