#pragma once

#include "platform/appearance_source.hpp"
#include "platform/credential_store.hpp"
#include "platform/file_dialog.hpp"
#include "platform/notifier.hpp"
#include "platform/shell.hpp"

#include <memory>
#include <string>

namespace norvel {

// Desktop notifications through the session's org.freedesktop.Notifications service over GDBus.
// show() waits for the service (never on the main thread, see the main-thread rule): it asks for
// the server's capabilities, then sends the notification, each call bounded by a time-out, and
// fails with "cannot show a notification: <error>" when the bus, the server or either call fails.
// The body is escaped when the server reads markup, so it always shows as plain text. The ids
// the server gives are kept per tag (the latest few tags), so a notification with a known tag
// replaces its predecessor (`replaces_id`).
class LinuxNotifier final : public Notifier {
public:
    explicit LinuxNotifier(std::string app_name = "Nor Vel");
    ~LinuxNotifier() override;
    LinuxNotifier(const LinuxNotifier&) = delete;
    LinuxNotifier& operator=(const LinuxNotifier&) = delete;

    std::expected<void, std::string> show(const std::string& title, const std::string& body,
                                          const std::string& tag) override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// Secrets through libsecret (the Secret Service of the session: GNOME Keyring, KWallet, ...), in
// the default collection, under the schema "org.norvel.Credential" with the one attribute
// "target"; the user name goes into the entry's label. Without a session bus or a secret service
// every call fails with a clear error; an entry the keyring keeps locked (its unlock dismissed)
// fails reading and removing with "secret service: the keyring is locked", never as no entry.
class LinuxCredentialStore final : public CredentialStore {
public:
    std::expected<std::optional<std::string>, std::string> read(const std::string& target) override;
    std::expected<void, std::string> write(const std::string& target, const std::string& user_name,
                                           const std::string& secret) override;
    std::expected<void, std::string> remove(const std::string& target) override;
};

// The open-file dialog through GtkFileChooserNative (the desktop portal's dialog where one runs),
// shown on the main thread while the caller waits. Extensions match in any letter case.
class LinuxFileDialog final : public FileDialog {
public:
    explicit LinuxFileDialog(Shell& shell) : m_shell(shell) {}
    std::expected<std::optional<std::string>, std::string> pick_file(const FileDialogOptions& options) override;

private:
    Shell& m_shell;
};

// The desktop's colours from the GTK theme: the accent is the theme's selected-background colour
// and the background its window background. GTK has no lighter and darker accent shades, so those
// stay none. When the theme names no background colour, a theme that prefers dark (the
// gtk-application-prefer-dark-theme setting, or "dark" in its name) reports #202020. Changes of
// the theme or of that setting reach the subscribers.
//
// Build and destroy it on the main thread; read() and subscribe() may come from any thread.
class LinuxAppearanceSource final : public AppearanceSource {
public:
    explicit LinuxAppearanceSource(Shell& shell);
    ~LinuxAppearanceSource() override;
    LinuxAppearanceSource(const LinuxAppearanceSource&) = delete;
    LinuxAppearanceSource& operator=(const LinuxAppearanceSource&) = delete;

    std::expected<SystemColors, std::string> read() override;
    std::expected<void, std::string> subscribe(ChangeHandler handler) override;

    struct Impl;

private:
    Shell& m_shell;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace norvel
