/*
 * Checks the figures behind the system commands at two levels. The parsers for processor, memory
 * and wireless output are fed fixed text, so their results are exact on any machine. The
 * fixture-based tests then send commands by name through the registry and compare the answer text,
 * where "ok " or "error " precedes the JSON. Those that touch files work below the test's own
 * folder, while live figures are held to plausible ranges.
 */
#include <unistd.h>

#include "platform/network_facts.h"
#include "platform/system_info.h"
#include "system/system_figures.h"
#include "system_fixture.h"
#include "support/result_checks.h"

namespace zorva::system {
namespace {

    using testing::SystemFixture;
    namespace fs = std::filesystem;

    TEST(ProcFigures, ReadTheAggregateProcessorLineAndTheMemoryFigures)
    {
        // Idle is the fourth figure plus the fifth, 400 + 50 = 450. The total adds the first
        // eight, 100 + 20 + 30 + 400 + 50 + 6 + 7 + 8 = 621, and leaves out the last two, 90 and
        // 10, which would otherwise be counted twice.
        auto times = platform::parse_proc_stat("cpu  100 20 30 400 50 6 7 8 90 10\ncpu0 1 2 3 4 5 6 7 8\nintr 5\n");
        ASSERT_TRUE(times);
        EXPECT_EQ(times->idle, 450U);
        EXPECT_EQ(times->total, 621U); // guest time is already inside user time
        // A line for a single core must not pass for the aggregate, and one unreadable figure
        // spoils the whole line instead of counting as zero.
        EXPECT_FALSE(platform::parse_proc_stat("cpu0 1 2 3 4\n"));
        EXPECT_FALSE(platform::parse_proc_stat("cpu  1 x 3 4\n"));

        // Each pair is idle, then total. Idle grows by 50 while the total grows by 100, so half
        // the time was busy. Two equal samples leave no time to divide by and must give zero.
        EXPECT_FLOAT_EQ(platform::cpu_percent_between({ 100, 200 }, { 150, 300 }), 50.0F);
        EXPECT_FLOAT_EQ(platform::cpu_percent_between({ 100, 200 }, { 100, 200 }), 0.0F);

        auto memory = platform::parse_proc_meminfo(
            "MemTotal:       16384000 kB\nMemFree:         1000 kB\nMemAvailable:    4096000 kB\nBuffers: 9 kB\n");
        ASSERT_TRUE(memory);
        EXPECT_EQ(memory->total_bytes, 16384000ULL * 1024);
        EXPECT_EQ(memory->available_bytes, 4096000ULL * 1024);
        // Old kernels have no MemAvailable.
        auto old = platform::parse_proc_meminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 250 kB\n");
        ASSERT_TRUE(old);
        // The estimate adds free, buffers and cached: 100 + 50 + 250 = 400 kB.
        EXPECT_EQ(old->available_bytes, 400U * 1024);
        // Without a total no percentage can be formed, so the parse yields nothing.
        EXPECT_FALSE(platform::parse_proc_meminfo("MemFree: 1 kB\n"));
    }

    TEST(SystemStatsRecord, KeepsItsKeyOrderAndSinglePrecisionForms)
    {
        // The arguments are total and available bytes: 16 GiB less 12 GiB leaves 4 GiB used, which
        // is 4096 MB and 25 percent.
        auto stats = memory_stats(16ULL << 30, 12ULL << 30);
        stats.cpu_percent = single_precision_figure(12.3F);
        EXPECT_EQ(core::write_json_text(stats),
            R"({"cpu_percent":12.3,"ram_percent":25.0,"ram_used_mb":4096,"ram_total_mb":16384})");
        // A total of zero must not reach a division; the percentage stays 0.0.
        EXPECT_EQ(core::write_json_text(memory_stats(0, 0)),
            R"({"cpu_percent":0.0,"ram_percent":0.0,"ram_used_mb":0,"ram_total_mb":0})");
        // One third in single precision is 33.333332, not the double expansion of the float.
        EXPECT_EQ(core::write_json_text(memory_stats(3, 2)),
            R"({"cpu_percent":0.0,"ram_percent":33.333332,"ram_used_mb":0,"ram_total_mb":0})");
    }

    TEST(NetshSsid, TakesTheFirstSsidLineWithAValue)
    {
        struct Case {
            std::string_view output;
            std::optional<std::string> ssid;
        };
        const Case cases[] = {
            { "    Name : Wi-Fi\r\n    SSID                   : Home Net\r\n    BSSID : aa:bb\r\n", "Home Net" },
            { "    BSSID : aa:bb:cc\r\n    SSID : cafe\r\n", "cafe" },
            { "    SSID :    \r\n    SSID : second\r\n", "second" },  // a blank value is passed over
            { "  SSID : a:b:c  \n", "a:b:c" },                         // later colons belong to the name
            { "  ssid : lower\n", std::nullopt },                       // letter case counts
            { "  SSID without colon\n", std::nullopt },
            { "There is no wireless interface on the system.\r\n", std::nullopt },
            { "", std::nullopt },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.output);
            EXPECT_EQ(parse_netsh_ssid(c.output), c.ssid);
        }
    }

