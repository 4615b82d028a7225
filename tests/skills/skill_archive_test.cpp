/*
 * Checks how skills travel as ZIP archives: export, import, the bounds on both, and the copy made
 * when a skill is duplicated. A case typically builds a skill folder or an archive, runs a command
 * through the fixture, and compares the answer text and the files left on disk. Limits are tested
 * on extract_zip with small values and through the import command with its real ones. Cases also
 * check that the temporary folder is empty after a call and that a refused import leaves no skill
 * behind.
 */
#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/json.h"
#include "skills/file_system.h"
#include "skills/skill_archive.h"
#include "skills/support/skills_fixture.h"
#include "skills/zip_reader.h"
#include "support/result_checks.h"

namespace zorva::skills {
namespace {

namespace fs = std::filesystem;
using testing::SkillsTest;

// Writes ZIP files byte by byte, for what Python's zipfile cannot write (XZ, Zstandard,
// Deflate64, a wrong CRC).
constexpr std::string_view kRawZip = R"(
import struct, zlib, lzma, subprocess, zipfile
def raw_zip(path, entries):
    out = bytearray(); cd = bytearray()
    for name, method, comp, plain, crc in entries:
        off = len(out); crc = zlib.crc32(plain) if crc is None else crc
        name = name.encode()
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 63, 0, method, 0, 0x21, crc, len(comp), len(plain), len(name), 0) + name + comp
        cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 63, 63, 0, method, 0, 0x21, crc, len(comp), len(plain), len(name), 0, 0, 0, 0, 0, off) + name
    cdoff = len(out); out += cd
    out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(cd), cdoff, 0)
    open(path, 'wb').write(out)
def unix_entry(z, name, mode, data=b''):
    info = zipfile.ZipInfo(name); info.create_system = 3; info.external_attr = mode << 16
    z.writestr(info, data)
)";

// Wraps the import and export commands and the lookups that follow them. call() gives an answer
// with "ok " or "error " in front, while ok() gives the bare JSON, which is why the expected texts
// differ between cases.
class SkillArchives : public SkillsTest {
protected:
    // on_conflict is pasted in as raw JSON, so a case can send null as well as a quoted string,
    // and an empty one leaves the key out altogether. Passing "null" gives
    // {"zipPath":"...","onConflict":null}.
    std::string import(std::string_view archive, std::string_view on_conflict = "")
    {
        std::string args
            = fmt::format(R"({{"zipPath":{}{}}})", core::json_quote((m_folder / archive).string()),
                on_conflict.empty() ? "" : fmt::format(R"(,"onConflict":{})", on_conflict));
        return call("skills_import_zip", args);
    }
    // Takes a full path, unlike import(), so that a case can also name a place that does not
    // exist.
    std::string export_to(std::string_view id, const fs::path& path)
    {
        return call("skills_export_zip",
            fmt::format(
                R"({{"id":{},"zipPath":{}}})", core::json_quote(id), core::json_quote(path.string())));
    }
    // The text of SKILL.md as a whole, front matter included. An unreadable record gives an empty
    // string, the same as an empty text.
    std::string field_raw(std::string_view id)
    {
        auto record
            = core::parse_json(ok("skills_get_full", fmt::format(R"({{"id":{}}})", core::json_quote(id))));
        return record.ok() && record.value().is_object() ? record.value()["raw_content"].get<std::string>()
                                                         : "";
    }
    // The part of SKILL.md after the front matter, which is enough to tell whose version of a
    // skill is in place.
    std::string field_body(std::string_view id)
    {
        auto record
            = core::parse_json(ok("skills_get_full", fmt::format(R"({{"id":{}}})", core::json_quote(id))));
        return record.ok() && record.value().is_object() ? record.value()["system_prompt"].get<std::string>()
                                                         : "";
    }
    // The record without its id and builtin flag.
    core::JsonValue content_of(std::string_view id)
    {
        auto record
            = core::parse_json(ok("skills_get_full", fmt::format(R"({{"id":{}}})", core::json_quote(id))));
        core::JsonValue value = record.ok() ? record.take_value() : core::JsonValue();
        if (value.is_object()) {
            // A skill imported beside its original gets another id, which would make equal
            // contents compare as different.
            value.erase("id");
            value.erase("builtin");
        }
        return value;
    }
    // Passing folders never outlive a call, whatever its outcome.
    void expect_no_passing_folders() { EXPECT_EQ(tree(m_temporary), std::vector<std::string> {}); }
    std::vector<std::string> user_skills()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(skills()))
            names.push_back(entry.path().filename().string());
        // directory_iterator promises no order, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SkillArchives, ExportWritesOneFolderThatInfoZipAndPythonRead)
{
    ok("skills_create", R"({"name":"My Skill","systemPrompt":"Be brief."})");
    write(skills() / "my-skill" / "resources" / "r\xC3\xA9sum\xC3\xA9.md", "accented");
    // A _meta.json is left out of the archive only at the top of the skill and only in this
    // spelling, so both this file and _META.json have to show up in the listing.
    write(skills() / "my-skill" / "resources" / "_meta.json", "kept below the top");
    write(skills() / "my-skill" / "_META.json", "another name");
    write(skills() / "my-skill" / ".hidden", "dot files travel too");
    // No file inside implies this folder, so it survives only if the export writes an entry for
    // the folder itself.
    fs::create_directories(skills() / "my-skill" / "empty");
    fs::path archive = m_folder / "out.zip";
    EXPECT_EQ(export_to("my-skill", archive), "ok null");
    expect_no_passing_folders();

    // -Z1 prints one entry name on each line, folders with a slash at the end.
    std::string listing = run({ "unzip", "-Z1", archive.string() });
    std::vector<std::string> names;
    // unzip ends the last line with a newline too, so start arrives exactly at listing.size() and
    // the loop stops.
    for (std::size_t start = 0; start < listing.size();) {
        std::size_t end = listing.find('\n', start);
        names.push_back(listing.substr(start, end - start));
        start = end + 1;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
        (std::vector<std::string> { "my-skill/", "my-skill/.hidden", "my-skill/SKILL.md",
            "my-skill/_META.json", "my-skill/empty/", "my-skill/resources/", "my-skill/resources/_meta.json",
            "my-skill/resources/r\xC3\xA9sum\xC3\xA9.md" }));
    run({ "unzip", "-tq", archive.string() });
    // Compression type 0 is stored and 8 is Deflate. The Unix mode sits in the upper 16 bits of
    // external_attr, and flag 0x800 marks a name as UTF-8, which has to be set for the accented
    // name and for no other. All entries have to carry one and the same time.
    python(R"(
import zipfile, sys
z = zipfile.ZipFile('out.zip')
assert z.testzip() is None
times = set()
for i in z.infolist():
    folder = i.filename.endswith('/')
    assert i.compress_type == (0 if folder else 8), i.filename
    assert (i.external_attr >> 16) == (0o40755 if folder else 0o100644), i.filename
    assert bool(i.flag_bits & 0x800) == (not i.filename.isascii()), i.filename
    times.add(i.date_time)
assert len(times) == 1
assert z.read('my-skill/SKILL.md') == b'---\nname: My Skill\ndescription: \n---\n\nBe brief.'
)");
    // A second export replaces the first.
    fs::remove_all(skills() / "my-skill" / "empty");
    EXPECT_EQ(export_to("my-skill", archive), "ok null");
    // Had the export added to the existing archive, the entry of the removed folder would still be
    // listed.
    EXPECT_EQ(run({ "unzip", "-Z1", archive.string() }).find("empty/"), std::string::npos);
}

