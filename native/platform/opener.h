#pragma once

// Handing a link or a file to the desktop: the default handler and a second launcher.

#include <string_view>

#include "core/result.h"

namespace zorva::platform {

// The failure text of the default handler; the launcher's own reasons are not part of it.
inline constexpr std::string_view kOpenerFailureText = "IO error";

// Opens `target` (an address or a path) with the desktop's default handler, `xdg-open`. When that
// fails and the target names an existing path, it tries once more with the path made absolute and
// normal. A launcher that exits non-zero within a short grace time has failed; one still running
// then is left to run (it may be the opened program itself) and counts as success, so the caller
// waits at most that long. Fails with kOpenerFailureText.
core::Result<void> open_with_default_handler(std::string_view target);

// Runs the second launcher, `gio open <target>`, with inherited streams, and waits for it to end
// whatever it answers. Fails only when it cannot be started, with the start's error text.
core::Result<void> open_with_second_launcher(std::string_view target);

} // namespace zorva::platform
