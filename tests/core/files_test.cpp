/*
 * Checks reading, atomic replacement, locking, sweeping of abandoned temporaries and path
 * questions against a real temporary folder. Most tests lay out files with plain system calls, run
 * one operation, then look at contents, inodes, modes and the full list of names, where a leftover
 * temporary would show. The write tests build on one another's rules: a write goes to a temporary
 * that is renamed into place, and a lock orders it against other writers, in threads or in another
 * process. The sweep tests set modification times back, because age, name, file type, links and a
 * held lock together decide what may go.
 */
#include "core/files.h"
#include "core/paths.h"
#include "core/temporaries.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/descriptor.h"
#include "core/io_error.h"
#include "support/result_checks.h"
#include "support/temp_folder.h"

namespace zorva::core {
namespace {

// The test framework builds a new fixture object for each test, so each starts with its own folder
// and no files from another.
class FilesTest : public ::testing::Test {
protected:
    // Writes with bare system calls, so expectations do not rest on the writer being tested. An
    // existing file is truncated in place: it keeps its inode and mode, and 0644 applies just to a
    // file this call creates.
    void put(const std::filesystem::path& path, std::string_view bytes)
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    // Sorted because a directory iterator gives no fixed order. Dot names are included, which is
    // what lets the exact comparisons catch a temporary left behind.
    std::vector<std::string> names_in(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    testing::TempFolder m_folder;
};

TEST_F(FilesTest, ReadsTextOnlyWhenItIsUtf8)
{
    struct Case {
        std::string_view name;
        std::string_view bytes;
        // The expected failure text, or nothing when the bytes must come back as text unchanged.
        std::optional<std::string_view> error;
    };
    const Case cases[] = {
        { "empty", "", std::nullopt },
        { "bom", "\xEF\xBB\xBFhi\r\n", std::nullopt }, // the byte-order mark and CRLF stay
        { "euro", "\xE2\x82\xAC 5", std::nullopt }, { "latin1", "caf\xE9", kInvalidUtf8Text },
        { "cut", "\xE2\x82", kInvalidUtf8Text }, // a sequence cut off by the end of the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = m_folder / c.name;
        put(path, c.bytes);
        auto text = read_file_text(path);
        if (c.error) {
            ASSERT_FALSE(text.ok());
            EXPECT_EQ(text.error().text, *c.error);
            // The same bytes must still be readable raw: the UTF-8 check belongs to the text
            // reader, and a refusal says nothing about the file being unreadable.
            auto bytes = read_file_bytes(path);
            ASSERT_OK(bytes);
            EXPECT_EQ(bytes.value(), c.bytes);
        } else {
            ASSERT_OK(text);
            EXPECT_EQ(text.value(), c.bytes);
        }
    }
}

TEST_F(FilesTest, ReadFailuresAnswerTheOsErrorText)
{
    auto missing = read_file_text(m_folder / "missing.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");

    auto folder = read_file_bytes(m_folder.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().text, "Is a directory (os error 21)");
}

TEST_F(FilesTest, ReadIfExistsTreatsUnreadableMetadataAsMissing)
{
    auto missing = read_file_text_if_exists(m_folder / "missing.json");
    ASSERT_OK(missing);
    EXPECT_FALSE(missing.value().has_value());

    // The link itself exists but its target does not, so looking up its metadata through the link
    // finds nothing and the answer is an empty optional, not an error.
    std::filesystem::create_symlink(m_folder / "nowhere", m_folder / "dangling");
    auto dangling = read_file_text_if_exists(m_folder / "dangling");
    ASSERT_OK(dangling);
    EXPECT_FALSE(dangling.value().has_value());

    put(m_folder / "present.json", "{}");
    auto present = read_file_text_if_exists(m_folder / "present.json");
    ASSERT_OK(present);
    EXPECT_EQ(present.value(), std::optional<std::string>("{}"));

    // A folder has metadata, so it is read, and the read fails.
    auto folder = read_file_text_if_exists(m_folder.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().text, "Is a directory (os error 21)");
}

TEST_F(FilesTest, AtomicWriteReplacesContentAndLeavesNoTemporaryFile)
{
    auto path = m_folder / "store.json";
    // The longer text goes first, so that a write over the old bytes without truncation would
    // leave a tail behind "second".
    ASSERT_OK(write_file_atomic(path, "first version, longer than the second"));
    ASSERT_OK(write_file_atomic(path, "second"));
    EXPECT_EQ(read_file_bytes(path).value(), "second");
    ASSERT_OK(write_file_atomic(path, ""));
    // Empty content must produce an empty file, not be taken for "nothing to write".
    EXPECT_EQ(read_file_bytes(path).value(), "");
    EXPECT_EQ(names_in(m_folder.path()), std::vector<std::string> { "store.json" });
}

TEST_F(FilesTest, AtomicWriteKeepsPermissionsAndFollowsLinks)
{
    auto path = m_folder / "secret.json";
    put(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_OK(write_file_atomic(path, "new"));
    // The mask 07777 drops the file type from the mode and keeps the permission, set-id and sticky
    // bits, so the comparison covers exactly what chmod set.
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    auto link = m_folder / "link.json";
    std::filesystem::create_symlink(path, link);
    ASSERT_OK(write_file_atomic(link, "through the link"));
    // Renaming onto the link's own path would turn it into a regular file and leave the target
    // with "new". The target has to be found first and replaced where it lies.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file_bytes(path).value(), "through the link");
}

TEST_F(FilesTest, AtomicWriteRefusesAReadOnlyFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    auto path = m_folder / "read-only.txt";
    put(path, "kept");
    // Renaming over a file needs write permission on the folder, not on the file, so the rename
    // alone would succeed here. The refusal has to come from looking at the file's own mode.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    auto written = write_file_atomic(path, "replaced");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().text, "Permission denied (os error 13)");
    EXPECT_EQ(read_file_bytes(path).value(), "kept");
}

TEST_F(FilesTest, AtomicWriteFailureLeavesTargetAndFolderAsTheyWere)
{
    auto missing_folder = write_file_atomic(m_folder / "absent" / "file.json", "x");
    ASSERT_FALSE(missing_folder.ok());
    EXPECT_EQ(missing_folder.error().text, "No such file or directory (os error 2)");

    // Renaming a file over a folder fails after the temporary file was written.
    std::filesystem::create_directory(m_folder / "taken");
    // Even an empty folder cannot be replaced by a file. The two name checks afterwards show that
    // the temporary was cleaned up, and that nothing was put inside the folder instead.
    auto over_folder = write_file_atomic(m_folder / "taken", "x");
    ASSERT_FALSE(over_folder.ok());
    EXPECT_EQ(over_folder.error().text, "Is a directory (os error 21)");
    EXPECT_EQ(names_in(m_folder.path()), std::vector<std::string> { "taken" });
    EXPECT_TRUE(std::filesystem::is_empty(m_folder / "taken"));
}

TEST_F(FilesTest, ConditionalWriteWritesOnlyWhatTheDecisionAccepts)
{
    auto path = m_folder / "note.md";
    // Keeps what each decision was shown, in call order, so the test can tell a missing file (no
    // value) from an empty one (an empty string).
    std::vector<std::optional<std::string>> seen;
    auto decline = [&](const std::optional<std::string>& current) {
        seen.push_back(current);
        return false;
    };
    auto accept_start = [&](const std::optional<std::string>& current) {
        seen.push_back(current);
        return current == "start";
    };

    // No file: the decision sees none, and a refusal makes none.
    auto absent = write_file_atomic_if(path, "made", decline);
    ASSERT_OK(absent);
    EXPECT_FALSE(absent.value());
    EXPECT_TRUE(names_in(m_folder.path()).empty());

    put(path, "start");
    struct stat before { };
    // Taken after the file is put in place, to compare with after the refusal: a replacement by
    // rename would bring a different inode even if the bytes were equal.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    auto refused = write_file_atomic_if(path, "other", decline);
    ASSERT_OK(refused);
    EXPECT_FALSE(refused.value());
    struct stat after { };
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Refused: the very file stays, untouched, and no temporary is left beside it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(names_in(m_folder.path()), std::vector<std::string> { "note.md" });

    // The outer result tells whether the operation failed, the inner bool whether the decision let
    // it write. Here both are positive; a refusal is ok with false.
    auto written = write_file_atomic_if(path, "next", accept_start);
    ASSERT_OK(written);
    EXPECT_TRUE(written.value());
    EXPECT_EQ(read_file_bytes(path).value(), "next");
    // One entry per decision so far: no value for the absent file, "start" for the refused write
    // and "start" for the accepted one. More entries would mean a decision was asked twice.
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>> { std::nullopt, "start", "start" }));

