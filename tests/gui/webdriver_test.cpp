/*
 * Drives the real program from outside through WebKitWebDriver, over HTTP on the loopback address.
 * The test starts the driver with its data folders inside a temporary one, polls until it answers,
 * and opens a session that launches the binary. It then adds a button to the page, clicks it, and
 * follows the outcome of the command behind it through the page title. An early failure skips the
 * closing DELETE, and the driver object's destructor then ends the processes.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/json.h"
#include "gui/support/loopback_server.h"
#include "support/temp_folder.h"

namespace zorva::tests {
namespace {

struct HttpAnswer {
    // Stays 0 when the transfer fails, so a caller that compares it with 200 needs no other error
    // check.
    long status = 0;
    core::JsonValue json;
};

HttpAnswer request(const std::string& method, const std::string& url, const std::string& body = "")
{
    HttpAnswer answer;
    std::string received;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (method == "POST")
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // The unary plus turns the lambda into a plain function pointer, which the variadic
    // `curl_easy_setopt` needs. Returning less than the size given would abort the transfer.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    auto parsed = core::parse_json(received.empty() ? "null" : received);
    if (parsed.ok())
        answer.json = parsed.take_value();
    return answer;
}

// WebKitWebDriver and everything it starts run in a process group of their own, killed whole.
class Driver {
public:
    Driver(int port, const std::string& data_folder)
    {
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            // Set after the fork, so the test's own environment stays as it was while the driver
            // and the program it launches inherit these folders.
            setenv("APPDATA", (data_folder + "/roaming").c_str(), 1);
            setenv("LOCALAPPDATA", (data_folder + "/local").c_str(), 1);
            std::string port_argument = "--port=" + std::to_string(port);
            execlp("WebKitWebDriver", "WebKitWebDriver", port_argument.c_str(), static_cast<char*>(nullptr));
            // Reached when the exec fails; `_exit` skips the exit handlers copied from the test
            // process.
            _exit(127);
        }
        // Parent and child both set the group, so it exists whichever of them runs first.
        setpgid(m_pid, m_pid);
    }
    ~Driver()
    {
        // A failed fork leaves -1, which would turn the call below into `kill(1, SIGKILL)`. The
        // wait reaps the driver, so no zombie is left.
        if (m_pid > 0) {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = -1;
};

TEST(ShellWebDriver, DrivesTheBinaryInAutomationMode)
{
    // ZORVA_TEST_BINARY names another build of the program to drive, such as an installed one.
    const char* other = std::getenv("ZORVA_TEST_BINARY");
    std::string binary = other && *other ? other : ZORVA_BINARY;
    if (!std::getenv("DISPLAY") || access(binary.c_str(), X_OK) != 0)
        GTEST_SKIP() << "needs a display and the zorva binary";
    testing::TempFolder folder;
    std::string data = folder.path().string();
    int port = 0;
    {
        LoopbackServer probe; // borrows a free port
        port = probe.port() + 1;
    }
    // Declared after `folder`, so it is destroyed first and the processes are killed while the
    // folder object still exists.
    Driver driver(port, data);
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    bool up = false;
    // A refused connection gives status 0 and is tried again; the sleeps alone allow 600 times 100
    // ms, one minute.
    for (int attempt = 0; attempt < 600 && !up; ++attempt) {
        up = request("GET", base + "/status").status == 200;
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(up) << "WebKitWebDriver did not start";

    core::JsonValue capabilities = { { "capabilities",
        { { "alwaysMatch",
            { { "webkitgtk:browserOptions",
                { { "binary", binary }, { "args", { "--automation" } } } } } } } } };
    auto session = request("POST", base + "/session", capabilities.dump());
    ASSERT_EQ(session.status, 200) << session.json.dump();
    std::string id = session.json["value"]["sessionId"].get<std::string>();
    std::string at = base + "/session/" + id;

    EXPECT_EQ(request("GET", at + "/title").json["value"], "ZORVA");

    // `invoke` settles after the script has returned, so its outcome goes into the title, where
    // later requests can poll for it.
    core::JsonValue script = { { "script", R"(
            const button = document.createElement('button');
            button.id = 'zorva-run';
            button.textContent = 'Run';
            button.onclick = () => window.__ZORVA__.invoke('config_get_storage_path', {}).then(
                (value) => { document.title = 'ok:' + value; }, (error) => { document.title = 'error:' + error; });
            document.body.appendChild(button);
            return typeof window.__ZORVA__;)" },
        { "args", core::JsonValue::array() } };
    EXPECT_EQ(request("POST", at + "/execute/sync", script.dump()).json["value"], "object");
    auto element = request("POST", at + "/element", R"({"using":"css selector","value":"#zorva-run"})");
    ASSERT_EQ(element.status, 200) << element.json.dump();
    // An element reference is an object whose single key is fixed by the WebDriver standard;
    // taking its first value avoids spelling that key out.
    std::string element_id = element.json["value"].begin().value().get<std::string>();
    EXPECT_EQ(request("POST", at + "/element/" + element_id + "/click", "{}").status, 200);

    std::string title;
    // A deadline well past any loaded machine: the loop ends as soon as the title says.
    for (int attempt = 0; attempt < 600; ++attempt) {
        title = request("GET", at + "/title").json["value"].get<std::string>();
        if (title.rfind("ok:", 0) == 0 || title.rfind("error:", 0) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The path shows that the APPDATA given to the child reached the program: with data folder
    // /tmp/t the title is ok:/tmp/t/roaming/ZORVA.
    EXPECT_EQ(title, "ok:" + data + "/roaming/ZORVA");
    request("DELETE", at);
}

} // namespace
} // namespace zorva::tests
