#pragma once

// Between WebKit's custom-scheme requests and the plain scheme types. Main loop only.

#include <webkit2/webkit2.h>

#include <string>

#include "config/scheme_types.h"

namespace zorva::shell::gtk {

config::SchemeRequest read_scheme_request(WebKitURISchemeRequest* request);

// Reads at most one byte more than the IPC request limit, so that a larger body is recognised
// without being held whole. `scheme` is the request as read_scheme_request gave it.
std::string read_body(WebKitURISchemeRequest* request, const config::SchemeRequest& scheme);

// Answers the request; the response's body is handed to WebKit without a copy.
void finish(WebKitURISchemeRequest* request, config::SchemeResponse response);

} // namespace zorva::shell::gtk
