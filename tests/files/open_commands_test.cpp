/*
 * Checks the commands that open a web address, a file in its default application, or a file in a
 * named program. Fake launchers stand in for the real ones and record the arguments they get, so a
 * test calls a command and then compares its answer with the records. For an address the route
 * runs from BROWSER, if the prefix suits it, or else xdg-open, to gio when the first launcher
 * fails. Records outlive a call, so forget() has to run between calls whose records must not be
 * mixed up.
 */
#include <gtest/gtest.h>

#include "files/support/files_fixture.h"

namespace zorva::files {
namespace {

    namespace fs = std::filesystem;

    using testing::FilesTest;
    using testing::recorded_arguments;
    using testing::write_recording_program;
    using Arguments = std::vector<std::string>;

    // Fake launchers on a PATH of their own; each records the arguments it was given.
    class OpenCommands : public FilesTest {
    protected:
        // PATH holds nothing but the folder of fakes and BROWSER starts out unset, so a test
        // cannot start the real browser or file handler of the machine. A launcher exists only
        // once a test calls fake() for it.
        void SetUp() override
        {
            FilesTest::SetUp();
            fs::create_directories(records());
            m_environment.unset("BROWSER");
            m_environment.set("PATH", bin().string());
        }
        fs::path bin() const { return path("bin"); }
        fs::path records() const { return path("records"); }
        // Calling this again for the same name changes how that launcher behaves. The exit code
        // plays success or failure, and extra is shell text added to the script.
        void fake(const std::string& name, int exit_code = 0, std::string_view extra = "")
        {
            write_recording_program(bin(), name, records(), exit_code, extra);
        }
        // The address goes in as a JSON value, so quotes, line breaks and NULs need no escaping by
        // the tests.
        std::string open_url(const std::string& url)
        {
            core::JsonValue arguments = core::JsonValue::object();
            arguments["url"] = url;
            return call_with("fs_open_url", arguments);
        }
        std::optional<Arguments> recorded(const std::string& name) { return recorded_arguments(records(), name); }
        // Looks for the record alone, so it also answers false after forget().
        bool was_run(const std::string& name) { return fs::exists(records() / (name + ".args")); }
        // The folder is made again at once because the fakes need it for their next record.
        void forget() { fs::remove_all(records()), fs::create_directories(records()); }
    };

    // Holds spaces, quotes and shell syntax. If it passed through a shell or were split at spaces,
    // the recorded argument would differ, or a file named pwned would appear.
    const std::string kAwkwardUrl = "https://example.com/a b?x=1&y=2;rm -rf ~ $(touch pwned) `id` 'single' \"double\"";

    TEST_F(OpenCommands, HandsAWebAddressToBrowserAsOneArgument)
    {
        // The program has a space in its name and lies outside PATH, so BROWSER must be taken
        // whole as one path.
        fs::path browser = write_recording_program(path("browser-bin"), "my browser", records());
        m_environment.set("BROWSER", browser.string());
        fake("xdg-open");
        // White space around the address is trimmed, while the spaces inside it stay.
        EXPECT_EQ(open_url("  \n" + kAwkwardUrl + "\t "), "ok null");
        EXPECT_EQ(recorded("my browser"), Arguments { kAwkwardUrl });
        EXPECT_FALSE(was_run("xdg-open"));
        // A shell would create the file in its working folder, so both the test folder and the
        // current folder are checked.
        EXPECT_FALSE(fs::exists(path("pwned")));
        EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));

