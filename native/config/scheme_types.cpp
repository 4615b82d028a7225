#include "config/scheme_types.h"

#include "config/url.h"

namespace zorva::config {

namespace {
template <typename Headers>
const std::pair<std::string, std::string>* find_header(const Headers& headers, std::string_view name)
{
    for (const auto& header : headers) {
        if (equals_ignoring_ascii_case(header.first, name))
            return &header;
    }
    return nullptr;
}
}

std::string_view SchemeRequest::header(std::string_view name) const
{
    const auto* found = find_header(headers, name);
    return found ? std::string_view(found->second) : std::string_view();
}

std::string_view SchemeResponse::header(std::string_view name) const
{
    const auto* found = find_header(headers, name);
    return found ? std::string_view(found->second) : std::string_view();
}

bool SchemeResponse::has_header(std::string_view name) const
{
    return find_header(headers, name) != nullptr;
}

} // namespace zorva::config
