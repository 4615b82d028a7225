/*
 * Exercises the folder walk, the owning descriptor and the read and write loops against real
 * files, pipes and signals. Files are made through a small helper that itself goes through the
 * descriptor owner and the write loop, so a break there shows up in the listing and reading tests
 * too. Walks hand entries to a visitor, whose answer decides whether they go on. The pipe tests
 * depend on order: SIGPIPE is ignored first, and the end the other side is waiting on is closed
 * before its thread is joined. Expected errors are compared as text built from the errno value.
 */
#include "core/descriptor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/io_error.h"
#include "core/process.h"
#include "support/result_checks.h"
#include "support/temp_folder.h"

namespace zorva::core {
namespace {

namespace fs = std::filesystem;

// The assertions return from this helper alone, so a failed write is recorded as a failure but the
// calling test carries on.
void put(const fs::path& path, std::string_view bytes = "")
{
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.is_open());
    ASSERT_OK(write_all(file.get(), bytes));
}

// A set hides a name delivered twice, so a test that cares about repeats has to collect into a
// vector, as the mid-walk test does. If the walk fails, the failure is recorded and the names
// gathered so far are returned.
std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    EXPECT_OK(for_each_entry(folder, [&](const FolderEntry& entry) { names.insert(entry.name); }));
    return names;
}

