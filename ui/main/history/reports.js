// The report preview modal. The reports feature fills it in.
export const renderReportPreviewModal = () => '';