        struct Case {
            std::string url;
            std::string_view program;
        };
        const Case cases[] = {
            { "mailto:ana@example.com", "my browser" },
            { "http://", "my browser" },
            // The prefix test is exact and case-sensitive.
            { "HTTP://example.com", "xdg-open" },
            { "Https://example.com", "xdg-open" },
            { "http:/", "xdg-open" },
            { "tel:+4930123", "xdg-open" },
            { "file:///etc/hosts", "xdg-open" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.url);
            forget();
            EXPECT_EQ(open_url(c.url), "ok null");
            EXPECT_EQ(recorded(std::string(c.program)), Arguments { c.url });
        }
    }

    TEST_F(OpenCommands, UsesTheDefaultHandlerWithoutBrowser)
    {
        fake("xdg-open");
        EXPECT_EQ(open_url(kAwkwardUrl), "ok null");
        EXPECT_EQ(recorded("xdg-open"), Arguments { kAwkwardUrl });
        // U+3000 is the ideographic space, so trimming covers Unicode white space and not just
        // ASCII. Nothing is left, which is refused like an empty address.
        EXPECT_EQ(open_url(" \u3000\t"), "error \"empty URL\"");
        EXPECT_EQ(open_url(""), "error \"empty URL\"");
    }

    TEST_F(OpenCommands, FallsBackToTheSecondLauncher)
    {
        fake("gio");
        // BROWSER naming nothing that can start: the second launcher gets the address.
        for (std::string browser : { path("no-such-browser").string(), std::string() }) {
            SCOPED_TRACE(browser);
            forget();
            m_environment.set("BROWSER", browser);
            EXPECT_EQ(open_url("https://example.com/x"), "ok null");
            // The "--" ends the options of gio, so an address that begins with a hyphen is not
            // read as one.
            EXPECT_EQ(recorded("gio"), (Arguments { "open", "--", "https://example.com/x" }));
        }

        // A default handler that fails: the second launcher's own failure is not seen.
        m_environment.unset("BROWSER");
        forget();
        // xdg-open runs and exits with 4, which sends the address on to gio. gio exits with 2, yet
        // the answer is "ok null": once the second launcher has started, its exit code does not
        // count.
        fake("xdg-open", 4);
        fake("gio", 2);
        EXPECT_EQ(open_url("-x-not-an-option"), "ok null");
        EXPECT_EQ(recorded("xdg-open"), Arguments { "-x-not-an-option" });
        EXPECT_EQ(recorded("gio"), (Arguments { "open", "--", "-x-not-an-option" }));
    }

    TEST_F(OpenCommands, AnswersTheFirstFailureWhenNoLauncherStarts)
    {
        // No gio exists at this point, so the failure of xdg-open has nothing to fall back on.
        fake("xdg-open", 3);
        EXPECT_EQ(open_url("tel:1"), "error \"IO error\"");
        m_environment.set("BROWSER", path("no-such-browser").string());
        // The answer names the browser, the first launcher tried, and not whatever failed after
        // it.
        EXPECT_EQ(open_url("https://example.com"),
            fmt::format("error \"error spawning command(s) '{}'\"", path("no-such-browser").string()));

        // A NUL fails on every route; even a present second launcher cannot take it.
        fake("gio");
        m_environment.unset("BROWSER");
        // The length 11 counts the NUL, which would otherwise end the string after "a". Program
        // arguments are NUL-terminated, so no launcher can be given this text.
        EXPECT_EQ(open_url(std::string("https://a\0b", 11)), "error \"IO error\"");
        EXPECT_FALSE(was_run("gio"));
    }

    TEST_F(OpenCommands, OpensAFileWithItsDefaultApplication)
    {
        write("notes/a file; $(x).md", "x");
        fs::create_directories(path("folder"));
        fake("xdg-open");
        core::JsonValue arguments = core::JsonValue::object();
        arguments["path"] = path("notes/a file; $(x).md").string();
        EXPECT_EQ(call_with("fs_open_path", arguments), "ok null");
        // The semicolon, the space and the $(x) arrive unchanged in a single argument.
        EXPECT_EQ(recorded("xdg-open"), Arguments { path("notes/a file; $(x).md").string() });

        // Folders and missing paths are refused even though a working xdg-open is present.
        for (std::string target : { path("folder").string(), path("missing").string() }) {
            SCOPED_TRACE(target);
            arguments["path"] = target;
            EXPECT_EQ(call_with("fs_open_path", arguments), "error \"Path is not a file\"");
        }

        // The same file as before, but now the launcher fails and there is no gio to take over.
        fake("xdg-open", 4);
        arguments["path"] = path("notes/a file; $(x).md").string();
        EXPECT_EQ(call_with("fs_open_path", arguments), "error \"IO error\"");
    }

    TEST_F(OpenCommands, RetriesARelativePathMadeAbsolute)
    {
        write("docs/r.txt", "x");
        // Takes absolute paths only.
        fake("xdg-open", 0, "case \"$1\" in /*) ;; *) exit 2 ;; esac");
        // The current folder belongs to the whole process. It is put back before the checks, so
        // the answer is kept in a variable until then.
        auto old = fs::current_path();
        fs::current_path(m_folder.path());
        core::JsonValue arguments = core::JsonValue::object();
        arguments["path"] = "docs/../docs/r.txt";
        std::string answer = call_with("fs_open_path", arguments);
        fs::current_path(old);
        EXPECT_EQ(answer, "ok null");
        // The relative path makes the fake exit with 2, and the second try passes. The recorded
        // path is absolute and has its ".." resolved: docs/../docs/r.txt became docs/r.txt.
        EXPECT_EQ(recorded("xdg-open"), Arguments { path("docs/r.txt").string() });
    }

    TEST_F(OpenCommands, OpensAFileInTheNamedProgram)
    {
        write("doc.md", "x");
        fs::create_directories(path("a-folder"));
        // This editor lies outside PATH and is reached by its full path, while bare-editor is
        // found through PATH by name alone.
        fs::path editor = write_recording_program(path("editors"), "editor", records());
        fake("bare-editor");
        auto open_with = [&](const std::string& file, const std::string& program) {
            core::JsonValue arguments = core::JsonValue::object();
            arguments["path"] = file;
            arguments["executablePath"] = program;
            return call_with("fs_open_path_with", arguments);
        };
        std::string doc = path("doc.md").string();
        // The white space around the program is trimmed before it is looked up.
        EXPECT_EQ(open_with(doc, "  " + editor.string() + "\n"), "ok null");
        EXPECT_EQ(recorded("editor"), Arguments { doc });
        EXPECT_EQ(open_with(doc, "bare-editor"), "ok null");
        EXPECT_EQ(recorded("bare-editor"), Arguments { doc });

        struct Case {
            std::string file;
            std::string program;
            std::string expected;
        };
        // The first case is wrong in both parts, and the error about the file wins. A program
        // given as a path is checked for existence first, and its error shows the trimmed text; a
        // bare name is searched for and has its own message. The folder in the last case does
        // exist, so it gets past that check and fails when the system is asked to run it.
        const Case cases[] = {
            // The file is checked before the editor.
            { path("missing.md").string(), "", "error \"Path is not a file\"" },
            { path("a-folder").string(), editor.string(), "error \"Path is not a file\"" },
            { doc, " \t ", "error \"No editor specified\"" },
            { doc, " /opt/none/editor ", "error \"Editor not found: /opt/none/editor\"" },
            { doc, "no-such-editor", "error \"program not found\"" },
            { doc, path("a-folder").string(), "error \"Permission denied (os error 13)\"" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.program);
            EXPECT_EQ(open_with(c.file, c.program), c.expected);
        }
    }

} // namespace
} // namespace zorva::files
