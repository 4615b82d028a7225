/*
 * Checks two questions about the machine: which well-known folders the user has, and which code
 * editors are installed. Both answers depend on environment variables, which the tests set through
 * m_environment, and on what lies on disk at the places those variables name. The tests therefore
 * first create folders, scripts or desktop entries in the test folder, then point the variables
 * there, then ask. The editor tests need PATH set before they ask, as their shared set-up leaves
 * it alone.
 */
#include <gtest/gtest.h>

#include "files/code_editors.h"
#include "files/support/files_fixture.h"

namespace zorva::files {
namespace {

    namespace fs = std::filesystem;

    using testing::FilesTest;
    using testing::json_string;

    class WellKnownDirs : public FilesTest { };

    TEST_F(WellKnownDirs, ListsTheProfileAndItsExistingFolders)
    {
        for (std::string_view name : { "Desktop", "Documents", "Downloads", "Pictures", "Videos" })
            fs::create_directories(path(fmt::format("profile/{}", name)));
        write("profile/Music", "a file, not a folder");
        m_environment.set("USERPROFILE", path("profile").string());
        std::string profile = path("profile").string();
        // Writes one expected record; an empty sub stands for the profile folder itself.
        auto entry = [&](std::string_view label, std::string_view sub) {
            return fmt::format(R"({{"label":"{}","path":{}}})", label,
                json_string(sub.empty() ? profile : profile + "/" + std::string(sub)));
        };
        // Six records are expected and none for Music, because a plain file has that name. Home
        // comes first, and the rest follow in a fixed order.
        EXPECT_EQ(call("fs_well_known_dirs", "{}"),
            fmt::format("ok [{},{},{},{},{},{}]", entry("Home", ""), entry("Desktop", "Desktop"),
                entry("Documents", "Documents"), entry("Downloads", "Downloads"), entry("Pictures", "Pictures"),
                entry("Videos", "Videos")));

        // A value ending in a separator gets no second one.
        m_environment.set("USERPROFILE", profile + "/");
        // The quotes are part of the text searched for, so a path with a doubled separator would
        // not match.
        EXPECT_NE(call("fs_well_known_dirs", "{}").find(json_string(profile + "/Documents")), std::string::npos);
    }

    TEST_F(WellKnownDirs, FallsBackToHomeThenFails)
    {
        // Only Documents is created, so the answer holds Home and this one folder.
        fs::create_directories(path("home/Documents"));
        m_environment.unset("USERPROFILE");
        m_environment.set("HOME", path("home").string());
        EXPECT_EQ(call("fs_well_known_dirs", "{}"),
            fmt::format(R"(ok [{{"label":"Home","path":{}}},{{"label":"Documents","path":{}}}])",
                json_string(path("home").string()), json_string(path("home/Documents").string())));

        // A profile folder that does not exist still answers Home with its text.
        m_environment.set("USERPROFILE", path("nowhere").string());
        // USERPROFILE wins over HOME even when its folder is missing: HOME is still set here, yet
        // its Documents folder is not listed.
        EXPECT_EQ(call("fs_well_known_dirs", "{}"),
            fmt::format(R"(ok [{{"label":"Home","path":{}}}])", json_string(path("nowhere").string())));

        m_environment.unset("USERPROFILE");
        m_environment.unset("HOME");
        EXPECT_EQ(call("fs_well_known_dirs", "{}"), "error \"USERPROFILE not set\"");
        // With HOME unset as well, an empty USERPROFILE gives the same error as a missing one.
        m_environment.set("USERPROFILE", "");
        EXPECT_EQ(call("fs_well_known_dirs", "{}"), "error \"USERPROFILE not set\"");
    }

