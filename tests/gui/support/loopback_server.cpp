/*
 * Answers HTTP requests from a table of fixed responses on a thread of its own. The constructor
 * binds, learns its port and starts listening before it starts the thread, so the origin can be
 * used as soon as the object exists. The owner's thread writes the table through set while the
 * serving thread reads it, and m_mutex guards both sides. The destructor wakes the thread and
 * joins it.
 */
#include "gui/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zorva::tests {

LoopbackServer::LoopbackServer()
{
    m_socket = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The zeroed port lets the system choose a free one, so test binaries running side by side do
    // not collide. getsockname then reads the chosen port back, and ntohs puts it in host byte
    // order.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    listen(m_socket, 16);
    m_thread = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
    // The flag goes up before shutdown, which wakes a blocked accept: the thread then finds it set
    // and leaves its loop. The join must finish before the mutex and the table are destroyed.
    m_stopping = true;
    shutdown(m_socket, SHUT_RDWR);
    close(m_socket);
    m_thread.join();
}

void LoopbackServer::set(const std::string& path, Answer answer)
{
    // May be called while the server runs; setting a path again replaces its answer for later
    // requests.
    std::lock_guard lock(m_mutex);
    m_answers[path] = std::move(answer);
}

void LoopbackServer::serve()
{
    while (!m_stopping) {
        int client = accept(m_socket, nullptr, nullptr);
        if (client < 0)
            continue;
        std::string request;
        char buffer[4096];
        // Collects until the blank line that ends the headers, since they may arrive in several
        // pieces. A body is not waited for.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = read(client, buffer, sizeof buffer);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        // For "GET /data.json HTTP/1.1" the spaces are at 3 and 14, so the path is the 10
        // characters from 4. A query string stays part of it and has to match the table too.
        auto first_space = request.find(' ');
        auto second_space = request.find(' ', first_space + 1);
        std::string path = first_space == std::string::npos
            ? "/"
            : request.substr(first_space + 1, second_space - first_space - 1);
        Answer answer { 404, "text/plain", "not found", "" };
        {
            std::lock_guard lock(m_mutex);
            auto found = m_answers.find(path);
            // Copied under the lock, so the slow writing below does not hold up set.
            if (found != m_answers.end())
                answer = found->second;
        }
        std::string response = fmt::format(
            "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}Connection: close\r\n\r\n",
            answer.status, answer.status == 200 ? "OK" : "Other", answer.content_type, answer.body.size(),
            answer.extra_headers);
        response += answer.body;
        std::size_t sent = 0;
        // write may take only part of the data, so the loop continues from the count already sent;
        // an error drops the rest.
        while (sent < response.size()) {
            ssize_t wrote = write(client, response.data() + sent, response.size() - sent);
            if (wrote <= 0)
                break;
            sent += static_cast<std::size_t>(wrote);
        }
        close(client);
    }
}

} // namespace zorva::tests
