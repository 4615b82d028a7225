// The IPC of the application's pages: the ipc: scheme and the message channel the bridge falls
// back to, both read by the plain protocol code and routed by the router.
#include <cstdio>

#include "shell/gtk/scheme_glue.h"
#include "shell/gtk/shell_app.h"
#include "shell/gtk/shell_app_parts.h"
#include "shell/ipc_protocol.h"

namespace zorva::shell::gtk {

namespace {
constexpr std::size_t kKeptDroppedRequests = 64;
}

void ShellApp::on_ipc_request(WebKitURISchemeRequest* request, gpointer self)
{
    static_cast<ShellApp*>(self)->handle_ipc(request);
}

void ShellApp::handle_ipc(WebKitURISchemeRequest* request)
{
    config::SchemeRequest scheme
        = read_scheme_request(request, { "Content-Type", kInvokeKeyHeader.data(), "Content-Length" });
    if (scheme.method == "OPTIONS") {
        finish(request, preflight_answer());
        return;
    }
    View* view = find_view(webkit_uri_scheme_request_get_web_view(request));
    if (!view) {
        std::fprintf(stderr, "zorva: dropped an IPC request from a web view the shell does not know\n");
        keep_unanswered(request);
        return;
    }
    const char* page = webkit_web_view_get_uri(view->widget);
    Caller caller { view->window_label, view->label, page ? page : "" };
    if (!carries_invoke_key(scheme, m_invoke_key)) {
        std::fprintf(stderr, "zorva: dropped an IPC request from %s: the invoke key does not match\n",
            caller.page_url.c_str());
        keep_unanswered(request);
        return;
    }
    RequestBody body = read_body(request, scheme);
    auto parsed = parse_ipc_request(scheme, body.view());
    // Let go before the command runs: the answer is read out on the main loop after the command
    // returns, so anything left to free then (a large block given back to the system) delays it.
    body = {};
    if (!parsed.ok()) {
        finish(request, encode_answer(core::Answer::failure(parsed.error().text)));
        return;
    }
    std::uint64_t id = m_next_pending++;
    auto pending = std::make_unique<Pending>();
    pending->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    pending->webview_label = view->label;
    pending->generation = view->generation;
    m_pending.emplace(id, std::move(pending));
    std::weak_ptr<bool> alive = m_alive;
    m_router->route(parsed.take_value(), caller, [this, alive, id](core::Answer answer) {
        if (auto living = alive.lock(); living && *living)
            answer_pending(id, std::move(answer));
    });
}

void ShellApp::keep_unanswered(WebKitURISchemeRequest* request)
{
    // Only the latest few stay referenced; an older one is let go still unanswered.
    m_dropped.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    if (m_dropped.size() > kKeptDroppedRequests) {
        g_object_unref(m_dropped.front());
        m_dropped.pop_front();
    }
}

void ShellApp::answer_pending(std::uint64_t id, core::Answer answer)
{
    auto found = m_pending.find(id);
    if (found == m_pending.end())
        return;
    std::unique_ptr<Pending> pending = std::move(found->second);
    m_pending.erase(found);
    // An answer for a page that is gone or has reloaded is dropped.
    const View* view = find_view(pending->webview_label);
    if (!view || view->generation != pending->generation)
        return;
    finish(pending->request, encode_answer(std::move(answer)));
}

void ShellApp::handle_message(WebKitWebView* widget, JSCValue* message)
{
    View* view = find_view(widget);
    if (!view)
        return;
    char* json = jsc_value_to_json(message, 0);
    auto request = parse_ipc_message(json ? json : "null", m_invoke_key);
    g_free(json);
    if (!request)
        return;
    const char* page = webkit_web_view_get_uri(widget);
    Caller caller { view->window_label, view->label, page ? page : "" };
    IpcRequest ids;
    ids.callback = request->callback;
    ids.error = request->error;
    std::weak_ptr<bool> alive = m_alive;
    m_router->route(std::move(*request), caller,
        [this, alive, label = view->label, generation = view->generation, ids = std::move(ids)](
            core::Answer answer) {
            auto living = alive.lock();
            if (!living || !*living)
                return;
            View* target = find_view(label);
            if (!target || target->generation != generation)
                return;
            std::string script = answer_script(ids, answer);
            if (!script.empty())
                webkit_web_view_evaluate_javascript(
                    target->widget, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
}

} // namespace zorva::shell::gtk