TEST(FolderListingTest, ListsEachEntryOnceAndNeverTheDotEntries)
{
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        { "empty", {}, {} },
        { "names that begin with dots", { ".hidden", "..twice", "..." }, { ".config" } },
        { "files and folders", { "a.txt", "b" }, { "c", "d e" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder folder;
        std::set<std::string> expected;
        for (const auto& name : c.files) {
            put(folder / name);
            expected.insert(name);
        }
        for (const auto& name : c.folders) {
            fs::create_directory(folder / name);
            expected.insert(name);
        }
        // Equality rather than inclusion: a "." or ".." entry, or a missed name, makes the sets
        // differ, while "..." and "..twice" must be present.
        EXPECT_EQ(names_in(folder.path()), expected);

        // The type comes from the listing, or DT_UNKNOWN where the file system does not say.
        ASSERT_OK(for_each_entry(folder.path(), [&](const FolderEntry& entry) {
            struct stat info { };
            // The name is resolved against the folder descriptor the entry carries, and a link
            // would be judged as itself, which matches what a directory entry's type describes.
            ASSERT_EQ(::fstatat(entry.folder, entry.name, &info, AT_SYMLINK_NOFOLLOW), 0) << entry.name;
            if (entry.type != DT_UNKNOWN) {
                EXPECT_EQ(entry.type == DT_DIR, S_ISDIR(info.st_mode)) << entry.name;
            }
        }));
    }
}

TEST(FolderListingTest, AnEntryRemovedMidWalkEndsNoWalk)
{
    testing::TempFolder folder;
    std::set<std::string> created;
    for (int i = 0; i < 300; ++i) {
        std::string name = "entry-" + std::to_string(i);
        put(folder / name);
        created.insert(name);
    }
    // The first entry seen removes every other one; whether the listing still names those is the
    // file system's to say, but each name comes at most once and only a name that was there.
    std::vector<std::string> seen;
    std::string kept;
    ASSERT_OK(for_each_entry(folder.path(), [&](const FolderEntry& entry) {
        // The vector is still empty on the first call alone, so the removal runs once. 300 files
        // make it likely that the listing needs more than one batch, with some names already
        // fetched before they are unlinked.
        if (seen.empty()) {
            kept = entry.name;
            for (const auto& name : created)
                if (name != kept)
                    ::unlinkat(entry.folder, name.c_str(), 0);
        }
        seen.emplace_back(entry.name);
    }));
    std::set<std::string> unique(seen.begin(), seen.end());
    // A name delivered twice would shrink the set below the vector. The inclusion test that
    // follows needs both ranges sorted, which sets are.
    EXPECT_EQ(unique.size(), seen.size());
    EXPECT_TRUE(std::includes(created.begin(), created.end(), unique.begin(), unique.end()));
    EXPECT_EQ(names_in(folder.path()), std::set<std::string> { kept });
}

TEST(FolderListingTest, TheVisitorStopsTheWalkOrEndsItWithItsFailure)
{
    testing::TempFolder folder;
    for (const char* name : { "a", "b", "c" })
        put(folder / name);

    int visited = 0;
    // A visitor may answer a bool: the first call gives 1 < 2, true, and the walk goes on; the
    // second gives 2 < 2, false, and it stops with "c" unvisited for whichever file comes third.
    // Stopping early still counts as success.
    ASSERT_OK(for_each_entry(folder.path(), [&](const FolderEntry&) { return ++visited < 2; }));
    EXPECT_EQ(visited, 2);

    visited = 0;
    // With a visitor that returns a result, the failure ends the walk at once and comes back
    // unchanged as the walk's own.
    auto failed = for_each_entry(folder.path(), [&](const FolderEntry&) -> Result<void> {
        ++visited;
        return fail_text("stop here");
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text, "stop here");
    EXPECT_EQ(visited, 1);
}

TEST(FolderListingTest, WhatCannotBeListedFailsWithTheOsError)
{
    testing::TempFolder folder;
    put(folder / "file");
    const struct {
        fs::path path;
        int code;
    } cases[] = { { folder / "missing", ENOENT }, { folder / "file", ENOTDIR } };
    for (const auto& c : cases) {
        // The visitor must not run when the folder cannot be opened as one, so being called at all
        // is a failure.
        auto listed = for_each_entry(c.path, [](const FolderEntry&) { ADD_FAILURE(); });
        ASSERT_FALSE(listed.ok()) << c.path;
        EXPECT_EQ(listed.error().text, io_error_to_string(c.code));
    }
}

TEST(FileDescriptorTest, AFailingCloseIsReportedAndTheDescriptorIsLetGo)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[1]);
    FileDescriptor held(fds[0]);
    // Closed behind the owner's back: its own close fails, and it must not close the number again
    // (by then another file may have it).
    ASSERT_EQ(::close(fds[0]), 0);
    // Cleared so that the EBADF checked below can come from nothing but the owner's close.
    errno = 0;
    EXPECT_EQ(held.close(), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(held.is_open());
    EXPECT_EQ(held.get(), -1);

    int reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reused, 0);
    {
        // Declared before the new owner, so it is destroyed after it. Had the move left the number
        // behind, this destructor would close it a second time.
        FileDescriptor moved_from(reused);
        FileDescriptor owner(std::move(moved_from));
        EXPECT_FALSE(moved_from.is_open());
        EXPECT_EQ(owner.close(), 0);
    }
    EXPECT_EQ(::fcntl(reused, F_GETFD), -1) << "closed once, by its one owner";
}

void on_interrupt(int) { }

