/*
 * Runs HTTP requests with libcurl, one thread per request sent, and delivers an answer in two
 * parts: status and headers first, then the whole body. The order of calls is `fetch`, which only
 * stores the request and gives out an id, then `send`, then `read_body`, which uses the id up. On
 * the request's thread libcurl's callbacks fill a Request that the client's methods read from
 * other threads, under the Request's mutex; the Impl's mutex guards the tables of requests and
 * threads. Redirects are followed by hand in `Impl::run`, so limit, permission and method are
 * settled at each hop.
 */
#include "shell/http_client.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zorva::shell {

namespace {
constexpr std::uint32_t kDefaultRedirections = 20;

// Takes line ends off the back only, since header lines arrive from libcurl with theirs attached.
// The result is a view into the caller's buffer and must not outlive it.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty()
        && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Folds A to Z only, so the result does not depend on the locale as it would with tolower. Header
// names need this: HTTP/2 sends "location" where HTTP/1.1 servers often send "Location".
bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool breaks_line(std::string_view text)
{
    // The length 3 is needed because a view made from the bare literal would end before the NUL
    // and never look for it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Its one instance is a static in the HttpClient constructor, so curl_global_init runs once,
// before the first handle is made, however many clients follow.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
}

// Builds a config from JSON. Only `url` is required. A method, timeout or redirect limit of the
// wrong type is passed over and the config keeps its default, while malformed headers or data fail
// the whole call, as leaving them out would send a different request.
core::Result<ClientConfig> read_client_config(const core::JsonValue& value)
{
    if (!value.is_object())
        return core::fail("invalid type: expected struct ClientConfig");
    ClientConfig config;
    auto method = value.find("method");
    if (method != value.end() && method->is_string())
        config.method = method->get<std::string>();
    auto url = value.find("url");
    if (url == value.end() || !url->is_string())
        return core::fail("missing field `url`");
    config.url = url->get<std::string>();
    auto headers = value.find("headers");
    if (headers != value.end() && !headers->is_null()) {
        if (!headers->is_array())
            return core::fail("invalid type: `headers` expected a sequence");
        for (const auto& pair : *headers) {
            // The size is tested before the elements, so both exist when they are read. A list of
            // pairs keeps the order of headers and allows a name to appear twice.
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                return core::fail("invalid type: a header is a pair of strings");
            config.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        }
    }
    auto data = value.find("data");
    if (data != value.end() && !data->is_null()) {
        if (!data->is_array())
            return core::fail("invalid type: `data` expected a sequence of bytes");
        std::string bytes;
        bytes.reserve(data->size());
        for (const auto& byte : *data) {
            // Values outside 0 to 255 are refused, not cut down: 256 would otherwise become 0. The
            // bytes go into a std::string, which can hold NULs and is used with its size.
            if (!byte.is_number_integer() || byte.get<std::int64_t>() < 0 || byte.get<std::int64_t>() > 255)
                return core::fail("invalid value: `data` holds a value that is not a byte");
            bytes += static_cast<char>(byte.get<std::int64_t>());
        }
        config.data = std::move(bytes);
    }
    auto timeout = value.find("connectTimeout");
    if (timeout != value.end() && timeout->is_number_integer() && timeout->get<std::int64_t>() >= 0)
        config.connect_timeout_ms = timeout->get<std::uint64_t>();
    // The sign is tested before the unsigned read, where -1 would turn into a huge number. The cap
    // comes before the cast to 32 bits, so 5000 gives 1000 and 4294967296 gives 1000 too and does
    // not wrap to 0.
    auto redirections = value.find("maxRedirections");
    if (redirections != value.end() && redirections->is_number_integer()
        && redirections->get<std::int64_t>() >= 0)
        config.max_redirections
            = static_cast<std::uint32_t>(std::min<std::uint64_t>(redirections->get<std::uint64_t>(), 1000));
    TRY(check_request_lines(config));
    return config;
}

// Called when a config is decoded and again by `send`, because a config can reach `fetch` without
// passing through read_client_config. A header's name is checked before its value, so a name
// quoted in the second message holds no line break itself.
core::Result<void> check_request_lines(const ClientConfig& config)
{
    constexpr std::string_view what = "a carriage return, line feed or NUL character";
    if (breaks_line(config.method))
        return core::fail("invalid value: the method holds {}", what);
    for (const auto& [name, value] : config.headers) {
        if (breaks_line(name))
            return core::fail("invalid value: a header name holds {}", what);
        if (breaks_line(value))
            return core::fail("invalid value: the value of header `{}` holds {}", name, what);
    }
    return core::success();
}

// The headers become a list of pairs and not an object, so repeated ones such as Set-Cookie all
// survive. `rid` goes along because the body is asked for later by that id.
core::JsonValue response_json(const FetchResponse& response, std::uint64_t rid)
{
    core::JsonValue headers = core::JsonValue::array();
    for (const auto& [name, value] : response.headers)
        headers.push_back(core::JsonValue::array({ name, value }));
    core::JsonValue out = core::JsonValue::object();
    out["status"] = response.status;
    out["statusText"] = response.status_text;
    out["url"] = response.url;
    out["headers"] = std::move(headers);
    out["rid"] = rid;
    return out;
}

// Stands in when the status line carries no reason, as with HTTP/2. A status that is not listed
// gives an empty text.
std::string_view standard_reason_phrase(long status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "";
    }
}

