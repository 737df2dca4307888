/*
 * Provides notifications, stored secrets, a file chooser and the theme's colours on a Linux
 * desktop, through D-Bus, libsecret and GTK 3. Notifications and secrets use blocking calls on the
 * caller's own thread, while the chooser and the colour code hand a lambda to the shell's
 * call_on_main and unwrap what it returns. Failures travel as text in std::expected, and an empty
 * optional stands for an ordinary absence, such as a dismissed dialog or an entry that does not
 * exist. Between calls, the notifier keeps the server ids of recent tags and the appearance source
 * keeps its subscribers.
 */
#include "platform/linux/linux_services.hpp"

#include "common/log.hpp"
#include "common/main_thread.hpp"
#include "platform/linux/glib_handles.hpp"

#include <gtk/gtk.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace norvel {

// ---- LinuxNotifier ----

namespace {

// Serves as both the bus name and the interface name in a call.
constexpr const char* notifications_name = "org.freedesktop.Notifications";
constexpr const char* notifications_path = "/org/freedesktop/Notifications";
// The server's own default display time.
constexpr gint32 server_default_timeout = -1;
// How long one call to the server may take before the notification counts as failed.
constexpr gint call_timeout_ms = 5000;
// How many tags keep their server id; an older tag's next notification is simply a new one.
constexpr std::size_t remembered_tags = 32;

std::string notification_error(const GError* error) { return "cannot show a notification: " + gtk::error_text(error); }

}  // namespace

// The connection and its error text are set once by the constructor; after that, show changes only
// the tag list, under the locks.
struct LinuxNotifier::Impl {
    std::string app_name;
    gtk::ObjectPtr<GDBusConnection> bus;
    std::string bus_error;
    // Guards ids for the length of one lookup or update. It is taken while sending is held, so
    // code holding it must not wait for sending, or two threads could block each other.
    std::mutex mutex;
    std::vector<std::pair<std::string, guint32>> ids;  // tag -> server id, oldest first
    // One notification at a time: a later one of a tag must find the id of the one it replaces.
    std::mutex sending;

    // Consumes arguments when they are floating, as a fresh g_variant_new result is. On success
    // the caller owns the returned variant and must unref it. A reply of another type than the one
    // given comes back as an error, so callers can unpack it with the matching format string
    // unchecked.
    std::expected<GVariant*, std::string> call(const char* method, GVariant* arguments, const GVariantType* reply) {
        GError* raw_error = nullptr;
        GVariant* answer = g_dbus_connection_call_sync(bus.get(), notifications_name, notifications_path,
                                                       notifications_name, method, arguments, reply,
                                                       G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &raw_error);
        gtk::ErrorPtr error(raw_error);
        if (!answer) return std::unexpected(notification_error(error.get()));
        return answer;
    }

    // Asks the server anew for each notification whether it interprets markup in the body. A
    // failed query counts as no, which sends the body unescaped.
    bool reads_markup() {
        auto reply = call("GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"));
        if (!reply) return false;  // the Notify call that follows reports what is wrong
        bool markup = false;
        GVariantIter* caps = nullptr;
        g_variant_get(*reply, "(as)", &caps);
        // With "&s" the strings are borrowed from the reply rather than copied, so they must not
        // be used once the reply is released.
        const gchar* cap = nullptr;
        while (g_variant_iter_loop(caps, "&s", &cap)) markup = markup || g_strcmp0(cap, "body-markup") == 0;
        g_variant_iter_free(caps);
        g_variant_unref(*reply);
        return markup;
    }

    // Gives 0 for an empty or unknown tag, which Notify takes as a request for a new notification;
    // another id replaces the one on screen.
    guint32 id_of(const std::string& tag) {
        if (tag.empty()) return 0;
        std::lock_guard lock(mutex);
        auto found = std::find_if(ids.begin(), ids.end(), [&](const auto& entry) { return entry.first == tag; });
        return found == ids.end() ? 0 : found->second;
    }

    // Dropping the tag's old entry before appending keeps each tag single and moves it to the
    // newest end. With 32 tags held, a repeated tag leaves the count at 32, while a new one makes
    // 33 and pushes out the front entry, the one least recently shown.
    void remember(const std::string& tag, guint32 id) {
        if (tag.empty()) return;
        std::lock_guard lock(mutex);
        std::erase_if(ids, [&](const auto& entry) { return entry.first == tag; });
        ids.emplace_back(tag, id);
        if (ids.size() > remembered_tags) ids.erase(ids.begin());
    }
};