TEST_F(SkillArchives, ExportRefusesBuiltinsAndAnswersOsErrors)
{
    write(source() / "tool" / "SKILL.md", "x");
    // Run after the source file is written, so that the built-in skill is in the library as
    // builtin/tool when the export asks for it.
    ok("skills_list");
    EXPECT_EQ(
        export_to("builtin/tool", m_folder / "t.zip"), R"(error "Cannot export built-in skills directly")");
    EXPECT_EQ(export_to("builtin/none", m_folder / "t.zip"), R"(error "Skill not found")");
    // A folder with resources but no SKILL.md can be exported, although an import takes only
    // folders that hold a SKILL.md.
    write(skills() / "only-resources" / "resources" / "a.md", "a");
    // The export does not create the folder it is to write into, and passes on the system's own
    // error text.
    EXPECT_EQ(export_to("only-resources", m_folder / "missing" / "t.zip"),
        R"x(error "No such file or directory (os error 2)")x");
    expect_no_passing_folders();
    EXPECT_EQ(export_to("only-resources", m_folder / "t.zip"), "ok null");
    EXPECT_EQ(run({ "unzip", "-Z1", (m_folder / "t.zip").string() }),
        "only-resources/\nonly-resources/resources/\nonly-resources/resources/a.md\n");
}

// The archive holds what lies in the skill folder itself: no link is followed or carried, so
// nothing outside the folder reaches the archive and a dangling link fails nothing.
TEST_F(SkillArchives, ExportCarriesOnlyFoldersAndRegularFiles)
{
    ok("skills_create", R"({"name":"My Skill","systemPrompt":"x"})");
    write(skills() / "my-skill" / "resources" / "a.md", "a");
    place_links(skills() / "my-skill");
    fs::path archive = m_folder / "out.zip";
    EXPECT_EQ(export_to("my-skill", archive), "ok null");
    expect_no_passing_folders();
    // Compared without sorting: the entry of a folder comes before the entries of what lies in it.
    EXPECT_EQ(run({ "unzip", "-Z1", archive.string() }),
        "my-skill/\nmy-skill/SKILL.md\nmy-skill/resources/\nmy-skill/resources/a.md\n");
}

TEST_F(SkillArchives, RoundTripGivesFreshMetaAndANewFolderBesideTheOriginal)
{
    ok("skills_create", R"({"name":"My Skill","systemPrompt":"Be brief.","description":"Note: read first"})");
    ok("skills_add_resource", R"({"id":"my-skill","filename":"notes","content":"n"})");
    // Claims to be built in and carries recognisable dates. Neither may come back, since the top
    // _meta.json stays out of the archive and the import writes one of its own.
    write(skills() / "my-skill" / "_meta.json", R"({"isBuiltIn":true,"createdAt":"old","updatedAt":"old"})");
    fs::path archive = m_folder / "my-skill.zip";
    ASSERT_EQ(export_to("my-skill", archive), "ok null");
    core::JsonValue original = content_of("my-skill");

    // The incoming folder bears the existing folder's name, so it is not a clash.
    EXPECT_EQ(ok("skills_import_zip", fmt::format(R"({{"zipPath":{}}})", core::json_quote(archive.string()))),
        R"({"imported":["my-skill-1"],"conflicts":[]})");
    EXPECT_EQ(content_of("my-skill-1"), original);
    EXPECT_NE(ok("skills_get_full", R"({"id":"my-skill-1"})").find("\"builtin\":false"), std::string::npos);
    std::string meta = read(skills() / "my-skill-1" / "_meta.json");
    EXPECT_NE(meta.find("\"isBuiltIn\": false"), std::string::npos);
    // The planted dates are the word "old", so its absence shows that the import made new ones.
    EXPECT_EQ(meta.find("old"), std::string::npos);

    // With both folders gone the name is free again, so the same archive now arrives as my-skill
    // without a number.
    ok("skills_delete", R"({"id":"my-skill"})");
    ok("skills_delete", R"({"id":"my-skill-1"})");
    EXPECT_EQ(ok("skills_import_zip", fmt::format(R"({{"zipPath":{}}})", core::json_quote(archive.string()))),
        R"({"imported":["my-skill"],"conflicts":[]})");
    // The resource was added as "notes" and is kept as notes.md, a name that has to survive the
    // trip.
    EXPECT_EQ(read(skills() / "my-skill" / "resources" / "notes.md"), "n");
    expect_no_passing_folders();
}

