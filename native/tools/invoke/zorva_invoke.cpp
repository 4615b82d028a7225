// zorva-invoke <command> '<json arguments>': runs one command through the real dispatcher with a
// real application context (no window) and prints "ok <json>" or "error <json string>".
// zorva-invoke --list: prints every command, one a line, followed by its argument keys in the
// order they are read, separated by blanks.
#include <cstdio>
#include <string>

#include "app/command_table.h"
#include "core/json.h"
#include "core/process.h"
#include "core/registry.h"
#include "platform/known_folders.h"

int main(int argc, char** argv)
{
    using namespace zorva;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: zorva-invoke <command> ['<json arguments>'] | --list\n");
        return 2;
    }
    core::ignore_sigpipe();
    std::string name = argv[1];
    app::Application application(platform::default_app_paths());
    const core::CommandRegistry& registry = application.registry;
    if (name == "--list" && argc == 2) {
        for (const auto& command : registry.names()) {
            std::string line = command;
            for (const auto& key : registry.argument_keys(command))
                line += " " + key;
            std::printf("%s\n", line.c_str());
        }
        return 0;
    }
    core::JsonValue arguments = core::JsonValue::object();
    if (argc == 3) {
        auto parsed = core::parse_json(argv[2]);
        if (!parsed.ok()) {
            std::fprintf(stderr, "zorva-invoke: the arguments are not JSON: %s\n", parsed.error().text.c_str());
            return 2;
        }
        arguments = parsed.take_value();
    }
    auto answer = core::invoke_and_wait(registry, application.context, name, std::move(arguments));
    if (!answer) {
        std::printf("error %s\n", core::json_quote(core::command_not_found_text(name)).c_str());
        return 2;
    }
    std::printf("%s\n", answer->line().c_str());
    return 0;
}
