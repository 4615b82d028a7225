#pragma once

#include <optional>
#include <string_view>

namespace zorva::config {

// The type recognised from the content's leading bytes, if any.
std::optional<std::string_view> sniff_mime(std::string_view content);

// The type by the text after the path's last ".": the extension table, "text/html" for any other
// extension, "application/octet-stream" for a path without ".".
std::string_view mime_from_path(std::string_view path);

// The type of a served file: ".svg" by name; otherwise what the content shows; otherwise by path.
std::string_view choose_mime(std::string_view content, std::string_view path);

} // namespace zorva::config
