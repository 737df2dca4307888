#include "platform/fake/fake_services.hpp"

namespace norvel {

// ---- FakeNotifier ----

std::expected<void, std::string> FakeNotifier::show(const std::string& title, const std::string& body,
                                                    const std::string& tag) {
    std::lock_guard lock(m_mutex);
    // A planned failure returns before the recording, so shown() lists only notifications that
    // succeeded.
    if (auto failure = m_failures.take("show")) return std::unexpected(*failure);
    m_shown.push_back({title, body, tag});
    return {};
}

std::vector<ShownNotification> FakeNotifier::shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

// ---- FakeUrlOpener ----

std::expected<void, std::string> FakeUrlOpener::open(std::string_view url) {
    std::lock_guard lock(m_mutex);
    // Checked before take(), so a URL refused here does not use up a planned failure.
    if (has_control_character(url)) return std::unexpected(std::string(control_character_error));
    if (auto failure = m_failures.take("open")) return std::unexpected(*failure);
    m_opened.emplace_back(url);
    return {};
}

std::expected<void, std::string> FakeUrlOpener::open_and_confirm(std::string_view url) { return open(url); }

std::expected<std::unique_ptr<OpenerWatch>, std::string> FakeUrlOpener::open_watched(std::string_view url) {
    struct Ended final : OpenerWatch {
        std::expected<void, std::string> result;
        std::optional<std::expected<void, std::string>> outcome() override { return result; }
    };
    // open() locks m_mutex itself, and the mutex is not recursive, so the lock here is taken only
    // after it returns. The URL is recorded even when the watched opener then ends in a failure.
    if (auto opened = open(url); !opened) return std::unexpected(std::move(opened.error()));
    auto ended = std::make_unique<Ended>();
    std::lock_guard lock(m_mutex);
    // `result` starts as success, so without a set failure outcome() reports a good end from the
    // first call.
    if (m_watched_failure) ended->result = std::unexpected(*m_watched_failure);
    return ended;
}

void FakeUrlOpener::set_watched_failure(std::string failure) {
    std::lock_guard lock(m_mutex);
    m_watched_failure = std::move(failure);
}

std::vector<std::string> FakeUrlOpener::opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

// ---- FakeCredentialStore ----

std::optional<std::string> FakeCredentialStore::refusal(std::string_view op, const std::string& target) {
    // Unavailability comes first and leaves the planned failures unconsumed, so they still apply
    // once the store is available again.
    if (m_unavailable) return m_unavailable;
    return m_failures.take(op, target);
}

std::expected<std::optional<std::string>, std::string> FakeCredentialStore::read(const std::string& target) {
    std::lock_guard lock(m_mutex);
    if (auto failure = refusal("read", target)) return std::unexpected(*failure);
    auto it = m_entries.find(target);
    // A missing entry is a successful answer holding none, which callers can tell apart from a
    // failed read.
    if (it == m_entries.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second.secret);
}

std::expected<void, std::string> FakeCredentialStore::write(const std::string& target, const std::string& user_name,
                                                            const std::string& secret) {
    std::lock_guard lock(m_mutex);
    if (auto failure = refusal("write", target)) return std::unexpected(*failure);
    m_entries[target] = {user_name, secret};
    return {};
}

std::expected<void, std::string> FakeCredentialStore::remove(const std::string& target) {
    std::lock_guard lock(m_mutex);
    if (auto failure = refusal("remove", target)) return std::unexpected(*failure);
    m_entries.erase(target);
    return {};
}

// Looks at the stored entry directly: neither unavailability nor a planned failure affects it.
std::optional<FakeCredentialStore::Entry> FakeCredentialStore::entry(const std::string& target) const {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(target);
    if (it == m_entries.end()) return std::nullopt;
    return it->second;
}

// Passing none makes the store available again, with its entries intact.
void FakeCredentialStore::set_unavailable(std::optional<std::string> message) {
    std::lock_guard lock(m_mutex);
    m_unavailable = std::move(message);
}

// ---- FakeFileDialog ----

std::expected<std::optional<std::string>, std::string> FakeFileDialog::pick_file(const FileDialogOptions& options) {
    std::lock_guard lock(m_mutex);
    // Recorded before the failure check, so asked() also lists requests that failed or were
    // cancelled. A planned failure leaves the queued answers for later calls.
    m_asked.push_back(options);
    if (auto failure = m_failures.take("pick_file")) return std::unexpected(*failure);
    if (m_answers.empty()) return std::optional<std::string>();
    // Answers are used up in the order they were pushed; a pushed none plays a cancelled dialog in
    // the middle of a sequence.
    auto answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

void FakeFileDialog::push_answer(std::optional<std::string> path) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(std::move(path));
}

std::vector<FileDialogOptions> FakeFileDialog::asked() const {
    std::lock_guard lock(m_mutex);
    return m_asked;
}

// ---- FakeAppearanceSource ----

std::expected<SystemColors, std::string> FakeAppearanceSource::read() {
    std::lock_guard lock(m_mutex);
    if (auto failure = m_failures.take("read")) return std::unexpected(*failure);
    return m_colors;
}

std::expected<void, std::string> FakeAppearanceSource::subscribe(ChangeHandler handler) {
    std::lock_guard lock(m_mutex);
    if (auto failure = m_failures.take("subscribe")) return std::unexpected(*failure);
    m_handlers.push_back(std::move(handler));
    return {};
}

// Changes only what read() returns. Subscribers hear of it through fire_change(), which has to
// come after this call for them to read the new colours.
void FakeAppearanceSource::set_colors(SystemColors colors) {
    std::lock_guard lock(m_mutex);
    m_colors = colors;
}

// The handlers run on a copy without the lock, so one may call read() or subscribe() on this
// source without deadlock. A handler added during the run is first called at the next change.
void FakeAppearanceSource::fire_change() {
    std::vector<ChangeHandler> handlers;
    {
        std::lock_guard lock(m_mutex);
        handlers = m_handlers;
    }
    for (auto& handler : handlers) handler();
}

std::size_t FakeAppearanceSource::subscribers() const {
    std::lock_guard lock(m_mutex);
    return m_handlers.size();
}

// ---- FakeSingleInstance ----

std::expected<SingleInstance::Role, std::string> FakeSingleInstance::acquire(const SecondStart& start) {
    std::lock_guard lock(m_mutex);
    // Kept before the failure check, so acquired_with() shows the last attempt even when it
    // failed.
    m_acquired = start;
    if (auto failure = m_failures.take("acquire")) return std::unexpected(*failure);
    return m_role;
}

void FakeSingleInstance::set_handler(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void FakeSingleInstance::set_role(Role role) {
    std::lock_guard lock(m_mutex);
    m_role = role;
}

std::optional<SecondStart> FakeSingleInstance::acquired_with() const {
    std::lock_guard lock(m_mutex);
    return m_acquired;
}

// The handler is called outside the lock, so it may use this object again. A start delivered
// before a handler is set is dropped, not kept for later.
void FakeSingleInstance::deliver(const SecondStart& start) {
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handler;
    }
    if (handler) handler(start);
}

}  // namespace norvel
