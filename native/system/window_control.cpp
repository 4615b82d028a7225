/*
 * Finds the window control among the application's services anew for each command and applies it
 * to the window whose label the command context carries, so a missing control fails before any
 * window is touched.
 */
#include "system/window_control.h"

#include <string>

namespace zorva::system {

namespace {

    core::Result<platform::WindowControl*> window_control(core::CommandContext& context)
    {
        auto* control = context.app.service<platform::WindowControl>();
        if (!control)
            return core::fail_text(std::string(kNoWindowText));
        return control;
    }

} // namespace

core::Result<void> window_set_fullscreen(core::CommandContext& context, bool fullscreen)
{
    auto* control = TRY(window_control(context));
    return control->set_fullscreen(context.window_label, fullscreen);
}

core::Result<bool> window_toggle_fullscreen(core::CommandContext& context)
{
    auto* control = TRY(window_control(context));
    auto current = control->is_fullscreen(context.window_label);
    // ok() comes first because a failed query has no value to read.
    bool next = !(current.ok() && current.value());
    // Returns the error if the change fails, so `next` is never answered for a state that was not
    // set.
    TRY(control->set_fullscreen(context.window_label, next));
    return next;
}

core::Result<bool> window_is_fullscreen(core::CommandContext& context)
{
    auto* control = TRY(window_control(context));
    return control->is_fullscreen(context.window_label);
}

} // namespace zorva::system
