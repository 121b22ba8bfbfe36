#pragma once
// An HTTP/1.1 server on 127.0.0.1 that misbehaves in one chosen way after reading each
// request head: it drips its answer, never answers, or sends more body than a client should
// keep. Every loop ends when the client goes away or the server is destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "support/ports.h"

namespace test_support {

class HostileHttpServer {
 public:
  enum class Behaviour {
    DripHeaders,     // the status line, then one header byte at each pace
    DripBody,        // Content-Length: 1000, then one body byte at each pace
    Silent,          // reads the request and answers nothing
    EndlessChunked,  // chunks of 64 KiB, without end
    ChunkedBody,     // `body_bytes` in chunks of 64 KiB, then the last chunk
    DeclaredLength,  // Content-Length: `body_bytes`, then that many bytes
  };

  explicit HostileHttpServer(Behaviour behaviour, std::uint64_t body_bytes = 0,
                             std::chrono::milliseconds pace = std::chrono::milliseconds(100))
      : behaviour_(behaviour), body_bytes_(body_bytes), pace_(pace) {
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~HostileHttpServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }
  HostileHttpServer(const HostileHttpServer&) = delete;
  HostileHttpServer& operator=(const HostileHttpServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      if (read_head(connection)) misbehave(connection);
      ::close(connection);
    }
  }

  bool read_head(int connection) {
    std::string pending;
    while (!stopping_ && pending.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{connection, POLLIN, 0};
      if (::poll(&readable, 1, 50) < 0) return false;
      if (!(readable.revents & POLLIN)) continue;
      char buffer[4096];
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    return !stopping_;
  }

  // Sends all of `bytes`; false once the client is gone or the server stops.
  bool send_all(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
      if (stopping_ || client_gone(connection)) return false;
      pollfd writable{connection, POLLOUT, 0};
      if (::poll(&writable, 1, 50) <= 0) continue;
      const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // True once the client has closed or reset its end; what it sends is read and dropped.
  static bool client_gone(int connection) {
    pollfd readable{connection, POLLIN, 0};
    if (::poll(&readable, 1, 0) <= 0) return false;
    if (readable.revents & (POLLERR | POLLHUP)) return true;
    char buffer[4096];
    return ::recv(connection, buffer, sizeof buffer, MSG_DONTWAIT) == 0;
  }

  // Paced sends of `text` one byte at a time; false once the client is gone.
  bool drip(int connection, const std::string& text) {
    for (char byte : text) {
      const auto next = std::chrono::steady_clock::now() + pace_;
      while (std::chrono::steady_clock::now() < next) {
        if (stopping_ || client_gone(connection)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!send_all(connection, std::string_view(&byte, 1))) return false;
    }
    return true;
  }

  void misbehave(int connection) {
    const std::string chunk(64 * 1024, 'x');
    const auto chunk_head = [](std::uint64_t size) {
      char text[32];
      std::snprintf(text, sizeof text, "%llx\r\n", static_cast<unsigned long long>(size));
      return std::string(text);
    };
    const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    switch (behaviour_) {
      case Behaviour::DripHeaders:
        if (send_all(connection, "HTTP/1.1 200 OK\r\n"))
          drip(connection, std::string(100000, 'X') + ": 1\r\n\r\n");
        return;
      case Behaviour::DripBody:
        if (send_all(connection, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"))
          drip(connection, std::string(1000, '7'));
        return;
      case Behaviour::Silent:
        while (!stopping_ && !client_gone(connection))
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
      case Behaviour::EndlessChunked:
        if (!send_all(connection, chunked_head)) return;
        while (send_all(connection, chunk_head(chunk.size())) && send_all(connection, chunk) &&
               send_all(connection, "\r\n")) {
        }
        return;
      case Behaviour::ChunkedBody: {
        if (!send_all(connection, chunked_head)) return;
        for (std::uint64_t left = body_bytes_; left > 0;) {
          const std::string_view part(chunk.data(), std::min<std::uint64_t>(left, chunk.size()));
          if (!send_all(connection, chunk_head(part.size())) || !send_all(connection, part) ||
              !send_all(connection, "\r\n"))
            return;
          left -= part.size();
        }
        send_all(connection, "0\r\n\r\n");
        return;
      }
      case Behaviour::DeclaredLength: {
        if (!send_all(connection, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                      std::to_string(body_bytes_) + "\r\n\r\n"))
          return;
        for (std::uint64_t left = body_bytes_; left > 0;) {
          const std::string_view part(chunk.data(), std::min<std::uint64_t>(left, chunk.size()));
          if (!send_all(connection, part)) return;
          left -= part.size();
        }
        return;
      }
    }
  }

  Behaviour behaviour_;
  std::uint64_t body_bytes_;
  std::chrono::milliseconds pace_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace test_support
