#include "platform/http_session.h"

namespace platform {
namespace {

// Stands in until the WinHTTP session is built: opening costs nothing, as with the real
// session, and every request fails as a transport error.
class UnbuiltSession : public HttpSession {
 public:
  HttpResponse send(const HttpRequest&) override { throw HttpError("TransportError", "not built"); }
};

}  // namespace

std::unique_ptr<HttpSession> open_http_session() { return std::make_unique<UnbuiltSession>(); }

}  // namespace platform
