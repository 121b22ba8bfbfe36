#pragma once
// The HTTP session over one libcurl easy handle, reused from request to request.

#include "platform/http_session.h"

namespace platform {

class CurlSession : public HttpSession {
 public:
  CurlSession();
  ~CurlSession() override;
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  HttpResponse send(const HttpRequest& request) override;

 private:
  void* handle_;  // CURL*, kept out of this header
};

}  // namespace platform
