#pragma once
// HMAC-SHA256 request signing, in stages that can each be tested alone: canonical request,
// string to sign, signing key, signature. The clock is read through platform::clock only.

#include <string>

#include "onderacloud/Credentials.h"
#include "onderacloud/auth/MetaData.h"
#include "onderacloud/base/Request.h"

namespace onderacloud::auth {

class SignerV4 {
 public:
  SignerV4() = delete;

  // Signs in the headers: may set the path and "Content-Type"; sets "X-Date",
  // "X-Content-Sha256" and "Authorization".
  static void sign(base::Request& request, const Credentials& credentials);
  // Signs in the query (seven keys added in place); returns the form-encoded query.
  static std::string sign_url(base::Request& request, const Credentials& credentials);

  static std::string hashed_simple_canonical_request_v4(base::Request& request,
                                                        const MetaData& meta);
  static std::string hashed_canonical_request_v4(base::Request& request, MetaData& meta);
  // The canonical-request texts whose SHA-256 the two operations above return, with the
  // same effects on the request and `meta`.
  static std::string simple_canonical_request_v4(base::Request& request, const MetaData& meta);
  static std::string canonical_request_v4(base::Request& request, MetaData& meta);
  // The four lines: algorithm, request time, credential scope, canonical-request hash.
  static std::string string_to_sign_v4(const MetaData& meta, const std::string& format_date,
                                       const std::string& hashed_canon_req);
  static std::string signature_v4(const std::string& signing_key, const std::string& signing_str);
  static std::string get_signing_secret_key_v4(const std::string& sk, const std::string& date,
                                               const std::string& region,
                                               const std::string& service);
  static std::string build_auth_header_v4(const std::string& signature, const MetaData& meta,
                                          const Credentials& credentials);
  // The current UTC time as "%Y%m%dT%H%M%SZ".
  static std::string get_current_format_date();
};

}  // namespace onderacloud::auth