// The Impl's mutex and a Request's mutex are not held at the same time anywhere here, so there is
// no order between them to keep. A change that nests them would have to set one.
struct HttpClient::Impl {
    // Held by the table and by the request's thread, so it lives on when its id is taken out of
    // the table. `mutex` guards the fields that change, except `cancelled`, which is atomic
    // because libcurl's callbacks test it without the lock. `config` does not change after
    // sending, so the thread reads it unlocked.
    struct Request {
        ClientConfig config;
        std::atomic<bool> cancelled { false };
        std::mutex mutex;
        bool started = false;
        bool headers_ready = false;
        bool finished = false;
        std::optional<core::Error> failure;
        FetchResponse response;
        std::string body;
        // Both callbacks are moved out and cleared before they are called, so neither can run
        // twice.
        std::function<void(core::Result<FetchResponse>)> on_headers;
        std::function<void(core::Result<std::string>)> on_body;
        // Of the hop in flight.
        long hop_status = 0;
        std::string hop_reason;
        HeaderList hop_headers;
        bool hop_may_redirect = false;
        std::string hop_url;
    };

    std::filesystem::path cookie_jar;
    CURLSH* share = nullptr;
    std::mutex share_mutex;
    mutable std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<Request>> requests;
    std::uint64_t next_id = 1;
    // Request threads hold the Impl alive. One that has done its work is joined by the next send
    // or by the client's destructor, so that it has ended whole (its libraries' thread state freed
    // too) before the client goes; the destructor cancels the others, waits a little for them, and
    // lets go of those still running.
    std::size_t running = 0;
    std::condition_variable all_done;
    std::map<std::thread::id, std::thread> threads;
    std::vector<std::thread::id> ended;

    // The threads that have done their work, taken out to be joined; the caller holds `mutex`.
    std::vector<std::thread> take_ended()
    {
        std::vector<std::thread> taken;
        for (auto id : ended) {
            auto found = threads.find(id);
            if (found == threads.end())
                continue; // let go of by the destructor
            taken.push_back(std::move(found->second));
            threads.erase(found);
        }
        ended.clear();
        return taken;
    }

    // Called after `mutex` is released, so that other calls on the client need not wait for a
    // thread to wind up.
    static void join_all(std::vector<std::thread>& taken)
    {
        for (auto& thread : taken)
            thread.join();
    }

    // Runs when the last holder lets go. Request threads are holders too and clean up their easy
    // handles before that, so no handle still uses the share when it is freed.
    ~Impl() { curl_share_cleanup(share); }

