#include "shell/plugins.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/io_error.h"
#include "core/process.h"

namespace zorva::shell {

namespace {
bool on_path(const char* program)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// How long an opener may take to say whether it could open an address. `gio open` ends as soon as
// the handler has started, or failed to; an opener still running then is still opening, which
// counts as opened.
constexpr std::chrono::milliseconds kOpenerVerdict { 3000 };
constexpr std::chrono::milliseconds kOpenerPoll { 20 };

// Opens an address with the desktop's handler and says whether that could be done. The opener
// keeps our streams, as a detached one always did: what it starts may write there as long as it
// runs, and its own account of a failure stays in our log.
core::Result<void> run_opener(const std::vector<std::string>& argv)
{
    if (argv.empty() || !on_path(argv.front().c_str()))
        return core::os_error(ENOENT);
    core::ProcessOptions options;
    options.argv = argv;
    auto child = TRY(core::start_process(std::move(options)));
    auto deadline = std::chrono::steady_clock::now() + kOpenerVerdict;
    while (true) {
        auto ended = TRY(child.try_wait());
        if (ended) {
            if (ended->success())
                return core::success();
            if (ended->code)
                return core::fail("nothing on this desktop could open it ({} exited with code {})",
                    argv.front(), *ended->code);
            return core::fail("nothing on this desktop could open it ({} was ended by signal {})",
                argv.front(), ended->signal.value_or(0));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            child.detach();
            return core::success();
        }
        std::this_thread::sleep_for(kOpenerPoll);
    }
}

class OpenerPlugin final : public Plugin {
public:
    OpenerPlugin(core::AppContext& app, const config::PermissionTable& table)
        : Plugin(app)
        , m_table(table)
    {
        // On the pool: the opener is waited for, so that a failure reaches the page.
        m_calls.add_async(
            "open_url",
            [this](core::CommandContext& context, std::string url) { return open_url(context, url); },
            core::arg<std::string>("url"));
        m_calls.add("reveal_item_in_dir", reveal_item, core::arg<std::string>("path"));
    }
    std::string_view name() const override { return "opener"; }

private:
    core::Result<void> open_url(const core::CommandContext& context, const std::string& url)
    {
        auto grant = TRY(config::check_access(
            m_table, "plugin:opener|open_url", context.window_label, context.webview_label, context.page_url));
        config::GlobalScope scope = grant.global_scope ? *grant.global_scope : config::GlobalScope {};
        TRY(config::check_opener_url(scope, url));
        return run_opener(open_command(url));
    }

    static core::Result<void> reveal_item(std::string path)
    {
        std::filesystem::path item(path);
        std::error_code error;
        if (!std::filesystem::exists(item, error))
            return core::os_error(ENOENT);
        // Desktops without a file-manager selection interface get the folder opened.
        auto folder = std::filesystem::is_directory(item, error) ? item : item.parent_path();
        return spawn_detached(open_command(folder.string()));
    }

    const config::PermissionTable& m_table;
};
}

std::vector<std::string> open_command(std::string_view text)
{
    // A target that starts with "-" would be read as an option.
    std::string target = text.substr(0, 1) == "-" ? "./" + std::string(text) : std::string(text);
    if (on_path("gio") || !on_path("xdg-open"))
        return { "gio", "open", target };
    return { "xdg-open", target };
}

core::Result<void> spawn_detached(const std::vector<std::string>& argv)
{
    // Answered as the system answers a start of a program that is not there.
    if (argv.empty() || !on_path(argv.front().c_str()))
        return core::os_error(ENOENT);
    core::ProcessOptions options;
    options.argv = argv;
    auto child = TRY(core::start_process(std::move(options)));
    child.detach();
    return core::success();
}

std::unique_ptr<Plugin> make_opener_plugin(core::AppContext& app, const config::PermissionTable& table)
{
    return std::make_unique<OpenerPlugin>(app, table);
}

} // namespace zorva::shell