TEST_F(SkillArchives, TakesOnlyTopLevelFoldersHoldingSkillMd)
{
    // Two of these folders are taken. The SKILL.md at the root belongs to no folder, pack/writer
    // lies one level too deep, .hidden begins with a dot, and no-skill lacks the file. code-review
    // has no name in its text and is called after its folder.
    write(m_folder / "tree" / "alpha" / "SKILL.md", "---\nname: Alpha\n---\nA");
    write(m_folder / "tree" / "code-review" / "SKILL.md", "No front matter.");
    write(m_folder / "tree" / "code-review" / "resources" / "x.md", "x");
    write(m_folder / "tree" / "SKILL.md", "---\nname: Root\n---\n");
    write(m_folder / "tree" / "pack" / "writer" / "SKILL.md", "---\nname: Writer\n---\n");
    write(m_folder / "tree" / ".hidden" / "SKILL.md", "---\nname: Hidden\n---\n");
    write(m_folder / "tree" / "no-skill" / "x.md", "x");
    // zip runs inside the folder, so that the entry names begin with the skill folders and not
    // with tree/.
    SkillsTest::run(
        { "sh", "-c", fmt::format("cd '{}' && zip -qr ../layout.zip .", (m_folder / "tree").string()) });
    std::string answer = ok("skills_import_zip",
        fmt::format(R"({{"zipPath":{}}})", core::json_quote((m_folder / "layout.zip").string())));
    auto result = core::parse_json(answer).take_value();
    std::vector<std::string> imported = result["imported"].get<std::vector<std::string>>();
    std::sort(imported.begin(), imported.end());
    EXPECT_EQ(imported, (std::vector<std::string> { "alpha", "code-review" }));
    EXPECT_EQ(user_skills(), (std::vector<std::string> { "alpha", "code-review" }));
    EXPECT_EQ(read(skills() / "code-review" / "resources" / "x.md"), "x");

    python("import zipfile\nwith zipfile.ZipFile('root.zip', 'w') as z: z.writestr('SKILL.md', 'x')\n");
    // An archive with nothing to take is not an error: both lists come back empty.
    EXPECT_EQ(import("root.zip"), R"(ok {"imported":[],"conflicts":[]})");
    expect_no_passing_folders();
}

TEST_F(SkillArchives, ReportsReplacesOrKeepsClashingNames)
{
    // The name is quoted with spaces around it and in capitals. It still clashes with "My Skill",
    // so names are compared trimmed and without regard to case, and the conflict reports the
    // trimmed form, MY SKILL.
    python(R"(
import zipfile
with zipfile.ZipFile('clash.zip', 'w') as z:
    z.writestr('my-skill/SKILL.md', '---\nname: "  MY SKILL  "\n---\nIncoming.')
with zipfile.ZipFile('tool.zip', 'w') as z:
    z.writestr('incoming/SKILL.md', '---\nname: tool\n---\nIncoming tool.')
)");
    struct Case {
        std::string_view on_conflict;
        std::string_view answer;
        std::string_view mine_body;
    };
    // A choice that is absent, null or spelled differently falls back to reporting the conflict
    // and changes nothing; "Replace" and "keep-both" are such misspellings. "replace" puts the
    // incoming text under the existing id, mine. "keep_both" leaves mine alone and makes a new id,
    // my-skill.
    const Case cases[] = {
        { "",
            R"({"imported":[],"conflicts":[{"folder_name":"my-skill","skill_name":"MY SKILL","existing_id":"mine"}]})",
            "Mine." },
        { "null",
            R"({"imported":[],"conflicts":[{"folder_name":"my-skill","skill_name":"MY SKILL","existing_id":"mine"}]})",
            "Mine." },
        { R"("Replace")",
            R"({"imported":[],"conflicts":[{"folder_name":"my-skill","skill_name":"MY SKILL","existing_id":"mine"}]})",
            "Mine." },
        { R"("keep-both")",
            R"({"imported":[],"conflicts":[{"folder_name":"my-skill","skill_name":"MY SKILL","existing_id":"mine"}]})",
            "Mine." },
        { R"("replace")", R"({"imported":["mine"],"conflicts":[]})", "Incoming." },
        { R"("keep_both")", R"({"imported":["my-skill"],"conflicts":[]})", "Mine." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on_conflict);
        fs::remove_all(skills());
        write(skills() / "mine" / "SKILL.md", "---\nname: My Skill\n---\nMine.");
        // A second skill whose name differs, which must not be taken for the clash.
        write(skills() / "writer-pro" / "SKILL.md", "---\nname: Writer Pro\n---\n");
        EXPECT_EQ(import("clash.zip", c.on_conflict), fmt::format("ok {}", c.answer));
        EXPECT_EQ(field_body("mine"), c.mine_body);
    }

    // A built-in skill is reported, and never replaced.
    fs::remove_all(skills());
    write(source() / "tool" / "SKILL.md", "---\nname: Tool\n---\nBuilt in.");
    ok("skills_list");
    EXPECT_EQ(import("tool.zip"),
        R"(ok {"imported":[],"conflicts":[{"folder_name":"incoming","skill_name":"tool","existing_id":"builtin/tool"}]})");
    // With "replace" a built-in skill gets a user skill beside it: the new id is tool, taken from
    // the skill's name and not from the folder called incoming.
    EXPECT_EQ(import("tool.zip", R"("replace")"), R"(ok {"imported":["tool"],"conflicts":[]})");
    EXPECT_EQ(read(skills() / "builtin" / "tool" / "SKILL.md"), "---\nname: Tool\n---\nBuilt in.");
    expect_no_passing_folders();
}

