#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/descriptor.h"

namespace zorva::config {

// One request of a custom URI scheme, as the shell reads it from the web view.
struct SchemeRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name, compared without regard to case; empty when absent.
    std::string_view header(std::string_view name) const;
};

// An answer's body read from an open file while it is sent, so that a file is never held in memory
// whatever its size: texts sent as they stand (a multipart answer's part headers) and spans of the
// file, in order.
class FileBody {
public:
    struct Span {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    using Part = std::variant<std::string, Span>;

    FileBody(core::FileDescriptor file, std::vector<Part> parts);

    std::uint64_t size() const { return m_size; }
    // Copies up to `count` bytes of the body from `position` into `out`: the number copied, 0 at
    // the end, or a negative errno. Any thread; calls may overlap.
    std::int64_t read(std::uint64_t position, char* out, std::size_t count) const;

private:
    core::FileDescriptor m_file;
    std::vector<Part> m_parts;
    std::vector<std::uint64_t> m_starts; // where each part begins in the body
    std::uint64_t m_size = 0;
};

// What an answer's body is, exactly one of: bytes of its own; bytes kept elsewhere (a cache of
// decoded assets), served without a copy however often they are asked for; or a file read as it is
// sent.
using SchemeBody = std::variant<std::string, std::shared_ptr<const std::string>, std::shared_ptr<const FileBody>>;

// The answer to one scheme request.
struct SchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    SchemeBody body;

    // The bytes in memory, own or kept; empty for a file body.
    std::string_view body_bytes() const;
    // The file body, or nullptr when the bytes are in memory.
    const FileBody* file_body() const;

    // The first header of that name, compared without regard to case; empty when absent.
    std::string_view header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

} // namespace zorva::config
