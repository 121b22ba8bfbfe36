/*
 * Builds, classifies and unwraps JSON values held in a variant. Construction from a decimal text
 * settles which integer form is stored, and the accessors rely on that choice. Each accessor
 * returns the held alternative or throws a TypeError naming the expected and actual kinds; none
 * converts between kinds.
 */
#include <charconv>

#include "platform/json.h"

namespace platform::json {
namespace {

// Accepts one spelling per integer, so equal numbers have equal texts: "0" and "-15" pass, while
// "", "-", "007", "+5" and "-0" fail.
bool is_canonical_decimal(const std::string& text) {
  std::size_t i = text.starts_with('-') ? 1 : 0;
  if (i == text.size()) return false;
  if (text[i] == '0' && text.size() > i + 1) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  // "-0" gets past the leading-zero test because no digit follows its zero, so it is refused here.
  return text != "-0";
}

}  // namespace

// Takes any canonical integer but keeps the text only when it exceeds int64: "9223372036854775807"
// is stored as an int64, "9223372036854775808" as a BigInteger. as_int64 depends on this when it
// reports a BigInteger as out of range.
Value::Value(BigInteger i) {
  if (!is_canonical_decimal(i.decimal))
    throw ValueError("not a canonical decimal integer (" + std::to_string(i.decimal.size()) +
                     " characters)");
  std::int64_t small;
  const char* first = i.decimal.data();
  const char* last = first + i.decimal.size();
  const auto result = std::from_chars(first, last, small);
  if (result.ec == std::errc() && result.ptr == last)
    data_ = small;
  else
    data_ = std::move(i);
}

// The case numbers are positions in the variant's list of alternatives, so reordering that list
// means renumbering here. Positions 2 and 3 are the two integer forms, which callers see as one
// kind.
Value::Kind Value::kind() const {
  switch (data_.index()) {
    case 0: return Kind::Null;
    case 1: return Kind::Bool;
    case 2:
    case 3: return Kind::Integer;
    case 4: return Kind::Float;
    case 5: return Kind::String;
    case 6: return Kind::Array;
    case 7: return Kind::Object;
    default: return Kind::Custom;
  }
}

std::string Value::type_name() const {
  switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::Integer: return "number";
    case Kind::Float: return "number";
    case Kind::String: return "text";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
    case Kind::Custom: break;
  }
  const auto& custom = std::get<std::shared_ptr<const Custom>>(data_);
  // An empty record pointer is named "null", although kind() still answers Custom.
  return custom ? custom->type_name() : "null";
}

namespace {

// Being [[noreturn]], it lets the accessors end without a return after calling it.
[[noreturn]] void wrong_kind(const char* expected, const Value& actual) {
  throw TypeError(std::string("expected ") + expected + ", got " + actual.type_name());
}

}  // namespace

bool Value::as_bool() const {
  if (const auto* b = std::get_if<bool>(&data_)) return *b;
  wrong_kind("boolean", *this);
}

std::int64_t Value::as_int64() const {
  if (const auto* i = std::get_if<std::int64_t>(&data_)) return *i;
  if (std::holds_alternative<BigInteger>(data_))
    throw TypeError("integer of " + std::to_string(std::get<BigInteger>(data_).decimal.size()) +
                    " characters is beyond the int64 range");
  wrong_kind("whole number", *this);
}

std::string Value::integer_decimal() const {
  if (const auto* i = std::get_if<std::int64_t>(&data_)) return std::to_string(*i);
  if (const auto* big = std::get_if<BigInteger>(&data_)) return big->decimal;
  wrong_kind("whole number", *this);
}

// Integers are refused too: a value read from "1" throws, one read from "1.0" does not.
double Value::as_double() const {
  if (const auto* d = std::get_if<double>(&data_)) return *d;
  wrong_kind("number with a fraction or exponent", *this);
}

const std::string& Value::as_string() const {
  if (const auto* s = std::get_if<std::string>(&data_)) return *s;
  wrong_kind("text", *this);
}

std::string& Value::as_string() {
  if (auto* s = std::get_if<std::string>(&data_)) return *s;
  wrong_kind("str", *this);
}

const Array& Value::as_array() const {
  if (const auto* a = std::get_if<Array>(&data_)) return *a;
  wrong_kind("array", *this);
}

Array& Value::as_array() {
  if (auto* a = std::get_if<Array>(&data_)) return *a;
  wrong_kind("array", *this);
}

const Object& Value::as_object() const {
  if (const auto* o = std::get_if<Object>(&data_)) return *o;
  wrong_kind("object", *this);
}

Object& Value::as_object() {
  if (auto* o = std::get_if<Object>(&data_)) return *o;
  wrong_kind("object", *this);
}

const std::shared_ptr<const Custom>& Value::custom_ptr() const {
  if (const auto* c = std::get_if<std::shared_ptr<const Custom>>(&data_)) return *c;
  wrong_kind("custom record", *this);
}

const Custom& Value::as_custom() const { return *custom_ptr(); }

// Values are equal only if they hold the same alternative, so integer 1 differs from float 1.0.
// NaN differs from itself, and custom records compare by pointer, not content.
bool Value::operator==(const Value& other) const { return data_ == other.data_; }

}  // namespace platform::json
