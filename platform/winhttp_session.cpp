#include "platform/http_session.h"

namespace platform {

// Stands in until the WinHTTP session is built: every request fails as a transport error.
std::unique_ptr<HttpSession> open_http_session() { throw HttpError("TransportError", "not built"); }

}  // namespace platform
