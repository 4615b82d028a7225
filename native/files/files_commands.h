#pragma once

#include "core/registry.h"

namespace zorva::files {

// The sixteen fs_* commands. The thumbnail commands run on the worker pool and use the
// platform::ThumbnailProvider the application provides, else the system's.
void register_files_commands(core::CommandRegistry& registry);

} // namespace zorva::files
