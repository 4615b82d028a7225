/*
 * Drives the product commands from creation to deletion against a real storage folder and checks
 * the answers together with what is left on disk. Listing does more than read: it completes
 * folders that lack a record and clears out stale temporary entries. Creation and renaming touch
 * several files, so the failure cases make a write fail on purpose and then check that no
 * half-made product or half-moved folder remains. Those cases change process limits, file flags or
 * permissions and have to put them back before later work.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "products/product_folders.h"
#include "products/product_registry.h"
#include "products/support/storage_fixture.h"

namespace zorva::products {
namespace {

namespace fs = std::filesystem;

class ProductRegistry : public testing::StorageFixture {
protected:
    // Takes the ids from the records in the order product_list gives them, so the result shows the
    // sorting as well as the content.
    std::vector<std::string> listed_ids()
    {
        std::vector<std::string> ids;
        for (const auto& record : answer_of("product_list"))
            ids.push_back(record["id"].get<std::string>());
        return ids;
    }
};

TEST_F(ProductRegistry, StartAnEmptyStorageWithProductOne)
{
    // Listing an empty storage does not create the products folder, so the initialisation that
    // follows still finds nothing and makes its first product.
    EXPECT_EQ(call("product_list"), "ok []");
    EXPECT_FALSE(fs::exists(products()));
    EXPECT_EQ(call("product_init_storage_if_empty"), "ok true");
    auto listed = answer_of("product_list");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], "product-1");
    EXPECT_EQ(listed[0]["name"], "Product #1");
    EXPECT_EQ(listed[0]["phase"], "active");
    EXPECT_EQ(listed[0]["folder_name"], "product-1");
    EXPECT_EQ(listed[0]["path"], (products() / "product-1").string());
    // Both times come from one stamp, so a new product does not look as if it had been changed
    // later.
    EXPECT_EQ(listed[0]["created_at"], listed[0]["last_modified"]);
    EXPECT_EQ(call("product_init_storage_if_empty"), "ok false");
}

TEST_F(ProductRegistry, NameNewFoldersBySlugWithANumberWhenTaken)
{
    auto first = answer_of("product_create", R"({"name":"Alpha"})");
    // An empty phase that is given stays empty, and the default applies only when the key is left
    // out.
    auto second = answer_of("product_create", R"({"name":"Alpha","phase":""})");
    EXPECT_EQ(first["id"], "alpha");
    EXPECT_EQ(second["id"], "alpha-2");
    EXPECT_EQ(second["name"], "Alpha");
    EXPECT_EQ(second["phase"], "");
    EXPECT_EQ(answer_of("product_create", R"({"name":""})")["id"], "untitled-product");
    // The spaces around the name are kept in the record and only the slug drops them.
    auto full = answer_of("product_create",
        R"({"name":" Notes App ","defaultLlm":"m","deadline":"d","category":"c","cardColor":"k"})");
    EXPECT_EQ(full["id"], "notes-app");
    EXPECT_EQ(full["name"], " Notes App ");
    EXPECT_EQ(core::write_json(full["tags"]), "[]");
    EXPECT_EQ(full["default_llm"], "m");
    EXPECT_EQ(full["card_color"], "k");
    EXPECT_TRUE(full["icon_data_base64"].is_null());

    // A file of that name is not among the taken folder names, yet it occupies the name.
    write(products() / "beta", "x");
    // The taken names hold folders only, so the search offers beta without a number. A separate
    // check of the target has to catch the file, or the creation would collide with it.
    EXPECT_EQ(
        call("product_create", R"({"name":"Beta"})"), R"(error "Target product folder already exists")");
    EXPECT_EQ(read(products() / "beta"), "x");
}

TEST_F(ProductRegistry, ListTheLatestChangeFirstAndKeepTiesInListingOrder)
{
    auto record = [](std::string_view id, std::string_view modified) {
        return fmt::format(
            R"({{"id":"{}","name":"{}","phase":"","created_at":"","last_modified":"{}"}})", id, id, modified);
    };
    write(products() / "a" / "settings.json", record("a", "2026-01-01T00:00:00+00:00"));
    write(products() / "b" / "settings.json", record("b", "2026-02-01T00:00:00+00:00"));
    write(products() / "c" / "settings.json", record("c", ""));
    write(products() / "d" / "settings.json", record("d", "2026-02-01T00:00:00+00:00"));
    write(products() / "e" / "settings.json", record("e", "2026-02-01T00:00:00")); // a prefix sorts after
    // One unreadable record is left out of the list without failing it, so the other products stay
    // reachable.
    write(products() / "broken" / "settings.json", "{");
    // The times are compared as text, latest first. The time of e is the beginning of the one in b
    // and d, so it is the smaller text and follows them, then comes January, and the empty time of
    // c is last.
    auto ids = listed_ids();
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids[2], "e");
    EXPECT_EQ(ids[3], "a");
    EXPECT_EQ(ids[4], "c");
    // b and d tie; they keep the order of the folder listing.
    auto names = list_product_folder_names(*m_app).value();
    auto b = std::find(names.begin(), names.end(), "b");
    auto d = std::find(names.begin(), names.end(), "d");
    EXPECT_EQ(ids[0], b < d ? "b" : "d");
    EXPECT_EQ(ids[1], b < d ? "d" : "b");
    // The skeleton is completed even in the folder whose record cannot be read.
    EXPECT_TRUE(fs::is_directory(products() / "broken" / "docs"));
}

// A folder without a record is given one named after it, rather than staying hidden while its name
// is taken; the placeholder earlier versions wrote is completed the same way.
TEST_F(ProductRegistry, ShowAFolderThatHadNoRecord)
{
    fs::create_directories(products() / "found");
    // This record lacks the phase and both times, so it does not parse as a full record.
    // Completing it keeps the name it has instead of falling back to the folder name.
    write(products() / "placeholder" / "settings.json",
        "{\n  \"id\": \"placeholder\",\n  \"name\": \"Old Name\"\n}");
    auto listed = answer_of("product_list");
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& record : listed) {
        SCOPED_TRACE(record.dump());
        EXPECT_EQ(record["phase"], "active");
        EXPECT_EQ(record["folder_name"], record["id"]);
        EXPECT_EQ(record["name"], record["id"] == "found" ? "found" : "Old Name");
    }
    for (auto name : { "docs", "ai-chats", "tasks.json", "roadmap.json", "settings.json" })
        EXPECT_TRUE(fs::exists(products() / "found" / name)) << name;
    // The adopted folder now counts as taken, so the slug found gets a number.
    EXPECT_EQ(answer_of("product_create", R"({"name":"Found"})")["id"], "found-2");
    EXPECT_EQ(answer_of("product_set_status", R"({"productId":"found","status":"s"})")["status"], "s");
    EXPECT_EQ(call("product_init_storage_if_empty"), "ok false");

    // A folder whose skeleton stops early keeps no record and lists as the empty record.
    write(products() / "stopped" / "docs", "x");
    auto again = answer_of("product_list");
    EXPECT_EQ(again.size(), 4u);
    EXPECT_EQ(again[again.size() - 1]["id"], "");
}

// A creation cut short (here: its record cannot be written, as when the process dies before)
// leaves no product folder that the next listing would adopt under the slug, losing the name.
TEST_F(ProductRegistry, CreateThatCannotWriteItsRecordLeavesNoFolder)
{
    std::string name(2000, 'a');
    struct rlimit old_limit { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error the command can report. It has to be ignored before the limit
    // is lowered.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    struct rlimit small = old_limit;
    small.rlim_cur = 1024; // the skeleton's files fit; the record with its long name does not
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto answer = call("product_create", fmt::format(R"({{"name":"{}"}})", name));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    // The handler comes back after the limit, so no write can meet the small limit with the fatal
    // default in place.
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(answer, R"x(error "File too large (os error 27)")x");
    EXPECT_EQ(call("product_list"), "ok []");
    // The folder must be completely empty: neither the final name nor a staged folder may remain.
    EXPECT_TRUE(fs::is_empty(products()));
    auto created = answer_of("product_create", fmt::format(R"({{"name":"{}"}})", name));
    EXPECT_EQ(created["name"], name);
    // The record keeps all 2000 letters while the folder name stops at 50.
    EXPECT_EQ(created["id"], std::string(50, 'a'));
}

// A creation still being staged is no product; one a crash left behind goes once it is stale.
TEST_F(ProductRegistry, ListingSkipsStagedFoldersAndRemovesStaleOnes)
{
    answer_of("product_create", R"({"name":"Alpha"})");
    auto staged_now = products() / ".zorva-tmp-0b6f4f53-8f55-4d2c-9d8e-3c1b7a9e2f10";
    auto left_by_crash = products() / ".zorva-tmp-5e1d2c3b-4a59-4e68-8f70-91a2b3c4d5e6";
    write(staged_now / "tasks.json", "[]");
    write(left_by_crash / "tasks.json", "[]");
    write(products() / "alpha" / ".zorva-tmp-Ab12Cd", "partial");
    write(products() / "alpha" / ".zorva-tmp-fresh1", "partial");
    // The times are set after all files are written, because creating a file inside a folder
    // renews the folder's own time. The staged folder and its file are both aged, so the check
    // does not depend on which of the two is consulted.
    for (auto stale :
        { left_by_crash / "tasks.json", left_by_crash, products() / "alpha" / ".zorva-tmp-Ab12Cd" })
        fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(2));
    EXPECT_EQ(listed_ids(), std::vector<std::string> { "alpha" });
    EXPECT_TRUE(fs::exists(staged_now));
    EXPECT_FALSE(fs::exists(left_by_crash));
    // The clean-up also reaches into product folders, where an interrupted file write leaves the
    // same kind of name. The fresh one beside it may belong to a write still running and stays.
    EXPECT_FALSE(fs::exists(products() / "alpha" / ".zorva-tmp-Ab12Cd"));
    EXPECT_TRUE(fs::exists(products() / "alpha" / ".zorva-tmp-fresh1"));
}

TEST_F(ProductRegistry, DeleteRemovesOnlyTheProductFolder)
{
    ASSERT_TRUE(call("product_create", R"({"name":"Alpha"})").starts_with("ok "));
    write(products() / "alpha" / "docs" / "a.md", "x");
    fs::create_directories(outside());
    write(outside() / "keep.txt", "keep");
    // Deletion has to remove this link itself and not follow it, or keep.txt outside the storage
    // would be lost.
    fs::create_directory_symlink(outside(), products() / "alpha" / "docs" / "link");
    EXPECT_EQ(call("product_delete", R"({"productId":"alpha"})"), "ok null");
    EXPECT_FALSE(fs::exists(products() / "alpha"));
    EXPECT_EQ(read(outside() / "keep.txt"), "keep");
    // Deleting an unknown product succeeds and does not create its folder on the way.
    EXPECT_EQ(call("product_delete", R"({"productId":"never"})"), "ok null");
    EXPECT_FALSE(fs::exists(products() / "never"));
}

TEST_F(ProductRegistry, RenameMovesTheFolderWhenTheSlugChanges)
{
    ASSERT_TRUE(call("product_create", R"({"name":"Alpha"})").starts_with("ok "));
    // "ALPHA!" slugs to alpha again, so only the name in the record changes.
    auto kept = answer_of("product_rename", R"({"productId":"alpha","newName":"ALPHA!"})");
    EXPECT_EQ(kept["id"], "alpha");
    EXPECT_EQ(kept["name"], "ALPHA!");
    EXPECT_EQ(kept["folder_name"], "alpha");

    write(products() / "alpha" / "docs" / "plan.md", "plan");
    auto moved = answer_of("product_rename", R"({"productId":"alpha","newName":"Beta Launch"})");
    EXPECT_EQ(moved["id"], "beta-launch");
    EXPECT_EQ(moved["path"], (products() / "beta-launch").string());
    EXPECT_EQ(moved["folder_name"], "beta-launch");
    // A move keeps the creation time, while the id, path and folder name follow the new folder.
    EXPECT_EQ(moved["created_at"], kept["created_at"]);
    EXPECT_FALSE(fs::exists(products() / "alpha"));
    EXPECT_EQ(read(products() / "beta-launch" / "docs" / "plan.md"), "plan");
    EXPECT_NE(read(products() / "beta-launch" / "settings.json").find("\"id\": \"beta-launch\""),
        std::string::npos);

    // The numbered search may arrive at the product's own folder.
    ASSERT_TRUE(call("product_create", R"({"name":"A"})").starts_with("ok "));
    ASSERT_TRUE(call("product_create", R"({"name":"A"})").starts_with("ok "));
    // The slug a differs from a-2, so a new name is searched: a belongs to the other product, and
    // the next candidate is the product's own folder, which counts as free.
    EXPECT_EQ(answer_of("product_rename", R"({"productId":"a-2","newName":"A"})")["id"], "a-2");

    write(products() / "gamma", "file");
    EXPECT_EQ(call("product_rename", R"({"productId":"a","newName":"Gamma"})"),
        R"(error "Target product folder already exists")");
    // The refusal comes before the move, so the product is still complete under its old name.
    EXPECT_TRUE(fs::exists(products() / "a" / "settings.json"));
}

TEST_F(ProductRegistry, RenameOfAFolderWithoutARecord)
{
    // Same slug: the empty record keeps its empty id, and the write is refused.
    fs::create_directories(products() / "bare");
    EXPECT_EQ(call("product_rename", R"({"productId":"bare","newName":"Bare"})"),
        R"(error "Invalid product id: \"\"")");
    EXPECT_FALSE(fs::exists(products() / "bare" / "settings.json"));

    // Another slug: the folder moves and a record with the rename's fields is written.
    auto moved = answer_of("product_rename", R"({"productId":"ghost","newName":"Real"})");
    EXPECT_EQ(moved["id"], "real");
    EXPECT_EQ(moved["phase"], "");
    EXPECT_FALSE(fs::exists(products() / "ghost"));
    EXPECT_TRUE(fs::exists(products() / "real" / "settings.json"));
}

TEST_F(ProductRegistry, RenameStampsTheNewIdIntoConversationFiles)
{
    ASSERT_TRUE(call("product_create", R"({"name":"Alpha"})").starts_with("ok "));
    auto chats = products() / "alpha" / "ai-chats";
    write(chats / "only-id.json", R"({"id":"c1"})");
    write(chats / "other.json", R"({"productId":"someone-else","title":"t"})");
    // A document that is not an object has no place for the two ids. It is still rewritten in the
    // indented form, with 2.5 kept as it is.
    write(chats / "list.json", R"([1, 2.5, "x"])");
    write(chats / "blank.json", " \n");
    // The extension is compared with its case, so this file is left alone.
    write(chats / "A.JSON", R"({"id":"upper"})");
    write(chats / "notes.txt", "{}");
    // A folder with a matching name must be passed over, since trying to read it as a file would
    // fail the whole rename.
    fs::create_directories(chats / "old.json");
    write(chats / "full.json",
        R"({"title":"T","id":"c2","messages":[{"role":"user","id":"m1","content":"hi","zeta":1}],"updated_at":"u",)"
        R"("created_at":null,"starred":false,"chats_to_remember":["a"],"n":1.0})");

    write(outside() / "foreign.json", R"({"id":"f"})");
    fs::create_symlink(outside() / "foreign.json", chats / "foreign.json"); // leads out: not ours

    ASSERT_TRUE(call("product_rename", R"({"productId":"alpha","newName":"My Product"})").starts_with("ok "));
    EXPECT_EQ(read(outside() / "foreign.json"), R"({"id":"f"})");
    chats = products() / "my-product" / "ai-chats";
    EXPECT_EQ(read(chats / "only-id.json"),
        "{\n  \"id\": \"c1\",\n  \"productId\": \"my-product\",\n  \"product_id\": \"my-product\"\n}");
    EXPECT_EQ(read(chats / "other.json"),
        "{\n  \"productId\": \"my-product\",\n  \"product_id\": \"my-product\",\n  \"title\": \"t\"\n}");
    EXPECT_EQ(read(chats / "list.json"), "[\n  1,\n  2.5,\n  \"x\"\n]");
    EXPECT_EQ(read(chats / "blank.json"), " \n");
    EXPECT_EQ(read(chats / "A.JSON"), R"({"id":"upper"})");
    EXPECT_EQ(read(chats / "notes.txt"), "{}");
    // Every object's keys in byte order, messages included; no line break at the end.
    EXPECT_EQ(read(chats / "full.json"),
        read(fs::path(ZORVA_PRODUCTS_GOLDEN) / "renamed_conversation.json"));
    // The conversation reader skips the two members.
    auto loaded
        = answer_of("product_load_conversation", R"({"productId":"my-product","conversationId":"full"})");
    // The stamped ids exist only in the file and do not reach the loaded conversation.
    EXPECT_FALSE(loaded.contains("productId"));
    EXPECT_EQ(loaded["id"], "c2");
}

TEST_F(ProductRegistry, RenameThatCannotRewriteAConversationMovesNothing)
{
    ASSERT_TRUE(call("product_create", R"({"name":"Alpha"})").starts_with("ok "));
    auto chats = products() / "alpha" / "ai-chats";
    write(chats / "good.json", R"({"id":"g"})");
    // The text breaks off after its sixth character, which is the column in the error.
    write(chats / "bad.json", R"({"id":)");
    auto settings = read(products() / "alpha" / "settings.json");
    EXPECT_EQ(call("product_rename", R"({"productId":"alpha","newName":"Beta"})"),
        R"(error "EOF while parsing a value at line 1 column 6")");
    EXPECT_FALSE(fs::exists(products() / "beta"));
    // This file could have been stamped, but one unreadable neighbour holds back the whole rename,
    // so no conversation names a product that does not exist.
    EXPECT_EQ(read(chats / "good.json"), R"({"id":"g"})");
    EXPECT_EQ(read(products() / "alpha" / "settings.json"), settings);
}

// Keeps one file from being replaced: immutable for root, otherwise a read-only folder (which
// stops every write in it). False when the file system offers neither.
class WriteBlock {
public:
    explicit WriteBlock(const fs::path& file)
        : m_file(file)
    {
        // Permission bits do not stop root, so root needs the immutable flag, while other users
        // usually may not set that flag and get the read-only folder instead.
        if (::geteuid() != 0) {
            m_folder = file.parent_path();
            fs::permissions(*m_folder, fs::perms::owner_read | fs::perms::owner_exec);
            m_active = true;
            return;
        }
        m_active = set_immutable(true);
    }
    ~WriteBlock()
    {
        // A filled m_folder tells which of the two ways was used. Both work on the path given at
        // construction, so the folder has to be back under its old name when the block ends.
        if (m_folder)
            fs::permissions(*m_folder, fs::perms::owner_all);
        else if (m_active)
            set_immutable(false);
    }
    bool active() const { return m_active; }

private:
    bool set_immutable(bool on)
    {
        // Reading access is enough for the flag calls, and an immutable file could not be opened
        // for writing when the flag has to be cleared again.
        int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        // Only the one bit changes and the file's other flags are written back as read. If reading
        // them failed, done is false and the second call is skipped, so made-up flags are never
        // stored.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    fs::path m_file;
    std::optional<fs::path> m_folder;
    // Stays false when the flag could not be set, so the destructor does not try to clear it and
    // the caller can skip.
    bool m_active = false;
};

// A conversation file cannot be rewritten in the moved folder: the files already rewritten get
// their old text back and the folder its old name, so the record, the conversations and the
// folder agree again.
TEST_F(ProductRegistry, RenameThatFailsAfterTheMoveIsUndone)
{
    ASSERT_TRUE(call("product_create", R"({"name":"Alpha"})").starts_with("ok "));
    auto folder = products() / "alpha";
    write(folder / "ai-chats" / "a.json", R"({"id":"a"})");
    write(folder / "ai-chats" / "b.json", R"({"id":"b"})");
    write(folder / "ai-chats" / "c.json", R"({"id":"c"})");
    auto settings = read(folder / "settings.json");
    std::string answer;
    {
        // The inner scope lifts the block before the checks and the fixture's clean-up, also when
        // the skip returns early. As the order of a folder listing is not fixed, b has neighbours
        // that may be rewritten before or after it.
        WriteBlock block(folder / "ai-chats" / "b.json");
        if (!block.active())
            GTEST_SKIP() << "no way to make a write fail here";
        answer = call("product_rename", R"({"productId":"alpha","newName":"Beta"})");
    }
    EXPECT_TRUE(answer.starts_with("error ")) << answer;
    EXPECT_FALSE(fs::exists(products() / "beta"));
    for (auto name : { "a", "b", "c" })
        EXPECT_EQ(
            read(folder / "ai-chats" / fmt::format("{}.json", name)), fmt::format(R"({{"id":"{}"}})", name));
    EXPECT_EQ(read(folder / "settings.json"), settings);
    // The listing reads the record again, which shows that the restored folder works as a product
    // and not just that its files look right.
    EXPECT_EQ(answer_of("product_list")[0]["id"], "alpha");
}

} // namespace
} // namespace zorva::products
