#pragma once

#include "platform/appearance_source.hpp"
#include "platform/credential_store.hpp"
#include "platform/fake/failure_plan.hpp"
#include "platform/file_dialog.hpp"
#include "platform/notifier.hpp"
#include "platform/single_instance.hpp"
#include "platform/url_opener.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norvel {

struct ShownNotification {
    std::string title;
    std::string body;
    std::string tag;
    friend bool operator==(const ShownNotification&, const ShownNotification&) = default;
};

// Records notifications. Failure op: "show".
class FakeNotifier final : public Notifier {
public:
    std::expected<void, std::string> show(const std::string& title, const std::string& body,
                                          const std::string& tag) override;

    [[nodiscard]] std::vector<ShownNotification> shown() const;
    [[nodiscard]] FailurePlan& failures() { return m_failures; }

private:
    mutable std::mutex m_mutex;
    std::vector<ShownNotification> m_shown;
    FailurePlan m_failures;
};

// Records the URLs it is asked to open; refuses a control character as the real opener does.
// Failure op: "open".
class FakeUrlOpener final : public UrlOpener {
public:
    std::expected<void, std::string> open(std::string_view url) override;
    // Records like open(); the same failures.
    std::expected<void, std::string> open_and_confirm(std::string_view url) override;
    // Records like open(); the same failures. The opener it hands back has ended well, or as
    // set_watched_failure() says.
    std::expected<std::unique_ptr<OpenerWatch>, std::string> open_watched(std::string_view url) override;

    // Any thread. Later watched openers end in this failure (a desktop with no browser).
    void set_watched_failure(std::string failure);

    [[nodiscard]] std::vector<std::string> opened() const;
    [[nodiscard]] FailurePlan& failures() { return m_failures; }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
    std::optional<std::string> m_watched_failure;
    FailurePlan m_failures;
};

// An in-memory credential store. set_unavailable() is the session without a secret service: every
// call fails with that message. Failure ops: "read", "write", "remove" (label: the target).
class FakeCredentialStore final : public CredentialStore {
public:
    struct Entry {
        std::string user_name;
        std::string secret;
    };

    std::expected<std::optional<std::string>, std::string> read(const std::string& target) override;
    std::expected<void, std::string> write(const std::string& target, const std::string& user_name,
                                           const std::string& secret) override;
    std::expected<void, std::string> remove(const std::string& target) override;

    [[nodiscard]] std::optional<Entry> entry(const std::string& target) const;
    void set_unavailable(std::optional<std::string> message);
    [[nodiscard]] FailurePlan& failures() { return m_failures; }

private:
    std::optional<std::string> refusal(std::string_view op, const std::string& target);

    mutable std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
    std::optional<std::string> m_unavailable;
    FailurePlan m_failures;
};

// Answers pick_file() from a queue the test fills; an empty queue answers "cancelled" (none).
// Failure op: "pick_file".
class FakeFileDialog final : public FileDialog {
public:
    std::expected<std::optional<std::string>, std::string> pick_file(const FileDialogOptions& options) override;

    void push_answer(std::optional<std::string> path);
    [[nodiscard]] std::vector<FileDialogOptions> asked() const;
    [[nodiscard]] FailurePlan& failures() { return m_failures; }

private:
    mutable std::mutex m_mutex;
    std::deque<std::optional<std::string>> m_answers;
    std::vector<FileDialogOptions> m_asked;
    FailurePlan m_failures;
};

// Colours the test sets; fire_change() runs the subscribed handlers on the calling thread.
// Failure ops: "read", "subscribe".
class FakeAppearanceSource final : public AppearanceSource {
public:
    std::expected<SystemColors, std::string> read() override;
    std::expected<void, std::string> subscribe(ChangeHandler handler) override;

    void set_colors(SystemColors colors);
    void fire_change();
    [[nodiscard]] std::size_t subscribers() const;
    [[nodiscard]] FailurePlan& failures() { return m_failures; }

private:
    mutable std::mutex m_mutex;
    SystemColors m_colors;
    std::vector<ChangeHandler> m_handlers;
    FailurePlan m_failures;
};

// Plays the first instance (default) or a later one. Failure op: "acquire".
class FakeSingleInstance final : public SingleInstance {
public:
    std::expected<Role, std::string> acquire(const SecondStart& start) override;
    void set_handler(Handler handler) override;

    void set_role(Role role);
    // What acquire() was given, if it was called.
    [[nodiscard]] std::optional<SecondStart> acquired_with() const;
    // A later start reaches the running instance: the handler runs on the calling thread.
    void deliver(const SecondStart& start);
    [[nodiscard]] FailurePlan& failures() { return m_failures; }

private:
    mutable std::mutex m_mutex;
    Role m_role = Role::primary;
    std::optional<SecondStart> m_acquired;
    Handler m_handler;
    FailurePlan m_failures;
};

}  // namespace norvel
