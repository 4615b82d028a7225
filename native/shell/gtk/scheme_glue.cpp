#include "shell/gtk/scheme_glue.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <new>
#include <utility>

#include "config/permissions.h"
#include "core/io_error.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/shell_app.h"
#include "shell/gtk/shell_app_parts.h"
#include "shell/ipc_protocol.h"

// A stream over a file body. It has only a blocking read, so GLib runs every read the web engine
// asks for on a worker thread: the main loop never waits for the disk, and memory holds one
// buffer of the engine's, whatever the file's size.
struct ZorvaFileBodyStream {
    GInputStream parent;
    std::shared_ptr<const zorva::config::FileBody>* body;
    std::uint64_t position;
};
struct ZorvaFileBodyStreamClass {
    GInputStreamClass parent_class;
};
G_DEFINE_TYPE(ZorvaFileBodyStream, zorva_file_body_stream, G_TYPE_INPUT_STREAM)

static gssize zorva_file_body_stream_read(
    GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error)
{
    if (g_cancellable_set_error_if_cancelled(cancellable, error))
        return -1;
    auto* self = reinterpret_cast<ZorvaFileBodyStream*>(stream);
    std::int64_t got = (*self->body)->read(self->position, static_cast<char*>(buffer), count);
    if (got < 0) {
        int code = static_cast<int>(-got);
        g_set_error_literal(
            error, G_IO_ERROR, g_io_error_from_errno(code), zorva::core::io_error_to_string(code).c_str());
        return -1;
    }
    self->position += static_cast<std::uint64_t>(got);
    return static_cast<gssize>(got);
}

static void zorva_file_body_stream_finalize(GObject* object)
{
    delete reinterpret_cast<ZorvaFileBodyStream*>(object)->body;
    G_OBJECT_CLASS(zorva_file_body_stream_parent_class)->finalize(object);
}

static void zorva_file_body_stream_class_init(ZorvaFileBodyStreamClass* type)
{
    G_OBJECT_CLASS(type)->finalize = zorva_file_body_stream_finalize;
    G_INPUT_STREAM_CLASS(type)->read_fn = zorva_file_body_stream_read;
}

static void zorva_file_body_stream_init(ZorvaFileBodyStream* self)
{
    self->body = nullptr;
    self->position = 0;
}

namespace zorva::shell::gtk {

namespace {
// The first buffer of a request body whose length is not declared.
constexpr std::size_t kReadChunk = 65536;

GInputStream* file_body_stream(std::shared_ptr<const config::FileBody> body)
{
    auto* stream
        = static_cast<ZorvaFileBodyStream*>(g_object_new(zorva_file_body_stream_get_type(), nullptr));
    stream->body = new std::shared_ptr<const config::FileBody>(std::move(body));
    return G_INPUT_STREAM(stream);
}

// GLib holds a body in memory where it is: a kept one by a reference, an own one moved to the heap.
GBytes* memory_body(config::SchemeBody body)
{
    if (auto* kept = std::get_if<std::shared_ptr<const std::string>>(&body)) {
        using Kept = std::shared_ptr<const std::string>;
        auto holder = std::make_unique<Kept>(std::move(*kept));
        const std::string& text = **holder;
        return g_bytes_new_with_free_func(
            text.data(), text.size(),
            [](gpointer held) { std::unique_ptr<Kept>(static_cast<Kept*>(held)).reset(); }, holder.release());
    }
    auto owned = std::make_unique<std::string>(std::move(std::get<std::string>(body)));
    const std::string& text = *owned;
    return g_bytes_new_with_free_func(
        text.data(), text.size(),
        [](gpointer held) { std::unique_ptr<std::string>(static_cast<std::string*>(held)).reset(); },
        owned.release());
}

std::size_t declared_length(const config::SchemeRequest& request)
{
    std::string_view text = request.header("Content-Length");
    std::size_t length = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    return error == std::errc() && end == text.data() + text.size() ? length : 0;
}
}

config::SchemeRequest read_scheme_request(
    WebKitURISchemeRequest* request, std::initializer_list<const char*> only)
{
    config::SchemeRequest scheme;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    scheme.method = method ? method : "GET";
    scheme.url = webkit_uri_scheme_request_get_uri(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers && only.size() > 0) {
        for (const char* name : only) {
            if (const char* value = soup_message_headers_get_one(headers, name))
                scheme.headers.emplace_back(name, value);
        }
    } else if (headers) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value))
            scheme.headers.emplace_back(name, value);
    }
    return scheme;
}

