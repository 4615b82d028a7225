/*
 * Finds the text editors that can be offered for opening a file. Known editors are looked up by
 * command name in the folders of PATH. The desktop's default comes from a longer chain: xdg-mime
 * names a desktop entry, the data folders are searched for it, its Exec line yields a program, and
 * that program must be startable with just a file as argument. A break anywhere in that chain ends
 * in "xdg-open", so the default entry always has something to run.
 */
#include "files/code_editors.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/paths.h"
#include "core/process.h"
#include "core/unicode.h"
#include "files/paths.h"

namespace zorva::files {

namespace {

    // An unset variable and an empty one look the same to callers. The view points into the
    // process environment, so it must not be kept across a change to that variable.
    std::string_view environment(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? value : "";
    }

    // The first folder of PATH holding something called `name` (a file or a folder alike, as
    // for an editor found at a fixed place).
    std::optional<std::string> find_on_path(std::string_view name)
    {
        std::string_view search = environment("PATH");
        std::size_t start = 0;
        // `<=` lets the entry after the last colon be visited, an empty one included. For "/a:/b"
        // the entries start at 0 and 3; start then becomes 6, past the size of 5, and the loop
        // ends.
        while (start <= search.size()) {
            std::size_t end = search.find(':', start);
            if (end == std::string_view::npos)
                end = search.size();
            std::string_view folder = search.substr(start, end - start);
            start = end + 1;
            // An empty entry would mean the working folder, which names no installed program.
            if (folder.empty())
                continue;
            std::string candidate = join_path(folder, name);
            if (core::path_exists(candidate))
                return candidate;
        }
        return std::nullopt;
    }

    // The folders that hold "applications", most important first.
    std::vector<std::string> data_folders()
    {
        std::vector<std::string> folders;
        std::string_view home_data = environment("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is ignored as if unset, and the folder under HOME is used
        // instead.
        if (home_data.starts_with('/'))
            folders.emplace_back(home_data);
        else if (std::string_view home = environment("HOME"); !home.empty())
            folders.push_back(join_path(home, ".local/share"));
        std::string_view system = environment("XDG_DATA_DIRS");
        if (system.empty())
            system = "/usr/local/share:/usr/share";
        std::size_t start = 0;
        while (start <= system.size()) {
            std::size_t end = system.find(':', start);
            if (end == std::string_view::npos)
                end = system.size();
            std::string_view folder = system.substr(start, end - start);
            // Relative and empty entries are dropped, so a lookup never depends on the working
            // folder.
            if (folder.starts_with('/'))
                folders.emplace_back(folder);
            start = end + 1;
        }
        return folders;
    }

    // The program of the Exec line of a desktop entry's main group; none for an entry that must
    // run in a terminal, which a started program without one cannot give it.
    std::optional<std::string> exec_program(const std::string& desktop_file)
    {
        std::ifstream in(desktop_file);
        if (!in)
            return std::nullopt;
        std::string line;
        bool main_group = false;
        std::optional<std::string> program;
        // Reading goes on after Exec is found, because a later Terminal=true in the same group
        // still rules the entry out.
        while (std::getline(in, line)) {
            if (line.starts_with('[')) {
                // Any other group header turns this off again, so the Exec line of an additional
                // action is not taken for the application's own.
                main_group = line == "[Desktop Entry]";
                continue;
            }
            if (!main_group)
                continue;
            if (core::trim_white_space(line) == "Terminal=true")
                return std::nullopt;
            // The first Exec line of the main group wins; later ones are passed over.
            if (!line.starts_with("Exec=") || program)
                continue;
            std::string_view command = core::trim_white_space(std::string_view(line).substr(5));
            if (command.starts_with('"')) {
                // The quotes allow spaces in the path: "/opt/my editor/ed" %F gives /opt/my
                // editor/ed. Without a closing quote the entry is given up.
                std::size_t close = command.find('"', 1);
                if (close == std::string_view::npos)
                    return std::nullopt;
                program = std::string(command.substr(1, close - 1));
            } else {
                // Arguments and field codes are cut off: gedit %U gives gedit. With no space, find
                // returns npos and the whole command is taken.
                program = std::string(command.substr(0, command.find(' ')));
            }
        }
        return program;
    }

    bool is_plain_program(const std::string& program)
    {
        // Wrappers take further words before the file, which a one-argument start cannot give.
        for (std::string_view wrapper : { "env", "flatpak", "snap", "sh", "bash", "gtk-launch", "gio" })
            if (program == wrapper)
                return false;
        // A first word with "=" is a variable assignment and one with "%" holds a field code;
        // neither names a program. An empty Exec value ends here too.
        if (program.empty() || program.find('=') != std::string::npos || program.find('%') != std::string::npos)
            return false;
        // A name with a slash is checked as a path, a bare one is looked up on PATH.
        return program.find('/') != std::string::npos ? core::path_exists(program) : find_on_path(program).has_value();
    }

    void push_editor_if_found(std::vector<FsCodeEditor>& editors, std::string_view id, std::string_view label,
        std::string_view command)
    {
        if (auto found = find_on_path(command))
            editors.push_back({ std::string(id), std::string(label), *found });
    }

} // namespace

std::string default_text_editor()
{
    constexpr std::string_view fallback = "xdg-open";
    auto query = core::run_process({ "xdg-mime", "query", "default", "text/plain" }, std::chrono::seconds(2));
    if (!query.ok() || !query.value().status.success())
        return std::string(fallback);
    std::string desktop_id(core::trim_white_space(query.value().stdout_text));
    // The id is joined to folder names below, so a slash is refused: it could lead out of the
    // "applications" folder.
    if (desktop_id.empty() || desktop_id.find('/') != std::string::npos || !desktop_id.ends_with(".desktop"))
        return std::string(fallback);
    for (const auto& folder : data_folders()) {
        std::string file = join_path(join_path(folder, "applications"), desktop_id);
        if (!core::is_file(file))
            continue;
        auto program = exec_program(file);
        // The program is returned as the entry writes it, so it may be a bare name such as gedit,
        // unlike the full paths of the detected editors.
        if (program && is_plain_program(*program))
            return *program;
        // The first folder that has the entry decides. A copy in a less important folder is not
        // tried, since the earlier one overrides it.
        break;
    }
    return std::string(fallback);
}

std::vector<FsCodeEditor> detected_code_editors()
{
    std::vector<FsCodeEditor> editors;
    push_editor_if_found(editors, "vscode", "Visual Studio Code", "code");
    push_editor_if_found(editors, "vscode-insiders", "Visual Studio Code Insiders", "code-insiders");
    push_editor_if_found(editors, "cursor", "Cursor", "cursor");
    // Notepad++ has no build for this system.
    push_editor_if_found(editors, "sublime", "Sublime Text", "subl");
    // Added without a lookup, so the list is never empty and this entry stays last.
    editors.push_back({ std::string(kDefaultEditorId), std::string(kDefaultEditorLabel), default_text_editor() });
    return editors;
}

} // namespace zorva::files
