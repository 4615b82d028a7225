#pragma once

// The embedded-browser pages on WebKitGTK: the navigation-reporting script and its message
// channel, new-window requests, page queries in a script world of our own, and the cookie store
// of each view's web context. Main loop only.

#include <memory>

#include "platform/embedded_views.h"

namespace zorva::shell::gtk {

class ShellApp;

// Lives no longer than the shell.
std::shared_ptr<platform::EmbeddedViews> make_embedded_views(ShellApp& shell);

} // namespace zorva::shell::gtk
