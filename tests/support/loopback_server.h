#pragma once
// An HTTP server on 127.0.0.1 (a free port) inside the test process. It records every
// request it receives and answers as the test scripts it: one fixed reply, or a handler
// that computes the reply from the request.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct ReceivedRequest {
  std::string method;
  std::string target;       // path and query exactly as sent
  httplib::Headers headers;  // names compare without regard to case
  std::string body;          // empty when bodies are only counted
  std::size_t body_size = 0;
  int client_port = -1;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

struct ScriptedReply {
  int status = 200;
  std::string body = "{}";
  std::string content_type = "application/json";  // empty: no Content-Type header
  httplib::Headers headers;                         // further headers, such as Location
  std::chrono::milliseconds delay{0};               // wait this long (or until the server stops)
};

class LoopbackServer {
 public:
  using Handler = std::function<ScriptedReply(const ReceivedRequest&)>;

  LoopbackServer() {
    server_.set_keep_alive_max_count(1000000);
    server_.set_tcp_nodelay(true);
    auto serve = [this](const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader* reader) {
      ReceivedRequest received{request.method, request.target, request.headers, {}, 0,
                               request.remote_port};
      // httplib files the peer's addresses among the headers; they were never sent.
      for (const char* added : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
        received.headers.erase(added);
      if (reader) {
        (*reader)([&](const char* data, std::size_t length) {
          received.body_size += length;
          if (keep_bodies_) received.body.append(data, length);
          return true;
        });
      } else {
        received.body = request.body;
        received.body_size = request.body.size();
      }
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        received_.push_back(received);
        client_ports_.insert(received.client_port);
        handler = handler_;
      }
      const ScriptedReply reply = handler(received);
      if (reply.delay.count() > 0) {
        // A stalled answer ends early when the server stops, so no test waits it out.
        std::unique_lock lock(mutex_);
        stopped_.wait_for(lock, reply.delay, [this] { return stopping_; });
      }
      response.status = reply.status;
      for (const auto& [name, value] : reply.headers) response.set_header(name, value);
      if (reply.content_type.empty())
        response.body = reply.body;
      else
        response.set_content(reply.body, reply.content_type.c_str());
    };
    server_.Get(".*", [serve](const httplib::Request& q, httplib::Response& r) { serve(q, r, nullptr); });
    server_.Post(".*", [serve](const httplib::Request& q, httplib::Response& r,
                               const httplib::ContentReader& c) { serve(q, r, &c); });
    server_.Put(".*", [serve](const httplib::Request& q, httplib::Response& r,
                              const httplib::ContentReader& c) { serve(q, r, &c); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing to a server that is not running yet, so wait until it is.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~LoopbackServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    server_.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void reply(ScriptedReply reply) {
    handle([reply](const ReceivedRequest&) { return reply; });
  }
  void handle(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  // Bodies are counted but not kept, for uploads too large to hold.
  void discard_bodies() { keep_bodies_ = false; }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& target = "/") const { return "http://" + host() + target; }

  std::vector<ReceivedRequest> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Connections that carried at least one request (each has its own client port).
  std::size_t connections() const {
    std::lock_guard lock(mutex_);
    return client_ports_.size();
  }

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  Handler handler_ = [](const ReceivedRequest&) { return ScriptedReply{}; };
  std::vector<ReceivedRequest> received_;
  std::set<int> client_ports_;
  std::atomic<bool> keep_bodies_{true};
  std::condition_variable stopped_;
  bool stopping_ = false;
};

}  // namespace test_support