    std::shared_ptr<Request> find(std::uint64_t rid)
    {
        std::lock_guard lock(mutex);
        auto found = requests.find(rid);
        return found == requests.end() ? nullptr : found->second;
    }

    // Removes the id while the request itself lives on through the returned pointer. Lookup and
    // removal happen under one lock, so of two callers with the same id only one gets the request.
    std::shared_ptr<Request> take(std::uint64_t rid)
    {
        std::lock_guard lock(mutex);
        auto found = requests.find(rid);
        if (found == requests.end())
            return nullptr;
        auto request = found->second;
        requests.erase(found);
        return request;
    }

    // libcurl calls this around its use of the shared cookies and DNS entries, which transfers on
    // several threads reach at once. `user` is the Impl set as CURLSHOPT_USERDATA.
    static void lock_share(CURL*, curl_lock_data, curl_lock_access, void* user)
    {
        static_cast<Impl*>(user)->share_mutex.lock();
    }
    static void unlock_share(CURL*, curl_lock_data, void* user)
    {
        static_cast<Impl*>(user)->share_mutex.unlock();
    }

    // Turns the current hop into the answer and hands it to the callback given to `send`. The
    // caller holds `lock`, which is released around the callback: that callback may call
    // `read_body`, which locks the same mutex, and a thread that locks a std::mutex twice
    // deadlocks. State may therefore have changed on return; `on_body` may be set by then.
    static void mark_headers_ready(Request& request, std::unique_lock<std::mutex>& lock)
    {
        if (request.headers_ready)
            return;
        request.headers_ready = true;
        request.response.status = request.hop_status;
        request.response.url = request.hop_url;
        request.response.status_text = request.hop_reason.empty()
            ? std::string(standard_reason_phrase(request.hop_status))
            : request.hop_reason;
        // A copy, so trailer lines that libcurl reports after the body are added to `hop_headers`
        // and not to the answer.
        request.response.headers = request.hop_headers;
        auto callback = std::move(request.on_headers);
        request.on_headers = nullptr;
        if (callback) {
            FetchResponse copy = request.response;
            lock.unlock();
            callback(std::move(copy));
            lock.lock();
        }
    }

