/*
 * Lets pages register keyboard shortcuts that work while other programs have the focus, by
 * grabbing keys on the X11 root window. A registration is parsed into a keycode and modifier bits,
 * grabbed, and kept in m_registrations with the page's label and channel id. A filter on the root
 * window compares key events with that list and sends matches to the page's channel. The list and
 * the grabs must stay in step, so a registration is ungrabbed before it is erased.
 */
#include "shell/gtk/shell_app.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "core/json.h"
#include "shell/accelerator.h"

namespace zorva::shell::gtk {

namespace {
// Lock and NumLock must not stop a shortcut, so each grab is taken with every mix of them.
constexpr unsigned kIgnoredMasks[] = { 0, LockMask, Mod2Mask, LockMask | Mod2Mask };

// One grabbed shortcut and the page channel that hears about it. The text is kept exactly as the
// page wrote it, because lookups compare that text.
struct Registration {
    std::string shortcut;
    std::uint64_t id;
    KeyCode keycode;
    // X modifier bits without Lock and NumLock, the form that filter compares against.
    unsigned modifiers;
    std::string webview_label;
    std::uint64_t handler;
    // Last state sent to the page, used by filter to drop repeats.
    bool pressed = false;
};

// The filter is handed a raw pointer to this object, so the object must stay at one address for as
// long as the filter is installed.
class GlobalShortcutPlugin final : public Plugin {
public:
    explicit GlobalShortcutPlugin(ShellApp& shell)
        : Plugin(shell.app())
        , m_shell(shell)
    {
        using core::arg;
        using Shortcuts = std::optional<std::vector<std::string>>;
        m_calls.add("register",
            [this](core::CommandContext& context, std::optional<core::JsonValue> handler, Shortcuts shortcuts,
                std::optional<std::string> shortcut) {
                return register_shortcuts(context, handler, shortcut_list(shortcuts, shortcut));
            },
            arg<std::optional<core::JsonValue>>("handler"), arg<Shortcuts>("shortcuts"),
            arg<std::optional<std::string>>("shortcut"));
        m_calls.add("unregister",
            [this](Shortcuts shortcuts, std::optional<std::string> shortcut) -> core::Result<void> {
                // Shortcuts that are not registered are skipped, and the call still succeeds.
                for (const auto& one : shortcut_list(shortcuts, shortcut)) {
                    auto found = find(one);
                    if (found != m_registrations.end()) {
                        ungrab(*found);
                        m_registrations.erase(found);
                    }
                }
                return core::success();
            },
            arg<Shortcuts>("shortcuts"), arg<std::optional<std::string>>("shortcut"));
        m_calls.add("unregister_all", [this]() -> core::Result<void> {
            for (auto& registration : m_registrations)
                ungrab(registration);
            m_registrations.clear();
            return core::success();
        });
        m_calls.add("is_registered",
            [this](std::optional<std::string> shortcut) -> core::Result<bool> {
                // Calling this without a shortcut gives false, not an error.
                return shortcut && find(*shortcut) != m_registrations.end();
            },
            arg<std::optional<std::string>>("shortcut"));
    }
    ~GlobalShortcutPlugin() override
    {
        // Grabs belong to the X connection, not to this object, so they are given back here one by
        // one. The filter goes too, since it would otherwise be called with a dead pointer.
        for (auto& registration : m_registrations)
            ungrab(registration);
        if (m_filtering)
            gdk_window_remove_filter(gdk_get_default_root_window(), &GlobalShortcutPlugin::filter, this);
    }
    std::string_view name() const override { return "global-shortcut"; }

    // A reloaded page registers its shortcuts again, with channels of its own: the old page's
    // grabs would refuse them and deliver to a channel that no longer exists.
    void page_left(std::string_view webview_label) override
    {
        std::erase_if(m_registrations, [&](const Registration& registration) {
            if (registration.webview_label != webview_label)
                return false;
            // Done inside the predicate because the keycode and modifiers are still at hand there;
            // once the entry is erased, nothing could release its grab.
            ungrab(registration);
            return true;
        });
    }

private:
    // The list, then the single one.
    static std::vector<std::string> shortcut_list(
        const std::optional<std::vector<std::string>>& list, const std::optional<std::string>& one)
    {
        // With ["F5"] and "F6" the result is ["F5", "F6"]; with neither given it is empty.
        std::vector<std::string> out = list.value_or(std::vector<std::string> {});
        if (one)
            out.push_back(*one);
        return out;
    }

    // Compares the text only, so a page must unregister a shortcut with the spelling it
    // registered.
    std::vector<Registration>::iterator find(const std::string& shortcut)
    {
        return std::find_if(m_registrations.begin(), m_registrations.end(),
            [&](const Registration& registration) { return registration.shortcut == shortcut; });
    }

    // Null when GDK runs on something other than X11, such as Wayland. register_shortcuts checks
    // this before it calls grab, which relies on it.
    Display* x_display() const
    {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display))
            return nullptr;
        return GDK_DISPLAY_XDISPLAY(display);
    }

