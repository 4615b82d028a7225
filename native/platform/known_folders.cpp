/*
 * Finds the user's folders from environment variables, the account database and the XDG user-dirs
 * file. The two application-data lookups try a Windows variable, then an XDG one, then a path
 * under home_folder, and default_app_paths joins their results with the application identifier.
 * user_dir scans the user-dirs file line by line through parse_user_dir_value and falls back to a
 * plain name under home. Nothing is cached, so a changed variable or file shows at the next call.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace zorva::platform {

namespace {

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> xdg_variable(const char* name)
{
    auto value = variable(name);
    if (!value || !std::filesystem::path(*value).is_absolute())
        return std::nullopt;
    return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> home_folder()
{
    if (auto home = variable("HOME"))
        return std::filesystem::path(*home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, hence the fixed size instead.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the account has no entry, and only a null found tells. The
    // strings of entry live in buffer, so the folder is copied into a path before returning.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && *found->pw_dir)
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> under_home(std::string_view relative)
{
    auto home = home_folder();
    if (!home)
        return std::nullopt;
    return *home / relative;
}

struct UserDirNames {
    std::string_view key;
    std::string_view fallback;
};

UserDirNames names_of(UserDir which)
{
    switch (which) {
    case UserDir::Documents:
        return { "XDG_DOCUMENTS_DIR", "Documents" };
    case UserDir::Desktop:
        return { "XDG_DESKTOP_DIR", "Desktop" };
    case UserDir::Downloads:
        return { "XDG_DOWNLOAD_DIR", "Downloads" };
    case UserDir::Pictures:
        return { "XDG_PICTURES_DIR", "Pictures" };
    case UserDir::Music:
        return { "XDG_MUSIC_DIR", "Music" };
    case UserDir::Videos:
        return { "XDG_VIDEOS_DIR", "Videos" };
    }
    // Reached only for a value outside the enumerators, which is treated as Documents.
    return { "XDG_DOCUMENTS_DIR", "Documents" };
}

// One line of user-dirs.dirs: KEY="$HOME/Folder" or KEY="/absolute/folder", in shell quoting.
// Anything else (relative paths, other variables) is not a valid entry and is skipped.
std::optional<std::filesystem::path> parse_user_dir_value(
    std::string_view raw, const std::filesystem::path& home)
{
    // The length check matters for a lone quote, which is both first and last character and would
    // make the size below wrap around.
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"')
        return std::nullopt;
    raw = raw.substr(1, raw.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size())
            ++i;
        value += raw[i];
    }
    // The name must end right after $HOME: "$HOME/Music" passes, while "$HOMEWORK" does not and is
    // then refused as a relative path.
    if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
        std::string rest = value.substr(5);
        // Joining a path that starts with a slash would replace home altogether, so "$HOME//Music"
        // is cut down to "Music" first.
        while (rest.starts_with('/'))
            rest.erase(0, 1);
        return rest.empty() ? home : home / rest;
    }
    if (std::filesystem::path(value).is_absolute())
        return std::filesystem::path(value);
    return std::nullopt;
}

std::optional<std::filesystem::path> folder_of_executable()
{
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return executable.parent_path();
}

} // namespace

std::optional<std::filesystem::path> roaming_app_data_folder()
{
    if (auto value = variable("APPDATA"))
        return std::filesystem::path(*value);
    if (auto value = xdg_variable("XDG_DATA_HOME"))
        return value;
    return under_home(".local/share");
}

std::optional<std::filesystem::path> local_app_data_folder()
{
    if (auto value = variable("LOCALAPPDATA"))
        return std::filesystem::path(*value);
    if (auto value = xdg_variable("XDG_STATE_HOME"))
        return value;
    return under_home(".local/state");
}

std::optional<std::filesystem::path> user_profile_folder()
{
    if (auto value = variable("USERPROFILE"))
        return std::filesystem::path(*value);
    return home_folder();
}

std::optional<std::filesystem::path> user_dir(UserDir which)
{
    // Home comes from HOME or the account, not from USERPROFILE. It is required even if
    // XDG_CONFIG_HOME is set, because $HOME entries and the fallback build on it.
    auto home = home_folder();
    if (!home)
        return std::nullopt;
    UserDirNames names = names_of(which);
    std::filesystem::path config = xdg_variable("XDG_CONFIG_HOME").value_or(*home / ".config");
    std::ifstream file(config / "user-dirs.dirs");
    std::optional<std::filesystem::path> found;
    std::string line;
    // A file that could not be opened ends the loop at once, which leads to the fallback name.
    while (std::getline(file, line)) {
        std::string_view text(line);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        if (text.empty() || text.front() == '#')
            continue;
        auto equals = text.find('=');
        // The key must reach right up to the equals sign; a blank before the sign makes the line
        // another key, as in a shell.
        if (equals == std::string_view::npos || text.substr(0, equals) != names.key)
            continue;
        std::string_view value = text.substr(equals + 1);
        // The closing quote has to be the last character for parse_user_dir_value, so trailing
        // blanks and the carriage return of a CRLF line go first.
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.remove_suffix(1);
        // The shell would let a later assignment win, so the last valid line counts.
        if (auto parsed = parse_user_dir_value(value, *home))
            found = parsed;
    }
    if (found)
        return found;
    return *home / names.fallback;
}

core::AppPaths default_app_paths()
{
    core::AppPaths paths;
    // Without a roaming folder app_data keeps its initial value, and local_app_data does likewise
    // below; callers get no error.
    if (auto roaming = roaming_app_data_folder())
        paths.app_data = *roaming / kAppIdentifier;
    if (auto local = local_app_data_folder())
        paths.local_app_data = *local / kAppIdentifier;
    if (auto folder = folder_of_executable()) {
        paths.resources = *folder;
    } else {
        std::error_code error;
        // With an error code passed in, a failure yields an empty path instead of an exception.
        paths.resources = std::filesystem::current_path(error);
    }
    return paths;
}

} // namespace zorva::platform