TEST_F(SkillArchives, ComparesIncomingSkillsWithEachOther)
{
    python(R"(
import zipfile
with zipfile.ZipFile('two.zip', 'w') as z:
    z.writestr('a/SKILL.md', '---\nname: Writer\n---\nA')
    z.writestr('b/SKILL.md', '---\nname: Writer\n---\nB')
)");
    // The second Writer clashes with the first one, which this same import has just put in place,
    // and replaces it. The id is therefore reported twice.
    EXPECT_EQ(import("two.zip", R"("replace")"), R"(ok {"imported":["writer","writer"],"conflicts":[]})");
    fs::remove_all(skills());
    // The first Writer takes the plain id, and the second finds it in use and gets the number 1.
    EXPECT_EQ(import("two.zip", R"("keep_both")"), R"(ok {"imported":["writer","writer-1"],"conflicts":[]})");
    fs::remove_all(skills());
    // With no choice given, one Writer is imported and the other is reported against it. The
    // checks hold whichever of a and b comes first.
    std::string answer = import("two.zip");
    EXPECT_NE(answer.find(R"("imported":["writer"])"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("existing_id":"writer")"), std::string::npos) << answer;

    python("import zipfile\nwith zipfile.ZipFile('dashes.zip', 'w') as z: z.writestr('x/SKILL.md', "
           "'---\\nname: \"- -\"\\n---\\n')\n");
    fs::remove_all(skills());
    // Nothing of the name "- -" is left for an id once its dashes and spaces are gone, so the id
    // consists of the numeric suffix alone.
    EXPECT_EQ(import("dashes.zip", R"("keep_both")"), R"(ok {"imported":["-1"],"conflicts":[]})");
}

TEST_F(SkillArchives, RefusesEntriesThatWouldLeaveTheExtractionFolder)
{
    struct Case {
        std::string_view label;
        std::string_view python;
        std::string_view error;
    };
    // Each row puts one bad entry into an archive that also holds a good s/SKILL.md. The NUL row
    // ends the with block with pass and then writes bad.zip a second time through raw_zip, because
    // zipfile cuts a name off at a NUL and could not produce this one.
    const Case cases[] = {
        { "parent step", "z.writestr('../x', 'x')", "invalid Zip archive: Invalid file path" },
        { "inner parent step", "z.writestr('s/../../x', 'x')", "invalid Zip archive: Invalid file path" },
        { "backslash parent step", "z.writestr('s\\\\..\\\\..\\\\x', 'x')",
            "invalid Zip archive: Invalid file path" },
        { "absolute", "z.writestr('/tmp/zorva-absolute-x', 'x')", "invalid Zip archive: Invalid file path" },
        { "drive", "z.writestr('C:/x', 'x')", "invalid Zip archive: Invalid file path" },
        { "NUL",
            "pass\nraw_zip('bad.zip', [('s/SKILL.md', 0, b'x', b'x', None), ('s/a\\0b', 0, b'x', b'x', "
            "None)])",
            "invalid Zip archive: Invalid file path" },
        { "link outside", "unix_entry(z, 's/lnk', 0o120777, b'../../x')",
            "invalid Zip archive: a link points outside the extraction folder" },
        { "absolute link", "unix_entry(z, 's/lnk', 0o120777, b'/etc/passwd')",
            "invalid Zip archive: a link points outside the extraction folder" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(skills());
        // kRawZip goes in front of the script so that a row can call raw_zip or unix_entry. The
        // row's own text lands inside the with block, where z is open.
        python(fmt::format(
            "{}\nwith zipfile.ZipFile('bad.zip', 'w') as z:\n    z.writestr('s/SKILL.md', 'x')\n    {}\n",
            kRawZip, c.python));
        EXPECT_EQ(import("bad.zip"), fmt::format("error {}", core::json_quote(c.error)));
        // The archive is refused as a whole, so even the valid s/SKILL.md beside the bad entry
        // must not arrive.
        EXPECT_EQ(user_skills(), std::vector<std::string> {});
        EXPECT_FALSE(fs::exists(m_folder / "x"));
        EXPECT_FALSE(fs::exists("/tmp/zorva-absolute-x"));
        expect_no_passing_folders();
    }
}

TEST_F(SkillArchives, CreatesOnlyFoldersAndRegularFiles)
{
    // The upper digits of the modes are the Unix file types: link, character device, FIFO and
    // socket. The entry named setuid is a regular file with mode 4777, and sub is a folder open to
    // everyone.
    python(fmt::format(R"({}
with zipfile.ZipFile('special.zip', 'w') as z:
    z.writestr('s/SKILL.md', '---\nname: Special\n---\n')
    unix_entry(z, 's/inner-link', 0o120777, b'SKILL.md')
    unix_entry(z, 's/device', 0o020644)
    unix_entry(z, 's/fifo', 0o010644)
    unix_entry(z, 's/socket', 0o140644)
    unix_entry(z, 's/setuid', 0o104777, b'#!/bin/sh\n')
    unix_entry(z, 's/sub/', 0o040777)
)",
        kRawZip));
    // Special entries are passed over and the rest is imported, whereas a link that points outside
    // gets the whole archive refused.
    EXPECT_EQ(import("special.zip"), R"(ok {"imported":["special"],"conflicts":[]})");
    // inner-link is absent too, although its target lies inside the skill. _meta.json did not come
    // from the archive; the import wrote it.
    EXPECT_EQ(
        tree(skills() / "special"), (std::vector<std::string> { "SKILL.md", "_meta.json", "setuid", "sub" }));
    struct stat info { };
    // lstat looks at the entry itself, so a link put in place of the file could not pass for a
    // regular file.
    ASSERT_EQ(::lstat((skills() / "special" / "setuid").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The archive asked for 4777. Neither the set-id bits nor write access for others may come
    // through.
    EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID | S_IWOTH), 0u);
}

TEST_F(SkillArchives, ReadsEachCompressionMethodAndRefusesTheRest)
{
    // The Deflate64 entry holds eight zero bytes and not a real stream, which is enough because
    // the method alone gets it refused. The bad CRC is a given number instead of the one raw_zip
    // computes when it gets None.
    python(fmt::format(R"({}
plain = b'---\nname: Packed\n---\n' + b'compressible text ' * 200
for name, method in [('stored', zipfile.ZIP_STORED), ('deflate', zipfile.ZIP_DEFLATED), ('bzip2', zipfile.ZIP_BZIP2), ('lzma', zipfile.ZIP_LZMA)]:
    with zipfile.ZipFile(name + '.zip', 'w', compression=method) as z:
        z.writestr('s/SKILL.md', plain)
raw_zip('xz.zip', [('s/SKILL.md', 95, lzma.compress(plain, format=lzma.FORMAT_XZ), plain, None)])
zstd = subprocess.run(['zstd', '-q', '-c'], input=plain, capture_output=True, check=True).stdout
raw_zip('zstd.zip', [('s/SKILL.md', 93, zstd, plain, None)])
raw_zip('deflate64.zip', [('s/SKILL.md', 9, b'\0' * 8, plain, None)])
raw_zip('badcrc.zip', [('s/SKILL.md', 0, plain, plain, 12345)])
open('plain.md', 'wb').write(plain)
open('not.zip', 'wb').write(b'not an archive')
)",
        kRawZip));
    fs::create_directories(m_folder / "enc" / "s");
    write(m_folder / "enc" / "s" / "SKILL.md", "secret");
    SkillsTest::run({ "sh", "-c",
        fmt::format(
            "cd '{}' && zip -q -P password ../encrypted.zip s/SKILL.md", (m_folder / "enc").string()) });

    // Python's own copy of the text is the yardstick, so each method is checked against the exact
    // bytes that were packed.
    std::string plain = read(m_folder / "plain.md");
    for (auto archive : { "stored.zip", "deflate.zip", "bzip2.zip", "lzma.zip", "xz.zip", "zstd.zip" }) {
        SCOPED_TRACE(archive);
        fs::remove_all(skills());
        EXPECT_EQ(import(archive), R"(ok {"imported":["packed"],"conflicts":[]})");
        EXPECT_EQ(read(skills() / "packed" / "SKILL.md"), plain);
    }
    struct Refused {
        std::string_view archive;
        std::string_view error;
    };
    // "unsupported" stands before archives that use something the reader does not take, "invalid"
    // before damaged ones. System errors keep their own text without a prefix, as for a path that
    // does not exist or is a folder.
    const Refused refused[] = {
        { "deflate64.zip", "unsupported Zip archive: Compression method not supported" },
        { "encrypted.zip", "unsupported Zip archive: Password required to decrypt file" },
        { "badcrc.zip", "invalid Zip archive: Invalid checksum" },
        { "not.zip", "invalid Zip archive: Could not find central directory end" },
        { "missing.zip", "No such file or directory (os error 2)" },
        { "enc", "Is a directory (os error 21)" },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.archive);
        fs::remove_all(skills());
        EXPECT_EQ(import(c.archive), fmt::format("error {}", core::json_quote(c.error)));
        // The folder was removed just above, so even a refused import creates it. user_skills()
        // relies on that, because directory_iterator throws when the path does not exist.
        EXPECT_TRUE(fs::is_directory(skills()));
        EXPECT_EQ(user_skills(), std::vector<std::string> {});
        expect_no_passing_folders();
    }
}

