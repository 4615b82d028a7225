#include "shell/gtk/scheme_glue.h"

#include <algorithm>
#include <charconv>

#include "config/permissions.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/shell_app.h"
#include "shell/gtk/shell_app_parts.h"
#include "shell/ipc_protocol.h"

namespace zorva::shell::gtk {

namespace {
constexpr std::size_t kReadChunk = 65536;

std::size_t declared_length(const config::SchemeRequest& request)
{
    std::string_view text = request.header("Content-Length");
    std::size_t length = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    return error == std::errc() && end == text.data() + text.size() ? length : 0;
}
}

config::SchemeRequest read_scheme_request(WebKitURISchemeRequest* request)
{
    config::SchemeRequest scheme;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    scheme.method = method ? method : "GET";
    scheme.url = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value))
            scheme.headers.emplace_back(name, value);
    }
    return scheme;
}

std::string read_body(WebKitURISchemeRequest* request, const config::SchemeRequest& scheme)
{
    std::string body;
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream)
        return body;
    // Read straight into the string, sized from the declared length when there is one, so that a
    // large body is neither copied chunk by chunk nor grown many times.
    body.reserve(std::min(declared_length(scheme) + 1, kMaxRequestBody + 1));
    while (body.size() <= kMaxRequestBody) {
        std::size_t used = body.size();
        std::size_t wanted = std::min(std::max(kReadChunk, body.capacity() - used), kMaxRequestBody + 1 - used);
        body.resize(used + wanted);
        gssize read = g_input_stream_read(stream.get(), body.data() + used, wanted, nullptr, nullptr);
        body.resize(used + static_cast<std::size_t>(std::max<gssize>(read, 0)));
        if (read <= 0)
            break;
    }
    return body;
}

void finish(WebKitURISchemeRequest* request, config::SchemeResponse response)
{
    // GLib holds the body where it is: a shared one by a reference, an own one moved to the heap.
    GBytes* bytes = nullptr;
    if (response.shared_body) {
        using Shared = std::shared_ptr<const std::string>;
        auto holder = std::make_unique<Shared>(std::move(response.shared_body));
        const std::string& text = **holder;
        bytes = g_bytes_new_with_free_func(text.data(), text.size(),
            [](gpointer shared) { std::unique_ptr<Shared>(static_cast<Shared*>(shared)).reset(); },
            holder.release());
    } else {
        auto owned = std::make_unique<std::string>(std::move(response.body));
        const std::string& text = *owned;
        bytes = g_bytes_new_with_free_func(text.data(), text.size(),
            [](gpointer own) { std::unique_ptr<std::string>(static_cast<std::string*>(own)).reset(); },
            owned.release());
    }
    auto size = static_cast<gint64>(g_bytes_get_size(bytes));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
    std::string type(response.header("Content-Type"));
    if (!type.empty())
        webkit_uri_scheme_response_set_content_type(answer.get(), type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void ShellApp::register_schemes(WebKitWebContext* context)
{
    webkit_web_context_register_uri_scheme(context, "app", &ShellApp::on_app_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context, "asset", &ShellApp::on_asset_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context, "ipc", &ShellApp::on_ipc_request, this, nullptr);
    for (const auto& [scheme, handler] : m_setup.extra_schemes)
        webkit_web_context_register_uri_scheme(
            context, scheme.c_str(), &ShellApp::on_extra_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "asset");
}

void ShellApp::on_app_request(WebKitURISchemeRequest* request, gpointer self)
{
    auto& shell = *static_cast<ShellApp*>(self);
    finish(request, shell.m_setup.serve_app(read_scheme_request(request)));
}

void ShellApp::on_asset_request(WebKitURISchemeRequest* request, gpointer self)
{
    auto& shell = *static_cast<ShellApp*>(self);
    // A child web view without a data folder of its own shares this context: local files are shown
    // only to the application's own pages, and every other page gets the same refusal whether the
    // file exists or not.
    View* view = shell.find_view(webkit_uri_scheme_request_get_web_view(request));
    const char* page = view ? webkit_web_view_get_uri(view->widget) : nullptr;
    if (!page || !config::is_local_origin(page)) {
        finish(request, config::SchemeResponse { 403, {}, "" });
        return;
    }
    finish(request, shell.m_setup.serve_asset(read_scheme_request(request)));
}

void ShellApp::on_extra_request(WebKitURISchemeRequest* request, gpointer self)
{
    auto& shell = *static_cast<ShellApp*>(self);
    auto found = shell.m_setup.extra_schemes.find(webkit_uri_scheme_request_get_scheme(request));
    if (found == shell.m_setup.extra_schemes.end())
        return;
    config::SchemeRequest scheme = read_scheme_request(request);
    std::string body = read_body(request, scheme);
    finish(request, found->second(scheme, body));
}

} // namespace zorva::shell::gtk
