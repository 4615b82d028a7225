#include "app/run.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

#include "app/command_table.h"
#include "config/app_scheme.h"
#include "config/asset_scheme.h"
#include "config/context.h"
#include "config/identity.h"
#include "core/io_error.h"
#include "core/registry.h"
#include "platform/known_folders.h"
#include "shell/gtk/shell_app.h"
#include "shell/plugins.h"
#include "shell/response_cache.h"
#include "shell/shell_setup.h"
#include "system/terminal_session.h"

namespace zorva::app {

namespace {
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    _exit(101);
}

struct ContextJob {
    std::optional<config::Context> context;
};

void* build_context(void* data)
{
    auto& job = *static_cast<ContextJob*>(data);
    try {
        auto built = config::build_app_context(config::embedded_assets());
        if (!built.ok())
            fatal(fmt::format("the generated context panicked during its creation: {}", built.error().text));
        job.context.emplace(built.take_value());
    } catch (const std::exception& exception) {
        fatal(fmt::format("the generated context panicked during its creation: {}", exception.what()));
    } catch (...) {
        fatal("the generated context panicked during its creation");
    }
    return nullptr;
}

// The compiled configuration is built on a thread of its own with an 8 MiB stack; the main
// thread waits for it.
config::Context build_context_on_thread()
{
    ContextJob job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int status = pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread {};
    if (status == 0)
        status = pthread_create(&thread, &attributes, &build_context, &job);
    pthread_attr_destroy(&attributes);
    if (status != 0)
        fatal(fmt::format("unable to create thread with 8MiB stack: {}", core::io_error_to_string(status)));
    pthread_setname_np(thread, "gen-context");
    pthread_join(thread, nullptr);
    if (!job.context)
        fatal("the generated context panicked during its creation");
    return std::move(*job.context);
}

[[noreturn]] void failed_to_run(std::string_view description)
{
    fatal(fmt::format("error while running the application: {}", description));
}
}

int app_entry(int argc, char** argv)
{
    RunOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--version") {
            std::printf("%s\n", config::version_text().c_str());
            return 0;
        }
        if (argument == "--automation")
            options.automation = true;
    }
    run(options);
}

void run(RunOptions options)
{
    std::signal(SIGPIPE, SIG_IGN);
    // The state and the command table exist before the shell can deliver a request, and the
    // plug-ins, which read the compiled configuration, are made only once it and GTK are ready.
    Application application(platform::default_app_paths());
    core::AppContext& app = application.context;
    config::Context context = build_context_on_thread();

    if (!gtk_init_check(nullptr, nullptr))
        failed_to_run("cannot open the display");
    if (context.config.windows.empty())
        failed_to_run("the configuration has no window");
    const auto& local = app.paths().local_app_data;
    if (!local)
        failed_to_run("the local application-data folder is unknown");

    shell::ShellSetup setup;
    setup.main_window = context.config.windows.front();
    setup.permissions = context.authority.table;
    const config::EmbeddedAssetTable& assets = *context.assets;
    std::string policy = context.config.security.policy;
    // The embedded files are Brotli streams and the web engine does not decode them on a scheme of
    // ours: each is decoded on its first request and then served from memory. The key is the file a
    // path resolves to, so the page's many routes share the one decoded page.
    setup.serve_app = shell::cached_by_path(
        [&assets, policy](const config::SchemeRequest& request) {
            return config::app_protocol_handler(assets, policy, request);
        },
        [&assets](const config::SchemeRequest& request) {
            for (auto& key :
                config::app_asset_candidates(config::normalize_app_path(config::app_request_path(request.url))))
                if (assets.find(key))
                    return std::move(key);
            return std::string();
        });
    auto scope = context.config.security.asset_protocol_scope;
    setup.serve_asset = [scope](const config::SchemeRequest& request) {
        return config::asset_protocol_handler(request, config::app_origin, scope);
    };
    setup.web_data_directory = *local / "webview";
    setup.web_cache_directory = *local / "webview-cache";
    setup.icon = context.default_icon;
    setup.automation = options.automation;
    setup.invoke = [&application](core::CommandRequest request, core::Responder responder) {
        return application.registry.invoke(application.context, std::move(request), std::move(responder));
    };
    const config::PermissionTable& table = context.authority.table;
    setup.plugins
        .add("dialog",
            [](shell::PluginHost& host) -> core::Result<std::unique_ptr<shell::Plugin>> {
                return shell::gtk::make_dialog_plugin(dynamic_cast<shell::gtk::ShellApp&>(host));
            })
        .add("http",
            [&table](shell::PluginHost& host) -> core::Result<std::unique_ptr<shell::Plugin>> {
                const auto& folder = host.app().paths().local_app_data;
                if (!folder)
                    return core::fail("the local application-data folder is unknown");
                std::error_code error;
                std::filesystem::create_directories(*folder, error);
                if (error)
                    return core::os_error(error);
                return shell::make_http_plugin(host, table, *folder / ".cookies");
            })
        .add("opener",
            [&table](shell::PluginHost& host) -> core::Result<std::unique_ptr<shell::Plugin>> {
                return shell::make_opener_plugin(host.app(), table);
            })
        .add("global-shortcut", [](shell::PluginHost& host) -> core::Result<std::unique_ptr<shell::Plugin>> {
            return shell::gtk::make_global_shortcut_plugin(dynamic_cast<shell::gtk::ShellApp&>(host));
        });
    auto shell = shell::gtk::ShellApp::build(app, std::move(setup));
    if (!shell.ok())
        failed_to_run(shell.error().text);

    int code = shell.value()->run();
    shell.value().reset();
    // _exit runs no destructor: the terminal's shell and its programs, in a session of their own,
    // are ended here, as closing the terminal ends them.
    (void)system::terminal_session_kill(app);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

} // namespace zorva::app
