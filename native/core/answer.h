#pragma once

// The answer of a command or a plug-in call, from the body that made it to the wire: one value
// moved along, never copied.

#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/result.h"

namespace zorva::core {

struct Answer {
    enum class Kind { Json, Bytes };
    bool ok = true;
    std::string body; // JSON text (the value, or the error text as a JSON string), or raw bytes
    Kind kind = Kind::Json; // bytes answers reach the page as an ArrayBuffer

    static Answer success(std::string json) { return { true, std::move(json), Kind::Json }; }
    static Answer failure(std::string_view text) { return { false, json_quote(text), Kind::Json }; }
    static Answer bytes(std::string data) { return { true, std::move(data), Kind::Bytes }; }
    // A Result of a JSON value: the value's compact text, or the error text.
    static Answer of(const Result<JsonValue>& result)
    {
        return result.ok() ? success(write_json(result.value())) : failure(result.error().text);
    }

    // "ok <json>" or "error <json string>", as the developer tools print an answer.
    std::string line() const { return (ok ? "ok " : "error ") + body; }
};

} // namespace zorva::core
