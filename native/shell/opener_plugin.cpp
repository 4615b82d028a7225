#include "shell/plugins.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "core/io_error.h"

extern char** environ;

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

std::optional<std::string> string_argument(const core::JsonValue& arguments, const char* key)
{
    if (!arguments.is_object())
        return std::nullopt;
    auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

class OpenerPlugin final : public Plugin {
public:
    explicit OpenerPlugin(const config::PermissionTable& table)
        : m_table(table)
    {
    }
    std::string_view name() const override { return "opener"; }

    bool handle(PluginCall call, AnswerCallback& answer) override
    {
        if (call.call == "open_url") {
            auto url = string_argument(call.arguments, "url");
            if (!url) {
                answer(core::Answer::failure(
                    "invalid args `url` for command `open_url`: command open_url missing required key url"));
                return true;
            }
            auto grant = config::check_access(m_table, call.command, call.caller.window_label,
                call.caller.webview_label, call.caller.page_url);
            if (!grant.ok()) {
                answer(core::Answer::failure(grant.error().text));
                return true;
            }
            config::GlobalScope scope
                = grant.value().global_scope ? *grant.value().global_scope : config::GlobalScope {};
            if (auto allowed = config::check_opener_url(scope, *url); !allowed.ok()) {
                answer(core::Answer::failure(allowed.error().text));
                return true;
            }
            auto started = spawn_detached(open_command(*url));
            answer(started.ok() ? core::Answer::success("null") : core::Answer::failure(started.error().text));
            return true;
        }
        if (call.call == "reveal_item_in_dir") {
            auto path = string_argument(call.arguments, "path");
            if (!path) {
                answer(core::Answer::failure("invalid args `path` for command `reveal_item_in_dir`: command "
                                        "reveal_item_in_dir missing required key path"));
                return true;
            }
            std::filesystem::path item(*path);
            std::error_code error;
            if (!std::filesystem::exists(item, error)) {
                answer(core::Answer::failure(core::io_error_to_string(ENOENT)));
                return true;
            }
            // Desktops without a file-manager selection interface get the folder opened.
            auto folder = std::filesystem::is_directory(item, error) ? item : item.parent_path();
            auto started = spawn_detached(open_command(folder.string()));
            answer(started.ok() ? core::Answer::success("null") : core::Answer::failure(started.error().text));
            return true;
        }
        return false;
    }

private:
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
    std::vector<char*> pointers;
    for (const auto& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = 0;
    int status = posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ);
    if (status != 0)
        return core::Error { core::io_error_to_string(status) };
    // Reaped off the main loop so that no zombie stays behind.
    std::thread([pid] {
        int ignored = 0;
        waitpid(pid, &ignored, 0);
    }).detach();
    return core::success();
}

std::unique_ptr<Plugin> make_opener_plugin(const config::PermissionTable& table)
{
    return std::make_unique<OpenerPlugin>(table);
}

} // namespace zorva::shell