    // Called by libcurl on the request's thread for each header line of each hop. A status line
    // starts the hop's record afresh, an empty line ends its headers, and other lines are split at
    // the first colon. The full length is returned each time, because libcurl takes any other
    // count as an error and stops.
    static size_t on_header_line(char* data, size_t size, size_t count, void* user)
    {
        auto& request = *static_cast<Request*>(user);
        std::string_view line(data, size * count);
        std::unique_lock lock(request.mutex);
        if (line.substr(0, 5) == "HTTP/") {
            request.hop_headers.clear();
            request.hop_may_redirect = false;
            // From "HTTP/1.1 404 Not Found" this leaves "404 Not Found", which gives status 404
            // and reason "Not Found". From "HTTP/2 200" it leaves "200", the reason is empty, and
            // mark_headers_ready uses the standard phrase. A line without a space leaves nothing
            // and status 0.
            std::string_view rest
                = line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
            auto space = rest.find(' ');
            request.hop_status = std::strtol(std::string(rest.substr(0, space)).c_str(), nullptr, 10);
            request.hop_reason
                = space == std::string_view::npos ? "" : std::string(trim(rest.substr(space + 1)));
            return line.size();
        }
        if (trim(line).empty()) {
            // These two kinds are not the answer: 100 Continue is followed by another status line,
            // and a 3xx with a Location by another hop. A 404, or a 304 without Location, is
            // reported here, before any of its body arrives.
            bool informational = request.hop_status / 100 == 1;
            bool redirect = request.hop_status / 100 == 3 && request.hop_may_redirect;
            if (!informational && !redirect && !request.headers_ready)
                mark_headers_ready(request, lock);
            return line.size();
        }
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string name(trim(line.substr(0, colon)));
            std::string value(trim(line.substr(colon + 1)));
            if (equals_ignoring_case(name, "location"))
                request.hop_may_redirect = true;
            request.hop_headers.emplace_back(std::move(name), std::move(value));
        }
        return line.size();
    }

    static size_t on_body_data(char* data, size_t size, size_t count, void* user)
    {
        auto& request = *static_cast<Request*>(user);
        // Taking 0 of the bytes offered makes libcurl end the transfer with an error, which `run`
        // then reports as a cancellation.
        if (request.cancelled)
            return 0;
        std::unique_lock lock(request.mutex);
        bool redirect = request.hop_status / 100 == 3 && request.hop_may_redirect;
        if (redirect)
            return size * count; // the body of a hop that is followed is not the answer's
        if (!request.headers_ready)
            mark_headers_ready(request, lock);
        request.body.append(data, size * count);
        return size * count;
    }

    // A result other than 0 aborts the transfer. libcurl also calls this while no data flows, so a
    // request can be cancelled while it is still connecting or waiting.
    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Request*>(user)->cancelled ? 1 : 0;
    }

    // The body of a request's thread: sends the request, follows redirects hop by hop, then hands
    // out what is left to deliver. `method`, `data` and `url` are copies because a redirect may
    // change them, while `config` stays as it was given.
    void run(std::shared_ptr<Request> request)
    {
        ClientConfig& config = request->config;
        std::string url = config.url;
        std::string method = config.method;
        std::optional<std::string> data = config.data;
        std::uint32_t redirections_left = config.max_redirections.value_or(kDefaultRedirections);
        std::optional<core::Error> failure;
        std::string effective_url = url;
        // One pass is one hop with its own handle. libcurl is not told to follow redirects, so
        // each 3xx comes back here to be judged; a `break` ends the request, with `failure` set if
        // it went wrong.
        for (;;) {
            {
                std::lock_guard lock(request->mutex);
                request->hop_url = url;
            }
            CURL* curl = curl_easy_init();
            curl_slist* headers = nullptr;
            // libcurl reads "Name:" with nothing after it as an order to drop that header. "Name;"
            // is its way to send the header with an empty value.
            for (const auto& [name, value] : config.headers)
                headers
                    = curl_slist_append(headers, (value.empty() ? name + ";" : name + ": " + value).c_str());
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            // Keeps libcurl from using signals for timeouts, which does not work in a program with
            // several threads.
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
            curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(curl, CURLOPT_SHARE, share);
            // The share carries cookies between hops and requests in memory. The jar file is read
            // for a handle and written back when that handle is cleaned up.
            curl_easy_setopt(curl, CURLOPT_COOKIEFILE, cookie_jar.c_str());
            curl_easy_setopt(curl, CURLOPT_COOKIEJAR, cookie_jar.c_str());
            if (config.connect_timeout_ms)
                curl_easy_setopt(
                    curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(*config.connect_timeout_ms));
            // NOBODY tells libcurl to expect no body; with "HEAD" as a mere custom name it would
            // wait for one. A GET that carries data has to be named as well, since setting post
            // fields turns the request into a POST.
            if (method == "HEAD")
                curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
            else if (method != "GET" || data)
                curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
            if (data) {
                // The size must be set before COPYPOSTFIELDS, which copies at once and would
                // otherwise measure the data up to its first NUL.
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data->size()));
                curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, data->data());
            }
            curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header_line);
            curl_easy_setopt(curl, CURLOPT_HEADERDATA, request.get());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body_data);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, request.get());
            // libcurl calls the progress function only with NOPROGRESS off; without this line
            // `cancel` would go unnoticed until data arrived.
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request.get());
            CURLcode code = curl_easy_perform(curl);
            // Both URLs point into memory of the handle, so they are copied into strings before
            // curl_easy_cleanup frees it.
            char* redirect_target = nullptr;
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect_target);
            std::string next_url = redirect_target ? redirect_target : "";
            char* effective = nullptr;
            curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
            if (effective)
                effective_url = effective;
            curl_easy_cleanup(curl);
            curl_slist_free_all(headers);

            // Tested before `code`, since a cancelled transfer also ends with a libcurl error, and
            // the caller should hear of the cancellation and not of an aborted callback.
            if (request->cancelled) {
                failure = core::fail_text("Request cancelled");
                break;
            }
            if (code != CURLE_OK) {
                failure = core::fail_text(curl_easy_strerror(code));
                break;
            }
            long status;
            bool may_redirect;
            {
                std::lock_guard lock(request->mutex);
                status = request->hop_status;
                may_redirect = request->hop_may_redirect;
            }
            if (status / 100 == 3 && may_redirect && !next_url.empty()) {
                // With a limit of 2, the first two redirects are followed and leave 1 and then 0;
                // a third fails. A limit of 0 refuses the first one.
                if (redirections_left == 0) {
                    failure = core::fail("too many redirects: more than {}",
                        config.max_redirections.value_or(kDefaultRedirections));
                    break;
                }
                // Asked before the next hop connects, so a target that is refused gets no request.
                // Its error becomes the error of the whole request.
                if (config.allow_url) {
                    auto allowed = config.allow_url(next_url);
                    if (!allowed.ok()) {
                        failure = allowed.take_error();
                        break;
                    }
                }
                --redirections_left;
                // After a 303, or a POST answered with 301 or 302, the next hop is a GET without
                // data. Otherwise method and data are kept: a POST answered with 307 is posted
                // again to the new URL.
                if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
                    method = "GET";
                    data.reset();
                }
                url = next_url;
                continue;
            }
            break;
        }

        std::unique_lock lock(request->mutex);
        // on_header_line holds back a 3xx with a Location because another hop should follow. If
        // none did, that response is the answer after all and is reported here.
        if (!failure && !request->headers_ready)
            mark_headers_ready(*request, lock);
        request->response.url = effective_url;
        request->finished = true;
        request->failure = failure;
        auto on_headers = std::move(request->on_headers);
        request->on_headers = nullptr;
        auto on_body = std::move(request->on_body);
        request->on_body = nullptr;
        std::string body = failure ? std::string() : std::move(request->body);
        lock.unlock();
        // Still set only if the headers never went out, so the callback given to `send` hears of
        // the failure. A failure after the headers reaches the caller through `read_body`.
        if (on_headers && failure)
            on_headers(*failure);
        if (on_body) {
            if (failure)
                on_body(*failure);
            else
                on_body(std::move(body));
        } else if (!failure) {
            lock.lock();
            request->body = std::move(body);
        }
    }
};

