#pragma once

#include "core/app_context.h"

namespace zorva::shell {

// The thread that owns the windows and web views; the application's poster.
using MainLoop = core::Poster;

} // namespace zorva::shell
