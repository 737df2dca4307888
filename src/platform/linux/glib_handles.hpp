#pragma once

// Small owners for GLib objects, used only inside the Linux backend.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace norvel::gtk {

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// Takes a new reference (for objects handed to us with transfer none).
template <typename T>
ObjectPtr<T> ref(T* object) {
    if (object) g_object_ref(object);
    return ObjectPtr<T>(object);
}

struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};
using CharPtr = std::unique_ptr<char, Free>;

struct ErrorFree {
    void operator()(GError* error) const {
        if (error) g_error_free(error);
    }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Our error text for a GError (never null-safe callers: a missing error gives `fallback`).
inline std::string error_text(const GError* error, const char* fallback = "unknown error") {
    return error && error->message ? std::string(error->message) : std::string(fallback);
}

// A connected signal handler, disconnected when this goes away. It keeps a reference on the
// instance so that the disconnect never touches a finalized object.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {
        if (m_instance) g_object_ref(m_instance);
    }
    SignalConnection(SignalConnection&& other) noexcept
        : m_instance(std::exchange(other.m_instance, nullptr)), m_id(std::exchange(other.m_id, 0)) {}
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            reset();
            m_instance = std::exchange(other.m_instance, nullptr);
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { reset(); }

    void reset() {
        if (m_instance) {
            if (m_id && g_signal_handler_is_connected(m_instance, m_id)) g_signal_handler_disconnect(m_instance, m_id);
            g_object_unref(m_instance);
        }
        m_instance = nullptr;
        m_id = 0;
    }

private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

// Connects `callback` (a plain function) with `data` and returns the owning connection.
template <typename Callback>
SignalConnection connect(gpointer instance, const char* signal, Callback callback, gpointer data) {
    gulong id = g_signal_connect(instance, signal, G_CALLBACK(callback), data);
    return SignalConnection(instance, id);
}

// As connect, the handler running after the instance's own.
template <typename Callback>
SignalConnection connect_after(gpointer instance, const char* signal, Callback callback, gpointer data) {
    gulong id = g_signal_connect_after(instance, signal, G_CALLBACK(callback), data);
    return SignalConnection(instance, id);
}

}  // namespace norvel::gtk