    core::Result<void> register_shortcuts(const core::CommandContext& context,
        const std::optional<core::JsonValue>& handler, const std::vector<std::string>& shortcuts)
    {
        // The id must be an unsigned JSON number; a missing, negative or text value is refused
        // before any key is touched.
        if (!handler || !handler->is_number_unsigned())
            return core::Error { core::invalid_args_text("register", "handler", "expected a channel id") };
        Display* display = x_display();
        // Without an X11 display there is no global grab; the page falls back to its own key listener.
        if (!display)
            return core::fail_text("global shortcuts are not available on this display");
        std::vector<Registration> added;
        for (const auto& shortcut : shortcuts) {
            if (find(shortcut) != m_registrations.end())
                return core::fail_text(fmt::format("shortcut {} is already registered", shortcut));
            auto accelerator = parse_accelerator(shortcut);
            if (!accelerator.ok())
                return core::fail_text(accelerator.error().text);
            guint keyval = gdk_keyval_from_name(accelerator.value().key.c_str());
            // GDK gives VoidSymbol for a name it does not know, and X gives keycode 0 for a symbol
            // that no key on the current layout produces. Both end as an invalid shortcut.
            KeyCode keycode = keyval == GDK_KEY_VoidSymbol ? 0 : XKeysymToKeycode(display, keyval);
            if (keycode == 0)
                return core::fail_text(fmt::format("invalid shortcut {}", shortcut));
            const Accelerator& a = accelerator.value();
            // Control with Shift gives 4 | 1 = 5. With the ignored masks 0, 2, 16 and 18, grab
            // then asks for 5, 7, 21 and 23.
            unsigned modifiers = (a.shift ? ShiftMask : 0) | (a.control ? ControlMask : 0)
                | (a.alt ? Mod1Mask : 0) | (a.super ? Mod4Mask : 0);
            Registration registration { shortcut, m_next_id++, keycode, modifiers, context.webview_label,
                handler->get<std::uint64_t>() };
            if (!grab(registration)) {
                for (auto& earlier : added)
                    ungrab(earlier);
                return core::fail_text(fmt::format("shortcut {} is taken by another program", shortcut));
            }
            added.push_back(std::move(registration));
        }
        // Installed once, with the first registration that gets this far, and kept until the
        // destructor even when the list becomes empty.
        if (!m_filtering) {
            gdk_window_add_filter(gdk_get_default_root_window(), &GlobalShortcutPlugin::filter, this);
            m_filtering = true;
        }
        for (auto& registration : added)
            m_registrations.push_back(std::move(registration));
        return core::success();
    }

    // XGrabKey does not return a conflict; it arrives later as an X error, which without the trap
    // would reach GDK's error handler and end the program.
    bool grab(const Registration& registration)
    {
        Display* display = x_display();
        GdkDisplay* gdk_display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdk_display);
        for (unsigned mask : kIgnoredMasks)
            XGrabKey(display, registration.keycode, registration.modifiers | mask, DefaultRootWindow(display),
                False, GrabModeAsync, GrabModeAsync);
        // Waits until the server has dealt with all the grabs, so that their errors are in before
        // the trap is read.
        XSync(display, False);
        bool failed = gdk_x11_display_error_trap_pop(gdk_display) != 0;
        // Some of the mixes may have been granted before one was refused, so all of them are
        // released.
        if (failed)
            ungrab(registration);
        return !failed;
    }

    // Releases the same mixes that grab asked for. Errors are ignored, as a key that is not held
    // needs no action here.
    void ungrab(const Registration& registration)
    {
        Display* display = x_display();
        if (!display)
            return;
        GdkDisplay* gdk_display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdk_display);
        for (unsigned mask : kIgnoredMasks)
            XUngrabKey(
                display, registration.keycode, registration.modifiers | mask, DefaultRootWindow(display));
        gdk_x11_display_error_trap_pop_ignored(gdk_display);
    }

    // Sees the root window's native events before GDK does. Events that match no registration are
    // passed on unchanged.
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data)
    {
        auto& self = *static_cast<GlobalShortcutPlugin*>(data);
        auto* event = static_cast<XEvent*>(native);
        if (event->type != KeyPress && event->type != KeyRelease)
            return GDK_FILTER_CONTINUE;
        // With NumLock on, Control with Shift arrives as 21; clearing 2 and 16 leaves 5, the
        // stored value. The mask in the comparison below also drops bits such as held mouse
        // buttons.
        unsigned state = event->xkey.state & ~(LockMask | Mod2Mask);
        for (auto& registration : self.m_registrations) {
            if (registration.keycode != event->xkey.keycode
                || (state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask)) != registration.modifiers)
                continue;
            bool pressed = event->type == KeyPress;
            // Auto-repeat sends press after press; one message per transition.
            if (pressed == registration.pressed)
                return GDK_FILTER_REMOVE;
            registration.pressed = pressed;
            core::JsonValue message { { "shortcut", registration.shortcut }, { "id", registration.id },
                { "state", pressed ? "Pressed" : "Released" } };
            // Goes to the page that registered the shortcut, whichever view has the focus.
            self.m_shell.call_page_callback(registration.webview_label, registration.handler, message);
            // The first match ends the search, and GDK does not process the event any further.
            return GDK_FILTER_REMOVE;
        }
        return GDK_FILTER_CONTINUE;
    }

    ShellApp& m_shell;
    std::vector<Registration> m_registrations;
    // Counts up for each grab tried, so a refused one leaves a gap, and an id is not used again
    // after its shortcut is unregistered.
    std::uint64_t m_next_id = 1;
    bool m_filtering = false;
};
}

std::unique_ptr<Plugin> make_global_shortcut_plugin(ShellApp& shell)
{
    return std::make_unique<GlobalShortcutPlugin>(shell);
}

} // namespace zorva::shell::gtk