RequestBody::RequestBody(RequestBody&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

RequestBody& RequestBody::operator=(RequestBody&& other) noexcept
{
    if (this != &other) {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

RequestBody::~RequestBody()
{
    std::free(m_data);
}

RequestBody read_body(WebKitURISchemeRequest* request, const config::SchemeRequest& scheme)
{
    RequestBody body;
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream)
        return body;
    // The engine does not say how long the body is. The buffer is read into where it stands and
    // grown by doubling with realloc, which moves a large block's pages instead of copying them;
    // nothing past what was read is ever written, so the unused end of the buffer costs no page
    // faults. (Growing a std::string instead zero-fills the new end before each read: for a body
    // just past a power of two that wrote, and faulted in, as much again as the body itself.)
    constexpr std::size_t limit = kMaxRequestBody + 1;
    std::size_t capacity = std::min(std::max(declared_length(scheme) + 1, kReadChunk), limit);
    // Out of memory fails as any other allocation here does: a body is never cut short or taken as
    // empty.
    char* data = static_cast<char*>(std::malloc(capacity));
    if (!data)
        throw std::bad_alloc();
    body.m_data = data;
    while (body.m_size < limit) {
        if (body.m_size == capacity) {
            std::size_t grown = std::min(capacity * 2, limit);
            char* moved = static_cast<char*>(std::realloc(body.m_data, grown));
            if (!moved)
                throw std::bad_alloc();
            body.m_data = moved;
            capacity = grown;
        }
        gssize read = g_input_stream_read(
            stream.get(), body.m_data + body.m_size, capacity - body.m_size, nullptr, nullptr);
        if (read <= 0)
            break;
        body.m_size += static_cast<std::size_t>(read);
    }
    return body;
}

void finish(WebKitURISchemeRequest* request, config::SchemeResponse response)
{
    GObjectPtr<GInputStream> stream;
    gint64 size = 0;
    if (auto* file = std::get_if<std::shared_ptr<const config::FileBody>>(&response.body)) {
        size = static_cast<gint64>((*file)->size());
        stream.reset(file_body_stream(std::move(*file)));
    } else {
        GBytes* bytes = memory_body(std::move(response.body));
        size = static_cast<gint64>(g_bytes_get_size(bytes));
        stream.reset(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
    }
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

namespace {
// A request answered on a GLib worker thread: the handler, what it was asked, and its answer.
struct OffLoopAnswer {
    SchemeHandler serve;
    config::SchemeRequest scheme;
    config::SchemeResponse response;
};

// Runs the handler on a GLib worker thread, so that the disk is never waited for on the main loop,
// and finishes the request back on the main loop. The handler is a copy: it outlives the shell if
// the answer comes after it.
void answer_off_the_loop(WebKitURISchemeRequest* request, SchemeHandler serve, config::SchemeRequest scheme)
{
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* request = static_cast<WebKitURISchemeRequest*>(data);
            auto* answer = static_cast<OffLoopAnswer*>(g_task_get_task_data(G_TASK(result)));
            finish(request, std::move(answer->response));
            g_object_unref(request);
        },
        g_object_ref(request));
    g_task_set_task_data(task, new OffLoopAnswer { std::move(serve), std::move(scheme), {} },
        [](gpointer data) { delete static_cast<OffLoopAnswer*>(data); });
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
        auto* answer = static_cast<OffLoopAnswer*>(data);
        answer->response = answer->serve(answer->scheme);
        g_task_return_boolean(task, TRUE);
    });
    g_object_unref(task);
}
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
    // The handler opens the file and reads its first bytes to know its type.
    answer_off_the_loop(request, shell.m_setup.serve_asset, read_scheme_request(request));
}

void ShellApp::on_extra_request(WebKitURISchemeRequest* request, gpointer self)
{
    auto& shell = *static_cast<ShellApp*>(self);
    auto found = shell.m_setup.extra_schemes.find(webkit_uri_scheme_request_get_scheme(request));
    if (found == shell.m_setup.extra_schemes.end())
        return;
    config::SchemeRequest scheme = read_scheme_request(request);
    RequestBody body = read_body(request, scheme);
    finish(request, found->second(scheme, body.view()));
}

} // namespace zorva::shell::gtk
