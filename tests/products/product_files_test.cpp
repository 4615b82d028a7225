/*
 * Checks the commands that read, write, copy, move, rename, delete and list files inside a
 * product's folder. Paths are brought to one form and checked, so that neither dots, drive letters
 * nor symbolic links lead out of the product. Tests set up files, send a command as JSON, compare
 * the answer and then look at the disk, since the answer alone does not show what changed. Apart
 * from the refusal of a path, which is matched by its start, error texts are compared whole.
 */
#include <gtest/gtest.h>

#include "products/relative_path.h"
#include "products/support/storage_fixture.h"

namespace zorva::products {
namespace {

namespace fs = std::filesystem;

class ProductFiles : public testing::StorageFixture {
protected:
    fs::path product() const { return products() / "p"; }
    // `rest` is spliced in as raw JSON after the path, so it must start with a comma and any text
    // in it must already be quoted.
    std::string args(std::string_view relative, std::string_view rest = "")
    {
        return fmt::format(R"({{"productId":"p","relativePath":{}{}}})", core::json_quote(relative), rest);
    }
};

TEST(RelativePath, NormalFormAndContainment)
{
    struct Case {
        std::string_view path;
        std::string_view normal;
        bool accepted;
    };
    // Normalising drops leading separators and turns backslashes into slashes, no more: dots,
    // double slashes and blanks stay. What counts for the check is depth along the way:
    // docs/../a.md goes 1, 0, 1 and passes, while docs/../../x goes 1, 0, -1 and is refused. The
    // NUL row gives its length, as a view of the bare literal would end after `a`.
    const Case cases[] = {
        { "docs/a.md", "docs/a.md", true },
        { "\\docs\\a.md", "docs/a.md", true },
        { "//\\/docs/a.md", "docs/a.md", true },
        { "docs//./a.md", "docs//./a.md", true },
        { "docs/../a.md", "docs/../a.md", true },
        { "", "", true },
        { "///", "", true },
        { " a.md ", " a.md ", true },
        { "C:/x", "C:/x", false },
        { "C:x", "C:x", false },
        { "../x", "../x", false },
        { "docs/../../x", "docs/../../x", false },
        { "docs\\..\\..\\x", "docs/../../x", false },
        { std::string_view("a\0b", 3), std::string_view("a\0b", 3), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(normalize_relative_path(c.path), c.normal);
        EXPECT_EQ(check_relative_path(c.normal).ok(), c.accepted);
    }
}

TEST_F(ProductFiles, RefusePathsThatLeaveTheProductAndTouchNothing)
{
    fs::create_directories(outside());
    write(outside() / "secret.txt", "secret");
    fs::create_directories(product() / "docs");
    fs::create_directory_symlink(outside(), product() / "docs" / "out");
    fs::create_symlink(outside() / "secret.txt", product() / "docs" / "secret.md");
    fs::create_symlink(outside() / "new.md", product() / "docs" / "dangling.md");
    // A relative link resolves from the folder that holds it, here docs: three steps up pass the
    // product and the products folder, so docs/up/outside is another route to the outside folder.
    fs::create_symlink("../../..", product() / "docs" / "up");
    fs::create_directories(product() / "inner");
    fs::create_symlink("../inner", product() / "docs" / "inner-link");

    const std::string_view refused[] = { "../x", "C:/x", "C:x", "docs/../../x", "docs/out/secret.txt",
        "docs/secret.md", "docs/dangling.md", "docs/up/outside/secret.txt", "docs/out/new.md" };
    for (auto path : refused) {
        SCOPED_TRACE(path);
        // The rename's old path does not exist, so looking for the source before checking the new
        // path would give a different error. For a copy only the destination is confined; its
        // source may lie outside the product.
        const std::pair<std::string_view, std::string> calls[] = {
            { "product_read_file", args(path) },
            { "product_write_file", args(path, R"(,"content":"x")") },
            { "product_write_binary", args(path, R"(,"base64Content":"eA==")") },
            { "product_delete_file", args(path) },
            { "product_resolve_path", args(path) },
            { "product_move_file", args(path) },
            { "product_rename_file",
                fmt::format(R"({{"productId":"p","oldRelativePath":"docs/a.md","newRelativePath":{}}})",
                    core::json_quote(path)) },
            { "product_copy_file",
                fmt::format(R"({{"productId":"p","destRelativePath":{},"sourcePath":{}}})",
                    core::json_quote(path), core::json_quote((outside() / "secret.txt").string())) },
        };
        for (const auto& [command, arguments] : calls) {
            SCOPED_TRACE(command);
            auto answer = call(command, arguments);
            EXPECT_TRUE(answer.starts_with("error \"Path escapes the product folder: ")) << answer;
        }
    }
    EXPECT_EQ(read(outside() / "secret.txt"), "secret");
    // A write through docs/dangling.md would have created this file, since opening a link to a
    // missing target for writing creates the target.
    EXPECT_FALSE(fs::exists(outside() / "new.md"));
    EXPECT_FALSE(fs::exists(outside() / "x"));
    // Both ../x and docs/../../x would land here, beside the product.
    EXPECT_FALSE(fs::exists(products() / "x"));
    EXPECT_EQ(
        call("product_read_file", args(std::string_view("a\0b", 3))), R"(error "Path contains a NUL byte")");

    // Links that stay inside the product are followed.
    EXPECT_EQ(call("product_write_file", args("docs/inner-link/a.md", R"(,"content":"in")")), "ok null");
    EXPECT_EQ(read(product() / "inner" / "a.md"), "in");
}

TEST_F(ProductFiles, WriteReadAndResolveBySlashOrBackslash)
{
    // The Base64 text stands for "hi". This command answers with the normal form of the path,
    // where product_write_file answers null.
    EXPECT_EQ(call("product_write_binary", args("\\\\docs\\a.md", R"(,"base64Content":"aGk=")")),
        R"(ok "docs/a.md")");
    EXPECT_EQ(read(product() / "docs" / "a.md"), "hi");
    EXPECT_EQ(call("product_read_file", args("/docs/a.md")), R"(ok "hi")");
    EXPECT_EQ(call("product_resolve_path", args("docs\\a.md")),
        fmt::format("ok {}", core::json_quote((product() / "docs/a.md").string())));
    // Appending an empty path adds just a separator, so the product folder comes back with a
    // closing slash.
    EXPECT_EQ(call("product_resolve_path", args("")),
        fmt::format("ok {}", core::json_quote(product().string() + "/")));
    EXPECT_EQ(
        call("product_write_file", args("docs/new/deep/a.md", R"(,"content":"\ufeffdeep")")), "ok null");
    // The byte order mark is kept, as its three bytes. The literal is split because a hex escape
    // takes in all hex digits that follow, and the "dee" of "deep" would join \xBF.
    EXPECT_EQ(call("product_read_file", args("docs/new/deep/a.md")),
        "ok \"\xEF\xBB\xBF"
        "deep\"");
    // The answer keeps the `..`, though the file lands in the product's root. Empty Base64 makes
    // an empty file.
    EXPECT_EQ(call("product_write_binary", args("docs/../top.bin", R"(,"base64Content":"")")),
        R"(ok "docs/../top.bin")");
    EXPECT_EQ(read(product() / "top.bin"), "");
    // The raw string needs the delimiter x, because its text has a closing parenthesis right
    // before a quote.
    EXPECT_EQ(
        call("product_read_file", args("missing.md")), R"x(error "No such file or directory (os error 2)")x");
    write(product() / "bad.md", "\xff");
    EXPECT_EQ(call("product_read_file", args("bad.md")), R"(error "stream did not contain valid UTF-8")");
}

TEST_F(ProductFiles, RefuseNonCanonicalBase64BeforeTouchingTheDisk)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // Offsets count from 0 and symbols are byte values: in the first row the colon, 58, is at
    // offset 4. In QR== the R is 17, binary 010001, whose last four bits belong to no byte and
    // must be zero; QQ== would be accepted.
    const Case cases[] = {
        { "data:image/png;base64,AAAA", "Invalid symbol 58, offset 4." },
        { "QQ", "Invalid padding" },
        { "QQ=", "Invalid padding" },
        { "QR==", "Invalid last symbol 82, offset 1." },
        { "QUJD\n", "Invalid symbol 10, offset 4." },
        { "QUJD RA==", "Invalid symbol 32, offset 4." },
        { "-_==", "Invalid symbol 45, offset 0." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(call("product_write_binary",
                      args("a.bin", fmt::format(R"(,"base64Content":{})", core::json_quote(c.text)))),
            fmt::format("error {}", core::json_quote(c.expected)));
    }
    // Decoding comes before any folder is made, so a refused text leaves not even the product
    // folder behind.
    EXPECT_FALSE(fs::exists(product()));
}

TEST_F(ProductFiles, CopyReadsTheSourceFirstAndReplacesTheTarget)
{
    EXPECT_EQ(
        call("product_copy_file", R"({"productId":"p","destRelativePath":"a","sourcePath":"/no/such/file"})"),
        R"x(error "No such file or directory (os error 2)")x");
    // The missing source is noticed before the target's folders are made.
    EXPECT_FALSE(fs::exists(product()));
    write(outside() / "src.bin", std::string("\0\1\2", 3));
    write(product() / "docs" / "copy.bin", "old");
    EXPECT_EQ(call("product_copy_file",
                  fmt::format(R"({{"productId":"p","destRelativePath":"\\docs\\copy.bin","sourcePath":{}}})",
                      core::json_quote((outside() / "src.bin").string()))),
        R"(ok "docs/copy.bin")");
    EXPECT_EQ(read(product() / "docs" / "copy.bin"), std::string("\0\1\2", 3));
    EXPECT_TRUE(fs::exists(outside() / "src.bin"));
}

TEST_F(ProductFiles, MoveIntoTheTargetFolderOrIntoDocs)
{
    struct Case {
        std::string_view source;
        std::string_view target_folder; // JSON, or empty for absent
        fs::path expected;
    };
    // The file keeps its name and only the folder changes. Slashes around the target folder are
    // dropped, so "/" alone means the product's root; an absent, null, empty or blank one means
    // docs. Missing folders such as deep/er are made.
    const Case cases[] = {
        { "docs/a.md", R"("/archive/")", "archive/a.md" },
        { "archive/a.md", R"("/")", "a.md" },
        { "whiteboards/b.json", "", "docs/b.json" },
        { "x/c.md", "null", "docs/c.md" },
        { "x/d.md", R"("")", "docs/d.md" },
        { "x/e.md", R"(" \t")", "docs/e.md" },
        { "x/f.md", R"("deep/er")", "deep/er/f.md" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        write(product() / c.source, "content");
        auto rest
            = c.target_folder.empty() ? std::string() : fmt::format(R"(,"targetFolder":{})", c.target_folder);
        EXPECT_EQ(call("product_move_file", args(c.source, rest)), "ok null");
        EXPECT_FALSE(fs::exists(product() / c.source));
        EXPECT_EQ(read(product() / c.expected), "content");
    }
    // A file already at the target is replaced.
    write(product() / "docs" / "g.md", "old");
    write(product() / "x" / "g.md", "new");
    EXPECT_EQ(call("product_move_file", args("x/g.md")), "ok null");
    EXPECT_EQ(read(product() / "docs" / "g.md"), "new");
    EXPECT_EQ(
        call("product_move_file", args("x/none.md")), R"x(error "No such file or directory (os error 2)")x");
}

TEST_F(ProductFiles, RenameAndDeleteFiles)
{
    write(product() / "docs" / "a.md", "a");
    write(product() / "docs" / "b.md", "b");
    auto rename = [&](std::string_view from, std::string_view to) {
        return call("product_rename_file",
            fmt::format(R"({{"productId":"p","oldRelativePath":{},"newRelativePath":{}}})",
                core::json_quote(from), core::json_quote(to)));
    };
    // The target already exists and is replaced without an error.
    EXPECT_EQ(rename("docs/a.md", "docs/b.md"), "ok null");
    EXPECT_EQ(read(product() / "docs" / "b.md"), "a");
    EXPECT_EQ(
        rename("docs/missing.md", "new/parent/x.md"), R"x(error "No such file or directory (os error 2)")x");
    // The new parent folder is made before the rename is tried, so it remains although the source
    // was missing.
    EXPECT_TRUE(fs::is_directory(product() / "new" / "parent"));

    EXPECT_EQ(call("product_delete_file", args("docs/b.md")), "ok null");
    EXPECT_FALSE(fs::exists(product() / "docs" / "b.md"));
    // Deleting a file that is already gone succeeds, so a caller may repeat the request.
    EXPECT_EQ(call("product_delete_file", args("docs/b.md")), "ok null");
    EXPECT_EQ(call("product_delete_file", args("docs")), R"x(error "Is a directory (os error 21)")x");
    EXPECT_TRUE(fs::is_directory(product() / "docs"));
    EXPECT_EQ(
        call("product_create_new_folder", R"({"parentPath":"../any\\thing"})"), R"(ok "../any\\thing")");
}

TEST_F(ProductFiles, ListDocumentsWithTheirStarsAndPins)
{
    EXPECT_EQ(call("product_list_files", R"({"productId":"p"})"), "ok []");
    EXPECT_TRUE(fs::is_directory(product() / "docs"));
    // Of these only plan.md and a.b.md are listed: the ending must be .md in lower case, last, and
    // with a name before it. Folders with that ending and files in subfolders are left out too.
    for (auto name : { "plan.md", "a.b.md", "Plan.MD", "plan.md.bak", "plan.txt", ".md" })
        write(product() / "docs" / name, "x");
    fs::create_directories(product() / "docs" / "x.md");
    write(product() / "docs" / "sub" / "inner.md", "x");
    // Stars are found by the exact key, docs/ and the file name: a backslash or capitals in a
    // stored key make it a different path, so a.b shows neither star nor pin.
    write(product() / "file-metadata.json",
        R"({"docs/plan.md":{"starred":true},"docs\\a.b.md":{"starred":true},"DOCS/a.b.md":{"pinned":true}})");
    auto rows = answer_of("product_list_files", R"({"productId":"p"})");
    ASSERT_EQ(rows.size(), 2u);
    std::map<std::string, std::string> by_name;
    for (const auto& row : rows)
        by_name[row["filename"].get<std::string>()] = core::write_json(row);
    // Keys stand in sorted order here because the row was parsed and written again; this compares
    // its values only.
    EXPECT_EQ(by_name["plan"],
        R"({"content_preview":null,"filename":"plan","folder":null,"in_subfolder":false,"modified_at":null,"pinned":false,"relative_path":"docs/plan.md","starred":true})");
    EXPECT_EQ(by_name["a.b"],
        R"({"content_preview":null,"filename":"a.b","folder":null,"in_subfolder":false,"modified_at":null,"pinned":false,"relative_path":"docs/a.b.md","starred":false})");
    // The answer keeps the record's own key order.
    EXPECT_TRUE(call("product_list_files", R"({"productId":"p"})").starts_with(R"(ok [{"filename":)"));

    write(product() / "file-metadata.json", "{");
    EXPECT_EQ(call("product_list_files", R"({"productId":"p"})"),
        R"(error "EOF while parsing an object at line 1 column 1")");
    // Folders and whiteboards are listed without the metadata, so a damaged metadata file does not
    // stop them.
    EXPECT_TRUE(call("product_list_dirs", R"({"productId":"p"})").starts_with("ok "));
    EXPECT_TRUE(call("product_list_whiteboards", R"({"productId":"p"})").starts_with("ok "));
}

TEST_F(ProductFiles, ListFoldersAndWhiteboards)
{
    EXPECT_EQ(call("product_list_dirs", R"({"productId":"new"})"), "ok []");
    EXPECT_TRUE(fs::is_directory(products() / "new"));
    // Names are told apart by case: docs and ai-chats are held back, while Docs is listed. The
    // sort goes by byte value, which puts capitals first.
    for (auto name : { "docs", "ai-chats", "whiteboards", "Zeta", "alpha", "Docs" })
        fs::create_directories(product() / name);
    write(product() / "settings.json", "{}");
    EXPECT_EQ(
        call("product_list_dirs", R"({"productId":"p"})"), R"(ok ["Docs","Zeta","alpha","whiteboards"])");

    EXPECT_EQ(call("product_list_whiteboards", R"({"productId":"w"})"), "ok []");
    EXPECT_TRUE(fs::is_directory(products() / "w" / "whiteboards"));
    // The ending is matched by case and must come last, so just one of the three is a whiteboard.
    for (auto name : { "board.json", "board.JSON", "board.json.tmp" })
        write(product() / "whiteboards" / name, "{}");
    EXPECT_EQ(call("product_list_whiteboards", R"({"productId":"p"})"),
        R"(ok [{"relative_path":"whiteboards/board.json","name":"board"}])");
}

// Listing or writing in a folder removes the temporary files that writes killed before their rename
// left there, once they are a minute old, and nothing else.
TEST_F(ProductFiles, ListingOrWritingRemovesStaleTemporariesOfThatFolder)
{
    struct Case {
        std::string_view command;
        std::string arguments;
        fs::path folder;
    };
    // A write cleans the folder its target lies in, a listing the folder it lists; for
    // product_list_dirs that is the product's root.
    const Case cases[] = {
        { "product_write_file", args("notes/a.md", R"(,"content":"x")"), product() / "notes" },
        { "product_write_binary", args("assets/a.png", R"(,"base64Content":"eA==")"), product() / "assets" },
        { "product_list_files", R"({"productId":"p"})", product() / "docs" },
        { "product_list_dirs", R"({"productId":"p"})", product() },
        { "product_list_whiteboards", R"({"productId":"p"})", product() / "whiteboards" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        place_temporaries(c.folder);
        EXPECT_TRUE(call(c.command, c.arguments).starts_with("ok "));
        expect_stale_temporaries_removed(c.folder);
    }
}

} // namespace
} // namespace zorva::products