    TEST(LinuxSsid, ReadsNetworkManagerAndIwOutput)
    {
        // nmcli puts a backslash before a colon or backslash inside a name, so the text My\:Net\\x
        // must come back as My:Net\x.
        EXPECT_EQ(platform::parse_nmcli_active_ssid("no:Other\nyes:My\\:Net\\\\x\n"), "My:Net\\x");
        EXPECT_EQ(platform::parse_nmcli_active_ssid("no:Other\n"), std::nullopt);
        // An active connection with an empty name counts as no name at all.
        EXPECT_EQ(platform::parse_nmcli_active_ssid("yes:\n"), std::nullopt);
        EXPECT_EQ(platform::parse_iw_ssid("phy#0\n\tInterface wlan0\n\t\tssid Cafe 5G\n\t\ttype managed\n"), "Cafe 5G");
        EXPECT_EQ(platform::parse_iw_ssid("phy#0\n\tInterface wlan0\n\t\ttype managed\n"), std::nullopt);
    }

    class SystemFigures : public SystemFixture { };

    TEST_F(SystemFigures, StatsAnswerPlausibleFigures)
    {
        auto answer = call("system_get_stats");
        ASSERT_TRUE(answer.starts_with("ok {\"cpu_percent\":")) << answer;
        // Skips the three characters of "ok " to leave plain JSON.
        auto figures = core::parse_json(answer.substr(3));
        ASSERT_OK(figures);
        EXPECT_GT(figures.value()["ram_total_mb"].get<std::uint64_t>(), 0U);
        EXPECT_LE(figures.value()["ram_used_mb"].get<std::uint64_t>(), figures.value()["ram_total_mb"].get<std::uint64_t>());
        EXPECT_GE(figures.value()["cpu_percent"].get<double>(), 0.0);
        EXPECT_LE(figures.value()["cpu_percent"].get<double>(), 100.0);
    }

    TEST_F(SystemFigures, FileSizeOfFilesFoldersAndMissingPaths)
    {
        write_file(m_folder / "five.bin", "12345");
        fs::create_directories(m_folder / "folder");
        struct Case {
            std::string path;
            std::string_view answer;
        };
        // Blanks around a path are trimmed before the lookup. Folders, missing paths and an empty
        // path answer 0, not an error.
        const Case cases[] = {
            { (m_folder / "five.bin").string(), "ok 5" },
            { " \t" + (m_folder / "five.bin").string() + "\n ", "ok 5" },
            { (m_folder / "folder").string(), "ok 0" },
            { (m_folder / "missing").string(), "ok 0" },
            { "", "ok 0" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(call("system_get_file_size", core::JsonValue { { "path", c.path } }), c.answer);
        }
    }

    TEST_F(SystemFigures, StorageSizeCountsRealFilesOnceAndSkipsFolderLinks)
    {
        auto root = m_folder / "roaming" / "ZORVA";
        // This first call has to come before the files are written, because it also proves that
        // asking for the size creates the folder.
        EXPECT_EQ(call("system_get_storage_size"), "ok 0");
        EXPECT_TRUE(fs::is_directory(root)) << "the root is created";

        write_file(root / "a.txt", "123");
        write_file(root / "one" / "two" / "deep.txt", "1234567");
        write_file(m_folder / "outside.txt", "1234567890");
        // A link back to an ancestor is not entered; a link to a file counts the file it names;
        // a dangling link counts nothing.
        fs::create_directory_symlink(root, root / "one" / "loop");
        fs::create_symlink(m_folder / "outside.txt", root / "linked.txt");
        fs::create_symlink(m_folder / "nothing", root / "dangling");
        // 3 bytes of a.txt, 7 of deep.txt and 10 reached through linked.txt make 20. Entering the
        // loop would count files again.
        EXPECT_EQ(call("system_get_storage_size"), "ok 20");
    }

    TEST_F(SystemFigures, WifiSsidNeverFails)
    {
        auto answer = call("system_get_wifi_ssid");
        EXPECT_TRUE(answer == "ok null" || answer.starts_with("ok \"")) << answer;
        // A helper that hangs is cut off at its limit and counts as no answer.
        write_file(m_folder / "bin" / "nmcli", "#!/bin/sh\nexec sleep 30\n");
        // With exec the sleep takes over the script's own process, so ending the helper ends the
        // sleep too.
        write_file(m_folder / "bin" / "iw", "#!/bin/sh\nexec sleep 30\n");
        fs::permissions(m_folder / "bin" / "nmcli", fs::perms::owner_all);
        fs::permissions(m_folder / "bin" / "iw", fs::perms::owner_all);
        // Copied into a string because the pointer from getenv may no longer hold once setenv
        // changes the variable.
        std::string old_path = std::getenv("PATH");
        setenv("PATH", ((m_folder / "bin").string() + ":" + old_path).c_str(), 1);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(platform::connected_wifi_ssid(std::chrono::milliseconds(300)), std::nullopt);
        setenv("PATH", old_path.c_str(), 1);
        // Five seconds leaves room for a slow machine yet stays far below the 30 seconds a helper
        // would sleep if nobody cut it off.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }

} // namespace
} // namespace zorva::system
