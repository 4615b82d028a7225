/*
 * Registers the application's commands for a test, and makes shell programs whose arguments the
 * test can read back. The generated script and the reader share nothing but the record file: its
 * appearance under the final name tells the reader that the program has run. Both sides must be
 * given the same record folder and program name.
 */
#include "files/support/files_fixture.h"

#include <sys/stat.h>

#include "app/command_table.h"

namespace zorva::files::testing {

void FilesTest::SetUp()
{
    AppFixture::SetUp();
    app::register_all_commands(m_registry);
}

fs::path write_recording_program(const fs::path& folder, const std::string& name, const fs::path& record_folder,
    int exit_code, std::string_view extra_script)
{
    fs::create_directories(folder);
    fs::path program = folder / name;
    fs::path record = record_folder / (name + ".args");
    // Written whole under another name first, so a reader never sees half a record.
    std::ofstream(program) << "#!/bin/sh\n"
                           << extra_script << "\n"
                           << "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > '" << record.string()
                           << ".part'\n"
                           << "/bin/mv '" << record.string() << ".part' '" << record.string() << "'\n"
                           << "exit " << exit_code << "\n";
    // The temporary stream is closed at the end of its statement, so the script is complete here.
    // A newly written file has no execute bit and could not be started without this.
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return program;
}

std::optional<std::vector<std::string>> recorded_arguments(const fs::path& record_folder, const std::string& name)
{
    fs::path record = record_folder / (name + ".args");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(record)) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(record, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < bytes.size()) {
        // Each argument ends in NUL, so empty ones survive: a\0\0b\0 gives "a", "" and "b". A
        // program run without arguments leaves an empty record, which gives an empty list and not
        // nullopt.
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        arguments.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

std::string json_string(std::string_view text) { return core::json_quote(text); }

} // namespace zorva::files::testing
