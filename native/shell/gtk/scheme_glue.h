#pragma once

// Between WebKit's custom-scheme requests and the plain scheme types. Main loop only.

#include <webkit2/webkit2.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "config/scheme_types.h"

namespace zorva::shell::gtk {

// The request's method, address and headers; with `only`, just the headers of those names (one
// value each), for a handler that looks at no other.
config::SchemeRequest read_scheme_request(
    WebKitURISchemeRequest* request, std::initializer_list<const char*> only = {});

// A request's body as read: one buffer of the C allocator, so that it can grow in place.
class RequestBody {
public:
    RequestBody() = default;
    RequestBody(RequestBody&& other) noexcept;
    RequestBody& operator=(RequestBody&& other) noexcept;
    ~RequestBody();

    std::string_view view() const { return { m_data ? m_data : "", m_size }; }

private:
    friend RequestBody read_body(WebKitURISchemeRequest* request, const config::SchemeRequest& scheme);
    char* m_data = nullptr;
    std::size_t m_size = 0;
};

// Reads at most one byte more than the IPC request limit, so that a larger body is recognised
// without being held whole. `scheme` is the request as read_scheme_request gave it.
RequestBody read_body(WebKitURISchemeRequest* request, const config::SchemeRequest& scheme);

// Answers the request; the response's body is handed to WebKit without a copy.
void finish(WebKitURISchemeRequest* request, config::SchemeResponse response);

} // namespace zorva::shell::gtk
