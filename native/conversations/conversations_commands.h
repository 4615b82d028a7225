#pragma once

#include "core/registry.h"

namespace zorva::conversations {

// The four conversation commands and the eleven conversation- and saved-folder commands.
void register_conversations_commands(core::CommandRegistry& registry);

} // namespace zorva::conversations
