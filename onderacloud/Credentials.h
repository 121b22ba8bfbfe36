#pragma once
// The long-term key pair and the signing scope. The fields hold JSON values because keys
// may come from the credentials file and the region from the bridge's input as read; a
// value that is not text fails where signing uses it.

#include "platform/json.h"
#include "platform/secret_json.h"

namespace onderacloud {

// The record wipes the texts of its keys whenever it drops them: when it is destroyed, when
// a setter or an assignment replaces them. A key assigned to the public field directly
// replaces the old one unwiped; the setters are the way to change a key.
class Credentials {
 public:
  Credentials(platform::json::Value ak, platform::json::Value sk, platform::json::Value service,
              platform::json::Value region)
      : ak(std::move(ak)),
        sk(std::move(sk)),
        service(std::move(service)),
        region(std::move(region)) {}
  Credentials(const Credentials&) = default;
  Credentials& operator=(const Credentials& other) {
    set_ak(other.ak);
    set_sk(other.sk);
    service = other.service;
    region = other.region;
    return *this;
  }
  ~Credentials() {
    platform::json::wipe_strings(ak);
    platform::json::wipe_strings(sk);
  }

  void set_ak(platform::json::Value value) {
    platform::json::wipe_strings(ak);
    ak = std::move(value);
  }
  void set_sk(platform::json::Value value) {
    platform::json::wipe_strings(sk);
    sk = std::move(value);
  }

  platform::json::Value ak;
  platform::json::Value sk;
  platform::json::Value service;
  platform::json::Value region;
};

}  // namespace onderacloud