HttpClient::HttpClient(std::filesystem::path cookie_jar)
    : m_impl(std::make_shared<Impl>())
{
    static CurlGlobal global;
    m_impl->cookie_jar = std::move(cookie_jar);
    m_impl->share = curl_share_init();
    curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    // libcurl does no locking of its own for a share, so these must be set before transfers on
    // several threads use it. The raw pointer below stays valid because the request threads keep
    // the Impl alive.
    curl_share_setopt(m_impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock_share);
    curl_share_setopt(m_impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock_share);
    curl_share_setopt(m_impl->share, CURLSHOPT_USERDATA, m_impl.get());
}

HttpClient::~HttpClient()
{
    std::unique_lock lock(m_impl->mutex);
    for (auto& [rid, request] : m_impl->requests)
        request->cancelled = true;
    m_impl->requests.clear();
    // Waiting releases the mutex, which the ending threads need in order to count themselves out.
    // The wait is bounded, so a transfer that does not react cannot hold up the destructor for
    // longer than this.
    m_impl->all_done.wait_for(lock, std::chrono::seconds(5), [&] { return m_impl->running == 0; });
    auto ended = m_impl->take_ended();
    // Those that ended were moved out just before, so what is left is still running. A std::thread
    // destroyed without join or detach would terminate the program.
    for (auto& [id, thread] : m_impl->threads)
        thread.detach();
    m_impl->threads.clear();
    lock.unlock();
    Impl::join_all(ended);
}