// Names come from the central directory and data from libarchive, which walks the local headers
// in file order; a directory listed in another order must still pair each name with its data.
TEST_F(SkillArchives, PairsNamesWithDataWhateverTheDirectoryOrder)
{
    // The local entries stand in the order SKILL.md, a.md, b.md, and the directory lists them
    // backwards. Their sizes are 18, 4 and 19 bytes, so data paired with the wrong name would
    // differ in length as well as in text.
    python(R"(
import struct, zlib
entries = [(b's/SKILL.md', b'---\nname: Rev\n---\n'), (b's/a.md', b'aaaa'), (b's/b.md', b'b' * 19)]
out = bytearray(); records = []
for name, plain in entries:
    off = len(out); crc = zlib.crc32(plain)
    out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x21, crc, len(plain), len(plain), len(name), 0) + name + plain
    records.append(struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0x21, crc, len(plain), len(plain), len(name), 0, 0, 0, 0, 0, off) + name)
directory = b''.join(reversed(records)); start = len(out); out += directory
out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 3, 3, len(directory), start, 0)
open('reversed.zip', 'wb').write(out)
)");
    EXPECT_EQ(import("reversed.zip"), R"(ok {"imported":["rev"],"conflicts":[]})");
    EXPECT_EQ(read(skills() / "rev" / "a.md"), "aaaa");
    EXPECT_EQ(read(skills() / "rev" / "b.md"), std::string(19, 'b'));
}

// A "replace" that fails must leave the skill it was replacing as it was: the incoming one is made
// ready beside it first and only then swapped in.
TEST_F(SkillArchives, FailedReplaceKeepsTheOldSkill)
{
    write(skills() / "mine" / "SKILL.md", "---\nname: My Skill\n---\nMine.");
    write(skills() / "mine" / "resources" / "keep.md", "keep");
    // The fresh _meta.json cannot be written where the archive put a folder of that name.
    python(R"(
import zipfile
with zipfile.ZipFile('blocked.zip', 'w') as z:
    z.writestr('my-skill/SKILL.md', '---\nname: My Skill\n---\nIncoming.')
    z.writestr('my-skill/_meta.json/inside.md', 'in the way')
)");
    EXPECT_EQ(import("blocked.zip", R"("replace")"), R"x(error "Is a directory (os error 21)")x");
    EXPECT_EQ(read(skills() / "mine" / "SKILL.md"), "---\nname: My Skill\n---\nMine.");
    EXPECT_EQ(read(skills() / "mine" / "resources" / "keep.md"), "keep");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(skills()))
        left.push_back(entry.path().filename().string());
    // A half-made replacement left beside the old skill would show up here as a second name.
    EXPECT_EQ(left, std::vector<std::string> { "mine" });
    expect_no_passing_folders();
}

TEST_F(SkillArchives, ImportsPathsLongerThanTheSystemTakesWhole)
{
    // Each skill moves into place whole, so a path below it longer than PATH_MAX in all is no
    // obstacle (it was for a copy made path by path).
    fs::path long_app_data = m_folder.path();
    // Four names of 200 characters, each with its slash, add 804 characters to the path while each
    // one stays below the usual limit of 255 for a single name.
    for (int i = 0; i < 4; ++i)
        long_app_data /= std::string(200, 'a' + i);
    // The fixture's own context points at a short path, so this test makes another one and runs
    // the command from the fixture's registry with it.
    core::AppContext app(core::AppPaths { long_app_data, std::nullopt, m_resources });
    fs::path long_skills = long_app_data / "skills";
    write(long_skills / "mine" / "SKILL.md", "---\nname: My Skill\n---\nMine.");
    // Fourteen folder names of 240 characters and the slashes between them make 14 * 240 + 13 =
    // 3373 characters. That alone is below Linux's PATH_MAX of 4096, but with the 804 added above
    // it comes to 4177, before the rest of the path is counted.
    python(R"(
import zipfile
deep = '/'.join(['d' * 240] * 14)
with zipfile.ZipFile('deep.zip', 'w') as z:
    z.writestr('my-skill/SKILL.md', '---\nname: My Skill\n---\nIncoming.')
    z.writestr('my-skill/' + deep + '/f.md', 'deep')
)");
    auto arguments = core::parse_json(fmt::format(
        R"({{"zipPath":{},"onConflict":"replace"}})", core::json_quote((m_folder / "deep.zip").string())));
    auto answer = core::invoke_and_wait(m_registry, app, "skills_import_zip", arguments.take_value());
    EXPECT_EQ(answer->body, R"({"imported":["mine"],"conflicts":[]})");
    EXPECT_EQ(read(long_skills / "mine" / "SKILL.md"), "---\nname: My Skill\n---\nIncoming.");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(long_skills))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { "mine" });
    expect_no_passing_folders();
}

