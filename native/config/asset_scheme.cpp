/*
 * Answers requests for local files by turning the address into a path, opening it and describing
 * the bytes to send. asset_path_from_url decides which paths are admitted, and nothing is opened
 * until it has returned one. asset_protocol_handler then uses one descriptor throughout, so size,
 * type and body come from the same open file. A Range header is left to plan_range_response;
 * otherwise the full answer is put together here.
 */
#include "config/asset_scheme.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

#include "config/byte_ranges.h"
#include "config/mime.h"
#include "config/permissions.h"
#include "config/url.h"
#include "core/descriptor.h"
#include "core/io_error.h"

namespace zorva::config {

namespace {
constexpr std::size_t sniff_length = 8192;

// Compares whole components, so "/a/../b" is caught while "/a..b" passes.
bool has_parent_component(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..")
            return true;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return false;
}

SchemeResponse text_response(int status, std::string_view origin, std::string body)
{
    SchemeResponse response;
    response.status = status;
    response.headers
        = { { "Content-Type", "text/plain" }, { "Access-Control-Allow-Origin", std::string(origin) } };
    response.body = std::move(body);
    return response;
}
}

std::optional<std::string> asset_path_from_url(std::string_view url, const std::vector<std::string>& scope)
{
    url = url.substr(0, url.find_first_of("?#"));
    std::string_view path;
    // With an authority, the path starts at the first "/" after it. Without one, or when parse_url
    // fails, the whole text is taken as the path.
    if (auto parsed = parse_url(url); parsed && parsed->has_authority) {
        std::size_t authority = url.find("//") + 2;
        std::size_t slash = url.find('/', authority);
        path = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    } else {
        path = url;
    }
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    std::string decoded = percent_decode(path);
    // Checked after decoding, so that "%2e%2e" counts as "..". A NUL would end c_str() early, and
    // the path opened would differ from the one matched against `scope`.
    if (decoded.empty() || decoded.front() != '/' || has_parent_component(decoded)
        || decoded.find('\0') != std::string::npos)
        return std::nullopt;
    // One matching pattern is enough; an empty scope admits nothing.
    bool admitted = false;
    for (const auto& pattern : scope)
        admitted = admitted || glob_matches(pattern, decoded);
    if (!admitted)
        return std::nullopt;
    return decoded;
}

SchemeResponse asset_protocol_handler(
    const SchemeRequest& request, std::string_view window_origin, const std::vector<std::string>& scope)
{
    auto path = asset_path_from_url(request.url, scope);
    if (!path) {
        SchemeResponse refused;
        refused.status = 403;
        refused.headers = { { "Access-Control-Allow-Origin", std::string(window_origin) } };
        return refused;
    }

    // Non-blocking, so that a named pipe cannot hold the main loop in open().
    core::FileDescriptor file(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        // Saved at once, because later calls may overwrite errno. ENOTDIR means that a parent in
        // the path is not a directory, so it counts as not found too.
        int code = errno;
        if (code == ENOENT || code == ENOTDIR)
            return text_response(404, window_origin, core::io_error_to_string(code));
        return text_response(500, window_origin, core::io_error_to_string(code));
    }
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        return text_response(500, window_origin, core::io_error_to_string(errno));
    // open() with O_RDONLY succeeds on a directory, so that case has to be turned away here.
    if (S_ISDIR(status.st_mode))
        return text_response(500, window_origin, core::io_error_to_string(EISDIR));
    auto length = static_cast<std::uint64_t>(status.st_size);

    auto head = core::read_at(file.get(), 0, std::min<std::uint64_t>(length, sniff_length));
    if (!head.ok())
        return text_response(500, window_origin, head.error().text);
    std::string mime(choose_mime(head.value(), *path));

    std::vector<std::pair<std::string, std::string>> headers
        = { { "Access-Control-Allow-Origin", std::string(window_origin) } };
    // `headers` holds only the origin, as type and length depend on the kind of answer. It is
    // passed by const reference and can still be moved below.
    std::optional<PartialAnswer> answer = plan_range_response(request.header("range"), length, mime, headers);
    if (!answer) {
        // The bytes read to know the type are the answer's first: the rest comes from the file.
        std::uint64_t known = head.value().size();
        answer = PartialAnswer { {}, {} };
        if (known > 0)
            answer->parts.emplace_back(head.take_value());
        // With 8192 bytes read of a 20000-byte file, the span is offset 8192, length 11808. A file
        // read completely needs no span, and an empty one has no parts at all.
        if (known < length)
            answer->parts.emplace_back(FileBody::Span { known, length - known });
        answer->head.headers = std::move(headers);
        answer->head.headers.emplace_back("Content-Type", mime);
        answer->head.headers.emplace_back("Content-Length", std::to_string(length));
    }
    // The file is read while the answer is sent, a buffer at a time, whatever the request.
    SchemeResponse response = std::move(answer->head);
    response.body = std::make_shared<const FileBody>(std::move(file), std::move(answer->parts));
    return response;
}

} // namespace zorva::config
