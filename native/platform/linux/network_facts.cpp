/*
 * Gathers facts about the machine's network: its local IPv4 address, the resolver configuration
 * and the name of the connected Wi-Fi, and fetches a URL over HTTP. The Wi-Fi name comes from
 * running nmcli and then iw, whose output the two parse functions read line by line. Failures come
 * back as nullopt without a reason. The helper programs and the HTTP request block the caller for
 * as long as the given time limit allows.
 */
#include "platform/network_facts.h"

#include <arpa/inet.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include "core/process.h"

namespace zorva::platform {

std::optional<std::string> probe_local_ipv4()
{
    int socket_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_fd < 0)
        return std::nullopt;
    std::optional<std::string> address;
    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(80);
    ::inet_pton(AF_INET, "8.8.8.8", &target.sin_addr);
    // Connecting a datagram socket sends nothing; the kernel only picks a route and with it the
    // local address that getsockname then reports. Without a route connect fails and no address is
    // returned.
    if (::bind(socket_fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0
        && ::connect(socket_fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
        sockaddr_storage local {};
        socklen_t length = sizeof local;
        if (::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.ss_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(&local);
            if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text))
                address = text;
        }
    }
    ::close(socket_fd);
    return address;
}

std::optional<std::string> read_resolver_configuration()
{
    std::ifstream in("/etc/resolv.conf", std::ios::binary);
    if (!in)
        return std::nullopt;
    // An empty file gives an empty text, not nullopt, which is kept for a file that cannot be
    // opened.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace {

    // Passes each line without its LF or CRLF ending and stops once visit returns true. "a\r\nb\n"
    // gives "a" and "b", with no empty line after the last break.
    template<typename Visit>
    void for_each_line(std::string_view text, Visit visit)
    {
        while (!text.empty()) {
            auto end = text.find('\n');
            auto line = text.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (visit(line))
                return;
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
    }

    std::string_view trim_blanks(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    }

    std::optional<std::string> helper_output(std::vector<std::string> argv, std::chrono::milliseconds time_limit)
    {
        auto output = core::run_process(std::move(argv), time_limit);
        // Output counts only from a helper that ended in time and with success; partial text from
        // one that was cut off is discarded.
        if (!output.ok() || output.value().timed_out || !output.value().status.success())
            return std::nullopt;
        return std::move(output.value().stdout_text);
    }

} // namespace

std::optional<std::string> parse_nmcli_active_ssid(std::string_view output)
{
    std::optional<std::string> ssid;
    for_each_line(output, [&](std::string_view line) {
        if (!line.starts_with("yes:"))
            return false;
        // Terse mode escapes ":" and "\" in values with a backslash.
        std::string name;
        auto rest = line.substr(4);
        // The character after a backslash is taken literally, so "yes:Cafe\: 5" gives "Cafe: 5".
        // An active entry with an empty name does not end the search.
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '\\' && i + 1 < rest.size())
                ++i;
            name += rest[i];
        }
        if (name.empty())
            return false;
        ssid = std::move(name);
        return true;
    });
    return ssid;
}

std::optional<std::string> parse_iw_ssid(std::string_view output)
{
    std::optional<std::string> ssid;
    for_each_line(output, [&](std::string_view line) {
        // iw indents its lines, so the blanks must go before the prefix test. Spaces inside the
        // name survive: "ssid Home Net" gives "Home Net".
        auto trimmed = trim_blanks(line);
        if (!trimmed.starts_with("ssid "))
            return false;
        auto name = trimmed.substr(5);
        if (name.empty())
            return false;
        ssid = std::string(name);
        return true;
    });
    return ssid;
}

std::optional<std::string> connected_wifi_ssid(std::chrono::milliseconds time_limit)
{
    // iw is asked not only when nmcli fails but also when it names no active network. Each helper
    // gets the full limit, so the whole call can take about twice as long.
    if (auto output = helper_output({ "nmcli", "-t", "-f", "ACTIVE,SSID", "device", "wifi" }, time_limit))
        if (auto ssid = parse_nmcli_active_ssid(*output))
            return ssid;
    if (auto output = helper_output({ "iw", "dev" }, time_limit))
        return parse_iw_ssid(*output);
    return std::nullopt;
}

namespace {

    struct Received {
        std::string bytes;
        std::string content_type;
    };

    std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
    {
        // curl may deliver the body in several pieces, without a terminating zero, so each is
        // appended by its length. Returning any other count than the one received would make curl
        // abort the transfer.
        static_cast<Received*>(user)->bytes.append(data, size * count);
        return size * count;
    }

    struct CurlDeleter {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };

} // namespace

std::optional<HttpBody> http_get(const std::string& url, std::chrono::milliseconds time_limit)
{
    static std::once_flag global_init;
    // curl's global setup must happen once before handles are used; call_once also makes threads
    // arriving together wait for it.
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return std::nullopt;
    Received received;
    auto* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed, so the schemes are limited for them as well; otherwise the limit
    // above would cover only the first address.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    // An HTTP error such as 404 still counts as a completed transfer, so callers have to look at
    // the status.
    if (curl_easy_perform(curl) != CURLE_OK)
        return std::nullopt;
    HttpBody body;
    // curl writes through a pointer to long here, so body.status has to be of that type.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &body.status);
    char* content_type = nullptr;
    // The text belongs to the handle and is null if the server sent no such header; it is copied
    // before the handle is cleaned up.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type)
        body.content_type = content_type;
    body.bytes = std::move(received.bytes);
    return body;
}

} // namespace zorva::platform
