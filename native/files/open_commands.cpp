/*
 * Opens addresses and files in other programs. open_url trims the address, picks the BROWSER
 * program or the platform's default handler, and turns to the second launcher when that first
 * attempt fails. open_path and open_path_with insist on an existing file before anything is
 * started. Programs started directly here are detached at once, so success means that the program
 * was started, not that it managed to open what it was given.
 */
#include "files/open_commands.h"

#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/process.h"
#include "core/unicode.h"
#include "files/paths.h"
#include "platform/opener.h"

namespace zorva::files {

namespace {

    // The prefixes are compared as written, so a scheme in capitals goes to the default handler
    // like any other text.
    bool takes_browser_route(std::string_view address)
    {
        return address.starts_with("http://") || address.starts_with("https://") || address.starts_with("mailto:");
    }

    // The program is the variable's value as it stands, given the address as its one argument; it
    // is left running with its streams on the null device.
    core::Result<void> open_with_browser(const std::string& browser, std::string_view address)
    {
        // One text serves for both a NUL and a failed start. open_url returns it only when the
        // second launcher fails as well.
        auto refused = [&] { return core::fail("error spawning command(s) '{}'", browser); };
        // Program arguments are C strings, which end at the first NUL, so the rest of the address
        // would be lost.
        if (has_nul(browser) || has_nul(address))
            return refused();
        core::ProcessOptions options;
        options.argv = { browser, std::string(address) };
        options.null_stdin = true;
        options.null_stdout = true;
        options.null_stderr = true;
        auto child = core::start_process(std::move(options));
        if (!child.ok())
            return refused();
        child.value().detach();
        return core::success();
    }

    // Unset and not valid UTF-8 both give none, which sends the address to the default handler. A
    // variable set to an empty text still counts as set.
    std::optional<std::string> browser_variable()
    {
        const char* value = std::getenv("BROWSER");
        if (!value || !core::is_valid_utf8(value))
            return std::nullopt;
        // Copied, because a later change to the environment may invalidate the pointer from
        // getenv.
        return std::string(value);
    }

} // namespace

core::Result<void> open_url(const std::string& url)
{
    std::string address(core::trim_white_space(url));
    if (address.empty())
        return core::fail_text("empty URL");

    core::Result<void> opened = core::success();
    std::optional<std::string> browser = takes_browser_route(address) ? browser_variable() : std::nullopt;
    if (browser)
        opened = open_with_browser(*browser, address);
    else
        opened = platform::open_with_default_handler(address);
    if (opened.ok())
        return core::success();

    // Kept before the second attempt, because the caller is told why the first choice failed and
    // not why the fallback did.
    core::Error first = opened.take_error();
    if (!platform::open_with_second_launcher(address).ok())
        return first;
    return core::success();
}

core::Result<void> open_path(const std::string& path)
{
    if (!core::is_file(path))
        return core::fail_text("Path is not a file");
    return platform::open_with_default_handler(path);
}

core::Result<void> open_path_with(const std::string& path, const std::string& executable_path)
{
    if (!core::is_file(path))
        return core::fail_text("Path is not a file");
    std::string program(core::trim_white_space(executable_path));
    if (program.empty())
        return core::fail_text("No editor specified");
    // Either separator makes the text a path, which must exist. A bare "editor" skips that check,
    // as only the search at the start can find it. The text "tools\ed" must exist and is then
    // started as "./tools\ed", since without a "/" it would be searched for on PATH.
    bool names_a_path = program.find('/') != std::string::npos || program.find('\\') != std::string::npos;
    if (names_a_path && !core::path_exists(program))
        return core::fail("Editor not found: {}", program);
    if (has_nul(program))
        return core::fail_text(std::string(kNulInPathText));

    // The null-stream options of open_with_browser are not set here, so the streams follow the
    // defaults of ProcessOptions.
    core::ProcessOptions options;
    // A name holding only "\" is a file in the working folder here, not a program to search for.
    options.argv = { names_a_path && program.find('/') == std::string::npos ? "./" + program : program, path };
    auto child = TRY(core::start_process(std::move(options)));
    child.detach();
    return core::success();
}

} // namespace zorva::files
