/*
 * Checks the network snapshot from its text helpers up to the whole command. Table tests cover
 * recognising IPv4 addresses, finding a DNS server in ipconfig or resolver text, and decoding and
 * masking the body of a public address service. The command tests point
 * ZORVA_PUBLIC_IP_SERVICE_URL at a small loopback server running on its own thread, then read the
 * JSON answer. The server has to be constructed before the variable is set, because its port is
 * only known then.
 */
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "system/network_snapshot.h"
#include "system_fixture.h"
#include "support/result_checks.h"

namespace zorva::system {
namespace {

    using testing::SystemFixture;

    TEST(Ipv4Address, AcceptsOnlyFourPlainDecimalNumbers)
    {
        struct Case {
            std::string_view text;
            bool ipv4;
        };
        const Case cases[] = {
            { "192.168.1.1", true },
            { "0.0.0.0", true },
            { "255.255.255.255", true },
            { "256.1.1.1", false },
            { "010.0.0.1", false }, // a leading zero
            { "1.2.3", false },
            { "1.2.3.4.5", false },
            { "1..3.4", false },
            { "+1.2.3.4", false },
            { " 1.2.3.4", false },
            { "fe80::1", false },
            { "", false },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(is_ipv4_address(c.text), c.ipv4);
        }
    }

    TEST(DnsLine, NamesTheKnownPublicResolvers)
    {
        struct Case {
            std::string_view address;
            std::string_view line;
        };
        // An address outside the known ones comes back unchanged, without a name in brackets.
        const Case cases[] = {
            { "1.1.1.1", "1.1.1.1 (Cloudflare)" },
            { "1.0.0.1", "1.0.0.1 (Cloudflare)" },
            { "8.8.8.8", "8.8.8.8 (Google)" },
            { "8.8.4.4", "8.8.4.4 (Google)" },
            { "9.9.9.9", "9.9.9.9 (Quad9)" },
            { "149.112.112.112", "149.112.112.112 (Quad9)" },
            { "192.168.1.1", "192.168.1.1" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.address);
            EXPECT_EQ(dns_line_of(c.address), c.line);
        }
    }

    TEST(IpconfigScan, FindsTheFirstIpv4DnsServer)
    {
        struct Case {
            std::string_view name;
            std::string_view output;
            std::optional<std::string> server;
        };
        const Case cases[] = {
            { "labelled line", "   DNS Servers . . . . . . . . . . . : 1.1.1.1\r\n", "1.1.1.1" },
            { "any letter case", "   DNS SERVERS . . . : 8.8.4.4\r\n", "8.8.4.4" },
            { "ipv6 then an indented ipv4",
                "   DNS Servers . . . : fec0:0:0:ffff::1%1\r\n                       8.8.8.8\r\n", "8.8.8.8" },
            { "a second ipv6 line ends the list",
                "   DNS Servers . : fe80::1\r\n                   fe80::2\r\n                   9.9.9.9\r\n"
                "   NetBIOS : Enabled\r\n   DNS Servers . : 192.168.1.1\r\n",
                "192.168.1.1" },
            { "an empty line keeps the list open", "   DNS Servers . : fe80::1\r\n\r\n    10.0.0.1\r\n", "10.0.0.1" },
            { "a leading zero is no address", "   DNS Servers . : 010.0.0.1\r\n", std::nullopt },
            { "the value ends at the next colon", "   DNS Servers : 1.2.3.4:53\n", "1.2.3.4" },
            { "another language", "   Serveurs DNS . : 1.1.1.1\r\n", std::nullopt },
            { "a last line without a line feed", "DNS Servers : 149.112.112.112", "149.112.112.112" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(scan_ipconfig_dns(c.output), c.server);
        }
    }

    TEST(ResolverConfiguration, TakesTheFirstIpv4NameServer)
    {
        // The IPv6 entry is skipped, and the first IPv4 entry wins over later ones.
        EXPECT_EQ(first_resolver_ipv4("# generated\nsearch lan\nnameserver fe80::1\nnameserver 192.168.0.1\n"
                                      "nameserver 1.1.1.1\n"),
            "192.168.0.1");
        // A semicolon starts a comment line, and the keyword must match as a whole word, so
        // "nameservers" does not count.
        EXPECT_EQ(first_resolver_ipv4(";nameserver 1.1.1.1\nnameservers 2.2.2.2\n"), std::nullopt);
        // Leading blanks, a tab as the separator and a trailing comment are all accepted.
        EXPECT_EQ(first_resolver_ipv4("  nameserver\t8.8.8.8  # comment\n"), "8.8.8.8");
        EXPECT_EQ(first_resolver_ipv4(""), std::nullopt);
    }

    TEST(PublicIp, BodiesBecomeMaskedAddresses)
    {
        struct Case {
            std::string_view body;
            std::optional<std::string> masked;
        };
        // The mask keeps what stands before the first dot, even when that is empty. It is looser
        // than is_ipv4_address: "1..2.3" has an empty second part and still gives "1.x.x.x", while
        // three parts or letters give a dash.
        const Case cases[] = {
            { "203.0.113.7\n", "203.x.x.x" },
            { "1.2.3", "\u2014" },
            { "a.b.c.d", "\u2014" },
            { "1..2.3", "1.x.x.x" },
            { ".1.2.3", ".x.x.x" },
            { "2001:db8::1", std::nullopt },
            { "", std::nullopt },
            { "  \r\n", std::nullopt },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.body);
            auto address = public_ip_from_body(c.body);
            std::optional<std::string> masked;
            // A row expecting no value stops at the first helper. A row expecting the dash did
            // yield an address text, which the mask then could not use.
            if (address)
                masked = mask_public_ip(*address);
            EXPECT_EQ(masked, c.masked);
        }
    }