// A missing session bus does not make construction fail: the error text is kept, and each show
// with valid text returns it.
LinuxNotifier::LinuxNotifier(std::string app_name) : m_impl(std::make_unique<Impl>()) {
    m_impl->app_name = std::move(app_name);
    // Once, at start: an absent bus fails at once, and later sends reuse the connection.
    GError* raw_error = nullptr;
    m_impl->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    gtk::ErrorPtr error(raw_error);
    if (!m_impl->bus) m_impl->bus_error = notification_error(error.get());
}

// Defaulted here rather than in the class because destroying the owned Impl needs its full
// definition.
LinuxNotifier::~LinuxNotifier() = default;

std::expected<void, std::string> LinuxNotifier::show(const std::string& title, const std::string& body,
                                                     const std::string& tag) {
    // D-Bus strings must be valid UTF-8, so bad text is refused before a variant is built from it.
    // The length of -1 makes the check stop at the first NUL, which is also where the text sent
    // would end.
    if (!g_utf8_validate(title.c_str(), -1, nullptr) || !g_utf8_validate(body.c_str(), -1, nullptr)) {
        return std::unexpected("notification text is not valid UTF-8");
    }
    if (!m_impl->bus) return std::unexpected(m_impl->bus_error);
    note_blocking_call("the notification service");
    std::lock_guard one_at_a_time(m_impl->sending);

    const bool markup = m_impl->reads_markup();
    // For a server that reads markup, "a & b" has to go out as "a &amp; b", or it could be parsed
    // as broken markup; any other server would display the escape literally. Both branches
    // allocate, so one owner can free either result.
    gtk::CharPtr shown_body(markup ? g_markup_escape_text(body.c_str(), -1) : g_strdup(body.c_str()));
    // The "@" entries take ready-made variants, here an empty action list and an empty hint
    // dictionary. The id looked up for the tag goes second, as the notification to replace.
    GVariant* arguments = g_variant_new("(susss@as@a{sv}i)", m_impl->app_name.c_str(), m_impl->id_of(tag), "",
                                        title.c_str(), shown_body.get(), g_variant_new_strv(nullptr, 0),
                                        g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0),
                                        server_default_timeout);
    auto reply = m_impl->call("Notify", arguments, G_VARIANT_TYPE("(u)"));
    if (!reply) {
        log_warning(reply.error());
        return std::unexpected(std::move(reply.error()));
    }
    guint32 id = 0;
    g_variant_get(*reply, "(u)", &id);
    g_variant_unref(*reply);
    // Reached only after a successful send, so a failure leaves the tag's earlier id in place for
    // the next attempt.
    m_impl->remember(tag, id);
    return {};
}

// ---- LinuxCredentialStore ----

