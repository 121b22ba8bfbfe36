#pragma once
// Checks and texts that every HTTP session of the platform shares, whatever client sends
// the request.

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/http_session.h"
#include "platform/ordered_map.h"

namespace platform {

// Throws ValueError for a header name that is not an RFC 9110 token, or a value holding CR,
// LF or NUL: either would change the request's framing.
void check_headers(const OrderedMap<std::string>& headers);

// `seconds` of a time-out or limit as whole milliseconds, rounded up. Throws ValueError
// naming `which` for a value that is not a positive finite number, or one too large for
// the transports' millisecond counters (more than 24 days).
std::chrono::milliseconds timeout_milliseconds(double seconds, const char* which);

// "8 s", "0.25 s": seconds as a report shows them.
std::string format_seconds(double seconds);

// The errors of a limit of Limits that ran out, worded alike by every session: "Timeout"
// naming the time limit, "ResponseTooLarge" naming the size limit.
HttpError total_time_ran_out(double total_seconds);
HttpError answer_too_large(std::uint64_t max_body_bytes);

}  // namespace platform
