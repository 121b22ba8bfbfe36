#pragma once
// The JSON value type, reader and writer. Values of any kind that reach the system from
// outside (input maps, parameter maps, credentials file members, policy contents) are held
// as `Value`. Text is held as UTF-8, except that an escape naming a lone surrogate is kept
// as that surrogate's 3-byte form (so it can be written back unchanged); `utf8::require_valid`
// rejects such text wherever real UTF-8 is needed (digests, HMAC, the wire).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "platform/ordered_map.h"

namespace platform::json {

class Value;
using Array = std::vector<Value>;
using Object = OrderedMap<Value>;

// A record that the writer cannot write by itself; a writer hook turns it into a Value.
struct Custom {
  virtual ~Custom() = default;
  // The record's type name, as error messages show it ("SecurityToken2").
  virtual std::string type_name() const = 0;
};

// An integer too large for int64, kept exactly as canonical decimal text.
struct BigInteger {
  std::string decimal;
  bool operator==(const BigInteger&) const = default;
};

class Value {
 public:
  enum class Kind { Null, Bool, Integer, Float, String, Array, Object, Custom };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(int i) : data_(static_cast<std::int64_t>(i)) {}
  Value(long i) : data_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : data_(static_cast<std::int64_t>(i)) {}
  Value(BigInteger i);  // normalised to int64 when it fits
  Value(double d) : data_(d) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}
  Value(std::shared_ptr<const Custom> c) : data_(std::move(c)) {}

  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_integer() const { return kind() == Kind::Integer; }
  bool is_float() const { return kind() == Kind::Float; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_custom() const { return kind() == Kind::Custom; }

  // Accessors throw TypeError naming the expected and the actual kind when they differ.
  bool as_bool() const;
  std::int64_t as_int64() const;       // also TypeError for an integer beyond int64
  std::string integer_decimal() const;  // any integer, exactly, in decimal
  double as_double() const;             // a float only; integers are not converted
  const std::string& as_string() const;
  std::string& as_string();
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();
  const Custom& as_custom() const;
  const std::shared_ptr<const Custom>& custom_ptr() const;

  // The kind's name as error messages show it, in JSON's terms: "null", "boolean", "number"
  // (whole or not), "text", "array", "object", or a custom record's own type name.
  std::string type_name() const;

  // Structural equality; object members compare in order, floats by value (NaN != NaN),
  // custom records by identity.
  bool operator==(const Value& other) const;

  // Calls `visitor` with the held alternative: std::monostate, bool, std::int64_t,
  // BigInteger, double, std::string, Array, Object or std::shared_ptr<const Custom>.
  template <class Visitor>
  decltype(auto) visit(Visitor&& visitor) const {
    return std::visit(std::forward<Visitor>(visitor), data_);
  }

 private:
  std::variant<std::monostate, bool, std::int64_t, BigInteger, double, std::string, Array, Object,
               std::shared_ptr<const Custom>>
      data_;
};

// Reads one JSON text (UTF-8, strictly validated; a leading byte-order mark is an error).
// Accepts NaN, Infinity and -Infinity; a member named twice keeps its first position and
// its last value; numbers with a fraction or exponent become floats (out of range: +-inf),
// other numbers exact integers. Nesting deeper than kMaxDepth is an error, never a stack
// overflow. Throws DecodeError.
constexpr int kMaxDepth = 900;
Value parse(std::string_view text);

// A JSON text that cannot be read; `position` is the byte offset where reading stopped.
class DecodeError : public Error {
 public:
  DecodeError(const std::string& message, std::size_t position)
      : Error("JSONDecodeError", message), position_(position) {}
  std::size_t position() const { return position_; }

 private:
  std::size_t position_;
};

// Called for each value the writer cannot write itself (a Custom record); returns what is
// written in its place. A hook that cannot handle the value calls `unwritable(value)`.
using WriteHook = std::function<Value(const Value&)>;

struct WriteOptions {
  bool sort_keys = false;  // members of every object in code-point order of their names
  WriteHook hook;          // empty: custom records are unwritable
};

// Writes ASCII-only JSON with ", " and ": " separators and no other white space. Strings:
// \" \\ \b \f \n \r \t, other characters outside space..~ as \u with four lower-case hex
// digits (surrogate pairs above U+FFFF), "/" unescaped. Integers exactly; floats in the
// shortest round-trip form (see format_float); NaN, Infinity, -Infinity as those tokens.
std::string write(const Value& value, const WriteOptions& options = {});

// The writer's type error for a value it cannot write ("Object of type X is not JSON
// serializable").
[[noreturn]] void unwritable(const Value& value);

// A finite double in the shortest text that reads back to it: fixed notation with at
// least one digit after the point when the decimal exponent lies in [-4, 16), else
// mantissa "e" sign and at least two exponent digits ("8.0", "0.0001", "1e-05",
// "1.5e+16"). Non-finite values give "inf", "-inf", "nan".
std::string format_float(double value);

}  // namespace platform::json
