// The IPC request reader: whatever the address, headers and body, it answers a request or an error
// text; a command it reads goes back and forth through the address form unchanged, and an answer
// for it is a script that names only the page's own callback.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/json.h"
#include "shell/ipc_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zorva;
    FuzzedDataProvider input(data, size);
    config::SchemeRequest request;
    request.method = "POST";
    request.url = (input.ConsumeBool() ? "ipc://localhost/" : "") + input.ConsumeRandomLengthString(200);
    std::size_t header_count = input.ConsumeIntegralInRange<std::size_t>(0, 5);
    const char* names[]
        = { "Content-Type", "Zorva-Invoke-Key", "Zorva-Callback", "Zorva-Error", "content-type" };
    for (std::size_t i = 0; i < header_count; ++i)
        request.headers.emplace_back(
            names[input.ConsumeIntegralInRange<std::size_t>(0, 4)], input.ConsumeRandomLengthString(40));
    std::string body = input.ConsumeRemainingBytesAsString();

    auto parsed = shell::parse_ipc_request(request, body);
    if (!parsed.ok()) {
        if (parsed.error().text.empty())
            std::abort();
        return 0;
    }
    const shell::IpcRequest& read = parsed.value();
    if (read.command.empty())
        std::abort();
    auto again = shell::command_of_url("ipc://localhost/" + shell::percent_encode(read.command));
    if (!again.ok() || again.value() != read.command)
        std::abort();
    if (read.bytes_payload ? read.bytes != body : !read.bytes.empty())
        std::abort();

    auto answer = core::Answer::failure("Command " + read.command + " not found");
    auto encoded = shell::encode_answer(core::Answer(answer));
    if (encoded.status != 200 || encoded.body != answer.body)
        std::abort();
    std::string script = shell::answer_script(read, answer);
    if (read.error.has_value() == script.empty())
        std::abort();
    if (read.error && script.find("__callback(" + std::to_string(*read.error) + ",") == std::string::npos)
        std::abort();
    return 0;
}
