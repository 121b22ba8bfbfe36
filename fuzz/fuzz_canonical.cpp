// Random paths and query maps through the canonical encodings and Request::build: nothing
// crashes, the canonical query is sorted by code point, and decoding every encoding gives
// back exactly what went in.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "onderacloud/base/Request.h"
#include "onderacloud/util/Util.h"
#include "platform/error.h"
#include "platform/utf8.h"

namespace {

using onderacloud::util::Util;
using platform::json::Array;
using platform::json::Object;
using platform::json::Value;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Turns fuzzer bytes into a path and a query map, encodes them with the code under test and
// reverses the result with a separate strict decoder. Expected pairs are computed straight from
// the map, so the encoders are compared with their input and not with each other. A UnicodeError
// is accepted only when some text involved is not valid UTF-8. Every broken expectation ends in
// abort, which the fuzzer reports as a crash and which, unlike assert, also works in builds with
// NDEBUG.
void check(bool condition) {
  if (!condition) std::abort();
}

bool is_valid_utf8(const std::string& text) {
  try {
    platform::utf8::require_valid(text);
    return true;
  } catch (const platform::UnicodeError&) {
    return false;
  }
}

// Gives -1 for a non-digit, which makes decode abort: "%2F" yields 2 * 16 + 15 = 47, a slash,
// while "%2f" is refused.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // escapes are written with upper-case digits only
}

// Reverses percent-encoding; aborts on anything an encoder must not write.
std::string decode(const std::string& encoded, bool plus_is_space, const std::string& kept) {
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '%') {
      // Both digits must lie inside the text: a closing "%2F" just passes, "%2" does not.
      check(i + 2 < encoded.size());
      const int high = hex_value(encoded[i + 1]);
      const int low = hex_value(encoded[i + 2]);
      check(high >= 0 && low >= 0);
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      // `kept` names the extra characters allowed to stand unescaped, such as the slash in a path.
      // A raw '+' also lands here when it does not mean a space, and aborts.
      const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                              c == '~' || kept.find(c) != std::string::npos;
      check(unreserved);
      out.push_back(c);
    }
  }
  return out;
}

Pairs split_pairs(const std::string& text, bool plus_is_space) {
  Pairs pairs;
  // Without this return, empty text would count as one piece lacking '=' and fail the check below.
  if (text.empty()) return pairs;
  std::size_t start = 0;
  while (true) {
    // For the last pair find returns npos, which min cuts down to the text's size; that also ends
    // the loop.
    const std::size_t end = std::min(text.find('&', start), text.size());
    const std::string pair = text.substr(start, end - start);
    // Only the first '=' separates. A second one stays in the value, where decode aborts because
    // it should have been escaped.
    const std::size_t equals = pair.find('=');
    check(equals != std::string::npos);
    pairs.emplace_back(decode(pair.substr(0, equals), plus_is_space, ""),
                       decode(pair.substr(equals + 1), plus_is_space, ""));
    if (end == text.size()) break;
    start = end + 1;
  }
  return pairs;
}

void check_path(const std::string& path) {
  try {
    const std::string canonical = Util::norm_uri(path);
    check(decode(canonical, false, "/") == path);
  } catch (const platform::UnicodeError&) {
    // Refusing a path is right only if it was not valid UTF-8; a valid one must be encoded.
    check(!is_valid_utf8(path));
  }
}

void check_query(const Object& query, bool all_text) {
  // What each encoding must give back: sorted keys for the canonical query; the map's order
  // for build, with list elements repeated (doseq) or comma-joined.
  Pairs sorted_pairs, doseq_pairs, single_pairs;
  std::vector<const Object::Entry*> entries;
  for (const auto& entry : query) entries.push_back(&entry);
  // std::string compares bytes as unsigned values, which for UTF-8 gives the same order as
  // comparing code points. Only the entries are sorted; the elements of a list keep their order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* entry : entries) {
    if (entry->second.is_array()) {
      for (const Value& element : entry->second.as_array())
        sorted_pairs.emplace_back(entry->first, element.as_string());
    } else {
      sorted_pairs.emplace_back(entry->first, entry->second.as_string());
    }
  }
  // With b = ["x", "y"] set before a = "1", the doseq pairs are b=x, b=y, a=1 and the single pairs
  // b="x,y", a=1, while the sorted list above starts with a=1.
  for (const auto& [key, value] : query) {
    if (value.is_array()) {
      std::string joined;
      const char* separator = "";
      for (const Value& element : value.as_array()) {
        doseq_pairs.emplace_back(key, element.as_string());
        joined += separator + element.as_string();
        separator = ",";
      }
      // An empty list still gives one pair with an empty value here, though it adds nothing to the
      // other two lists.
      single_pairs.emplace_back(key, joined);
    } else {
      doseq_pairs.emplace_back(key, value.as_string());
      single_pairs.emplace_back(key, value.as_string());
    }
  }

  try {
    const Pairs canonical = split_pairs(Util::norm_query(query), false);
    check(canonical == sorted_pairs);
    for (std::size_t i = 1; i < canonical.size(); ++i)
      check(canonical[i - 1].first <= canonical[i].first);
  } catch (const platform::UnicodeError&) {
    check(!all_text);
  }

  onderacloud::base::Request request;
  request.set_shema("http");
  request.set_host("h");
  request.set_path("/");
  request.set_query(query);
  // Compared after each build, including one that threw, to show that building leaves the
  // request's query as it was.
  const Object before = request.query;
  for (bool doseq : {false, true}) {
    try {
      const std::string url = request.build(doseq);
      check(url.rfind("http://h/?", 0) == 0);
      // The prefix checked above is 10 characters long, so the query text starts at index 10. In a
      // built URL '+' stands for a space, unlike in the canonical query.
      check(split_pairs(url.substr(10), true) == (doseq ? doseq_pairs : single_pairs));
    } catch (const platform::UnicodeError&) {
      check(!all_text);
    }
    check(request.query == before);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  check_path(input.ConsumeRandomLengthString(64));

  Object query;
  bool all_text = true;
  const int entries = input.ConsumeIntegralInRange(0, 12);
  // Stops once the input is used up, so that short inputs are not padded with empty entries.
  for (int i = 0; i < entries && input.remaining_bytes() > 0; ++i) {
    std::string key = input.ConsumeRandomLengthString(16);
    Value value;
    if (input.ConsumeBool()) {
      Array list;
      const int elements = input.ConsumeIntegralInRange(0, 4);
      for (int e = 0; e < elements; ++e) list.emplace_back(input.ConsumeRandomLengthString(16));
      value = std::move(list);
    } else {
      value = input.ConsumeRandomLengthString(32);
    }
    query.set(std::move(key), std::move(value));
  }
  // Validity is judged on the finished map, so it describes exactly the texts the encoders will
  // see.
  for (const auto& [key, value] : query) {
    all_text = all_text && is_valid_utf8(key);
    if (value.is_array())
      for (const Value& element : value.as_array())
        all_text = all_text && is_valid_utf8(element.as_string());
    else
      all_text = all_text && is_valid_utf8(value.as_string());
  }
  check_query(query, all_text);

  // A value that is neither text nor a list of texts never reaches the canonical query.
  if (!query.empty() && input.ConsumeBool()) {
    // norm_query must now throw. UnicodeError is accepted beside TypeError because another text in
    // the map may be invalid and be met first; a normal return reaches the abort.
    query.set(query.begin()->first, Value(input.ConsumeIntegral<int>()));
    try {
      Util::norm_query(query);
      std::abort();
    } catch (const platform::TypeError&) {
    } catch (const platform::UnicodeError&) {
    }
  }
  return 0;
}