TEST_F(SkillArchives, BoundsEntriesSizeAndDepth)
{
    python(R"(
import zipfile
with zipfile.ZipFile('three.zip', 'w', compression=zipfile.ZIP_DEFLATED) as z:
    z.writestr('s/a', 'x' * 6)
    z.writestr('s/b', 'y' * 6)
    z.writestr('s/c/d/e/f', 'z')
)");
    struct Case {
        ZipLimits limits;
        std::string_view error;
    };
    // The archive holds 3 entries, 13 bytes in all, and a name of five parts, s/c/d/e/f. Each row
    // sets one limit below that, to 2 entries, 10 bytes or 4 levels, and leaves the other two
    // roomy, so the error can come from one cause only.
    const Case cases[] = {
        { ZipLimits { 2, 1000, 64 }, "unsupported Zip archive: the archive holds more than 2 entries" },
        { ZipLimits { 10, 10, 64 }, "unsupported Zip archive: the archive expands to more than 10 bytes" },
        { ZipLimits { 10, 1000, 4 }, "unsupported Zip archive: an entry name is nested too deeply" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        fs::path target = m_folder / "out";
        fs::remove_all(target);
        fs::create_directories(target);
        // extract_zip reads from an open descriptor, which the test closes again, and writes into
        // a target folder made beforehand.
        int fd = ::open((m_folder / "three.zip").c_str(), O_RDONLY);
        auto extracted = extract_zip(fd, target, c.limits);
        ::close(fd);
        ASSERT_FALSE(extracted.ok());
        EXPECT_EQ(extracted.error().text, c.error);
        // Nothing may be left even under the byte limit, although s/a with its 6 bytes would have
        // fitted by itself.
        EXPECT_TRUE(fs::is_empty(target));
    }
}

// Bombs made here: a few kilobytes each that claim or inflate to far more than any skill holds.
// Each is refused before a skill is written, and what was unpacked goes with the passing folder.
TEST_F(SkillArchives, RefusesArchiveBombs)
{
    // The SKILL.md has 512 KiB of x after 19 bytes of front matter, so it is 19 bytes over its
    // limit. The resource is a single byte over 16 MiB. The 2 MiB of zeros stay within the size
    // limits, but Deflate packs them at about 1000 to 1.
    python(std::string(kRawZip) + R"(
import zipfile, zlib
def deflated(name, data):
    with zipfile.ZipFile(name, 'w', compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr('s/SKILL.md', '---\nname: Bomb\n---\n')
        for path, content in data:
            z.writestr(path, content)
with zipfile.ZipFile('skill-md.zip', 'w', compression=zipfile.ZIP_DEFLATED) as z:
    z.writestr('s/SKILL.md', '---\nname: Bomb\n---\n' + 'x' * (512 * 1024))
deflated('resource.zip', [('s/resources/big.md', b'\0' * (16 * 1024 * 1024 + 1))])
deflated('ratio.zip', [('s/resources/zeros.md', b'\0' * (2 * 1024 * 1024))])
packer = zlib.compressobj(9, zlib.DEFLATED, -15)
hidden = packer.compress(b'a' * (4 * 1024 * 1024)) + packer.flush()
raw_zip('lying.zip', [('s/SKILL.md', 0, b'x', b'x', None), ('s/r.md', 8, hidden, b'a' * 100000, None)])
)");
    struct Case {
        std::string_view archive;
        std::string_view error;
    };
    // resource.zip packs as tightly as ratio.zip and is still reported for its size, so the size
    // is judged first. In lying.zip the claimed 100000 bytes stand against roughly 4 KB of packed
    // data, about 25 to 1, so the claim passes the ratio limit and the mismatch shows when the
    // data is inflated.
    const Case cases[] = {
        { "skill-md.zip", "unsupported Zip archive: a SKILL.md is larger than 524288 bytes" },
        { "resource.zip", "unsupported Zip archive: a file is larger than 16777216 bytes" },
        { "ratio.zip", "unsupported Zip archive: an entry expands more than 200 times" },
        // The directory claims 100000 bytes; the data inflates to 4 MiB and is stopped at the claim.
        { "lying.zip", "invalid Zip archive: the central directory does not match the entries" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        EXPECT_EQ(import(c.archive), fmt::format("error {}", core::json_quote(c.error)));
        EXPECT_EQ(user_skills(), std::vector<std::string> {});
        expect_no_passing_folders();
    }
}

TEST_F(SkillArchives, BoundsEachSkillAndEachFile)
{
    python(R"(
import zipfile
with zipfile.ZipFile('two.zip', 'w') as z:
    z.writestr('a/SKILL.md', 'x' * 6)
    z.writestr('a/r.md', 'y' * 6)
    z.writestr('b/SKILL.md', 'z' * 6)
)");
    // Sets the four size limits; the bounds on the number of entries and on nesting keep the
    // defaults of ZipLimits.
    auto limits = [](std::uint64_t skill_md, std::uint64_t file, std::uint64_t folder, std::uint64_t total) {
        ZipLimits l;
        l.max_total_size = total;
        l.max_skill_md_size = skill_md;
        l.max_file_size = file;
        l.max_folder_size = folder;
        return l;
    };
    struct Case {
        ZipLimits limits;
        std::string_view error; // empty: extracted
    };
    // Each file has 6 bytes, skill a has 12 and the archive 18. The first row sets the limits to
    // exactly these numbers and passes, so a limit is the largest size still allowed. Each later
    // row takes one of them down by one.
    const Case cases[] = {
        { limits(6, 6, 12, 18), "" },
        { limits(5, 6, 12, 18), "unsupported Zip archive: a SKILL.md is larger than 5 bytes" },
        { limits(6, 5, 12, 18), "unsupported Zip archive: a file is larger than 5 bytes" },
        { limits(6, 6, 11, 18), "unsupported Zip archive: a skill expands to more than 11 bytes" },
        { limits(6, 6, 12, 17), "unsupported Zip archive: the archive expands to more than 17 bytes" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        fs::path target = m_folder / "out";
        fs::remove_all(target);
        fs::create_directories(target);
        int fd = ::open((m_folder / "two.zip").c_str(), O_RDONLY);
        auto extracted = extract_zip(fd, target, c.limits);
        ::close(fd);
        if (c.error.empty()) {
            // The listing has to be complete, so that limits met exactly do not quietly drop an
            // entry.
            EXPECT_OK(extracted);
            EXPECT_EQ(tree(target), (std::vector<std::string> { "a", "a/SKILL.md", "a/r.md", "b", "b/SKILL.md" }));
            continue;
        }
        ASSERT_FALSE(extracted.ok());
        EXPECT_EQ(extracted.error().text, c.error);
        EXPECT_TRUE(fs::is_empty(target));
    }
}

// What an export or a copy checks is what it reads: an entry that turns into a link to something
// outside while the walk runs is passed over, and no outside byte reaches the archive or the copy.
TEST_F(SkillArchives, EntriesSwappedForLinksMidWalkBringNothingFromOutside)
{
    fs::path outside = m_folder / "outside";
    write(outside / "victim.txt", "OUTSIDE BYTES");
    write(outside / "more.md", "OUTSIDE BYTES");
    struct Case {
        std::string_view swapped; // the path that becomes a link just before it is opened
        fs::path to;
    };
    const Case cases[] = {
        { "resources/victim.txt", outside / "victim.txt" },
        { "resources", outside },
        { "notes", outside },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.swapped);
        fs::remove_all(skills());
        ok("skills_create", R"({"name":"My Skill","systemPrompt":"Body"})");
        write(skills() / "my-skill" / "resources" / "victim.txt", "inside");
        write(skills() / "my-skill" / "notes" / "more.md", "inside");
        // The export and the copy call this with a path relative to the skill before they open it.
        // It acts on the path of the current case and lets the others pass, so the entry changes
        // after the walk has found it and before it is read.
        auto swap = [&](std::string_view path) {
            if (path != c.swapped)
                return;
            fs::path place = skills() / "my-skill" / path;
            fs::remove_all(place);
            if (fs::is_directory(c.to))
                fs::create_directory_symlink(c.to, place);
            else
                fs::create_symlink(c.to, place);
        };

        fs::path archive = m_folder / "out.zip";
        fs::remove(archive);
        EXPECT_OK(export_skill_zip_watched(*m_app, "my-skill", archive.string(), swap));
        std::string packed = run({ "unzip", "-p", archive.string() });
        // Shows that the skill itself was packed. Without this, an empty archive would satisfy the
        // next check.
        EXPECT_NE(packed.find("Body"), std::string::npos);
        EXPECT_EQ(packed.find("OUTSIDE"), std::string::npos) << packed;

        // remove() takes away the link and not its target, so the files outside stay for the next
        // case. The two writes then restore real files for the copy to walk over.
        fs::remove(skills() / "my-skill" / c.swapped);
        write(skills() / "my-skill" / "resources" / "victim.txt", "inside");
        write(skills() / "my-skill" / "notes" / "more.md", "inside");
        fs::path copy = m_folder / "copy";
        fs::remove_all(copy);
        EXPECT_OK(copy_folder_recursive(skills() / "my-skill", copy, swap));
        for (const auto& file : tree(copy)) {
            // tree() names folders as well, and those have no text to read.
            if (fs::is_regular_file(copy / file)) {
                EXPECT_EQ(read(copy / file).find("OUTSIDE"), std::string::npos) << file;
            }
        }
        // The swapped entry has to be absent altogether. exists() follows links, so a link carried
        // into the copy would be found here through its target outside.
        EXPECT_FALSE(fs::exists(copy / c.swapped));
    }
}

// A SKILL.md that is a link is read the way the library reads it, by every command: what the
// library shows is what the archive and the copy hold.
TEST_F(SkillArchives, ALinkedSkillMdGivesTheSameSkillEverywhere)
{
    write(m_folder / "elsewhere" / "shared.md", "---\nname: Shared\n---\nThe shared prompt.");
    struct Case {
        std::string_view name;
        fs::path target;
        std::string_view raw; // what the library shows
    };
    const Case cases[] = {
        { "to a file", m_folder / "elsewhere" / "shared.md", "---\nname: Shared\n---\nThe shared prompt." },
        { "to a folder", m_folder / "elsewhere", "" },
        { "dangling", m_folder / "missing.md", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(skills());
        // With a resource in it, the folder still counts as a skill when the link yields no text.
        write(skills() / "linked" / "resources" / "r.md", "r");
        fs::create_symlink(c.target, skills() / "linked" / "SKILL.md");
        // A link to a folder or to nothing reads as an empty text and not as an error.
        EXPECT_EQ(field_raw("linked"), c.raw);

        fs::path archive = m_folder / "linked.zip";
        fs::remove(archive);
        EXPECT_EQ(export_to("linked", archive), "ok null");
        std::string listing = run({ "unzip", "-Z1", archive.string() });
        // The newline makes this match a file entry only. A folder entry would read
        // linked/SKILL.md/ and is ruled out two lines below.
        bool packed = listing.find("linked/SKILL.md\n") != std::string::npos;
        EXPECT_EQ(packed, !c.raw.empty()) << listing;
        EXPECT_EQ(listing.find("linked/SKILL.md/"), std::string::npos) << listing;
        if (packed) {
            EXPECT_EQ(run({ "unzip", "-p", archive.string(), "linked/SKILL.md" }), c.raw);
        }

        std::string copy = ok("skills_duplicate", R"({"id":"linked"})");
        auto record = core::parse_json(copy);
        ASSERT_OK(record);
        EXPECT_EQ(record.value()["raw_content"].get<std::string>(), c.raw);
        fs::path copied = skills() / record.value()["id"].get<std::string>() / "SKILL.md";
        // symlink_status looks at the entry itself, so a dangling link in the copy would count as
        // existing and fail the check. Where the library shows no text, the copy has no SKILL.md
        // at all.
        EXPECT_EQ(fs::exists(fs::symlink_status(copied)), !c.raw.empty());
        // The copy holds the text in a file of its own and does not depend on the place the link
        // pointed to.
        EXPECT_FALSE(fs::is_symlink(copied));
    }
}

// An export refuses a skill whose archive an import would refuse, and says how large it is: its
// sizes before it writes anything, how tightly a file packs once that file is written.
TEST_F(SkillArchives, ExportRefusesWhatAnImportWouldRefuse)
{
    // Sixty-four folders inside one another. In the archive they lie below the skill's own folder,
    // which makes 65 levels where 64 are allowed.
    std::string deep;
    for (int level = 0; level < 64; ++level)
        deep += level == 0 ? "d" : "/d";
    struct Case {
        std::string_view name;
        std::function<void(const fs::path&)> place;
        std::string error; // empty: exported, and imported back
        bool written = false; // refused only once written: the archive stays, as after any failure
    };
    const Case cases[] = {
        { "at every bound",
            [&](const fs::path& skill) {
                // The front matter is 24 bytes long, so the file comes to exactly 524288 bytes,
                // the most a SKILL.md may have.
                write(skill / "SKILL.md", "---\nname: Big Skill\n---\n" + std::string((512 << 10) - 24, 'x'));
                packable(skill / "resources" / "a.bin", 16 << 20);
                packable(skill / "resources" / "b.bin", 16 << 20);
                packable(skill / "resources" / "c.bin", 16 << 20);
                // Shorter by the 512 KiB that SKILL.md takes, so the skill comes to exactly 16 +
                // 16 + 16 + 15.5 + 0.5 = 64 MiB.
                packable(skill / "resources" / "d.bin", (16 << 20) - (512 << 10));
                sparse(skill / "_meta.json", 3ull << 30); // never exported, so never counted
            },
            "" },
        { "a file that packs too tightly",
            [](const fs::path& skill) { sparse(skill / "resources" / "zeros.bin", 2 << 20); },
            "Skill cannot be exported: resources/zeros.bin packs more than 200 to 1, and an import refuses "
            "such a "
            "file",
            true },
        { "a 3 GiB resource",
            [](const fs::path& skill) { sparse(skill / "resources" / "huge.bin", 3ull << 30); },
            "Skill too large to export: resources/huge.bin is 3221225472 bytes (3.0 GiB), and an import "
            "takes "
            "files of at most 16777216 bytes (16.0 MiB)" },
        { "a large SKILL.md", [](const fs::path& skill) { sparse(skill / "SKILL.md", (512 << 10) + 1); },
            "Skill too large to export: SKILL.md is 524289 bytes, and an import takes a SKILL.md of at most "
            "524288 "
            "bytes" },
        { "too much together",
            [](const fs::path& skill) {
                // Each file is below the 16 MiB allowed for one file, but five of them make 5 * 15
                // = 75 MiB, over the 64 MiB for a skill.
                for (char name : std::string_view("abcde"))
                    sparse(skill / "resources" / fmt::format("{}.bin", name), 15 << 20);
            },
            "Skill too large to export: its files hold 78643200 bytes (75.0 MiB), and an import takes a "
            "skill of at "
            "most 67108864 bytes (64.0 MiB)" },
        { "nested too deeply", [&](const fs::path& skill) { fs::create_directories(skill / deep); },
            fmt::format(
                "Skill too deep to export: {} lies more than 64 levels deep, the most an import takes",
                deep) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(skills() / "big");
        fs::create_directories(skills() / "big");
        c.place(skills() / "big");
        fs::path archive = m_folder / "big.zip";
        fs::remove(archive);
        std::string answer = export_to("big", archive);
        if (c.error.empty()) {
            EXPECT_EQ(answer, "ok null");
            // The incoming folder is named big like the skill it came from, so the equal name is
            // no clash, and the new id is made from the name Big Skill.
            EXPECT_EQ(import("big.zip"), R"(ok {"imported":["big-skill"],"conflicts":[]})");
            continue;
        }
        EXPECT_EQ(answer, fmt::format("error {}", core::json_quote(c.error)));
        EXPECT_EQ(fs::exists(archive), c.written);
    }
}

// Files are streamed into the archive and into a copy: memory is bounded by a buffer, whatever
// the size of a file (the bound sits below the size of one of the files here).
TEST_F(SkillArchives, ExportAndDuplicateHoldNoFileWholeInMemory)
{
    constexpr std::uint64_t kBound = 8 << 20;
    write(skills() / "wide" / "SKILL.md", "---\nname: Wide\n---\nBody");
    for (char name : std::string_view("abcd"))
        packable(skills() / "wide" / "resources" / fmt::format("{}.bin", name), 15 << 20);
    fs::path archive = m_folder / "wide.zip";
    // The answer and the growth in memory come from the same run, so a low figure cannot come from
    // an export that failed early.
    auto exported = measure_memory([&] { return export_to("wide", archive); });
    EXPECT_EQ(exported.answer, "ok null");
    EXPECT_LT(exported.growth, kBound);
    run({ "unzip", "-tq", archive.string() });

    // A copy is made of the skill as it stands, however large, and its holes stay holes.
    write(skills() / "sparse" / "SKILL.md", "---\nname: Sparse\n---\nBody");
    fs::path huge = skills() / "sparse" / "resources" / "huge.bin";
    sparse(huge, 3ull << 30);
    {
        // Opened for reading as well as writing, because opening for output alone would cut the
        // file to nothing.
        std::fstream tail(huge, std::ios::in | std::ios::out | std::ios::binary);
        // The four bytes end exactly at 3 GiB, so the size stays the same and what lies before
        // them remains a hole.
        tail.seekp((3ll << 30) - 4);
        tail << "tail";
    }
    auto duplicated = measure_memory([&] { return call("skills_duplicate", R"({"id":"sparse"})"); });
    EXPECT_TRUE(duplicated.answer.starts_with("ok ")) << duplicated.answer;
    EXPECT_LT(duplicated.growth, kBound);
    fs::path copy = skills() / "sparse-1" / "resources" / "huge.bin";
    ASSERT_EQ(fs::file_size(copy), 3ull << 30);
    struct stat source_info {
    }, copy_info {};
    ASSERT_EQ(::stat(huge.c_str(), &source_info), 0);
    ASSERT_EQ(::stat(copy.c_str(), &copy_info), 0);
    // st_blocks counts units of 512 bytes, so the copy may take up at most 64 * 512 = 32 KiB more
    // than the source. Had the holes been written out as zeros, it would take about 3 GiB.
    EXPECT_LE(copy_info.st_blocks, source_info.st_blocks + 64);
    std::ifstream in(copy, std::ios::binary);
    in.seekg((3ll << 30) - 8);
    // Filled with question marks, so that a read that falls short cannot pass for the expected
    // zeros.
    std::string last(8, '?');
    in.read(last.data(), 8);
    // Four zeros from the hole and then the written tail. The length is passed because the text
    // begins with NUL, where a plain C string would already end.
    EXPECT_EQ(last, std::string("\0\0\0\0tail", 8));
}

} // namespace
} // namespace zorva::skills