    TEST(PublicIp, BodiesAreDecodedByTheirMarkOrCharset)
    {
        // The literal is split because a hex escape would otherwise take the digit after it as
        // part of itself.
        EXPECT_EQ(decode_http_body("\xEF\xBB\xBF" "1.2.3.4", ""), "1.2.3.4");
        // The byte order mark wins over the charset in the header: FF FE makes this UTF-16 little
        // endian although the header says UTF-8. The length is given because the text holds zero
        // bytes, at which a plain literal would end.
        EXPECT_EQ(decode_http_body(std::string_view("\xFF\xFE" "1\0.\0", 6), "text/plain; charset=utf-8"), "1.");
        // Without a mark the charset decides. The split keeps the zero byte apart from the "1",
        // which would otherwise form one octal escape with it.
        EXPECT_EQ(decode_http_body(std::string_view("\0" "1\0.", 4), "text/plain; charset=UTF-16BE"), "1.");
        EXPECT_EQ(decode_http_body("caf\xE9", "text/plain; charset=\"ISO-8859-1\""), "caf\u00E9");
        // With no charset the body is read as UTF-8, where a lone E9 is an incomplete sequence and
        // becomes the replacement character.
        EXPECT_EQ(decode_http_body("caf\xE9", "text/plain"), "caf\uFFFD");
        EXPECT_EQ(decode_http_body("1.2", "text/plain; charset=klingon"), "1.2");
    }

    // A one-connection-at-a-time HTTP server on loopback that answers every request alike.
    class EchoServer {
    public:
        EchoServer(int status, std::string body, std::chrono::milliseconds delay = {})
            : m_status(status)
            , m_body(std::move(body))
            , m_delay(delay)
        {
            m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The port stays zero, so the system picks a free one and tests running side by side
            // do not collide.
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::listen(m_socket, 4);
            // Reads back the port that was picked, for url().
            socklen_t length = sizeof address;
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin_port);
            // Started last, when the socket is listening and the members serve() reads are set. A
            // client can connect as soon as the constructor returns.
            m_thread = std::thread([this] { serve(); });
        }
        ~EchoServer()
        {
            // The order matters: the flag ends the loop, the join waits for it, and only then is
            // the socket closed, so the thread does not poll a closed descriptor.
            m_stop = true;
            m_thread.join();
            ::close(m_socket);
        }
        std::string url() const { return fmt::format("http://127.0.0.1:{}/ip", m_port); }

