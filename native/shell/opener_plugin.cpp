#include "shell/plugins.h"

#include <unistd.h>

#include <chrono>
#include <cstring>

#include <fmt/format.h>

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
// the handler has started, or failed to; a handler that inherits its output (a browser) holds that
// open for longer, and an opener still running then is still opening: both count as opened.
constexpr std::chrono::milliseconds kOpenerVerdict { 3000 };
constexpr std::size_t kReasonLimit = 300;

// The opener's own account of a failure: the last line it wrote to its error output.
std::string failure_reason(const core::ProcessOutput& output, std::string_view program)
{
    std::string_view text = output.stderr_text;
    while (!text.empty() && std::strchr(" \t\r\n", text.back()))
        text.remove_suffix(1);
    std::string_view line = text.substr(text.find_last_of('\n') == std::string_view::npos ? 0 : text.find_last_of('\n') + 1);
    while (!line.empty() && std::strchr(" \t", line.front()))
        line.remove_prefix(1);
    if (!line.empty())
        return std::string(line.substr(0, kReasonLimit));
    if (output.status.code)
        return fmt::format("{} exited with code {}", program, *output.status.code);
    return fmt::format("{} was ended by signal {}", program, output.status.signal.value_or(0));
}

// Opens an address with the desktop's handler and says whether that could be done.
core::Result<void> run_opener(const std::vector<std::string>& argv)
{
    if (argv.empty() || !on_path(argv.front().c_str()))
        return core::os_error(ENOENT);
    auto output = TRY(core::run_process(argv, kOpenerVerdict));
    if (output.timed_out || output.status.success())
        return core::success();
    return core::fail_text(failure_reason(output, argv.front()));
}

class OpenerPlugin final : public Plugin {
public:
    OpenerPlugin(core::AppContext& app, const config::PermissionTable& table)
        : Plugin(app)
        , m_table(table)
    {
        // On the pool: the opener is waited for, so that a failure reaches the page.
        m_calls.add_async("open_url",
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
