#pragma once
// A small HTTP server of a test's own on 127.0.0.1, for the news check: it
// gives every request the same answer (or none) and records each request as it
// arrived.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

inline std::string HttpAnswer(const std::string& statusLine, const std::string& body)
{
    return "HTTP/1.1 " + statusLine + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

inline std::string Ok(const std::string& body)
{
    return HttpAnswer("200 OK", body);
}

// A one-thread HTTP server on 127.0.0.1 that gives every request the same
// answer, or none at all (Hang) until it is destroyed or HangLimit passed.
class TNewsServer {
public:
    enum class TMode { Answer, Hang };
    static constexpr std::chrono::seconds HangLimit{10};

    explicit TNewsServer(std::string answer, TMode mode = TMode::Answer, std::function<void()> onRequest = {})
        : m_answer(std::move(answer)), m_mode(mode), m_onRequest(std::move(onRequest))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("TNewsServer: no socket on 127.0.0.1");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }

    ~TNewsServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }

    std::string Site() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // Each request's head (request line and headers), as received.
    std::vector<std::string> Requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    // Waits up to 20 ms for socket to be readable; false when it is not.
    static bool Readable(int socket)
    {
        pollfd watch{socket, POLLIN, 0};
        return ::poll(&watch, 1, 20) > 0;
    }

    void Serve()
    {
        while (!m_stop) {
            if (!Readable(m_listener))
                continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            Handle(client);
            ::close(client);
        }
    }

    void Handle(int client)
    {
        std::string head;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m_stop && head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < giveUp) {
            if (!Readable(client))
                continue;
            char buffer[4096];
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        {
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(head.substr(0, head.find("\r\n\r\n") + 2));
        }
        if (m_onRequest)
            m_onRequest();
        if (m_mode == TMode::Hang) {
            const auto until = std::chrono::steady_clock::now() + HangLimit;
            while (!m_stop && std::chrono::steady_clock::now() < until) {
                char buffer[256];
                if (Readable(client) && ::recv(client, buffer, sizeof buffer, 0) <= 0)
                    return; // the client gave up
            }
            return;
        }
        std::size_t sent = 0;
        while (sent < m_answer.size()) {
            const ssize_t put = ::send(client, m_answer.data() + sent, m_answer.size() - sent, MSG_NOSIGNAL);
            if (put <= 0)
                return; // the client stopped reading
            sent += static_cast<std::size_t>(put);
        }
        ::shutdown(client, SHUT_WR);
        char buffer[256];
        while (Readable(client) && ::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
    }

    std::string m_answer;
    TMode m_mode;
    std::function<void()> m_onRequest;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// An address on which nothing listens: the port of a socket that was closed.
inline std::string RefusingSite()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// An address where a connection never completes: a listener that accepts
// nothing, whose queue is filled by connections of its own, so that the
// system drops every further attempt to connect.
class TUnacceptingListener {
public:
    TUnacceptingListener()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("TUnacceptingListener: no socket on 127.0.0.1");
        m_port = ntohs(address.sin_port);
        for (int& filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    TUnacceptingListener(const TUnacceptingListener&) = delete;
    TUnacceptingListener& operator=(const TUnacceptingListener&) = delete;
    ~TUnacceptingListener()
    {
        for (const int filler : m_fillers)
            ::close(filler);
        ::close(m_listener);
    }

    std::string Site() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_listener = -1;
    int m_port = 0;
    int m_fillers[4] = {-1, -1, -1, -1};
};