TEST(WriteAllTest, AFullPipeTakesEveryByteFromASlowReaderThroughInterruptions)
{
    ignore_sigpipe();
    // No SA_RESTART: every signal that lands while the write waits makes it fail with EINTR.
    struct sigaction action { };
    struct sigaction previous { };
    // The braces above zeroed the flags, so SA_RESTART is off. An empty handler is enough: SIG_IGN
    // would not interrupt the write, and the default action would end the process.
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    FileDescriptor read_end(fds[0]);
    FileDescriptor write_end(fds[1]);
    ::fcntl(write_end.get(), F_SETPIPE_SZ, 4096);

    // 256 KiB is 64 times the 4096 bytes asked for the pipe, and still four times the usual 64
    // KiB, so the write has to block and resume many times.
    std::string bytes(256 * 1024, '\0');
    // Multiples of 7 alone repeat every 256 bytes. The i / 251 term shifts the pattern: byte 0 is
    // 0, while byte 256 is 1792 + 1 = 1793, which is 1 modulo 256, so a lost or doubled block
    // shows.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);

    std::string received;
    std::thread reader([&] {
        // At up to 1000 bytes per read, 262144 bytes take at least 263 reads, about 50 ms with the
        // pauses, long enough for dozens of signals to arrive.
        char buffer[1000];
        for (;;) {
            ssize_t count = ::read(read_end.get(), buffer, sizeof buffer);
            if (count <= 0)
                return;
            received.append(buffer, static_cast<std::size_t>(count));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::atomic<bool> done = false;
    // Taken here because inside the lambda pthread_self would name the signalling thread, not the
    // one that writes.
    pthread_t writer = ::pthread_self();
    std::thread pest([&] {
        while (!done) {
            ::pthread_kill(writer, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    auto written = write_all(write_end.get(), bytes);
    // The signalling thread must be gone before the previous handler is restored, since SIGUSR1
    // ends the process by default.
    done = true;
    pest.join();
    // The reader leaves its loop at end of file, which comes only once the write end is closed;
    // joining it first would wait forever.
    write_end.reset();
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);

    // Checked after both joins: an assertion that returned earlier would destroy running threads,
    // and that calls std::terminate.
    ASSERT_OK(written);
    EXPECT_TRUE(received == bytes) << "received " << received.size() << " of " << bytes.size() << " bytes";
}

TEST(WriteAllTest, APipeWithoutAReaderFailsWithTheOsError)
{
    // Without this the write would raise SIGPIPE, whose default action ends the test process
    // before EPIPE could be reported.
    ignore_sigpipe();
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    FileDescriptor write_end(fds[1]);
    auto written = write_all(write_end.get(), "bytes");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().text, "Broken pipe (os error 32)");
}

TEST(ReadTest, ReadToEndHoldsItsBoundForFilesAndPipes)
{
    ignore_sigpipe();
    testing::TempFolder folder;
    std::string content(70'000, 'x');
    put(folder / "file", content);
    const struct {
        std::uint64_t bound;
        bool fits;
    } cases[] = { { UINT64_MAX, true }, { 70'000, true }, { 69'999, false }, { 0, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        FileDescriptor file(::open((folder / "file").c_str(), O_RDONLY | O_CLOEXEC));
        auto read = read_to_end(file.get(), c.bound);
        if (c.fits) {
            ASSERT_OK(read);
            EXPECT_TRUE(read.value() == content);
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().text, "File too large (os error 27)");
        }
    }

    // A pipe has no size to go by: the bound is met as the bytes come, and the writer is not
    // waited for past it.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    FileDescriptor read_end(fds[0]);
    FileDescriptor write_end(fds[1]);
    // 300,000 bytes exceed the 100,000 allowed plus a usual 64 KiB pipe, so the writer is still
    // blocked when the read gives up.
    std::thread writer([&] { (void)write_all(write_end.get(), std::string(300'000, 'y')); });
    auto read = read_to_end(read_end.get(), 100'000);
    // Closing the read end makes the blocked write fail with EPIPE, which lets the thread finish;
    // joining first would hang.
    read_end.reset();
    writer.join();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text, "File too large (os error 27)");
}

TEST(ReadTest, ReadAtAnswersFewerBytesOnlyAtTheEnd)
{
    testing::TempFolder folder;
    put(folder / "file", "0123456789");
    FileDescriptor file(::open((folder / "file").c_str(), O_RDONLY | O_CLOEXEC));
    const struct {
        std::uint64_t offset;
        std::size_t length;
        std::string expected;
    } cases[] = { { 0, 4, "0123" }, { 6, 10, "6789" }, { 10, 5, "" }, { 99, 1, "" }, { 3, 0, "" } };
    for (const auto& c : cases) {
        auto bytes = read_at(file.get(), c.offset, c.length);
        ASSERT_OK(bytes);
        EXPECT_EQ(bytes.value(), c.expected) << c.offset << "+" << c.length;
    }
    auto missing = read_at(-1, 0, 1);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, io_error_to_string(EBADF));
}

} // namespace
} // namespace zorva::core