    auto on_folder = write_file_atomic_if(m_folder.path(), "x", accept_start);
    ASSERT_FALSE(on_folder.ok());
    EXPECT_EQ(on_folder.error().text, "Is a directory (os error 21)");
}

// Two writers that both read the file before either writes would both accept it. Each contender,
// once it has read, says so on its pipe and waits (up to a bound) to hear the other has read too:
// without a lock ordering them they meet and both write; with it, the second reads only after the
// first has replaced the file.
struct Contender {
    int tell; // write end: "I have read"
    int hear; // read end: the other's word

    // True only if this contender's text was written. A refusal by the decision and an outright
    // failure both count as not having won.
    bool save(const std::filesystem::path& path, std::string_view text) const
    {
        auto wrote = write_file_atomic_if(path, text, [this](const std::optional<std::string>& current) {
            char byte = 1;
            (void)!::write(tell, &byte, 1);
            // With the lock in force, the first contender hears nothing, because the other has not
            // read yet, and goes on after 500 ms. The second then finds the first's byte already
            // in its pipe and does not wait. Without the bound the first would wait forever while
            // holding the lock.
            pollfd other { hear, POLLIN, 0 };
            if (::poll(&other, 1, 500) > 0)
                (void)!::read(hear, &byte, 1);
            // Judged on the content read before the wait. The second contender has read the
            // first's text, so it answers false.
            return current == "start";
        });
        return wrote.ok() && wrote.value();
    }
};

// Owns all four descriptors, while the contenders carry bare copies of the numbers. It must
// therefore outlive both contenders, which is why the tests join or finish them before it goes out
// of scope.
struct Pipes {
    // Starting at -1 means that, if a pipe cannot be made, the destructor's close fails with EBADF
    // instead of hitting some other open descriptor.
    int first[2] { -1, -1 };
    int second[2] { -1, -1 };
    Pipes()
    {
        EXPECT_EQ(::pipe(first), 0);
        EXPECT_EQ(::pipe(second), 0);
    }
    ~Pipes()
    {
        for (int fd : { first[0], first[1], second[0], second[1] })
            ::close(fd);
    }
    // The ends are crossed: this one writes to the first pipe and listens on the second, and the
    // other does the reverse. Two contenders on the same side would hear themselves.
    Contender one() const { return { first[1], second[0] }; }
    Contender two() const { return { second[1], first[0] }; }
};

TEST_F(FilesTest, ConditionalWritesRacingOnOneFileLetExactlyOneWin)
{
    auto path = m_folder / "note.md";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        put(path, "start");
        // New for each round: the second contender's byte is sent after the first has stopped
        // listening and stays unread, so reused pipes would carry a false word into the next
        // round.
        Pipes pipes;
        std::atomic<bool> won_one = false;
        std::atomic<bool> won_two = false;
        std::thread one([&] { won_one = pipes.one().save(path, "one"); });
        std::thread two([&] { won_two = pipes.two().save(path, "two"); });
        one.join();
        two.join();
        // Different values mean exactly one win: both true would be a lost update, both false a
        // write that nobody got through.
        EXPECT_NE(won_one.load(), won_two.load());
        EXPECT_EQ(read_file_bytes(path).value(), won_one ? "one" : "two");
    }

