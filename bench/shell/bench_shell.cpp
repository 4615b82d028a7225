// The shell's command round trip (page -> native -> page) against a bare scheme echo with no
// dispatcher, the time from process start to the page's first script, and the UI process's peak
// RSS. Run under a display: xvfb-run -a build-shell/bench/shell/bench_shell

#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/build_profile.h"
#include "config/permissions.h"
#include "config/window_config.h"
#include "core/registry.h"
#include "shell/gtk/shell_app.h"
#include "shell/ipc_protocol.h"

using namespace zorva;

namespace {

// Seconds since boot at which this process started (10 ms resolution).
double process_start_seconds()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the process name in parentheses and may itself contain spaces or
    // brackets, so splitting starts after the last ')'. Adding 2 skips the bracket and the space,
    // which makes field 3 the first one read.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    // Each pass overwrites field, so after the twenty reads it holds field 22, the start time in
    // clock ticks since boot.
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    // At 100 ticks a second, a field of 123456 gives 1234.56 seconds.
    return std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double uptime_seconds()
{
    timespec now {};
    // CLOCK_BOOTTIME counts from boot and includes time spent suspended, the same base as the
    // start time in /proc/self/stat. That is what allows main to subtract one from the other; a
    // steady_clock reading would not do.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The first figure of /proc/loadavg: the machine's load over the last minute.
std::string load_average()
{
    std::ifstream file("/proc/loadavg");
    std::string first;
    file >> first;
    return first;
}

double milliseconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes the list by value, so sorting leaves the caller's order alone. The list must not be empty.
// An odd count gives the middle value and an even one the mean of the middle two: 1, 2, 4, 9 gives
// 3.
double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The native side alone, in process: the command path from the read request body to the scheme
// response (parse, dispatch, the body, the answer's JSON write) against the echo's handler.
void print_native_side(core::AppContext& app, const core::CommandRegistry& registry)
{
    std::printf("\nnative side alone, in process (request body to scheme response), medians:\n"
                "| payload | rounds | command path | of it: parse | bare echo handler |\n|---|---|---|---|---|\n");
    // The rounds drop as the payload grows, so the 8 MiB row does not take over the run. All four
    // counts are odd, so each median is a time that was really measured; with 401 rounds it is the
    // one at index 200.
    for (auto [size, rounds] : { std::pair<std::size_t, int> { 1024, 401 }, { 65536, 201 }, { 1048576, 31 },
             { 8388608, 11 } }) {
        // The same arguments text the page would send. An x needs no escaping, so the JSON adds
        // exactly 11 characters: 1,024 bytes of payload make a body of 1,035.
        std::string body = "{\"data\":\"" + std::string(size, 'x') + "\"}";
        config::SchemeRequest request;
        request.method = "POST";
        request.url = "ipc://localhost/bench_echo";
        request.headers = { { "Content-Type", "application/json" } };
        std::vector<double> command_times, parse_times, bare_times;
        for (int round = 0; round < rounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            auto parsed = shell::parse_ipc_request(request, body);
            // Read from the same start as the command time below and without restarting the clock,
            // so the parse is a share of the command path and not an addition to it.
            parse_times.push_back(milliseconds_since(start));
            config::SchemeResponse response;
            core::CommandRequest command;
            // The name and the arguments are moved out of the parsed request, so handing over a
            // large payload adds no copy of it here.
            command.name = std::move(parsed.value().command);
            command.arguments = std::move(parsed.value().arguments);
            // The callback fills the local response by reference. The clock is read and the size
            // checked straight after invoke, so the answer has to arrive before invoke returns; a
            // command that answered later would break both the timing and the check.
            registry.invoke(app, std::move(command),
                [&response](core::Answer answer) { response = shell::encode_answer(std::move(answer)); });
            command_times.push_back(milliseconds_since(start));
            // The answer is the payload as a JSON string, so the two quotes come on top: 1,024
            // becomes 1,026. Any other size stops the benchmark, so no figure is printed for a
            // broken echo.
            if (response.body_bytes().size() != size + 2)
                std::abort();

            start = std::chrono::steady_clock::now();
            // The echo's work without a dispatcher: a status, one header and a copy of the body.
            // It gives back the whole request text, braces included, so it is compared with
            // body.size() and not with size.
            config::SchemeResponse echo { 200, { { "Content-Type", "text/plain" } }, std::string(body) };
            bare_times.push_back(milliseconds_since(start));
            if (echo.body_bytes().size() != body.size())
                std::abort();
        }
        std::printf("| %zu B | %d | %.3f ms | %.3f ms | %.3f ms |\n", size, rounds, median_of(command_times),
            median_of(parse_times), median_of(bare_times));
    }
}

// The script in the head runs while the page is still being parsed, and its bench_ready call is
// what ends the first wait in main. It relies on window.__ZORVA__ being in place before the page's
// own scripts run.
constexpr const char* kPage = R"(<!doctype html><html><head><title>bench</title>
<script>window.__ZORVA__.invoke('bench_ready', {});</script></head><body></body></html>)";

// Runs as the body of an async function and returns { out, page }; main reads the rows by these
// key names, so both sides must change together. The first half times real requests, the second
// swaps window.fetch for a stub and puts the real one back in a finally block. At 1 KiB a block
// has 25 groups of 16 calls, so 400 calls of each way, and there are 41 blocks. Four ways give
// eight orders, and turn runs on across blocks and sizes so that they keep alternating. Three
// untimed calls of each way come first.
constexpr const char* kRun = R"(
// The four ways take turns in the one page in short groups of calls (about 10 ms or one call each),
// so that a swing of the machine's load reaches all of them alike: within a block the order of the
// ways rotates and reverses from group to group, so that none always follows the same other one.
// performance.now() is coarse in the page (1 ms), hence groups of small calls rather than single
// ones. Each block gives one ratio per way against the bare echo; the figure is the median over the
// blocks, enough of them that it holds still from run to run on a shared machine.
// [payload, calls per group, groups of each way per block, blocks]
const sizes = [[1024, 16, 25, 41], [65536, 5, 10, 41], [1048576, 1, 4, 41], [8388608, 1, 2, 41]];
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
// The spread: the lower and upper quartiles (nearest rank).
const quartiles = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
  return [at(0.25), at(0.75)];
};
// Every order of the ways that rotates or reverses their list, in turn.
const orders = (count) => {
  const list = [];
  for (let shift = 0; shift < count; shift++) {
    const rotated = Array.from({ length: count }, (_, i) => (i + shift) % count);
    list.push(rotated, [...rotated].reverse());
  }
  return list;
};
const out = [];
let turn = 0;
for (const [size, group, groups, blocks] of sizes) {
  const data = 'x'.repeat(size);
  const command = async () => {
    const value = await window.__ZORVA__.invoke('bench_echo', { data });
    if (value.length !== size) throw 'bad echo';
  };
  const bare = async () => {
    const response = await fetch('echo://localhost/', { method: 'POST', body: data });
    if ((await response.text()).length !== size) throw 'bad bare echo';
  };
  // The bare echo sent and answered in the IPC's whole form: the arguments' JSON with the JSON type
  // and the key header, the command's answer headers, its result header read and its quoted text
  // taken apart. What the command costs beyond it is the native command path and the bridge.
  const bareInForm = async () => {
    const response = await fetch('echo://localhost/in-form', { method: 'POST', body: JSON.stringify({ data }),
      headers: { 'Content-Type': 'application/json', 'Zorva-Invoke-Key': 'k' } });
    if (response.headers.get('Zorva-Response') !== 'ok') throw 'bad bare echo in form';
    const text = await response.text();
    if (text.slice(1, text.length - 1).length !== size) throw 'bad bare echo in form';
  };
  // The bare echo answering with the command's answer headers, its result header read as the bridge
  // reads it: the answer's part of the form alone.
  const bareAnsweredAsCommand = async () => {
    const response = await fetch('echo://localhost/answer-headers', { method: 'POST', body: data });
    if (response.headers.get('Zorva-Response') !== 'ok') throw 'bad bare echo with answer headers';
    if ((await response.text()).length !== size) throw 'bad bare echo with answer headers';
  };
  const ways = [command, bare, bareInForm, bareAnsweredAsCommand];
  const turns = orders(ways.length);
  for (let i = 0; i < 3; i++) for (const way of ways) await way();
  const pairs = [];
  for (let block = 0; block < blocks; block++) {
    const times = ways.map(() => 0);
    for (let round = 0; round < groups; round++) {
      for (const index of turns[turn++ % turns.length]) {
        const start = performance.now();
        for (let call = 0; call < group; call++) await ways[index]();
        times[index] += performance.now() - start;
      }
    }
    const calls = group * groups;
    const [commandTime, bareTime, formTime, answeredTime] = times.map((time) => time / calls);
    pairs.push({ command: commandTime, bare: bareTime, ratio: commandTime / bareTime, form: formTime / bareTime,
      answered: answeredTime / bareTime });
  }
  out.push({ size, rounds: group * groups, blocks,
    command: median(pairs.map((p) => p.command)), bare: median(pairs.map((p) => p.bare)),
    ratio: median(pairs.map((p) => p.ratio)), spread: quartiles(pairs.map((p) => p.ratio)),
    form: median(pairs.map((p) => p.form)), answered: median(pairs.map((p) => p.answered)) });
}
// The page side alone: the bridge's invoke and the bare echo's page code against a stand-in fetch
// that hands back a ready answer of each side's form, so that neither the web engine's transfer nor
// the native side is in the figure; and, beside them, JSON.stringify of the arguments and JSON.parse
// of the answer by themselves (the bridge does neither for a plain text without escapes).
const realFetch = window.fetch;
const page = [];
for (const [size, , , blocks] of sizes) {
  const data = 'x'.repeat(size);
  const answerText = JSON.stringify(data);
  const commandHeaders = { 'Content-Type': 'application/json', 'Zorva-Response': 'ok' };
  const bareHeaders = { 'Content-Type': 'text/plain' };
  const commandFetch = () => Promise.resolve(new Response(answerText, { headers: commandHeaders }));
  const bareFetch = () => Promise.resolve(new Response(data, { headers: bareHeaders }));
  const command = async () => {
    const value = await window.__ZORVA__.invoke('bench_echo', { data });
    if (value.length !== size) throw 'bad echo';
  };
  const bare = async () => {
    const response = await fetch('echo://localhost/', { method: 'POST', body: data });
    if ((await response.text()).length !== size) throw 'bad bare echo';
  };
  // performance.now() has a coarse step here: every measurement runs for at least 50 ms.
  const minimum = 50;
  const timed = async (stub, step) => {
    window.fetch = stub;
    try {
      const start = performance.now();
      let count = 0, elapsed = 0;
      do { await step(); ++count; elapsed = performance.now() - start; } while (elapsed < minimum);
      return elapsed / count;
    } finally {
      window.fetch = realFetch;
    }
  };
  const timedSync = (step) => {
    const start = performance.now();
    let count = 0, elapsed = 0;
    do { step(); ++count; elapsed = performance.now() - start; } while (elapsed < minimum);
    return elapsed / count;
  };
  await timed(commandFetch, command);
  await timed(bareFetch, bare);
  const rows = [];
  for (let block = 0; block < blocks; block++) {
    let commandTime, bareTime;
    if (block % 2) { bareTime = await timed(bareFetch, bare); commandTime = await timed(commandFetch, command); }
    else { commandTime = await timed(commandFetch, command); bareTime = await timed(bareFetch, bare); }
    let sink = 0;
    const stringify = timedSync(() => { sink += JSON.stringify({ data }).length; });
    const parse = timedSync(() => { sink += JSON.parse(answerText).length; });
    if (sink === 0) throw 'nothing measured';
    rows.push({ command: commandTime, bare: bareTime, stringify, parse });
  }
  page.push({ size,
    command: median(rows.map((r) => r.command)), bare: median(rows.map((r) => r.bare)),
    extra: median(rows.map((r) => r.command - r.bare)),
    stringify: median(rows.map((r) => r.stringify)), parse: median(rows.map((r) => r.parse)) });
}
return { out, page };)";

}

