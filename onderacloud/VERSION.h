#pragma once

namespace onderacloud {

// The client library's version, sent at the end of the User-Agent header.
inline constexpr const char* VERSION = "v1.0.11";

}  // namespace onderacloud
