// The IPC request reader: whatever the address, headers and body, it answers a request or an error
// text; a command it reads goes back and forth through the address form unchanged, and no header
// gives it callback ids (those come only through the message channel).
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
    if (encoded.status != 200 || encoded.body_bytes() != answer.body)
        std::abort();
    // Callback ids come only through the message channel: no header makes a fetch's answer a script.
    if (read.callback || read.error || !shell::answer_script(read, answer).empty())
        std::abort();
    return 0;
}
