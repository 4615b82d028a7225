// zorva-invoke <command> '<json arguments>': runs one command through the real dispatcher with a
// real application context (no window) and prints "ok <json>" or "error <json string>".
#include <cstdio>
#include <string>

#include "app/commands.h"
#include "core/json.h"
#include "core/process.h"
#include "core/registry.h"
#include "platform/known_folders.h"

int main(int argc, char** argv)
{
    using namespace zorva;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: zorva-invoke <command> ['<json arguments>']\n");
        return 2;
    }
    core::ignore_sigpipe();
    std::string name = argv[1];
    core::JsonValue arguments = core::JsonValue::object();
    if (argc == 3) {
        auto parsed = core::parse_json(argv[2]);
        if (!parsed.ok()) {
            std::fprintf(stderr, "zorva-invoke: the arguments are not JSON: %s\n", parsed.error().text.c_str());
            return 2;
        }
        arguments = parsed.take_value();
    }
    core::CommandRegistry registry;
    app::register_all_commands(registry);
    core::AppContext context(platform::default_app_paths());
    app::provide_app_state(context);
    auto answer = core::invoke_and_wait(registry, context, name, std::move(arguments));
    if (!answer) {
        std::printf("error %s\n", core::json_quote(fmt::format("Command {} not found", name)).c_str());
        return 2;
    }
    std::printf("%s\n", answer->line().c_str());
    return 0;
}