    // The same between two processes.
    put(path, "start");
    Pipes pipes;
    // Both processes keep copies of all pipe ends, so one of them exiting does not cut the other's
    // poll short with a hang-up.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit: returning would run the rest of the test and the
    // fixture's destructors in a second process, on the same folder. Its exit code carries the
    // outcome, 1 for a win and 0 for none.
    if (child == 0)
        ::_exit(pipes.two().save(path, "child") ? 1 : 0);
    bool parent_won = pipes.one().save(path, "parent");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to read, so this has to hold before the win is
    // worked out.
    ASSERT_TRUE(WIFEXITED(status));
    bool child_won = WEXITSTATUS(status) == 1;
    EXPECT_NE(parent_won, child_won);
    EXPECT_EQ(read_file_bytes(path).value(), parent_won ? "parent" : "child");
    EXPECT_EQ(names_in(m_folder.path()), std::vector<std::string> { "note.md" });
}

TEST_F(FilesTest, APlainWriteLandsAfterAConditionalWriteNeverInsideIt)
{
    auto path = m_folder / "note.md";
    put(path, "start");
    std::atomic<bool> plain_done = false;
    std::thread plain;
    auto wrote = write_file_atomic_if(path, "conditional", [&](const std::optional<std::string>& current) {
        // Started from inside the decision, when the conditional write has read the file but not
        // yet replaced it, the very gap a plain write must not slip into.
        plain = std::thread([&] {
            EXPECT_TRUE(write_file_atomic(path, "plain").ok());
            plain_done = true;
        });
        // A plain write that took no lock would land here, and the rename below would undo it.
        for (int wait = 0; wait < 100 && !plain_done; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return current == "start";
    });
    // Joined after the conditional write has returned and let go of its lock; a join inside the
    // decision would deadlock, as the plain write waits for that lock. It also comes before the
    // assertion, since leaving with a joinable thread calls std::terminate.
    plain.join();
    ASSERT_OK(wrote);
    EXPECT_TRUE(wrote.value());
    // The plain write waits out the decision's 200 ms and the rename, then replaces "conditional".
    // Finding "conditional" here would mean its text had been overwritten unseen.
    EXPECT_EQ(read_file_bytes(path).value(), "plain");
}

TEST_F(FilesTest, ALockIsTakenOnTheFileNowAtThePath)
{
    auto path = m_folder / "note.md";
    put(path, "old");
    // The result holds an optional descriptor: the outer layer reports failure, the inner one is
    // empty when there is no file to lock. The lock lasts as long as the descriptor stays open.
    auto held = lock_file(path);
    ASSERT_OK(held);
    ASSERT_TRUE(held.value().has_value());

    // Refused although the same process holds the lock, so the lock belongs to the opened file and
    // not to the process. That is what lets it order threads as well. After 30 ms the wait ends
    // with EAGAIN.
    auto taken = lock_file(path, std::chrono::milliseconds(30));
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().text, "Resource temporarily unavailable (os error 11)");

    // A waiter that opened the old file before it was replaced ends up holding the new one.
    std::optional<FileDescriptor> waiter;
    std::thread waiting([&] {
        auto locked = lock_file(path);
        // A failure leaves the outer variable empty, and the test notices that after the join.
        // Reading it earlier would race with this assignment.
        if (locked.ok() && locked.value())
            waiter = std::move(*locked.take_value());
    });
    // Once the waiter has the old file open, it is waiting for its lock.
    auto open_on_path = [&] {
        // Each entry in /proc/self/fd is a link to what that descriptor has open. The test's own
        // lock accounts for one match, so two means the waiter has opened the file as well.
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            // A descriptor may close between being listed and being read. The error overload then
            // yields an empty path, which does not match, instead of throwing.
            std::error_code error;
            count += std::filesystem::read_symlink(entry.path(), error) == path ? 1 : 0;
        }
        return count;
    };
    // Polls for at most about five seconds; the assertion below then separates a waiter that never
    // opened the file from a wrong lock later on.
    for (int wait = 0; wait < 5000 && open_on_path() < 2; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(open_on_path(), 2);
    auto replacement = m_folder / "replacement";
    put(replacement, "new");
    // The path now names another inode, while both the held descriptor and the waiter still refer
    // to the old file.
    ASSERT_EQ(::rename(replacement.c_str(), path.c_str()), 0);
    // Closing the descriptor frees the old file's lock and the waiter gets it. It must then notice
    // that the path leads elsewhere and lock again, or it would guard a file that nobody else can
    // reach.
    held.value().reset();
    waiting.join();
    ASSERT_TRUE(waiter.has_value());
    struct stat locked { };
    struct stat there { };
    ASSERT_EQ(::fstat(waiter->get(), &locked), 0);
    ASSERT_EQ(::stat(path.c_str(), &there), 0);
    // Equal inodes show that the lock is on "new"; a waiter content with the old file would differ
    // here.
    EXPECT_EQ(locked.st_ino, there.st_ino);

    std::filesystem::remove(path);
    auto gone = lock_file(path);
    ASSERT_OK(gone);
    EXPECT_FALSE(gone.value().has_value());
}

// Sets the change time of the path (not of a link's target) back by `seconds`.
void age(const std::filesystem::path& path, long seconds)
{
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time, moved back from now. AT_SYMLINK_NOFOLLOW below makes this work on a link
    // whose target must stay untouched.
    timespec times[2] = { { 0, UTIME_OMIT }, { ::time(nullptr) - seconds, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The same for everything below the path, and then the path itself.
void age_tree(const std::filesystem::path& path, long seconds)
{
    namespace fs = std::filesystem;
    // Asks about the path itself, so a link to a folder is aged as a link and the tree behind it
    // is not entered.
    if (fs::is_directory(fs::symlink_status(path)))
        for (const auto& entry : fs::directory_iterator(path))
            age_tree(entry.path(), seconds);
    age(path, seconds);
}

constexpr long kHours = 2 * 3600; // well past the sweep's age

// The sweep takes only regular files named exactly as the atomic writer names them, once they
// are clearly abandoned, and never reaches through a linked folder.
TEST_F(FilesTest, RemovesOnlyItsOwnAbandonedTemporaryFiles)
{
    namespace fs = std::filesystem;
    // Lies beside "store", not in it, so any change here means a sweep went through a link.
    fs::path outside = m_folder / "outside";
    fs::create_directories(outside);
    put(outside / "keep.txt", "keep");
    // Set by the one case that needs it and closed by the loop after the sweep, because the lock
    // has to survive until the sweep has looked.
    int held = -1; // a writer's descriptor, locked as the writer locks it
    struct Case {
        std::string_view name;
        // Lays out the case inside its own folder. Ageing comes after the writing in each, since
        // writing sets the modification time to now.
        std::function<void(const fs::path& folder)> place;
        std::string_view swept; // the folder the sweep is given, below the case's folder
        std::string_view checked; // the path that must go or stay
        bool removed;
    };
    const Case cases[] = {
        { "our abandoned temporary",
            [&](const fs::path& folder) {
                put(folder / ".zorva-tmp-Ab12Cd", "partial");
                age(folder / ".zorva-tmp-Ab12Cd", kHours);
            },
            ".", ".zorva-tmp-Ab12Cd", true },
        { "a folder with the name, written in seconds ago",
            [&](const fs::path& folder) {
                fs::create_directories(folder / ".zorva-tmp-dir001");
                put(folder / ".zorva-tmp-dir001" / "new.txt", "just written");
                // Adding new.txt renewed the folder's own time, so it is set back here. The folder
                // looks old while its content is fresh, and the file must survive.
                age(folder / ".zorva-tmp-dir001", kHours);
            },
            ".", ".zorva-tmp-dir001/new.txt", false },
        { "a folder with the name, all of it old",
            [&](const fs::path& folder) {
                fs::create_directories(folder / ".zorva-tmp-dir002");
                put(folder / ".zorva-tmp-dir002" / "old.txt", "old");
                // Nothing recent is left to protect this one: it stays because this sweep takes
                // regular files, whatever a folder's name or age.
                age_tree(folder / ".zorva-tmp-dir002", kHours);
            },
            ".", ".zorva-tmp-dir002", false },
        { "a member's file that begins with the prefix",
            [&](const fs::path& folder) {
                put(folder / ".zorva-tmp-notes.md", "mine");
                age(folder / ".zorva-tmp-notes.md", kHours);
            },
            ".", ".zorva-tmp-notes.md", false },
        { "names that are not exactly ours",
            [&](const fs::path& folder) {
                // In order: no suffix, five characters, seven, an underscore among six, and the
                // prefix not at the start. Only letters and digits, exactly six of them, right
                // after a leading prefix make the name ours. The loop checks just the last name;
                // the others are compared once it is done.
                for (auto name : { ".zorva-tmp-", ".zorva-tmp-Ab12C", ".zorva-tmp-Ab12Cd7",
                         ".zorva-tmp-Ab_2Cd", "data.zorva-tmp-Ab12Cd" }) {
                    put(folder / name, "not ours");
                    age(folder / name, kHours);
                }
            },
            ".", "data.zorva-tmp-Ab12Cd", false },
        { "a temporary inside a folder reached through a link",
            [&](const fs::path& folder) {
                fs::create_directories(folder / "elsewhere");
                put(folder / "elsewhere" / ".zorva-tmp-Ab12Cd", "reached through docs");
                age(folder / "elsewhere" / ".zorva-tmp-Ab12Cd", kHours);
                fs::create_directory_symlink(folder / "elsewhere", folder / "docs");
            },
            "docs", "elsewhere/.zorva-tmp-Ab12Cd", false },
        { "a link with our name",
            [&](const fs::path& folder) {
                fs::create_symlink(outside / "keep.txt", folder / ".zorva-tmp-Lnk001");
                // Ages the link and not its target, so what spares it is being a link, not looking
                // recent.
                age(folder / ".zorva-tmp-Lnk001", kHours);
            },
            ".", ".zorva-tmp-Lnk001", false },
        { "a temporary with a second link",
            [&](const fs::path& folder) {
                put(folder / ".zorva-tmp-Hard01", "linked");
                // Both names share one inode and so one age. With a second name the file is no
                // longer just a writer's leftover, and the temporary name must stay too.
                fs::create_hard_link(folder / ".zorva-tmp-Hard01", folder / "kept-name.txt");
                age(folder / ".zorva-tmp-Hard01", kHours);
            },
            ".", ".zorva-tmp-Hard01", false },
        { "a writer stalled past a minute",
            [&](const fs::path& folder) {
                put(folder / ".zorva-tmp-Slow01", "partial");
                // Two minutes is too recent to be called abandoned, even though no lock is held on
                // this one.
                age(folder / ".zorva-tmp-Slow01", 120);
            },
            ".", ".zorva-tmp-Slow01", false },
        { "a writer stalled for hours, still holding its temporary",
            [&](const fs::path& folder) {
                put(folder / ".zorva-tmp-Slow02", "partial");
                age(folder / ".zorva-tmp-Slow02", kHours);
                // Opened without truncating or writing, so the old modification time stays and the
                // lock is what keeps the file. LOCK_NB makes a conflict fail the case instead of
                // hanging it.
                held = ::open((folder / ".zorva-tmp-Slow02").c_str(), O_WRONLY | O_CLOEXEC);
                ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
            },
            ".", ".zorva-tmp-Slow02", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = m_folder / "store" / c.name;
        fs::create_directories(folder);
        // Must run before the sweep and may set the held descriptor through its capture, so
        // placing and sweeping cannot be split into separate loops.
        c.place(folder);
        remove_stale_temporaries(folder / c.swept);
        // Looks at the path itself: a link whose target is gone would otherwise count as removed.
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / c.checked)), !c.removed);
        // Closing frees the lock, and the reset keeps later cases from closing a number that may
        // by then belong to another file.
        if (held >= 0) {
            ::close(held);
            held = -1;
        }
    }
    EXPECT_EQ(names_in(m_folder / "store" / "names that are not exactly ours"),
        (std::vector<std::string> { ".zorva-tmp-", ".zorva-tmp-Ab12C", ".zorva-tmp-Ab12Cd7",
            ".zorva-tmp-Ab_2Cd", "data.zorva-tmp-Ab12Cd" }));
    EXPECT_EQ(names_in(outside), std::vector<std::string> { "keep.txt" });
    // An absent folder must be tolerated without throwing, which a sweep given a store that was
    // not yet made relies on.
    remove_stale_temporaries(m_folder / "absent"); // nothing to do, nothing fails
}

// A writer's own temporary, cut short, is one the sweep takes once it is old.
TEST_F(FilesTest, SweepsWhatTheAtomicWriterLeaves)
{
    namespace fs = std::filesystem;
    fs::path folder = m_folder / "store";
    fs::create_directories(folder);
    fs::create_directory(folder / "taken");
    // The folder in the way makes the rename fail after the temporary is written. The writer
    // cleans up after itself, so the sweep below has just the hand-made leftover to deal with.
    ASSERT_FALSE(write_file_atomic(folder / "taken", "x").ok()); // removes its own temporary
    // mkostemp overwrites the six X characters in place, so it needs a writable string, which
    // afterwards holds the real path.
    std::string temporary = (folder / fmt::format("{}XXXXXX", kTemporaryPrefix)).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // what a crash before the rename leaves
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Ties the name test to what mkostemp really produces: if the two drifted apart, leftovers
    // would pile up without the sweep recognising them.
    EXPECT_TRUE(is_temporary_name(fs::path(temporary).filename().string()));
    age(temporary, kHours);
    remove_stale_temporaries(folder);
    EXPECT_EQ(names_in(folder), std::vector<std::string> { "taken" });
}

// Folders a crash left part-made go only when they are ours by name and nothing in them changed
// for a long while; nothing is followed through a link.
TEST_F(FilesTest, RemovesOnlyAbandonedFoldersOfOurs)
{
    namespace fs = std::filesystem;
    fs::path outside = m_folder / "outside";
    fs::create_directories(outside / "inner");
    put(outside / "inner" / "keep.txt", "keep");
    // Aged as a whole, so that recent times cannot be what protects it: a sweep that followed a
    // link in here would find nothing to hold it back.
    age_tree(outside, kHours);
    struct Case {
        std::string_view name;
        std::function<void(const fs::path& folder)> place;
        std::string_view swept;
        std::string_view checked;
        bool removed;
    };
    const Case cases[] = {
        { "ours, all of it old, links inside",
            [&](const fs::path& folder) {
                fs::create_directories(folder / ".ours-Ab12Cd" / "deep");
                put(folder / ".ours-Ab12Cd" / "deep" / "f", "old");
                // Deleting this tree has to remove the link itself and not descend into its
                // target; the final check on "inner" covers that.
                fs::create_directory_symlink(outside, folder / ".ours-Ab12Cd" / "deep" / "out");
                age_tree(folder / ".ours-Ab12Cd", kHours);
            },
            ".", ".ours-Ab12Cd", true },
        { "ours, a file deep inside written just now",
            [&](const fs::path& folder) {
                fs::create_directories(folder / ".ours-Ab12Cd" / "deep");
                put(folder / ".ours-Ab12Cd" / "deep" / "f", "old");
                age_tree(folder / ".ours-Ab12Cd", kHours);
                // Rewriting an existing file renews the file's own time but not that of any folder
                // above it, as no entry was added. The sweep sees this only if it looks at files
                // all the way down.
                put(folder / ".ours-Ab12Cd" / "deep" / "f", "rewritten");
            },
            ".", ".ours-Ab12Cd", false },
        { "ours, touched within the hour",
            [&](const fs::path& folder) {
                fs::create_directories(folder / ".ours-Ab12Cd");
                // Ten minutes, 600 seconds, is not long enough for a folder to count as abandoned.
                age(folder / ".ours-Ab12Cd", 600);
            },
            ".", ".ours-Ab12Cd", false },
        { "a name the maker does not give",
            [&](const fs::path& folder) {
                // Old enough to go, but "notes" has five characters after the prefix where the
                // name test wants six.
                fs::create_directories(folder / ".ours-notes");
                age_tree(folder / ".ours-notes", kHours);
            },
            ".", ".ours-notes", false },
        { "a link with our name",
            [&](const fs::path& folder) {
                fs::create_directory_symlink(outside, folder / ".ours-Lnk001");
                age(folder / ".ours-Lnk001", kHours);
            },
            ".", ".ours-Lnk001", false },
        { "a file with our name",
            [&](const fs::path& folder) {
                put(folder / ".ours-File01", "x");
                // Old and rightly named, yet a regular file: this sweep takes folders, the mirror
                // of the file sweep.
                age(folder / ".ours-File01", kHours);
            },
            ".", ".ours-File01", false },
        { "inside a folder reached through a link",
            [&](const fs::path& folder) {
                fs::create_directories(folder / "real" / ".ours-Ab12Cd");
                // Everything about this folder would allow its removal; it is spared because the
                // sweep was given the link "linked" and not "real".
                age_tree(folder / "real" / ".ours-Ab12Cd", kHours);
                fs::create_directory_symlink(folder / "real", folder / "linked");
            },
            "linked", "real/.ours-Ab12Cd", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = m_folder / "store" / c.name;
        fs::create_directories(folder);
        c.place(folder);
        // The caller decides which names are its own. The same six-character test is used here
        // with another prefix, so this sweep leaves the atomic writer's temporaries to the other
        // one.
        remove_stale_temporary_folders(
            folder / c.swept, [](std::string_view name) { return is_temporary_name(name, ".ours-"); });
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / c.checked)), !c.removed);
    }
    EXPECT_EQ(names_in(outside / "inner"), std::vector<std::string> { "keep.txt" });
}