namespace {

const SecretSchema* credential_schema() {
    // Static, so the returned pointer stays valid after the call. The entry with a null name ends
    // the attribute list; target is the only attribute entries are matched by.
    static const SecretSchema schema = {
        "org.norvel.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

std::string secret_error(const GError* error) { return "secret service: " + gtk::error_text(error); }

constexpr const char* keyring_locked_error = "secret service: the keyring is locked";

// Whether an entry for `target` exists that the store keeps locked. A locked keyring whose unlock
// was dismissed (or could not be shown) answers lookups and deletions with nothing at all, which
// must not pass for "no entry".
std::expected<bool, std::string> has_locked_entry(const std::string& target) {
    GError* raw_error = nullptr;
    // Without the unlock flag the search lists locked entries too and does not ask the user to
    // unlock them.
    GList* items = secret_password_search_sync(credential_schema(), SECRET_SEARCH_ALL, nullptr, &raw_error, "target",
                                               target.c_str(), nullptr);
    gtk::ErrorPtr error(raw_error);
    // An empty result is also a null list, so only the error tells failure from no match.
    if (error) return std::unexpected(secret_error(error.get()));
    const bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    return found;
}

}  // namespace

// Has three outcomes: the secret, an empty optional when no entry exists, and an error when the
// service fails or the entry is locked.
std::expected<std::optional<std::string>, std::string> LinuxCredentialStore::read(const std::string& target) {
    note_blocking_call("secret service");
    GError* raw_error = nullptr;
    // The binary form returns the length along with the bytes, so a secret containing NUL bytes is
    // read back whole.
    SecretValue* value =
        secret_password_lookup_binary_sync(credential_schema(), nullptr, &raw_error, "target", target.c_str(), nullptr);
    gtk::ErrorPtr error(raw_error);
    if (error) return std::unexpected(secret_error(error.get()));
    if (!value) {
        auto locked = has_locked_entry(target);
        if (!locked) return std::unexpected(std::move(locked.error()));
        if (*locked) return std::unexpected(std::string(keyring_locked_error));
        return std::optional<std::string>();
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied before the unref below, because the bytes belong to value.
    std::string secret(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
}

std::expected<void, std::string> LinuxCredentialStore::write(const std::string& target, const std::string& user_name,
                                                             const std::string& secret) {
    note_blocking_call("secret service");
    // The explicit length keeps NUL bytes inside the secret, which a C string would cut off.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* raw_error = nullptr;
    // The target alone identifies the entry, so storing replaces it in one step; the user name
    // goes into the entry's label.
    std::string label = "Nor Vel: " + target + " (" + user_name + ")";
    gboolean stored = secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                        value, nullptr, &raw_error, "target", target.c_str(), nullptr);
    // Released before the result is checked, so success and failure both give it up.
    secret_value_unref(value);
    gtk::ErrorPtr error(raw_error);
    if (!stored) return std::unexpected(secret_error(error.get()));
    return {};
}

std::expected<void, std::string> LinuxCredentialStore::remove(const std::string& target) {
    note_blocking_call("secret service");
    GError* raw_error = nullptr;
    // The return value is ignored because it is false both on failure and when nothing matched;
    // the error tells the two apart.
    secret_password_clear_sync(credential_schema(), nullptr, &raw_error, "target", target.c_str(), nullptr);
    gtk::ErrorPtr error(raw_error);
    if (error) return std::unexpected(secret_error(error.get()));
    // Whatever is left was locked away from the deletion.
    auto locked = has_locked_entry(target);
    if (!locked) return std::unexpected(std::move(locked.error()));
    if (*locked) return std::unexpected(std::string(keyring_locked_error));
    return {};  // also when there was nothing to remove
}

// ---- LinuxFileDialog ----

namespace {

// "exe" -> "*.[eE][xX][eE]": GTK 3 patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
    std::string pattern = "*.";
    // Reading bytes as unsigned keeps the argument of isalpha, tolower and toupper in their valid
    // range; a negative char would be undefined behaviour.
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            // Brackets make a wildcard literal, so an extension "*" gives "*.[*]", which matches
            // names ending in ".*" and not every file.
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

}  // namespace

// Everything that touches GTK sits in the lambda, which call_on_main runs. It captures options by
// reference, so it must finish before this method returns.
std::expected<std::optional<std::string>, std::string> LinuxFileDialog::pick_file(const FileDialogOptions& options) {
    auto run = [&]() -> std::expected<std::optional<std::string>, std::string> {
        gtk::ObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
            options.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
        if (!dialog) return std::unexpected("cannot open a file dialog");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
        for (const auto& filter : options.filters) {
            GtkFileFilter* gtk_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
            for (const auto& extension : filter.extensions) {
                gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
            }
            gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
        }
        // With no folder given, the chooser picks its own starting place.
        if (options.start_folder && !options.start_folder->empty()) {
            gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
        }
        // Spins a nested main loop until the user answers, so other main-thread events can be
        // handled while the dialog is open.
        gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get()));
        if (response != GTK_RESPONSE_ACCEPT) return std::optional<std::string>();
        gtk::CharPtr path(gtk_file_chooser_get_filename(chooser));
        // A choice without a local path, such as one on a remote location, has no filename and is
        // reported as an error, unlike a cancel.
        if (!path) return std::unexpected("the chosen file is not a local file");
        return std::optional<std::string>(std::string(path.get()));
    };
    auto result = m_shell.call_on_main(run);
    // The outer error comes from call_on_main itself; the inner result, returned as it is, carries
    // the dialog's own outcome.
    if (!result) return std::unexpected(result.error());
    return *result;
}

// ---- LinuxAppearanceSource ----

struct LinuxAppearanceSource::Impl {
    std::vector<ChangeHandler> handlers;
    // Members are destroyed in reverse order, so the connections go before the handlers that
    // on_change reads.
    std::vector<gtk::SignalConnection> signals;