    private:
        // Also true when the peer has hung up, in which case the following read reports the end. A
        // timeout or a failed poll gives false.
        bool wait_readable(int fd, int timeout_ms)
        {
            pollfd entry { fd, POLLIN, 0 };
            return ::poll(&entry, 1, timeout_ms) > 0;
        }
        void serve()
        {
            while (!m_stop) {
                // The short timeout lets the loop look at m_stop about every 50 ms while no client
                // connects.
                if (!wait_readable(m_socket, 50))
                    continue;
                int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                std::string request;
                char buffer[1024];
                // A request may arrive in pieces, so reading goes on until the blank line that
                // ends the headers, or until the client is silent for two seconds.
                while (request.find("\r\n\r\n") == std::string::npos && wait_readable(client, 2000)) {
                    auto count = ::read(client, buffer, sizeof buffer);
                    if (count <= 0)
                        break;
                    request.append(buffer, static_cast<std::size_t>(count));
                }
                auto head = fmt::format("HTTP/1.1 {} Status\r\nContent-Type: text/plain\r\nContent-Length: {}\r\n"
                                        "Connection: close\r\n\r\n",
                    m_status, m_body.size());
                ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
                // A slow server: the body comes after the delay, or never when the test ends first.
                auto until = std::chrono::steady_clock::now() + m_delay;
                // Sleeps in short steps so that the destructor does not have to sit out the whole
                // delay.
                while (!m_stop && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ::send(client, m_body.data(), m_body.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        }

        int m_status;
        std::string m_body;
        std::chrono::milliseconds m_delay;
        int m_socket = -1;
        int m_port = 0;
        // Written by the test's thread and read by the server's, hence atomic.
        std::atomic<bool> m_stop { false };
        std::thread m_thread;
    };

    class NetworkSnapshotCommand : public SystemFixture {
    protected:
        core::JsonValue snapshot()
        {
            auto answer = call("system_get_network_snapshot");
            // Besides success, this fixes localIpv4 as the first key of the answer.
            EXPECT_TRUE(answer.starts_with("ok {\"localIpv4\":")) << answer;
            auto parsed = core::parse_json(answer.substr(3));
            // An ASSERT here would not compile, since it returns without a value from a function
            // that must return one.
            EXPECT_OK(parsed);
            return parsed.ok() ? parsed.value() : core::JsonValue();
        }
    };

    TEST_F(NetworkSnapshotCommand, AnErrorStatusStillGivesTheAddress)
    {
        EchoServer server(500, "1.2.3.4\n");
        setenv("ZORVA_PUBLIC_IP_SERVICE_URL", server.url().c_str(), 1);
        auto value = snapshot();
        EXPECT_EQ(value["publicIpMasked"], "1.x.x.x");
        EXPECT_EQ(value["vpnConnected"], false);
        // The local address depends on the machine running the test, so null and any valid IPv4
        // address both pass.
        EXPECT_TRUE(value["localIpv4"].is_null() || is_ipv4_address(value["localIpv4"].get<std::string>()));
        EXPECT_TRUE(value.contains("dnsLine"));
    }

    TEST_F(NetworkSnapshotCommand, ASlowServerIsCutAtFiveSeconds)
    {
        // The headers arrive at once and only the body is held back for eight seconds, so the
        // limit has to cover the whole transfer and not just the connection.
        EchoServer server(200, "9.9.9.9", std::chrono::seconds(8));
        setenv("ZORVA_PUBLIC_IP_SERVICE_URL", server.url().c_str(), 1);
        auto started = std::chrono::steady_clock::now();
        auto value = snapshot();
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(value["publicIpMasked"].is_null());
        // The lower bound leaves a little slack under five seconds. The upper one allows for a
        // slow machine but stays below the server's eight, so waiting for the body would fail.
        EXPECT_GE(took, std::chrono::milliseconds(4900));
        EXPECT_LT(took, std::chrono::milliseconds(7500));
    }

    TEST_F(NetworkSnapshotCommand, NoServerLeavesThePublicAddressNull)
    {
        // The server does answer, but with an empty body, which holds no address.
        EchoServer server(200, "");
        setenv("ZORVA_PUBLIC_IP_SERVICE_URL", server.url().c_str(), 1);
        EXPECT_TRUE(snapshot()["publicIpMasked"].is_null());
        // A scheme other than http or https is not fetched.
        setenv("ZORVA_PUBLIC_IP_SERVICE_URL", "file:///etc/hostname", 1);
        EXPECT_TRUE(snapshot()["publicIpMasked"].is_null());
    }

} // namespace
} // namespace zorva::system
