#pragma once
// One HTTP request under construction. The signers change `headers`, `query` and `path` in
// place; `build` composes the URL.

#include <string>

#include "onderacloud/ServiceInfo.h"
#include "platform/json.h"

namespace onderacloud::base {

class Request {
 public:
  Request() = default;

  void set_shema(std::string value) { schema = std::move(value); }
  void set_method(std::string value) { method = std::move(value); }
  void set_host(std::string value) { host = std::move(value); }
  void set_path(std::string value) { path = std::move(value); }
  void set_headers(HeaderMap value) { headers = std::move(value); }
  void set_query(platform::json::Object value) { query = std::move(value); }
  void set_body(std::string value) { body = std::move(value); }
  void set_connection_timeout(double value) { connection_timeout = value; }
  void set_socket_timeout(double value) { socket_timeout = value; }

  // scheme "://" host path "?" form-encoded query; nothing but the query is encoded.
  // `doseq` true writes one pair per element of a list value.
  std::string build(bool doseq = false) const;

  std::string schema;
  std::string method;
  std::string host;
  std::string path;
  HeaderMap headers;
  platform::json::Object query;  // values: text, integer, or a list of texts
  std::string body;
  platform::json::Object form;
  double connection_timeout = 0;
  double socket_timeout = 0;
};

}  // namespace onderacloud::base
