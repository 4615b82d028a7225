#pragma once

// Small GLib helpers shared by the shell's GTK files. Main loop only.

#include <glib-object.h>

#include <memory>

namespace zorva::shell::gtk {

template <typename T> struct GObjectDeleter {
    void operator()(T* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Signal handlers are plain functions; the cast is the one GLib expects.
template <typename F> GCallback as_callback(F* function)
{
    return reinterpret_cast<GCallback>(function);
}

// Connects a handler whose data is a heap value owned by the connection.
template <typename Data> void connect_owned(gpointer instance, const char* signal, GCallback callback, Data data)
{
    g_signal_connect_data(
        instance, signal, callback, std::make_unique<Data>(std::move(data)).release(),
        [](gpointer owned, GClosure*) { std::unique_ptr<Data>(static_cast<Data*>(owned)).reset(); },
        GConnectFlags(0));
}

} // namespace zorva::shell::gtk