// Containment is decided on resolved paths, and parts that do not exist yet must still get an
// answer, since a file about to be created has to be tested too.
TEST_F(FilesTest, ResolvesLinksBeforeTheContainmentTest)
{
    namespace fs = std::filesystem;
    auto base = m_folder / "base";
    fs::create_directories(base / "inner");
    fs::create_directories(m_folder / "elsewhere");
    fs::create_directory_symlink(m_folder / "elsewhere", base / "out");
    // A relative target is read from the folder holding the link, so this leads to base/inner and
    // stays inside.
    fs::create_directory_symlink("inner", base / "in");
    fs::create_directory_symlink(base, m_folder / "base-link");
    struct Case {
        fs::path full;
        fs::path base;
        bool inside;
    };
    // Two cases defeat a comparison of plain text: "inner/../../f" begins with the base but climbs
    // out to its parent, and "basement" begins with the same letters while being a sibling.
    // "out/f" looks inside and resolves into "elsewhere".
    const Case cases[] = {
        { base / "inner" / "f", base, true },
        { base / "in" / "f", base, true },
        { base / "missing" / "deeper", base, true },
        { base / "out" / "f", base, false },
        { base / "inner" / ".." / ".." / "f", base, false },
        { base / "f", m_folder / "base-link", true }, // the base itself may be reached through a link
        { m_folder / "base-link" / "out" / "f", base, false },
        { m_folder / "basement", base, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full.string());
        auto inside = resolves_within(c.full, c.base);
        ASSERT_OK(inside);
        EXPECT_EQ(inside.value(), c.inside);
    }
}

