#pragma once
// Percent-encoding of URL parts over UTF-8 bytes, and the form encoding of a query or form
// map. Letters, digits, "-", ".", "_" and "~" are always kept; escapes use upper-case hex.
// Text that is not valid UTF-8 (a kept lone surrogate included) throws UnicodeError.

#include <string>
#include <string_view>

#include "platform/json.h"

namespace platform::url {

// Every byte outside the unreserved set and `extra_safe` becomes "%XX"; a space is "%20".
std::string percent_encode(std::string_view text, std::string_view extra_safe = {});

// The map's entries in its order as key=value joined by "&", both sides percent-encoded
// as above with nothing extra kept, but a space as "+".
// Values: text as is, integers in decimal, floats by json::format_float. A list gives one
// pair per element when `doseq` is true (none for an empty list), else one pair of its
// elements joined by ",". Any other kind throws TypeError.
std::string form_encode(const json::Object& fields, bool doseq);

}  // namespace platform::url
