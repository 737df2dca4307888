// The telemetry settings modal. The telemetry feature fills it in.
export const renderTelemetrySettingsModal = () => '';