TEST_F(FilesTest, KindTestsFollowLinksAndNameNothingWithANul)
{
    namespace fs = std::filesystem;
    fs::create_directories(m_folder / "folder");
    put(m_folder / "file", "x");
    fs::create_symlink(m_folder / "file", m_folder / "to-file");
    fs::create_directory_symlink(m_folder / "folder", m_folder / "to-folder");
    fs::create_symlink(m_folder / "missing", m_folder / "dangling");
    // A FIFO exists but is neither a folder nor a regular file, so a file test written as "exists
    // and is no folder" would give the wrong answer.
    ASSERT_EQ(::mkfifo((m_folder / "fifo").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        bool exists;
        bool folder;
        bool file;
        // Whether the name itself is there, without following a link. It differs from the first
        // answer for the dangling link alone.
        bool exists_itself;
    };
    // "file/below" makes the system answer ENOTDIR, not ENOENT, and that too must come out as
    // plain false. In the last case the length 5 keeps the leading NUL in the string, which a bare
    // literal would end at.
    const Case cases[] = {
        { m_folder / "folder", true, true, false, true },
        { m_folder / "file", true, false, true, true },
        { m_folder / "to-file", true, false, true, true },
        { m_folder / "to-folder", true, true, false, true },
        { m_folder / "dangling", false, false, false, true },
        { m_folder / "fifo", true, false, false, true }, // neither kind
        { m_folder / "missing", false, false, false, false },
        { m_folder / "file" / "below", false, false, false, false },
        // The system would stop reading at the NUL and so test "file" instead.
        { fs::path((m_folder / "file").string() + std::string("\0tail", 5)), false, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(path_exists(c.path), c.exists);
        EXPECT_EQ(is_folder(c.path), c.folder);
        EXPECT_EQ(is_file(c.path), c.file);
        EXPECT_EQ(exists_no_follow(c.path), c.exists_itself);
    }
}

TEST_F(FilesTest, CreateDirectoriesMakesMissingParents)
{
    auto deep = m_folder / "a" / "b" / "c";
    // Qualified because the argument is a std::filesystem::path: an unqualified call would also
    // bring in the standard function of the same name through argument-dependent lookup.
    ASSERT_OK(core::create_directories(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_OK(core::create_directories(deep)); // already there
    // The trailing slash adds an empty last component, which must not be taken for one more folder
    // to make.
    EXPECT_OK(core::create_directories(m_folder / "a/b/c/"));

    put(m_folder / "file", "x");
    // A folder already in place is a success, but a file there is not. The errors differ by
    // position: a file at the end gives EEXIST, one in the middle of the path ENOTDIR.
    auto over_file = core::create_directories(m_folder / "file");
    ASSERT_FALSE(over_file.ok());
    EXPECT_EQ(over_file.error().text, "File exists (os error 17)");
    auto under_file = core::create_directories(m_folder / "file" / "child");
    ASSERT_FALSE(under_file.ok());
    EXPECT_EQ(under_file.error().text, "Not a directory (os error 20)");
}

// Walks and sweeps list folders they hold open: the listing must leave that descriptor usable.
TEST_F(FilesTest, AFolderListingNamesTheEntriesAndLeavesTheDescriptorOpen)
{
    put(m_folder / "a", "x");
    ASSERT_OK(core::create_directories(m_folder / "b"));
    FileDescriptor folder(::open(m_folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.is_open());
    // The second round proves that a listing starts from the beginning. Duplicated descriptors
    // share one read position, so without a rewind the first round would leave it at the end and
    // the second would find nothing.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto listing = FolderListing::open(folder.get());
        ASSERT_OK(listing);
        std::vector<std::string> names;
        for (;;) {
            // Three outcomes: a failure, a name, or success without a name at the end of the
            // listing. The dot entries are not among the names, as the exact comparison below
            // shows.
            auto name = listing.value().next();
            ASSERT_OK(name);
            if (!name.value())
                break;
            names.emplace_back(name.value());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string> { "a", "b" }));
    }
    struct stat info { };
    // Both listings are destroyed by now, so a successful lookup through the descriptor shows that
    // neither closed it.
    EXPECT_EQ(::fstatat(folder.get(), "a", &info, 0), 0);

    // A descriptor that is not open must be refused when the listing is opened, not at the first
    // entry.
    auto closed = FolderListing::open(-1);
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().text, "Bad file descriptor (os error 9)");
}

} // namespace
} // namespace zorva::core
