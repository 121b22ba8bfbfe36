#pragma once
// The long-term key pair and the signing scope. The fields hold JSON values because keys
// may come from the credentials file and the region from the bridge's input as read; a
// value that is not text fails where signing uses it.

#include "platform/json.h"

namespace onderacloud {

class Credentials {
 public:
  Credentials(platform::json::Value ak, platform::json::Value sk, platform::json::Value service,
              platform::json::Value region)
      : ak(std::move(ak)), sk(std::move(sk)), service(std::move(service)), region(std::move(region)) {}

  void set_ak(platform::json::Value value) { ak = std::move(value); }
  void set_sk(platform::json::Value value) { sk = std::move(value); }

  platform::json::Value ak;
  platform::json::Value sk;
  platform::json::Value service;
  platform::json::Value region;
};

}  // namespace onderacloud
