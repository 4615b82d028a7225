/*
 * Runs the HTTP client against real sockets on the loopback address, and checks the reader that
 * turns the page's JSON into a client configuration. A request goes through three calls: fetch
 * returns an id, send delivers the status and headers, and read_body delivers the text. Answers
 * arrive through callbacks on another thread, so the tests park them in a small waiting slot and
 * block until it is filled.
 */
#include "shell/http_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gui/support/loopback_server.h"
#include "support/result_checks.h"
#include "support/temp_folder.h"

namespace zorva::shell {
namespace {

// Waits for a callback that arrives on the request's thread.
template <typename T> struct Awaited {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    void set(T given)
    {
        std::lock_guard lock(mutex);
        value.emplace(std::move(given));
        // Notified under the lock, so the waiting test cannot return and destroy this object while
        // notify_all is still running.
        ready.notify_all();
    }
    T& wait()
    {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so an answer that came before wait was called
        // is not missed. The limit of 20 seconds keeps a lost callback from hanging the test run.
        ready.wait_for(lock, std::chrono::seconds(20), [&] { return value.has_value(); });
        EXPECT_TRUE(value.has_value());
        return *value;
    }
};

struct HttpFixture : ::testing::Test {
    tests::LoopbackServer server;
    testing::TempFolder folder;
};

TEST_F(HttpFixture, FetchesStatusHeadersAndTheWholeBody)
{
    std::string big(300000, 'z');
    server.set("/big", { 201, "text/plain", big, "Set-Cookie: session=abc; Path=/\r\n" });
    HttpClient client(folder / ".cookies");
    ClientConfig config;
    config.url = server.origin() + "/big";
    auto rid = client.fetch(config);
    // Declared before send because the callback writes to it by reference; it must live until wait
    // has returned.
    Awaited<core::Result<FetchResponse>> head;
    client.send(rid, [&](core::Result<FetchResponse> response) { head.set(std::move(response)); });
    auto& response = head.wait();
    ASSERT_OK(response);
    EXPECT_EQ(response.value().status, 201);
    EXPECT_EQ(response.value().status_text, "Other"); // the server's own reason phrase
    EXPECT_EQ(response.value().url, config.url);
    Awaited<core::Result<std::string>> body;
    client.read_body(rid, [&](core::Result<std::string> text) { body.set(std::move(text)); });
    auto& text = body.wait();
    ASSERT_OK(text);
    EXPECT_EQ(text.value().size(), big.size());
    // Once the body has been delivered, the request no longer counts as active.
    EXPECT_EQ(client.active_requests(), 0u);
}

TEST_F(HttpFixture, UnknownIdsAndTransportFailuresAnswerErrors)
{
    HttpClient client(folder / ".cookies");
    Awaited<core::Result<FetchResponse>> unknown;
    // No fetch has been made on this client, so no id is valid. The error comes through the
    // callback, not as a return value.
    client.send(99, [&](core::Result<FetchResponse> response) { unknown.set(std::move(response)); });
    ASSERT_FALSE(unknown.wait().ok());
    EXPECT_EQ(unknown.wait().error().text, "invalid resource id");

    ClientConfig config;
    config.url = "http://127.0.0.1:1/closed";
    auto rid = client.fetch(config);
    Awaited<core::Result<FetchResponse>> refused;
    client.send(rid, [&](core::Result<FetchResponse> response) { refused.set(std::move(response)); });
    ASSERT_FALSE(refused.wait().ok());
    EXPECT_FALSE(refused.wait().error().text.empty());
}

TEST_F(HttpFixture, RedirectsAreCheckedAgainstTheScope)
{
    server.set("/start", { 302, "text/plain", "", "Location: /final\r\n" });
    server.set("/final", { 200, "text/plain", "arrived", "" });
    server.set("/away", { 302, "text/plain", "", "Location: https://elsewhere.invalid/x\r\n" });
    HttpClient client(folder / ".cookies");
    std::string origin = server.origin();
    // The client asks this callback about redirect targets; addresses that begin with the test
    // server's origin pass.
    auto allow = [origin](std::string_view url) -> core::Result<void> {
        if (url.substr(0, origin.size()) == origin)
            return core::success();
        return core::fail("url not allowed on the configured scope: {}", url);
    };
    for (auto [path, expected] : { std::pair { "/start", "arrived" }, std::pair { "/away", "" } }) {
        SCOPED_TRACE(path);
        ClientConfig config;
        config.url = origin + path;
        config.allow_url = allow;
        auto rid = client.fetch(config);
        Awaited<core::Result<FetchResponse>> head;
        client.send(rid, [&](core::Result<FetchResponse> response) { head.set(std::move(response)); });
        auto& response = head.wait();
        if (std::string_view(expected).empty()) {
            ASSERT_FALSE(response.ok());
            // The callback's own text reaches the caller unchanged. The .invalid host can never
            // resolve, so a name lookup error here would mean that the redirect had been followed
            // without asking.
            EXPECT_EQ(response.error().text,
                "url not allowed on the configured scope: https://elsewhere.invalid/x");
            continue;
        }
        ASSERT_OK(response);
        // The reported address is the one reached after the redirect, not the one requested.
        EXPECT_EQ(response.value().url, origin + "/final");
        Awaited<core::Result<std::string>> body;
        client.read_body(rid, [&](core::Result<std::string> text) { body.set(std::move(text)); });
        EXPECT_EQ(body.wait().value(), expected);
    }
}

TEST_F(HttpFixture, CookiesAreKeptInTheJar)
{
    // Max-Age gives the cookie a lifetime beyond the session, so it is one that belongs in a file.
    server.set("/login", { 200, "text/plain", "ok", "Set-Cookie: session=abc; Path=/; Max-Age=3600\r\n" });
    {
        // The inner block destroys the client before the jar is opened, so anything written at its
        // end is on disk too.
        HttpClient client(folder / ".cookies");
        ClientConfig config;
        config.url = server.origin() + "/login";
        auto rid = client.fetch(config);
        Awaited<core::Result<FetchResponse>> head;
        client.send(rid, [&](core::Result<FetchResponse> response) { head.set(std::move(response)); });
        ASSERT_OK(head.wait());
        Awaited<core::Result<std::string>> body;
        client.read_body(rid, [&](core::Result<std::string> text) { body.set(std::move(text)); });
        body.wait();
    }
    std::ifstream jar(folder / ".cookies");
    std::string content((std::istreambuf_iterator<char>(jar)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("session\tabc"), std::string::npos) << content;
}

TEST_F(HttpFixture, CancellingAWaitingRequestFailsItsSend)
{
    // A socket that listens but never answers keeps the request waiting.
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one, and getsockname then writes the chosen port back
    // into the same structure for the URL.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    // The system completes connections for a listening socket without an accept, so the client can
    // connect and then wait for an answer that never comes.
    listen(silent, 4);

    HttpClient client(folder / ".cookies");
    ClientConfig config;
    config.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/never";
    auto rid = client.fetch(config);
    Awaited<core::Result<FetchResponse>> head;
    client.send(rid, [&](core::Result<FetchResponse> response) { head.set(std::move(response)); });
    client.cancel(rid);
    // Cancelling still answers the pending send, with an error, so the wait ends. The id is gone
    // afterwards, which is why read_body then reports it as invalid.
    ASSERT_FALSE(head.wait().ok());
    EXPECT_EQ(head.wait().error().text, "Request cancelled");
    Awaited<core::Result<std::string>> body;
    client.read_body(rid, [&](core::Result<std::string> text) { body.set(std::move(text)); });
    EXPECT_EQ(body.wait().error().text, "invalid resource id");
    close(silent);
}

TEST(ClientConfigReading, ReadsThePageForm)
{
    // Bytes travel as a list of numbers: 104 and 105 become "hi". The headers are built with
    // array() because a braced list of pairs that start with a string would become an object, as
    // the outer value does.
    auto config = read_client_config({ { "method", "POST" }, { "url", "https://a.example/x" },
        { "headers", core::JsonValue::array({ core::JsonValue::array({ "Accept", "application/json" }) }) },
        { "data", { 104, 105 } }, { "connectTimeout", 5000 }, { "maxRedirections", 3 } });
    ASSERT_OK(config);
    EXPECT_EQ(config.value().method, "POST");
    EXPECT_EQ(config.value().headers, (HeaderList { { "Accept", "application/json" } }));
    EXPECT_EQ(config.value().data, "hi");
    EXPECT_EQ(config.value().connect_timeout_ms, 5000u);
    EXPECT_EQ(config.value().max_redirections, 3u);
    // The URL is required, a data number must fit in a byte, so 300 is refused, and a header must
    // be a pair.
    EXPECT_FALSE(read_client_config({ { "method", "GET" } }).ok());
    EXPECT_FALSE(read_client_config({ { "url", "x" }, { "data", { 300 } } }).ok());
    EXPECT_FALSE(read_client_config(
        { { "url", "x" }, { "headers", core::JsonValue::array({ core::JsonValue::array({ "only-one" }) }) } })
                     .ok());
}

TEST(ClientConfigReading, RefusesLineBreaksInTheMethodAndHeaders)
{
    using core::JsonValue;
    auto page_form = [](std::string method, std::string name, std::string value) {
        return JsonValue { { "method", method }, { "url", "https://a.example/x" },
            { "headers", JsonValue::array({ JsonValue::array({ name, value }) }) } };
    };
    struct Case {
        std::string method, name, value;
        std::string error; // empty: accepted
    };
    // The explicit length is needed; without it the text would end at the NUL and be empty.
    const std::string nul("\0", 1);
    // Carriage return, line feed and NUL are each refused on their own, even as the last
    // character. An empty header value is accepted. The error says which part is at fault, and for
    // a bad value it also names the header.
    const Case cases[] = {
        { "GET", "Accept", "text/plain", "" },
        { "PATCH", "X-Empty", "", "" },
        { "GET\r\nX-Injected: 1\r\n", "Accept", "a", "the method holds" },
        { "GET /other HTTP/1.1\n", "Accept", "a", "the method holds" },
        { "GET", "X-A\r\nX-Injected", "1", "a header name holds" },
        { "GET", "X-A\n", "1", "a header name holds" },
        { "GET", "X-A" + nul + "B", "1", "a header name holds" },
        { "GET", "X-A", "1\r\nX-Injected: 2", "the value of header `X-A` holds" },
        { "GET", "X-A", "1\r", "the value of header `X-A` holds" },
        { "GET", "X-A", "cut" + nul + "here", "the value of header `X-A` holds" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.method + "|" + c.name + "|" + c.value));
        auto config = read_client_config(page_form(c.method, c.name, c.value));
        if (c.error.empty()) {
            EXPECT_OK(config);
            continue;
        }
        ASSERT_FALSE(config.ok());
        EXPECT_EQ(config.error().text.rfind("invalid value: " + c.error, 0), 0u) << config.error().text;
        EXPECT_NE(config.error().text.find("carriage return, line feed or NUL"), std::string::npos);
    }
}

TEST_F(HttpFixture, ARequestWithALineBreakInAHeaderIsNeverSent)
{
    // A real listener is used so that a request sent by mistake would connect and leave a trace.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    listen(listener, 4);

    HttpClient client(folder / ".cookies");
    // Built directly, past the page form's reader: the client checks again before it sends.
    for (auto [method, name, value] : { std::tuple { "GET", "X-A", "1\r\nX-Injected: 2" },
             std::tuple { "GET", "X-A\nX-B", "1" }, std::tuple { "DELETE\r\n", "X-A", "1" } }) {
        ClientConfig config;
        config.method = method;
        config.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
        config.headers = { { name, value } };
        auto rid = client.fetch(config);
        Awaited<core::Result<FetchResponse>> head;
        client.send(rid, [&](core::Result<FetchResponse> response) { head.set(std::move(response)); });
        ASSERT_FALSE(head.wait().ok());
        EXPECT_EQ(head.wait().error().text.rfind("invalid value: ", 0), 0u) << head.wait().error().text;
        // By the time its error has been delivered, a refused request no longer counts as active.
        EXPECT_EQ(client.active_requests(), 0u);
    }
    // No connection was ever made.
    fcntl(listener, F_SETFL, O_NONBLOCK);
    // A finished connection would wait in the queue even without an accept. The socket no longer
    // blocks, so an empty queue makes accept fail immediately instead of hanging.
    EXPECT_LT(accept(listener, nullptr, nullptr), 0);
    close(listener);
}

} // namespace
} // namespace zorva::shell