    class CodeEditors : public FilesTest {
    protected:
        void SetUp() override
        {
            FilesTest::SetUp();
            // Desktop entries are looked up under these two variables, so pointing them into the
            // test folder keeps the entries installed on the machine out of the results.
            m_environment.set("XDG_DATA_HOME", path("data").string());
            m_environment.set("XDG_DATA_DIRS", path("system-data").string());
        }
        void use_path(const std::string& search) { m_environment.set("PATH", search); }
        fs::path bin() const { return path("bin"); }
        // Makes a shell script that can be found on PATH and run. The stream is a temporary and
        // closes at the end of its statement, so the text is written out before the script is
        // used; owner_all adds the permission to execute.
        void add_program(const std::string& name, std::string_view script = "exit 0")
        {
            fs::create_directories(bin());
            std::ofstream(bin() / name) << "#!/bin/sh\n" << script << "\n";
            fs::permissions(bin() / name, fs::perms::owner_all);
        }
        // Plays a desktop whose default text editor is my-editor. The fake xdg-mime prints the
        // same entry name whatever it is asked, and the entry lies in the applications folder
        // under XDG_DATA_HOME. echo is built into the shell, so the script works with a PATH that
        // holds nothing but bin().
        void set_default_text_editor(std::string_view desktop_entry)
        {
            add_program("xdg-mime", "echo 'my-editor.desktop'");
            write("data/applications/my-editor.desktop", desktop_entry);
        }
    };

    TEST_F(CodeEditors, ListsTheEditorsFoundOnPathInTheFixedOrder)
    {
        // The programs are created in the reverse of the expected order, so the result cannot
        // simply follow creation.
        for (std::string name : { "subl", "cursor", "code" })
            add_program(name);
        fs::create_directories(path("other/code-insiders")); // a folder of that name counts as found
        // The two colons leave an empty item in the middle of PATH; the folder after it must still
        // be searched.
        use_path(fmt::format("{}::{}", bin().string(), path("other").string()));
        auto editors = detected_code_editors();
        std::vector<std::string> ids;
        for (const auto& editor : editors)
            ids.push_back(editor.id);
        // The notepad entry closes the list although no program was added for it.
        EXPECT_EQ(ids, (std::vector<std::string> { "vscode", "vscode-insiders", "cursor", "sublime", "notepad" }));
        EXPECT_EQ(editors[0].executable_path, (bin() / "code").string());
        EXPECT_EQ(editors[0].label, "Visual Studio Code");
        EXPECT_EQ(editors[1].executable_path, (path("other") / "code-insiders").string());
        EXPECT_EQ(editors[3].label, "Sublime Text");
        EXPECT_EQ(editors[4].label, "Text Editor");
    }

    TEST_F(CodeEditors, EndsWithTheDesktopsDefaultTextEditor)
    {
        use_path(bin().string());
        struct Case {
            std::string_view label;
            std::string_view desktop_entry;
            std::string_view expected;
        };
        // The program is the first word of Exec, without its quotes and without the arguments or
        // field codes such as %F. It is answered as written, not as a full path. Where the entry
        // cannot be used directly the answer is xdg-open, which is not looked up: no such program
        // exists on this PATH.
        const Case cases[] = {
            { "plain program", "[Desktop Entry]\nName=Mine\nExec=my-editor %F\n", "my-editor" },
            { "quoted program", "[Desktop Entry]\nExec=\"my-editor\" --new %U\n", "my-editor" },
            { "needs a terminal", "[Desktop Entry]\nExec=my-editor %F\nTerminal=true\n", "xdg-open" },
            { "a wrapper first", "[Desktop Entry]\nExec=env LANG=C my-editor %F\n", "xdg-open" },
            { "program not installed", "[Desktop Entry]\nExec=absent-editor %F\n", "xdg-open" },
            { "Exec of another group", "[Desktop Action new]\nExec=my-editor\n[Desktop Entry]\nName=x\n", "xdg-open" },
        };
        add_program("my-editor");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            set_default_text_editor(c.desktop_entry);
            auto editors = detected_code_editors();
            // my-editor is not one of the listed code editors, so it appears only as the closing
            // entry.
            ASSERT_EQ(editors.size(), 1u);
            EXPECT_EQ(editors[0].id, "notepad");
            EXPECT_EQ(editors[0].executable_path, c.expected);
        }

        // Without xdg-mime there is nothing to ask.
        fs::remove(bin() / "xdg-mime");
        EXPECT_EQ(call("fs_list_detected_code_editors", "{}"),
            R"(ok [{"id":"notepad","label":"Text Editor","executablePath":"xdg-open"}])");
    }

} // namespace
} // namespace zorva::files
