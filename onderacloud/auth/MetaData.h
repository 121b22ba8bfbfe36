/*
 * Holds the texts that SignerV4 fills in stages while it signs a request, then reads back for the
 * string to sign and the authorization header.
 */
#pragma once
// The scope record of one signing.

#include <string>

namespace onderacloud::auth {

class MetaData {
 public:
  // Every text starts empty, and nothing here checks that it was set before use.
  MetaData() = default;

  void set_date(std::string value) { date = std::move(value); }
  void set_service(std::string value) { service = std::move(value); }
  void set_region(std::string value) { region = std::move(value); }
  void set_algorithm(std::string value) { algorithm = std::move(value); }
  void set_credential_scope(std::string value) { credential_scope = std::move(value); }
  void set_signed_headers(std::string value) { signed_headers = std::move(value); }

  std::string algorithm;
  std::string credential_scope;
  std::string signed_headers;
  std::string date;
  std::string region;
  std::string service;
};

}  // namespace onderacloud::auth
