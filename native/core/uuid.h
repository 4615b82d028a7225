#pragma once

#include <string>

namespace zorva::core {

// A random version-4 UUID in lower case with hyphens, from the kernel's random source.
// Any thread.
std::string new_uuid_v4();

} // namespace zorva::core