    static void on_change(GObject*, GParamSpec*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Iterating over the copy keeps the loop valid when a new subscription makes the member
        // vector reallocate; a handler added meanwhile first runs at the next change.
        auto handlers = self->handlers;  // a handler may subscribe again
        for (auto& handler : handlers) {
            // An exception must not unwind through GLib's C signal code. Catching it per handler
            // also lets the remaining ones run.
            try {
                handler();
            } catch (const std::exception& e) {
                log_error(std::string("appearance handler failed: ") + e.what());
            }
        }
    }
};

LinuxAppearanceSource::LinuxAppearanceSource(Shell& shell) : m_shell(shell), m_impl(std::make_unique<Impl>()) {}

LinuxAppearanceSource::~LinuxAppearanceSource() = default;

namespace {

// Clamping first keeps the cast to eight bits in range. A channel of 0.5 gives 127.5 and rounds to
// 128, and 1.2 is cut to 1.0 and gives 255. Alpha is dropped.
Rgb to_rgb(const GdkRGBA& colour) {
    auto channel = [](double v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    return {channel(colour.red), channel(colour.green), channel(colour.blue)};
}

}  // namespace

std::expected<SystemColors, std::string> LinuxAppearanceSource::read() {
    auto result = m_shell.call_on_main([]() -> std::expected<SystemColors, std::string> {
        GtkSettings* settings = gtk_settings_get_default();
        if (!settings) return std::unexpected("no GTK settings (no display)");
        gchar* raw_name = nullptr;
        gboolean prefer_dark = FALSE;
        // The theme name arrives as a newly allocated string, which the next line takes over; it
        // may be null.
        g_object_get(settings, "gtk-theme-name", &raw_name, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
        gtk::CharPtr name(raw_name);
        std::string theme = name ? name.get() : "";
        // Lower case lets the search for "dark" below match a name such as "Example-Dark".
        std::transform(theme.begin(), theme.end(), theme.begin(), [](unsigned char c) { return std::tolower(c); });

        // The theme's named colours, as a plain window sees them.
        gtk::ObjectPtr<GtkStyleContext> context(gtk_style_context_new());
        // Colour lookups depend on a widget path, so a path of one GtkWindow stands in for a real
        // window and none has to be created.
        GtkWidgetPath* path = gtk_widget_path_new();
        gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
        gtk_style_context_set_path(context.get(), path);
        gtk_widget_path_unref(path);
        gtk_style_context_set_screen(context.get(), gdk_screen_get_default());

        SystemColors colors;
        GdkRGBA colour;
        if (gtk_style_context_lookup_color(context.get(), "theme_selected_bg_color", &colour)) {
            colors.accent = to_rgb(colour);
        }
        // A background named by the theme wins. The dark preference or a theme name containing
        // "dark" only decides when that lookup fails, giving a grey of 32 per channel; failing
        // both, the default of SystemColors remains.
        if (gtk_style_context_lookup_color(context.get(), "theme_bg_color", &colour)) {
            colors.background = to_rgb(colour);
        } else if (prefer_dark || theme.find("dark") != std::string::npos) {
            colors.background = Rgb{0x20, 0x20, 0x20};
        }
        return colors;
    });
    if (!result) return std::unexpected(result.error());
    return *result;
}

// Handlers receive no arguments, so one that needs the new colours has to call read. A switch that
// changes both the theme name and the dark preference runs each handler twice, once per signal.
std::expected<void, std::string> LinuxAppearanceSource::subscribe(ChangeHandler handler) {
    auto result = m_shell.call_on_main([&]() -> std::expected<void, std::string> {
        GtkSettings* settings = gtk_settings_get_default();
        if (!settings) return std::unexpected("no GTK settings (no display)");
        // Both signals are connected on the first subscription only; connecting again would run
        // the whole handler list several times per change.
        if (m_impl->signals.empty()) {
            m_impl->signals.push_back(gtk::connect(settings, "notify::gtk-theme-name", Impl::on_change, m_impl.get()));
            m_impl->signals.push_back(
                gtk::connect(settings, "notify::gtk-application-prefer-dark-theme", Impl::on_change, m_impl.get()));
        }
        // Appended on the main thread, where GTK also emits the signals, so the list needs no
        // lock. When there are no settings the method has already returned and nothing is
        // registered.
        m_impl->handlers.push_back(std::move(handler));
        return {};
    });
    if (!result) return std::unexpected(result.error());
    return *result;
}

}  // namespace norvel
