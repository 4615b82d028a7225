/*
 * Parses generic documents by instantiating the typed text reader for JsonValue.
 */
#include "core/json.h"

namespace zorva::core {

Result<JsonValue> parse_json(std::string_view text)
{
    return read_json_text<JsonValue>(text);
}

} // namespace zorva::core
