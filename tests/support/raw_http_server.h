#pragma once
// A bare HTTP/1.1 server on 127.0.0.1 that keeps each request's head byte for byte, so
// tests can see header order and spelling on the wire, and counts accepted connections.
// It answers every request with one fixed reply and keeps connections open.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ports.h"

namespace test_support {

class RawHttpServer {
 public:
  struct Exchange {
    std::string head;  // request line and header lines, up to the blank line
    std::string body;
  };

  explicit RawHttpServer(std::string reply_body = "{}") : reply_body_(std::move(reply_body)) {
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~RawHttpServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::size_t connections() const { return accepted_; }
  std::vector<Exchange> exchanges() const {
    std::lock_guard lock(mutex_);
    return exchanges_;
  }

 private:
  // One thread serves every connection in turn; the client under test sends one request at
  // a time, so a connection is served until it has been idle briefly.
  void accept_loop() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      ++accepted_;
      serve(connection);
      ::close(connection);
    }
  }

  void serve(int connection) {
    std::string pending;
    while (!stopping_) {
      const std::size_t head_end = pending.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        Exchange exchange{pending.substr(0, head_end), {}};
        const std::size_t body_size = content_length(exchange.head);
        if (pending.size() >= head_end + 4 + body_size) {
          exchange.body = pending.substr(head_end + 4, body_size);
          pending.erase(0, head_end + 4 + body_size);
          {
            std::lock_guard lock(mutex_);
            exchanges_.push_back(exchange);
          }
          const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                    "Content-Length: " + std::to_string(reply_body_.size()) +
                                    "\r\n\r\n" + reply_body_;
          if (::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return;
          continue;
        }
      }
      pollfd readable{connection, POLLIN, 0};
      if (::poll(&readable, 1, 200) <= 0) return;  // idle: let the next client in
      char buffer[65536];
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(got));
    }
  }

  static std::size_t content_length(const std::string& head) {
    const std::string name = "\r\ncontent-length:";
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find(name);
    return at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + name.size(), nullptr, 10);
  }

  std::string reply_body_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  mutable std::mutex mutex_;
  std::vector<Exchange> exchanges_;
  std::thread thread_;
};

}  // namespace test_support