int main()
{
    // The check variant reports a missing display instead of ending the process, which leaves room
    // for the hint. This case exits with 2, later failures with 1.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "bench_shell needs a display (xvfb-run -a)\n");
        return 2;
    }
    char folder_template[] = "/tmp/zorva-bench-XXXXXX";
    std::filesystem::path folder = mkdtemp(folder_template);
    core::AppPaths paths;
    paths.local_app_data = folder;
    core::AppContext app(paths);
    core::CommandRegistry registry;
    // Empty until the page has called bench_ready; the first wait loop tests exactly that.
    std::optional<double> first_script;
    // The handler gives its argument straight back, so what the round trip measures is the path
    // around it: reading the argument, dispatching, and writing the answer.
    registry.add(
        "bench_echo", [](std::string data) -> core::Result<std::string> { return data; },
        core::arg<std::string>("data"));
    // Only the first call sets the time, so a page that loads again cannot move the figure. The
    // variable is captured by reference and must stay alive while the registry can still be
    // called.
    registry.add("bench_ready", [&first_script]() -> core::Result<void> {
        if (!first_script)
            first_script = uptime_seconds();
        return core::success();
    });

    shell::ShellSetup setup;
    setup.main_window = config::main_window_config();
    setup.permissions = config::build_permission_table(config::compiled_profile());
    // The two bench commands get a copy of the entry an ordinary command has in the profile's
    // table. That command's name must stay in the table, because at() throws when it is missing.
    for (const char* name : { "bench_echo", "bench_ready" })
        setup.permissions.allowed[name] = setup.permissions.allowed.at("config_get_storage_path");
    // Answers every app URL with the same page, whatever path is asked for.
    setup.serve_app = [](const config::SchemeRequest&) {
        return config::SchemeResponse { 200, { { "Content-Type", "text/html" } }, kPage };
    };
    setup.serve_asset = [](const config::SchemeRequest&) { return config::SchemeResponse { 404, {}, "" }; };
    // Three answers by the end of the URL: the plain echo, the body with the command's answer
    // headers, and the whole form. In the last, substr drops the 8 characters of {"data": and the
    // closing brace: {"data":"abc"} has 14 characters, so 5 are kept from position 8, which is
    // "abc" with its quotes. The body must be at least that long, which the page's JSON always is.
    setup.extra_schemes["echo"] = [](const config::SchemeRequest& request, std::string_view body) {
        // In the whole form {"data":"…"} is answered as the command answers its text: "…".
        if (bool in_form = request.url.ends_with("/in-form");
            in_form || request.url.ends_with("/answer-headers"))
            return shell::encode_answer(
                core::Answer::success(std::string(in_form ? body.substr(8, body.size() - 9) : body)));
        return config::SchemeResponse { 200,
            { { "Content-Type", "text/plain" }, { "Access-Control-Allow-Origin", "app://localhost" } },
            std::string(body) };
    };
    // Web data and cache both live in the fresh temporary folder, so no run starts with what an
    // earlier one had cached.
    setup.web_data_directory = folder / "webview";
    setup.web_cache_directory = folder / "webview-cache";
    // Captures the context and the registry by reference. Both are declared before the shell in
    // main and therefore outlive it.
    setup.invoke = [&](core::CommandRequest request, core::Responder responder) {
        return registry.invoke(app, std::move(request), std::move(responder));
    };
    // setup is moved from here and must not be used afterwards; all schemes, permissions and
    // directories have to be set before this call.
    auto built = shell::gtk::ShellApp::build(app, std::move(setup));
    if (!built.ok()) {
        std::fprintf(stderr, "%s\n", built.error().text.c_str());
        return 1;
    }
    auto& shell = *built.value();
    // Nothing else runs the main loop, so loading the page and answering its call happen inside
    // these iterations. TRUE lets each one sleep until there is an event instead of spinning.
    while (!first_script)
        g_main_context_iteration(nullptr, TRUE);
    // Both values are seconds since boot. The start is only known to a clock tick, so the
    // difference is printed in whole milliseconds.
    std::printf("process start to the page's first script: %.0f ms\n",
        (*first_script - process_start_seconds()) * 1000);

    // Taken before the script starts, so that the second reading, after the rounds, shows whether
    // other work on the machine may have swayed the figures.
    std::string load_before = load_average();
    // The optional separates "no answer yet" from an answer that is an error: the loop below waits
    // for the first, and the ok() test after it handles the second.
    std::optional<core::Result<core::JsonValue>> result;
    // The script needs the main loop for its own requests, so its result comes through the
    // callback while the loop below runs. result is captured by reference and has to stay in place
    // until then.
    shell.evaluate_script(
        "main", kRun, [&](core::Result<core::JsonValue> value) { result.emplace(std::move(value)); });
    while (!result)
        g_main_context_iteration(nullptr, TRUE);
    if (!result->ok()) {
        std::fprintf(stderr, "%s\n", result->error().text.c_str());
        return 1;
    }
    // A reference into result, which must not be reset while the tables are printed.
    const core::JsonValue& figures = result->value();
    std::printf("load average (1 min) before the page's rounds: %s, after them: %s\n", load_before.c_str(),
        load_average().c_str());
    std::printf("\nround trip in the page:\n| payload | blocks x rounds | command round trip (median) | bare scheme "
                "echo (median) | median of pair ratios (quartiles) | echo in the IPC's whole form / echo "
                "(median) | echo with the command's answer headers, read / echo (median) |\n"
                "|---|---|---|---|---|---|---|\n");
    // rounds is the number of calls of each way in a block, so the 1 KiB row reads 41 x 400. The
    // ratio is the median of the blocks' own ratios and need not equal the quotient of the two
    // medians beside it. Each get type has to match its printf conversion.
    for (const auto& row : figures["out"])
        std::printf("| %zu B | %d x %d | %.3f ms | %.3f ms | %.2f (%.2f-%.2f) | %.2f | %.2f |\n",
            row["size"].get<std::size_t>(), row["blocks"].get<int>(), row["rounds"].get<int>(),
            row["command"].get<double>(), row["bare"].get<double>(), row["ratio"].get<double>(),
            row["spread"][0].get<double>(), row["spread"][1].get<double>(), row["form"].get<double>(),
            row["answered"].get<double>());
    std::printf("\npage side alone (fetch answered at once by a ready response), per call, medians of blocks:\n"
                "| payload | bridge invoke | bare echo's page code | bridge's own cost | JSON.stringify of the "
                "arguments alone | JSON.parse of the answer alone |\n|---|---|---|---|---|---|\n");
    // The bridge's own cost is the median of the differences within each block, not the difference
    // of the two columns. With command times 5, 6, 9 and bare times 1, 4, 5 the medians differ by
    // 2, but the differences 4, 2, 4 have the median 4.
    for (const auto& row : figures["page"])
        std::printf("| %zu B | %.4f ms | %.4f ms | %.4f ms | %.4f ms | %.4f ms |\n", row["size"].get<std::size_t>(),
            row["command"].get<double>(), row["bare"].get<double>(), row["extra"].get<double>(),
            row["stringify"].get<double>(), row["parse"].get<double>());
    // Runs after the page's rounds, so it cannot disturb them, but before the memory figure, which
    // therefore also covers its 8 MiB bodies.
    print_native_side(app, registry);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, and the integer division rounds down: 204,799 KiB prints as
    // 199 MiB. RUSAGE_SELF leaves out the web engine's separate processes.
    std::printf("UI process peak RSS: %ld MiB\n", usage.ru_maxrss / 1024);
    std::error_code error;
    // The error_code form does not throw, so a file that cannot be removed does not spoil a
    // finished run.
    std::filesystem::remove_all(folder, error);
    // _exit does not flush stdio, so without this line the tables could be lost when the output
    // goes to a pipe or a file. It also skips the destructors of the shell, the registry and the
    // context.
    std::fflush(stdout);
    _exit(0);
}
