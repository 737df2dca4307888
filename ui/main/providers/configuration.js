// The provider configuration kept in the connector's configuration: enabled providers and the
// desktop apps' paths. The provider configuration feature fills this in.

// Opens the native file picker for a provider's desktop app.
export async function chooseDesktopApp(provider) {
  void provider;
}
