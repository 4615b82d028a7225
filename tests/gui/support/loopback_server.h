#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace zorva::tests {

// A tiny HTTP/1.1 server on 127.0.0.1 for GUI tests: fixed answers by path, one connection at a time.
class LoopbackServer {
public:
    struct Answer {
        int status = 200;
        std::string content_type = "text/html";
        std::string body;
        std::string extra_headers; // "Name: value\r\n" lines
    };
    LoopbackServer();
    ~LoopbackServer();
    void set(const std::string& path, Answer answer);
    int port() const { return m_port; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    void serve();
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::thread m_thread;
};

} // namespace zorva::tests
