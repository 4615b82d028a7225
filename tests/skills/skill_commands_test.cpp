/*
 * Runs the skills commands by name with JSON arguments and checks both the JSON answer and the
 * files left on disk. The shared fixture supplies the folders, the registry and helpers: call
 * gives the answer with "ok" or "error" in front, while ok gives the bare JSON body. Tests usually
 * lay out files under skills() or source(), run a command, then read the folders again. Order
 * matters around skills_list, because listing also creates the folder, refreshes the built-in
 * copies and clears stale temporary folders.
 */
#include <chrono>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "core/json.h"
#include "skills/builtin_templates.h"
#include "skills/support/skills_fixture.h"

namespace zorva::skills {
namespace {

namespace fs = std::filesystem;
using testing::SkillsTest;

// One string field of a JSON answer.
std::string field(const std::string& json, const char* key)
{
    // Text that does not parse, a non-object and a missing key give the same "(none)", so a wrong
    // answer shows up as a failed comparison.
    auto value = core::parse_json(json);
    if (!value.ok() || !value.value().is_object() || !value.value().contains(key))
        return "(none)";
    // Strings come back without quotes and other values as JSON text, so a boolean compares as
    // "false" and an empty array as "[]".
    const auto& member = value.value()[key];
    return member.is_string() ? member.get<std::string>() : core::write_json(member);
}

// Turns a listing into "id=name" strings in the order received, so one comparison checks order,
// ids and names together. The input must be a JSON array whose records have string id and name
// fields, since nothing is checked here.
std::vector<std::string> names_of(const std::string& json)
{
    std::vector<std::string> names;
    auto value = core::parse_json(json);
    for (const auto& record : value.value())
        names.push_back(record["id"].get<std::string>() + "=" + record["name"].get<std::string>());
    return names;
}

using SkillsLibrary = SkillsTest;

TEST_F(SkillsLibrary, CreatesTheSkillsFolderAndListsNothing)
{
    EXPECT_EQ(call("skills_list"), "ok []");
    EXPECT_TRUE(fs::is_directory(skills()));
    EXPECT_FALSE(fs::exists(skills() / "builtin")); // no source, nothing made
    // The second call meets the folder made by the first one and has to answer the same.
    EXPECT_EQ(call("skills_list"), "ok []");
}

TEST_F(SkillsLibrary, AnswersTheSkillsDirErrors)
{
    // Just the parent is made, so that a regular file can take the path of the app data folder
    // itself and block its creation.
    fs::create_directories(m_app_data.parent_path());
    write(m_app_data, "a file in the way");
    EXPECT_EQ(call("skills_list"),
        fmt::format("error {}",
            core::json_quote(fmt::format(
                "Failed to create app data dir {}: File exists (os error 17)", m_app_data.string()))));
    // The obstacle moves one level down: the app data folder can now be made, but the skills
    // folder cannot, and the error has to name that step.
    fs::remove(m_app_data);
    write(skills(), "a file in the way");
    EXPECT_EQ(call("skills_get_full", R"({"id":"x"})"),
        fmt::format("error {}",
            core::json_quote(fmt::format(
                "Failed to create skills dir {}: File exists (os error 17)", skills().string()))));

    // The first path is the app data folder, left unknown here. The request goes through
    // invoke_and_wait with its own context, so the body is the plain JSON string without the
    // "error" prefix that call adds.
    core::AppContext nowhere(core::AppPaths { std::nullopt, std::nullopt, m_resources });
    auto answer = core::invoke_and_wait(m_registry, nowhere, "skills_list", core::JsonValue::object());
    EXPECT_EQ(answer->body, "\"Failed to get app data dir: unknown path\"");
}

TEST_F(SkillsLibrary, ListsRecordsInNameOrderAndSkipsWhatIsNoSkill)
{
    // The folders are written out of order, and the names sort differently from the ids: "bad
    // utf8" comes before "beta", although folder b would come before bad-utf8.
    write(skills() / "b" / "SKILL.md", "---\nname: beta\n---\nBody.");
    write(skills() / "a" / "SKILL.md",
        "---\nname: Alpha\ndescription: '  first  '\nargument-hint: <file>\n---\n");
    write(skills() / "g" / "SKILL.md", "---\nname: gamma\n---\n");
    // A folder without SKILL.md still counts as a skill. Its name comes from the folder, with
    // hyphens turned into spaces, and its text is empty.
    write(skills() / "my-first-skill" / "resources" / "x.md", "x");
    write(skills() / ".git" / "SKILL.md", "---\nname: hidden\n---\n");
    write(skills() / "plain-file", "not a skill");
    // The reserved folder name matches by exact case, so "BuiltIn" is listed as an ordinary user
    // skill.
    write(skills() / "BuiltIn" / "SKILL.md", "---\nname: case\n---\n");
    // These bytes are not valid UTF-8. The skill stays in the list, with an empty raw_content and
    // a name taken from its folder.
    write(skills() / "bad-utf8" / "SKILL.md", "\xFF\xFE");
    std::string list = ok("skills_list");
    std::vector<std::string> expected = { "a=Alpha", "bad-utf8=bad utf8", "b=beta", "BuiltIn=case", "g=gamma",
        "my-first-skill=my first skill" };
    EXPECT_EQ(names_of(list), expected);
    // The description is trimmed to "first" while raw_content keeps the file as written.
    // argument_hint appears in this record but is left out of the next one, which has no front
    // matter.
    EXPECT_EQ(ok("skills_get_full", R"({"id":"a"})"),
        R"({"id":"a","name":"Alpha","description":"first","system_prompt":"","raw_content":"---\nname: Alpha\ndescription: '  first  '\nargument-hint: <file>\n---\n","resource_files":[],"builtin":false,"argument_hint":"<file>"})");
    EXPECT_EQ(ok("skills_get_full", R"({"id":"my-first-skill"})"),
        R"({"id":"my-first-skill","name":"my first skill","description":"","system_prompt":"","raw_content":"","resource_files":["x.md"],"builtin":false})");
    EXPECT_EQ(field(ok("skills_get_full", R"({"id":"bad-utf8"})"), "raw_content"), "");
}

TEST_F(SkillsLibrary, RefreshesBuiltinSkillsFromTheResourceFolder)
{
    // Of the three source entries just the visible folder becomes a skill; the dot folder and the
    // loose file are passed over.
    write(source() / "my-tool" / "SKILL.md", "Use the tool.");
    write(source() / ".cache" / "SKILL.md", "hidden");
    write(source() / "stray-file", "ignored");
    // This folder has no counterpart in the source and must survive the refresh, so the refresh
    // works skill by skill and does not empty the builtin folder first.
    write(skills() / "builtin" / "old-one" / "SKILL.md", "---\nname: Old\n---\n");
    std::string list = ok("skills_list");
    std::vector<std::string> expected = { "builtin/my-tool=my tool", "builtin/old-one=Old" };
    EXPECT_EQ(names_of(list), expected);
    EXPECT_EQ(field(ok("skills_get_full", R"({"id":"builtin/my-tool"})"), "builtin"), "true");
    // Without front matter the description is drawn from the body text.
    EXPECT_EQ(field(ok("skills_get_full", R"({"id":"builtin/my-tool"})"), "description"), "Use the tool.");

    // Changes inside a built-in copy last only until the next listing.
    EXPECT_EQ(
        call("skills_add_resource", R"({"id":"builtin/my-tool","filename":"n","content":"c"})"), "ok null");
    EXPECT_EQ(ok("skills_list_resources", R"({"id":"builtin/my-tool"})"), R"(["n.md"])");
    // The listing puts the source version back in place of the whole skill folder. Copying over
    // the old one without clearing it would leave n.md behind.
    ok("skills_list");
    EXPECT_EQ(ok("skills_list_resources", R"({"id":"builtin/my-tool"})"), "[]");
}

TEST_F(SkillsLibrary, FindsTheInstalledTemplatesBesideTheBinary)
{
    // The build copies resources/builtin_skills beside zorva-invoke; an installed program has it
    // under share/zorva.
    fs::path binary_folder = m_folder / "prefix" / "bin";
    write(
        m_folder / "prefix" / "share" / "zorva" / "builtin_skills" / "x" / "SKILL.md", "---\nname: X\n---\n");
    fs::create_directories(binary_folder);
    // The third path is prefix/bin, which holds no templates itself, so they can be found solely
    // through the neighbouring share/zorva folder.
    core::AppContext installed(core::AppPaths { m_app_data, std::nullopt, binary_folder });
    auto answer = core::invoke_and_wait(m_registry, installed, "skills_list", core::JsonValue::object());
    EXPECT_EQ(names_of(answer->body), std::vector<std::string> { "builtin/x=X" });
}

TEST_F(SkillsLibrary, SortsResourcesByBytesAndKeepsOnlyMdFiles)
{
    // Three names pass: the extension must be a lowercase .md, and the bare ".md" is left out.
    // Byte order puts "A.md" before "a.md", as 'A' is 0x41 and 'a' is 0x61.
    for (auto name : { "b.md", "A.md", "a.md", "x.MD", "y.txt", ".md" })
        write(skills() / "s" / "resources" / name, name);
    // The folder z.md and the pipe below match by name but are not regular files. The type has to
    // be checked, not just the name; opening a pipe for reading with no writer would also block.
    fs::create_directories(skills() / "s" / "resources" / "z.md");
    ::mkfifo((skills() / "s" / "resources" / "pipe.md").c_str(), 0644);
    EXPECT_EQ(ok("skills_list_resources", R"({"id":"s"})"), R"(["A.md","a.md","b.md"])");
}

TEST_F(SkillsLibrary, DescribesFromTheBody)
{
    struct Case {
        std::string_view body;
        std::string_view description;
    };
    // Headings and list items are skipped, then lines are joined with a space until one ends a
    // sentence: "First line" and "second line." become one description and "Third." is dropped. A
    // blank line right after the heading ends the search, which gives an empty description. Text
    // with no closing punctuation is taken as it is.
    const Case cases[] = {
        { "# Title\nFirst line\nsecond line.\nThird.", "First line second line." },
        { "# Title\n\nText.", "" },
        { "- a\n- b\nDone", "Done" },
        { "One\r\nTwo!\r\nThree", "One Two!" },
        { "Hello world", "Hello world" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The same folder is rewritten for each case, so the command has to read the file afresh
        // on every call.
        write(skills() / "d" / "SKILL.md", c.body);
        EXPECT_EQ(field(ok("skills_get_full", R"({"id":"d"})"), "description"), c.description);
    }
}

TEST_F(SkillsLibrary, RefusesIdsThatLeaveTheSkillsFolder)
{
    // A real skill outside the skills folder: were "../outside" followed, the commands would find
    // something to return, change or delete.
    write(m_app_data / "outside" / "SKILL.md", "---\nname: Outside\n---\n");
    for (auto id :
        { R"("")", R"("..")", R"("../outside")", R"("a/b")", R"("C:x")", R"("..\u0000")", R"("missing")" }) {
        SCOPED_TRACE(id);
        // Doubled braces are how fmt writes a literal brace; the single pair takes the id.
        std::string args = fmt::format(R"({{"id":{}}})", id);
        EXPECT_EQ(call("skills_get_full", args), R"(error "Skill folder not found")");
        EXPECT_EQ(call("skills_update", fmt::format(R"({{"id":{},"rawContent":"x"}})", id)),
            R"(error "Skill not found")");
        EXPECT_EQ(call("skills_delete", args), "ok null");
        EXPECT_EQ(call("skills_export_zip", fmt::format(R"({{"id":{},"zipPath":"/tmp/never.zip"}})", id)),
            R"(error "Skill not found")");
    }
    // skills_delete answered "ok null" for each id, so its answer proves nothing. The disk shows
    // that neither the outside skill nor, for the empty id, the skills folder itself was removed.
    EXPECT_TRUE(fs::exists(m_app_data / "outside" / "SKILL.md"));
    EXPECT_TRUE(fs::is_directory(skills()));
}

using SkillsEditing = SkillsTest;

TEST_F(SkillsEditing, CreatesNumberedFoldersFromTheName)
{
    // Name and prompt are trimmed before use. The folder id is the lowercase name with its space
    // turned into a hyphen, while the front matter keeps "My Skill".
    std::string first = ok("skills_create", R"({"name":"  My Skill ","systemPrompt":"\n\n  Be brief.\n\n"})");
    EXPECT_EQ(field(first, "id"), "my-skill");
    EXPECT_EQ(
        read(skills() / "my-skill" / "SKILL.md"), "---\nname: My Skill\ndescription: \n---\n\nBe brief.");
    EXPECT_TRUE(fs::is_directory(skills() / "my-skill" / "resources"));
    EXPECT_EQ(field(read(skills() / "my-skill" / "_meta.json"), "isBuiltIn"), "false");
    // A null description is accepted like an absent one.
    EXPECT_EQ(
        field(ok("skills_create", R"({"name":"My Skill","systemPrompt":"x","description":null})"), "id"),
        "my-skill-1");
    // A plain file blocks a folder name as much as a folder does, so the numbering skips 2 and
    // goes on to 3.
    write(skills() / "my-skill-2", "a file takes the name");
    EXPECT_EQ(field(ok("skills_create", R"({"name":"My Skill","systemPrompt":"x"})"), "id"), "my-skill-3");
    // A name made of hyphens alone is refused just like a blank one.
    for (auto name : { R"("")", R"("   ")", R"("---")" })
        EXPECT_EQ(call("skills_create", fmt::format(R"({{"name":{},"systemPrompt":"x"}})", name)),
            R"(error "Skill name cannot be empty")");
    EXPECT_EQ(call("skills_create", R"({"name":"x"})"),
        R"(error "invalid args `systemPrompt` for command `skills_create`: command skills_create missing required key systemPrompt")");
}

// A description with ": " used to spoil the whole front matter on save, so the name fell back
// to the folder's.
TEST_F(SkillsEditing, KeepsFrontMatterThatNeedsQuoting)
{
    // Both values break as plain YAML: " #" starts a comment, which would cut the name to "Tips",
    // and ": " is not allowed inside a plain value. In the id the space becomes a hyphen and the
    // '#' an underscore, hence "tips-_1".
    std::string record
        = ok("skills_create", R"({"name":"Tips #1","systemPrompt":"x","description":"Note: read first"})");
    EXPECT_EQ(field(record, "name"), "Tips #1");
    EXPECT_EQ(field(record, "description"), "Note: read first");
    EXPECT_EQ(field(record, "id"), "tips-_1");
}

TEST_F(SkillsEditing, UpdatesTextAndMetaButRefusesBuiltins)
{
    ok("skills_create", R"({"name":"Writer","systemPrompt":"old"})");
    // Kept for comparison, as an update must carry the creation time over when it rewrites
    // _meta.json.
    std::string created_at = field(read(skills() / "writer" / "_meta.json"), "createdAt");
    // The new text has no front matter, so the name falls back from "Writer" to the folder's
    // "writer". The text is trimmed before it is saved.
    std::string updated = ok("skills_update", R"({"id":"writer","rawContent":"\n  No front matter.  \n"})");
    EXPECT_EQ(read(skills() / "writer" / "SKILL.md"), "No front matter.");
    EXPECT_EQ(field(updated, "name"), "writer");
    EXPECT_EQ(field(read(skills() / "writer" / "_meta.json"), "createdAt"), created_at);

    // A skill placed by hand has no _meta.json. The first update makes one and uses a single
    // moment for both times.
    write(skills() / "bare" / "SKILL.md", "x");
    ok("skills_update", R"({"id":"bare","rawContent":"y"})");
    std::string meta = read(skills() / "bare" / "_meta.json");
    EXPECT_EQ(field(meta, "createdAt"), field(meta, "updatedAt"));
    EXPECT_EQ(field(meta, "isBuiltIn"), "false");

    // The refusal rests on the "builtin/" prefix alone: no such skill exists here, yet the answer
    // is not "Skill not found".
    EXPECT_EQ(call("skills_update", R"({"id":"builtin/none","rawContent":"x"})"),
        R"(error "Cannot edit built-in skills")");
    // The prefix is matched by exact case, so this is an ordinary id, turned down because of its
    // slash.
    EXPECT_EQ(call("skills_update", R"({"id":"Builtin/x","rawContent":"x"})"), R"(error "Skill not found")");
    EXPECT_EQ(call("skills_delete", R"({"id":"builtin/x"})"), R"(error "Cannot delete built-in skills")");
}

TEST_F(SkillsEditing, DeletesFoldersAndLinksWithoutFollowingThem)
{
    ok("skills_create", R"({"name":"Gone","systemPrompt":"x"})");
    EXPECT_EQ(call("skills_delete", R"({"id":"gone"})"), "ok null");
    EXPECT_FALSE(fs::exists(skills() / "gone"));
    write(m_folder / "elsewhere" / "keep.md", "keep");
    // Deleting through this link must take away the link and leave the folder it points to alone.
    fs::create_directory_symlink(m_folder / "elsewhere", skills() / "linked");
    EXPECT_EQ(call("skills_delete", R"({"id":"linked"})"), "ok null");
    // symlink_status looks at the link itself. Plain fs::exists follows it and would also report
    // false for a link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(skills() / "linked")));
    EXPECT_TRUE(fs::exists(m_folder / "elsewhere" / "keep.md"));
}

TEST_F(SkillsEditing, DuplicatesUserAndBuiltinSkills)
{
    ok("skills_create", R"({"name":"My Skill","systemPrompt":"x"})");
    ok("skills_add_resource", R"({"id":"my-skill","filename":"r","content":"r"})");
    // The copy gets the next free folder id, but its name in the front matter stays the same.
    std::string copy = ok("skills_duplicate", R"({"id":"my-skill"})");
    EXPECT_EQ(field(copy, "id"), "my-skill-1");
    EXPECT_EQ(field(copy, "name"), "My Skill");
    EXPECT_EQ(read(skills() / "my-skill-1" / "resources" / "r.md"), "r");

    write(source() / "tool" / "SKILL.md", "---\nname: Tool\n---\nUse it.");
    // The listing copies the template from the source into the skills folder; until then there is
    // nothing to duplicate.
    ok("skills_list");
    std::string builtin_copy = ok("skills_duplicate", R"({"id":"builtin/tool"})");
    // The copy drops the "builtin/" prefix and lies among the user's skills, where it can be
    // edited.
    EXPECT_EQ(field(builtin_copy, "id"), "tool");
    EXPECT_EQ(field(builtin_copy, "builtin"), "false");
    EXPECT_EQ(call("skills_duplicate", R"({"id":"nothing"})"), R"(error "Skill folder not found")");
}

// A copy holds what lies in the skill folder itself: no link is followed or copied.
TEST_F(SkillsEditing, DuplicatesOnlyFoldersAndRegularFiles)
{
    ok("skills_create", R"({"name":"My Skill","systemPrompt":"x"})");
    write(skills() / "my-skill" / "resources" / "a.md", "a");
    place_links(skills() / "my-skill");
    EXPECT_EQ(field(ok("skills_duplicate", R"({"id":"my-skill"})"), "id"), "my-skill-1");
    // The expected tree is complete, so a link that was copied, or followed and copied as a file,
    // would appear as an extra entry.
    EXPECT_EQ(tree(skills() / "my-skill-1"),
        (std::vector<std::string> { "SKILL.md", "_meta.json", "resources", "resources/a.md" }));
}

TEST_F(SkillsEditing, AddsTemplatesAsNumberedCopies)
{
    std::vector<std::string> ids;
    // No source folder is set up: these templates come from the program itself. The first copy
    // takes the plain id, the second adds "-copy", and numbers start at the third, unlike the
    // numbering in skills_create.
    for (int i = 0; i < 4; ++i)
        ids.push_back(
            field(ok("skills_add_builtin_to_my_skills", R"({"id":"builtin/front-end-designer"})"), "id"));
    EXPECT_EQ(ids,
        (std::vector<std::string> { "front-end-designer", "front-end-designer-copy",
            "front-end-designer-copy-1", "front-end-designer-copy-2" }));
    EXPECT_EQ(read(skills() / "front-end-designer" / "SKILL.md"), front_end_designer_template());
    std::string record = ok("skills_get_full", R"({"id":"front-end-designer"})");
    EXPECT_EQ(field(record, "name"), "front-end-designer");
    EXPECT_EQ(field(record, "builtin"), "false");
    EXPECT_EQ(field(record, "resource_files"), "[]");
    EXPECT_FALSE(field(record, "description").empty());

    // A user's own skill that already holds the folder name pushes the first template copy to
    // "-copy".
    ok("skills_create", R"({"name":"Cursor Prompt Engineer","systemPrompt":"x"})");
    EXPECT_EQ(
        field(ok("skills_add_builtin_to_my_skills", R"({"id":"builtin/cursor-prompt-engineer"})"), "id"),
        "cursor-prompt-engineer-copy");
    EXPECT_EQ(read(skills() / "cursor-prompt-engineer-copy" / "SKILL.md"), cursor_prompt_engineer_template());
    // The saved file equals the template byte for byte, so the closing newline must not be trimmed
    // as it is for text given to skills_update.
    EXPECT_TRUE(cursor_prompt_engineer_template().ends_with("\n"));

    // Template ids must match exactly: other letter case, a missing prefix and a leading space are
    // each refused.
    for (auto id :
        { "builtin/Front-End-Designer", "front-end-designer", " builtin/front-end-designer", "builtin/x" })
        EXPECT_EQ(call("skills_add_builtin_to_my_skills", fmt::format(R"({{"id":"{}"}})", id)),
            R"(error "Unknown built-in skill")");
}

using SkillsResources = SkillsTest;

TEST_F(SkillsResources, SanitisesNamesAndAddsMd)
{
    ok("skills_create", R"({"name":"S","systemPrompt":"Body"})");
    struct Case {
        std::string_view given;
        std::string_view written;
    };
    // Spaces, slashes, backslashes and colons become underscores, and letters outside ASCII stay.
    // The .md check is case-sensitive, so "notes.MD" gains a second extension, and "md" gains one
    // for lack of a dot. The four backslashes are two in the JSON text and one in the decoded
    // name, so "C:\t.md" ends as "C__t.md".
    const Case cases[] = {
        { "My Notes", "My_Notes.md" },
        { "notes.md", "notes.md" },
        { "notes", "notes.md" },
        { "notes.MD", "notes.MD.md" },
        { "md", "md.md" },
        { "../x", ".._x.md" },
        { "C:\\\\t.md", "C__t.md" },
        { "r\xC3\xA9sum\xC3\xA9", "r\xC3\xA9sum\xC3\xA9.md" },
        { "", ".md" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(call("skills_add_resource",
                      fmt::format(R"({{"id":"s","filename":"{}","content":"c"}})", c.given)),
            "ok null");
        EXPECT_TRUE(fs::is_regular_file(skills() / "s" / "resources" / c.written));
    }
    EXPECT_EQ(call("skills_add_resource", R"({"id":"../x","filename":"a","content":"c"})"),
        R"(error "Skill not found")");
    EXPECT_EQ(call("skills_add_resource", R"({"id":"","filename":"a","content":"c"})"),
        R"(error "Skill not found")");
    // Unlike skills_update, this command makes the folder of a well-formed id that does not exist
    // yet.
    EXPECT_EQ(call("skills_add_resource", R"({"id":"new-one","filename":"a","content":"c"})"), "ok null");
    EXPECT_TRUE(fs::is_regular_file(skills() / "new-one" / "resources" / "a.md"));
}

TEST_F(SkillsResources, ReadsAndRemovesOnlyInsideTheResourcesFolder)
{
    ok("skills_create", R"({"name":"S","systemPrompt":"Body"})");
    // Reading takes the file name as given and is not limited to .md, though the resource list is.
    write(skills() / "s" / "resources" / "notes.txt", "plain text");
    write(skills() / "s" / "resources" / "bad.md", "\xFF");
    // Lies one level above the resources folder, exactly where "../SKILL.md.bak" would lead.
    write(skills() / "s" / "SKILL.md.bak", "secret");
    fs::create_directories(skills() / "s" / "resources" / "folder");
    EXPECT_EQ(ok("skills_get_resource_content", R"({"id":"s","filename":"notes.txt"})"), "\"plain text\"");
    EXPECT_EQ(call("skills_get_resource_content", R"({"id":"s","filename":"bad.md"})"),
        R"(error "stream did not contain valid UTF-8")");
    // Names that lead out of the folder get the same answer as a file that is missing. The x in
    // the raw string is needed because the text contains a parenthesis followed by a quote, which
    // would end a plain raw string early.
    for (auto name : { "../SKILL.md.bak", "/etc/passwd", "C:x", "a/../../x", "missing.md" })
        EXPECT_EQ(call("skills_get_resource_content", fmt::format(R"({{"id":"s","filename":"{}"}})", name)),
            R"x(error "No such file or directory (os error 2)")x");
    // Removal answers "ok null" whether or not it removed something, so the checks on disk carry
    // the proof.
    EXPECT_EQ(call("skills_remove_resource", R"({"id":"s","filename":"../SKILL.md.bak"})"), "ok null");
    EXPECT_TRUE(fs::exists(skills() / "s" / "SKILL.md.bak"));
    EXPECT_EQ(call("skills_remove_resource", R"({"id":"s","filename":"notes"})"), "ok null");
    // The folder is empty, so a bare fs::remove would delete it; the command has to check for a
    // regular file first.
    EXPECT_EQ(call("skills_remove_resource", R"({"id":"s","filename":"folder"})"), "ok null");
    EXPECT_TRUE(fs::is_directory(skills() / "s" / "resources" / "folder"));
    EXPECT_EQ(call("skills_remove_resource", R"({"id":"s","filename":"notes.txt"})"), "ok null");
    EXPECT_FALSE(fs::exists(skills() / "s" / "resources" / "notes.txt"));
}

TEST_F(SkillsResources, AssemblesThePromptWithResourceTexts)
{
    ok("skills_create", R"({"name":"S","systemPrompt":"Body"})");
    EXPECT_EQ(ok("skills_get_system_prompt_with_resources", R"({"id":"s"})"), "\"Body\"");
    // A resource that cannot be read as text is passed over, yet the heading still appears because
    // the resource list is not empty.
    write(skills() / "s" / "resources" / "bad.md", "\xFF");
    EXPECT_EQ(ok("skills_get_system_prompt_with_resources", R"({"id":"s"})"),
        core::json_quote("Body\n\n--- Skill resources ---\n\n"));
    // Added as b, then a, but assembled in name order. Two newlines follow each text, so "A
    // text\n" ends up with three.
    ok("skills_add_resource", R"({"id":"s","filename":"b","content":"B text"})");
    ok("skills_add_resource", R"({"id":"s","filename":"a","content":"A text\n"})");
    EXPECT_EQ(ok("skills_get_system_prompt_with_resources", R"({"id":"s"})"),
        core::json_quote("Body\n\n--- Skill resources ---\n\nA text\n\n\nB text\n\n"));
    EXPECT_EQ(call("skills_get_system_prompt_with_resources", R"({"id":"none"})"),
        R"(error "Skill folder not found")");
}

} // namespace
} // namespace zorva::skills

namespace zorva::skills {
namespace {

// Sets the change time of a path and of everything below it back, as a crash a while ago would
// have left them.
void age(const fs::path& path, std::chrono::seconds by)
{
    // symlink_status keeps the walk from entering a folder through a link.
    if (fs::is_directory(fs::symlink_status(path)))
        for (const auto& entry : fs::directory_iterator(path))
            age(entry.path(), by);
    // The time must come from the file system's own clock type. Writing into the tree later makes
    // parts of it fresh again, so a test ages a folder after filling it.
    fs::last_write_time(path, fs::file_time_type::clock::now() - by);
}

// Links already placed in a skill folder must not carry a command out of it: neither the
// resources folder as a link nor one resource file as a link.
TEST_F(SkillsResources, FollowsNoLinkOutOfTheSkillFolder)
{
    fs::path outside = m_folder / "outside";
    write(outside / "victim.md", "secret");
    ok("skills_create", R"({"name":"Folder Link","systemPrompt":"Body"})");
    // skills_create has already made a real resources folder, which must go before a link can take
    // its name.
    fs::remove_all(skills() / "folder-link" / "resources");
    fs::create_directory_symlink(outside, skills() / "folder-link" / "resources");
    ok("skills_create", R"({"name":"File Link","systemPrompt":"Body"})");
    fs::create_symlink(outside / "victim.md", skills() / "file-link" / "resources" / "victim.md");
    write(skills() / "file-link" / "resources" / "inside.md", "inside");
    // The relative target resolves from the link's own folder, so this link stays inside the
    // skill.
    fs::create_symlink("inside.md", skills() / "file-link" / "resources" / "alias.md");

    // One id has the whole folder as a link and the other just the file. Both must give the same
    // three answers.
    for (std::string_view id : { "folder-link", "file-link" }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(call("skills_get_resource_content", fmt::format(R"({{"id":"{}","filename":"victim.md"}})", id)),
            R"x(error "No such file or directory (os error 2)")x");
        // The name gets its .md before the path is checked, as the error text shows.
        EXPECT_EQ(call("skills_add_resource",
                      fmt::format(R"({{"id":"{}","filename":"victim","content":"overwritten"}})", id)),
            R"(error "Path escapes the skill folder: \"resources/victim.md\"")");
        EXPECT_EQ(call("skills_remove_resource", fmt::format(R"({{"id":"{}","filename":"victim.md"}})", id)),
            "ok null");
        // Checked inside the loop, after the write and the removal, so a failure names the id that
        // caused it.
        EXPECT_EQ(read(outside / "victim.md"), "secret");
    }
    EXPECT_EQ(ok("skills_get_system_prompt_with_resources", R"({"id":"folder-link"})"),
        core::json_quote("Body\n\n--- Skill resources ---\n\n"));
    // A link that stays inside the folder is an ordinary resource.
    EXPECT_EQ(ok("skills_get_resource_content", R"({"id":"file-link","filename":"alias.md"})"), "\"inside\"");
    // alias.md and inside.md both yield "inside", so it appears twice. victim.md, whose link leads
    // outside, is passed over.
    EXPECT_EQ(ok("skills_get_system_prompt_with_resources", R"({"id":"file-link"})"),
        core::json_quote("Body\n\n--- Skill resources ---\n\ninside\n\ninside\n\n"));
}

TEST_F(SkillsResources, BoundsResourcesAsTheImportDoes)
{
    ok("skills_create", R"({"name":"S","systemPrompt":"Body"})");
    // One byte past 16 MiB, or 16777217 bytes. The missing file checked next shows that a refused
    // write leaves nothing behind.
    EXPECT_EQ(call("skills_add_resource",
                  fmt::format(R"({{"id":"s","filename":"big","content":"{}"}})", std::string((16 << 20) + 1, 'a'))),
        R"x(error "File too large (os error 27)")x");
    EXPECT_FALSE(fs::exists(skills() / "s" / "resources" / "big.md"));

    // The skill's files together: 60 MiB already there leave no room for 5 MiB more.
    sparse(skills() / "s" / "data.bin", 60 << 20);
    // 5 MiB is well under the limit for one file; it is the total of 65 MiB that is refused.
    EXPECT_EQ(call("skills_add_resource",
                  fmt::format(R"({{"id":"s","filename":"more","content":"{}"}})", std::string(5 << 20, 'a'))),
        R"x(error "File too large (os error 27)")x");
    // A few bytes still fit beside the 60 MiB, so the large neighbour alone does not block
    // writing.
    EXPECT_EQ(call("skills_add_resource", R"({"id":"s","filename":"small","content":"fits"})"), "ok null");
    fs::remove(skills() / "s" / "data.bin");

    // Placed there by other means: read nowhere whole, passed over in the prompt.
    sparse(skills() / "s" / "resources" / "huge.md", (16 << 20) + 1);
    EXPECT_EQ(call("skills_get_resource_content", R"({"id":"s","filename":"huge.md"})"),
        R"x(error "File too large (os error 27)")x");
    // The oversized file is left out without failing the whole prompt, and small.md still follows.
    EXPECT_EQ(ok("skills_get_system_prompt_with_resources", R"({"id":"s"})"),
        core::json_quote("Body\n\n--- Skill resources ---\n\nfits\n\n"));
}

// SKILL.md is read whole at every listing; one past the bound reads as an unreadable one would.
TEST_F(SkillsLibrary, ListsAnOversizedSkillMdAsEmpty)
{
    std::string front = "---\nname: Huge\n---\n";
    struct Case {
        std::string_view folder;
        std::size_t size;
        std::string_view name;
    };
    // The sizes are 524288 and 524289 bytes. One byte too many makes the front matter unreadable
    // as well, so the name falls back from "Huge" to the folder's "past limit".
    const Case cases[] = {
        { "at-limit", 512 << 10, "Huge" },
        { "past-limit", (512 << 10) + 1, "past limit" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // The padding is shortened by the length of the front matter, so that the whole file has
        // exactly the wanted size.
        write(skills() / c.folder / "SKILL.md", front + std::string(c.size - front.size(), 'x'));
        std::string record = ok("skills_get_full", fmt::format(R"({{"id":"{}"}})", c.folder));
        EXPECT_EQ(field(record, "name"), c.name);
        // The text comes back complete or empty, not cut at the limit.
        EXPECT_EQ(field(record, "raw_content").size(), c.name == "Huge" ? c.size : 0);
        fs::remove_all(skills() / c.folder);
    }
}

TEST_F(SkillsEditing, RefusesASkillMdPastTheBound)
{
    ok("skills_create", R"({"name":"S","systemPrompt":"Body"})");
    std::string before = read(skills() / "s" / "SKILL.md");
    // 513 KiB is 525312 bytes, just past the 512 KiB bound.
    std::string huge(513 << 10, 'x');
    EXPECT_EQ(call("skills_update", fmt::format(R"({{"id":"s","rawContent":"{}"}})", huge)),
        R"x(error "File too large (os error 27)")x");
    // The size must be refused before the old file is touched, or the failed update would lose the
    // saved text.
    EXPECT_EQ(read(skills() / "s" / "SKILL.md"), before);
    EXPECT_EQ(call("skills_create", fmt::format(R"({{"name":"T","systemPrompt":"{}"}})", huge)),
        fmt::format("error {}",
            core::json_quote(fmt::format(
                "Failed to write SKILL.md to {}: File too large (os error 27)", (skills() / "t" / "SKILL.md").string()))));
    // A create that fails at writing SKILL.md takes its new folder away again, so no half-made
    // skill shows up in the listing.
    EXPECT_FALSE(fs::exists(skills() / "t"));
}

// What killed imports and exports left behind goes at the next listing: ours only, and only once
// nothing in it changed for an hour and its process is gone.
TEST_F(SkillsLibrary, RemovesStaleLeftoversOfKilledImports)
{
    // Twice the hour after which a leftover counts as stale, so small timing differences do not
    // matter.
    auto stale = std::chrono::hours(2);
    write(skills() / ".zorva-tmp-import-old123" / "s" / "SKILL.md", "x");
    age(skills() / ".zorva-tmp-import-old123", stale);
    write(skills() / ".zorva-tmp-extract-busy12" / "s" / "SKILL.md", "x");
    age(skills() / ".zorva-tmp-extract-busy12", stale);
    // Rewritten after ageing, so just this inner file is recent while the top folder still looks
    // two hours old. The check has to look through the whole tree.
    write(skills() / ".zorva-tmp-extract-busy12" / "s" / "SKILL.md", "still being written");
    write(skills() / ".zorva-tmp-import-new123" / "s" / "SKILL.md", "x");
    // Old and hidden, but without the program's prefix, so it must stay.
    write(skills() / ".other-old" / "f", "x");
    age(skills() / ".other-old", stale);
    ok("skills_create", R"({"name":"Kept","systemPrompt":"Body"})");
    // Age alone is no reason to remove an ordinary skill.
    age(skills() / "kept", stale);

    struct Passing {
        std::string name;
        bool removed;
    };
    // Here the name carries the process id between the underscores. Our own id counts as finished,
    // because no import or export is running during a listing; the parent's id belongs to a live
    // process and protects the folder. A part that is not a number, or a foreign prefix, leaves
    // the folder alone.
    const Passing passing[] = {
        { "zorva_import_999999999_abcdef", true }, // no such process
        { fmt::format("zorva_export_{}_abcdef", ::getpid()), true }, // this process, between commands
        { fmt::format("zorva_import_{}_abcdef", ::getppid()), false }, // a process that runs
        { "zorva_import_x_abcdef", false },
        { "other_old", false },
    };
    for (const auto& p : passing) {
        // Age comes after write, since creating the files sets fresh times.
        write(m_temporary / p.name / "s" / "SKILL.md", "x");
        age(m_temporary / p.name, stale);
    }
    // Its process does not exist either, so its recent change time is what keeps it.
    write(m_temporary / "zorva_import_999999998_fresh1" / "f", "x");

    ok("skills_list");
    EXPECT_FALSE(fs::exists(skills() / ".zorva-tmp-import-old123"));
    EXPECT_TRUE(fs::exists(skills() / ".zorva-tmp-import-new123"));
    EXPECT_TRUE(fs::exists(skills() / ".zorva-tmp-extract-busy12"));
    EXPECT_TRUE(fs::exists(skills() / ".other-old"));
    EXPECT_TRUE(fs::exists(skills() / "kept" / "SKILL.md"));
    for (const auto& p : passing) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(fs::exists(m_temporary / p.name), !p.removed);
    }
    EXPECT_TRUE(fs::exists(m_temporary / "zorva_import_999999998_fresh1"));
}

} // namespace
} // namespace zorva::skills
