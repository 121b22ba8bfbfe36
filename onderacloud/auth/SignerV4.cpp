// Header and URL signing. The service recomputes every text below from the request it
// receives, so each separator matters: one extra or missing LF breaks the signature.

#include "onderacloud/auth/SignerV4.h"

#include <map>
#include <string_view>

#include "onderacloud/util/Util.h"
#include "platform/clock.h"
#include "platform/secret_text.h"
#include "platform/url_encoding.h"
#include "platform/utf8.h"

namespace onderacloud::auth {
namespace {

using util::Util;

constexpr const char* kAlgorithm = "HMAC-SHA256";
constexpr const char* kDefaultContentType = "application/x-www-form-urlencoded; charset=utf-8";
constexpr const char* kRequestTimeFormat = "%Y%m%dT%H%M%SZ";
constexpr std::size_t kScopeDateLength = 8;

// Exact, case-sensitive names, or the "X-" prefix with a capital X.
bool is_signed_header(std::string_view name) {
  return name == "Content-Type" || name == "Content-Md5" || name == "Host" ||
         name.starts_with("X-");
}

// Header names the system sets are ASCII; other letters are left as they are.
std::string ascii_lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The default ports 80 and 443 are left out of the signed host; the port is the text
// between the first and the second colon.
std::string host_for_signing(const std::string& host) {
  const std::size_t first = host.find(':');
  if (first == std::string::npos) return host;
  const std::size_t second = host.find(':', first + 1);
  const std::string_view port = std::string_view(host).substr(
      first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  return port == "80" || port == "443" ? host.substr(0, first) : host;
}

std::string credential_scope(const MetaData& meta) {
  return meta.date + "/" + meta.region + "/" + meta.service + "/request";
}

// The access key as the credential names it, refused when it cannot be signed as UTF-8.
const std::string& access_key_text(const Credentials& credentials) {
  const std::string& ak = credentials.ak.as_string();
  platform::utf8::require_valid_secret(
      ak, "the access key is not valid UTF-8, so the request cannot name it");
  return ak;
}

// The query's key names, sorted by code point (UTF-8 byte order), joined by ";".
std::string sorted_key_list(const platform::json::Object& query) {
  std::string list;
  for (const auto* entry : query.sorted_by_key()) {
    if (!list.empty()) list += ';';
    list += entry->first;
  }
  return list;
}

}  // namespace

void SignerV4::sign(base::Request& request, const Credentials& credentials) {
  if (request.path.empty()) request.path = "/";
  if (request.method != "GET" && !request.headers.contains("Content-Type"))
    request.headers.set("Content-Type", kDefaultContentType);

  const std::string format_date = get_current_format_date();
  request.headers.set("X-Date", format_date);

  MetaData md;
  md.set_algorithm(kAlgorithm);
  md.set_date(format_date.substr(0, kScopeDateLength));
  const std::string hashed_canon_req = hashed_canonical_request_v4(request, md);

  // The scope's texts are read only now, so a non-text region or service fails after the
  // canonical request, where the signing rules place that failure.
  md.set_service(credentials.service.as_string());
  md.set_region(credentials.region.as_string());
  md.set_credential_scope(credential_scope(md));

  const std::string signing_str = string_to_sign_v4(md, format_date, hashed_canon_req);
  std::string signing_key =
      get_signing_secret_key_v4(credentials.sk.as_string(), md.date, md.region, md.service);
  const platform::WipeOnExit wipe_signing_key(signing_key);
  const std::string signature = signature_v4(signing_key, signing_str);
  request.headers.set("Authorization", build_auth_header_v4(signature, md, credentials));
}

std::string SignerV4::sign_url(base::Request& request, const Credentials& credentials) {
  const std::string format_date = get_current_format_date();

  MetaData md;
  md.set_date(format_date.substr(0, kScopeDateLength));
  md.set_service(credentials.service.as_string());
  md.set_region(credentials.region.as_string());
  md.set_signed_headers("");
  md.set_algorithm(kAlgorithm);
  md.set_credential_scope(credential_scope(md));

  platform::json::Object& query = request.query;
  query.set("X-Date", format_date);
  query.set("X-NotSignBody", "");
  query.set("X-Credential", access_key_text(credentials) + "/" + md.credential_scope);
  query.set("X-Algorithm", md.algorithm);
  query.set("X-SignedHeaders", md.signed_headers);
  // Set before listing, so that the list names itself.
  query.set("X-SignedQueries", "");
  query.set("X-SignedQueries", sorted_key_list(query));

  const std::string hashed_canon_req = hashed_simple_canonical_request_v4(request, md);
  const std::string signing_str = string_to_sign_v4(md, format_date, hashed_canon_req);
  std::string signing_key =
      get_signing_secret_key_v4(credentials.sk.as_string(), md.date, md.region, md.service);
  const platform::WipeOnExit wipe_signing_key(signing_key);
  query.set("X-Signature", signature_v4(signing_key, signing_str));
  return platform::url::form_encode(query, false);
}

std::string SignerV4::hashed_simple_canonical_request_v4(base::Request& request,
                                                         const MetaData& meta) {
  return Util::sha256(simple_canonical_request_v4(request, meta));
}

std::string SignerV4::hashed_canonical_request_v4(base::Request& request, MetaData& meta) {
  return Util::sha256(canonical_request_v4(request, meta));
}

std::string SignerV4::simple_canonical_request_v4(base::Request& request, const MetaData& meta) {
  // URL signing never covers the body: its hash is that of empty input.
  const std::string body_hash = Util::sha256("");
  // Assigned as a char: GCC 12 gives a false -Wrestrict warning for the text "/" here.
  if (request.path.empty()) request.path = '/';
  // The header block is a single LF, so four LFs stand between query and body hash.
  return request.method + "\n" + Util::norm_uri(request.path) + "\n" +
         Util::norm_query(request.query) + "\n\n\n" + meta.signed_headers + "\n" + body_hash;
}

std::string SignerV4::canonical_request_v4(base::Request& request, MetaData& meta) {
  const std::string body_hash = Util::sha256(request.body);
  // Set before the selection, so the body hash header is itself signed.
  request.headers.set("X-Content-Sha256", body_hash);

  // Keyed by lower-case name: a later header of the same name wins; std::map sorts by byte
  // order, which is code-point order for UTF-8.
  std::map<std::string, std::string> signed_headers;
  for (const auto& [name, value] : request.headers)
    if (is_signed_header(name)) signed_headers[ascii_lower(name)] = value;
  if (auto host = signed_headers.find("host"); host != signed_headers.end())
    host->second = host_for_signing(host->second);

  std::string signed_str;
  std::string names;
  for (const auto& [name, value] : signed_headers) {
    signed_str += name;
    signed_str += ':';
    signed_str += value;
    signed_str += '\n';  // every line ends with LF, the last one too
    if (!names.empty()) names += ';';
    names += name;
  }
  meta.set_signed_headers(names);

  std::string canonical = request.method;
  canonical += '\n';
  canonical += Util::norm_uri(request.path);
  canonical += '\n';
  canonical += Util::norm_query(request.query);
  canonical += '\n';
  canonical += signed_str;  // ends with LF, so an empty line follows the header block
  canonical += '\n';
  canonical += meta.signed_headers;
  canonical += '\n';
  canonical += body_hash;  // no line end after the last line
  return canonical;
}

std::string SignerV4::string_to_sign_v4(const MetaData& meta, const std::string& format_date,
                                        const std::string& hashed_canon_req) {
  return meta.algorithm + "\n" + format_date + "\n" + meta.credential_scope + "\n" +
         hashed_canon_req;
}

std::string SignerV4::signature_v4(const std::string& signing_key, const std::string& signing_str) {
  return Util::to_hex(Util::hmac_sha256(signing_key, signing_str));
}

std::string SignerV4::get_signing_secret_key_v4(const std::string& sk, const std::string& date,
                                                const std::string& region,
                                                const std::string& service) {
  // Nothing is kept from one call to the next. The raw 32-byte results, not their hex text,
  // key each next step, and each is wiped once it has served.
  platform::utf8::require_valid_secret(
      sk, "the secret key is not valid UTF-8, so no signing key can be derived from it");
  std::string kdate = Util::hmac_sha256(sk, date);
  const platform::WipeOnExit wipe_kdate(kdate);
  std::string kregion = Util::hmac_sha256(kdate, region);
  const platform::WipeOnExit wipe_kregion(kregion);
  std::string kservice = Util::hmac_sha256(kregion, service);
  const platform::WipeOnExit wipe_kservice(kservice);
  return Util::hmac_sha256(kservice, "request");
}

std::string SignerV4::build_auth_header_v4(const std::string& signature, const MetaData& meta,
                                           const Credentials& credentials) {
  const std::string credential = access_key_text(credentials) + "/" + meta.credential_scope;
  return meta.algorithm + " Credential=" + credential + ", SignedHeaders=" + meta.signed_headers +
         ", Signature=" + signature;
}

std::string SignerV4::get_current_format_date() {
  return platform::clock::format_utc(platform::clock::now(), kRequestTimeFormat);
}

}  // namespace onderacloud::auth
