/*
 * Checks how standard folders are worked out from the environment and from the user-dirs.dirs
 * file. The fixture clears the variables that take part and points HOME at a temporary folder, so
 * a test starts from the defaults and adds only what it is about. A Windows variable wins over the
 * XDG one, which wins over a folder under HOME. Desktop, documents and the like come from the
 * file, with defaults under HOME.
 */
#include "platform/known_folders.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/temp_folder.h"

namespace zorva::platform {
namespace {

class KnownFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Any of these left over from the user's session would win over the defaults that the
        // tests expect.
        for (const char* name : { "APPDATA", "LOCALAPPDATA", "USERPROFILE", "XDG_DATA_HOME", "XDG_STATE_HOME",
                 "XDG_CONFIG_HOME" })
            m_environment.unset(name);
        m_environment.set("HOME", m_home.path().string());
    }
    void write_user_dirs(const std::filesystem::path& config, std::string_view text)
    {
        std::filesystem::create_directories(config);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a test looks it up.
        std::ofstream(config / "user-dirs.dirs") << text;
    }
    testing::TempFolder m_home;
    testing::ScopedEnvironment m_environment;
};

TEST_F(KnownFoldersTest, WindowsVariablesWinOverXdgAndHome)
{
    using Getter = std::optional<std::filesystem::path> (*)();
    struct Case {
        std::string_view name;
        Getter getter;
        std::vector<std::pair<std::string, std::string>> variables;
        std::string expected; // "~" stands for the test's home folder
    };
    const Case cases[] = {
        { "roaming default", roaming_app_data_folder, {}, "~/.local/share" },
        { "roaming XDG", roaming_app_data_folder, { { "XDG_DATA_HOME", "/xdg/data" } }, "/xdg/data" },
        { "roaming APPDATA", roaming_app_data_folder,
            { { "APPDATA", "/win/roaming" }, { "XDG_DATA_HOME", "/xdg/data" } }, "/win/roaming" },
        { "roaming empty APPDATA", roaming_app_data_folder, { { "APPDATA", "" } }, "~/.local/share" },
        // The XDG rules ignore a relative value.
        { "roaming relative XDG", roaming_app_data_folder, { { "XDG_DATA_HOME", "data" } },
            "~/.local/share" },
        { "local default", local_app_data_folder, {}, "~/.local/state" },
        { "local XDG", local_app_data_folder, { { "XDG_STATE_HOME", "/xdg/state" } }, "/xdg/state" },
        { "local LOCALAPPDATA", local_app_data_folder,
            { { "LOCALAPPDATA", "/win/local" }, { "XDG_STATE_HOME", "/xdg/state" } }, "/win/local" },
        { "profile default", user_profile_folder, {}, "~" },
        { "profile USERPROFILE", user_profile_folder, { { "USERPROFILE", "/win/profile" } }, "/win/profile" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scope for each row undoes the last row's variables: the empty APPDATA row
        // expects the default and would fail if XDG_DATA_HOME were still /xdg/data.
        testing::ScopedEnvironment row;
        for (const auto& [name, value] : c.variables)
            row.set(name, value);
        // With home /tmp/h, "~/.local/share" becomes /tmp/h/.local/share and "~" alone becomes
        // /tmp/h.
        std::string expected
            = c.expected.starts_with("~") ? m_home.path().string() + c.expected.substr(1) : c.expected;
        EXPECT_EQ(c.getter(), std::filesystem::path(expected));
    }
}

TEST_F(KnownFoldersTest, AppPathsJoinTheIdentifier)
{
    m_environment.set("APPDATA", "/roaming");
    m_environment.set("LOCALAPPDATA", "/local");
    core::AppPaths paths = default_app_paths();
    EXPECT_EQ(paths.app_data, std::filesystem::path("/roaming/com.veltrane.desktop"));
    EXPECT_EQ(paths.local_app_data, std::filesystem::path("/local/com.veltrane.desktop"));
    EXPECT_TRUE(std::filesystem::exists(paths.resources / "test_platform"));
}

TEST_F(KnownFoldersTest, UserDirsComeFromTheUserDirsFile)
{
    // The lines cover $HOME, a blank inside a name, an absolute path, blanks before a key and an
    // escaped quote: the last one reaches the disk as Vid\"eos and must be read as Vid"eos.
    write_user_dirs(m_home / ".config",
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n"
        "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n"
        "XDG_MUSIC_DIR=\"music\"\n" // relative: not valid, the default applies
        "XDG_PICTURES_DIR=\"$HOME/\"\n" // the home folder itself
        "  XDG_VIDEOS_DIR=\"$HOME/Vid\\\"eos\"\n");
    struct Case {
        UserDir which;
        std::string expected;
    };
    const std::string home = m_home.path().string();
    const Case cases[] = {
        { UserDir::Desktop, home + "/Bureau" },
        { UserDir::Documents, home + "/Mes documents" },
        { UserDir::Downloads, "/srv/downloads" },
        { UserDir::Music, home + "/Music" },
        { UserDir::Pictures, home },
        { UserDir::Videos, home + "/Vid\"eos" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Paths /h and /h/ compare as different, so the Pictures row passes only if the slash
        // after $HOME is dropped.
        EXPECT_EQ(user_dir(c.which), std::filesystem::path(c.expected));
    }
}

TEST_F(KnownFoldersTest, UserDirsHonourXdgConfigHomeAndFallBack)
{
    // No file exists yet, so the defaults apply. Documents is asked for again below, where an
    // answer kept from this call would fail.
    EXPECT_EQ(user_dir(UserDir::Documents), m_home / "Documents");
    EXPECT_EQ(user_dir(UserDir::Downloads), m_home / "Downloads");

    testing::TempFolder config;
    m_environment.set("XDG_CONFIG_HOME", config.path().string());
    write_user_dirs(config.path(), "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    // A rival file in the usual place: using it instead of the one in XDG_CONFIG_HOME would give
    // Ignored, not Docs.
    write_user_dirs(m_home / ".config", "XDG_DOCUMENTS_DIR=\"$HOME/Ignored\"\n");
    EXPECT_EQ(user_dir(UserDir::Documents), m_home / "Docs");
}

} // namespace
} // namespace zorva::platform
