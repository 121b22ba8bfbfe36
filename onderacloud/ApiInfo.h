#pragma once
// One API of a service, and the API table a caller hands to a Service.

#include <map>
#include <string>

#include "onderacloud/ServiceInfo.h"
#include "platform/json.h"

namespace onderacloud {

class ApiInfo {
 public:
  ApiInfo(std::string method, std::string path, platform::json::Object query,
          platform::json::Object form, HeaderMap header)
      : method(std::move(method)),
        path(std::move(path)),
        query(std::move(query)),
        form(std::move(form)),
        header(std::move(header)) {}

  // "method: POST, path: /"
  std::string str() const { return "method: " + method + ", path: " + path; }

  std::string method;  // what the request is prepared and signed with
  std::string path;
  platform::json::Object query;  // fixed query entries, before the call's own parameters
  platform::json::Object form;   // fixed form fields of the form POST
  HeaderMap header;              // come first in the request's headers
};

// API name -> ApiInfo. Shared with the Service, never copied.
using ApiTable = std::map<std::string, ApiInfo>;

}  // namespace onderacloud
