#pragma once

#include <nlohmann/json.hpp>

namespace zorva::core {

// A generic JSON document. Objects keep their keys in byte order, which is also the order in which
// parsed command arguments are visited and in which generic documents are written back.
using JsonValue = nlohmann::json;

} // namespace zorva::core