// Only stores the request; nothing is sent yet. Ids count up from 1 and are not given out again,
// so an old id finds nothing and cannot reach a newer request.
std::uint64_t HttpClient::fetch(ClientConfig config)
{
    auto request = std::make_shared<Impl::Request>();
    request->config = std::move(config);
    request->response.url = request->config.url;
    std::lock_guard lock(m_impl->mutex);
    std::uint64_t rid = m_impl->next_id++;
    m_impl->requests.emplace(rid, std::move(request));
    return rid;
}

// Starts the request's thread and returns without waiting for the answer. `done` is called on the
// caller's thread when the request cannot start, and otherwise on the request's thread. The id
// stays valid afterwards, for `read_body`.
void HttpClient::send(std::uint64_t rid, std::function<void(core::Result<FetchResponse>)> done)
{
    auto request = m_impl->find(rid);
    if (!request) {
        done(core::fail_text("invalid resource id"));
        return;
    }
    std::unique_lock lock(request->mutex);
    if (request->started) {
        lock.unlock();
        done(core::fail_text("the request was already sent"));
        return;
    }
    // A request refused here is taken out of the table, so its id cannot be used again. The lock
    // is released before `done` runs, as `done` may call back into the client.
    if (auto lines = check_request_lines(request->config); !lines.ok()) {
        lock.unlock();
        m_impl->take(rid);
        done(lines.take_error());
        return;
    }
    request->started = true;
    request->on_headers = std::move(done);
    lock.unlock();
    std::vector<std::thread> ended;
    {
        // Registered before it can report its end, which takes the same lock.
        std::lock_guard registry_lock(m_impl->mutex);
        ++m_impl->running;
        // The thread holds its own pointers to the Impl and the request, so both outlast the
        // client and the table entry if need be. It enters its id in `ended` as its last step,
        // which makes the later join short.
        std::thread thread([impl = m_impl, request] {
            impl->run(request);
            std::lock_guard finished_lock(impl->mutex);
            --impl->running;
            impl->ended.push_back(std::this_thread::get_id());
            impl->all_done.notify_all();
        });
        auto id = thread.get_id();
        m_impl->threads.emplace(id, std::move(thread));
        ended = m_impl->take_ended();
    }
    Impl::join_all(ended);
}

// Takes the request out of the table, so a body can be asked for once; a second call gets "invalid
// resource id". It may come while the transfer is still running.
void HttpClient::read_body(std::uint64_t rid, std::function<void(core::Result<std::string>)> done)
{
    auto request = m_impl->take(rid);
    if (!request) {
        done(core::fail_text("invalid resource id"));
        return;
    }
    std::unique_lock lock(request->mutex);
    if (!request->started) {
        lock.unlock();
        done(core::fail_text("the request was not sent"));
        return;
    }
    if (request->finished) {
        auto failure = request->failure;
        std::string body = std::move(request->body);
        lock.unlock();
        if (failure)
            done(*failure);
        else
            done(std::move(body));
        return;
    }
    // The transfer is still running, so the callback is left for `run`. `run` sets `finished` and
    // picks up `on_body` under this same lock, so the callback cannot slip in between unseen.
    request->on_body = std::move(done);
}

// Raises the flag and returns without waiting; the transfer stops when libcurl next calls back. A
// `send` callback still waiting for headers is then given "Request cancelled". An unknown id is
// ignored.
void HttpClient::cancel(std::uint64_t rid)
{
    if (auto request = m_impl->take(rid))
        request->cancelled = true;
}

void HttpClient::cancel_body(std::uint64_t rid)
{
    cancel(rid);
}

// Counts the ids not yet used up by `read_body` or `cancel`: requests never sent and finished ones
// with an unread body are included, so this is not the number of running threads.
std::size_t HttpClient::active_requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests.size();
}

} // namespace zorva::shell
