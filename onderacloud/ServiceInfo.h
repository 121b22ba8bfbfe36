#pragma once
// The settings of one service. A ServiceInfo holds the very Credentials it was given, and a
// Service holds the very ServiceInfo: changes through either are seen by every holder.

#include <memory>
#include <string>

#include "onderacloud/Credentials.h"
#include "platform/ordered_map.h"

namespace onderacloud {

using HeaderMap = platform::OrderedMap<std::string>;

class ServiceInfo {
 public:
  ServiceInfo(std::string host, HeaderMap header, std::shared_ptr<Credentials> credentials,
              double connection_timeout, double socket_timeout, std::string scheme = "http")
      : host(std::move(host)),
        header(std::move(header)),
        credentials(std::move(credentials)),
        connection_timeout(connection_timeout),
        socket_timeout(socket_timeout),
        scheme(std::move(scheme)) {}

  std::string host;  // with ":port" where one is needed
  HeaderMap header;  // added to every signed call after the API's own headers
  std::shared_ptr<Credentials> credentials;
  double connection_timeout;  // seconds
  double socket_timeout;      // seconds, bounds each wait for data
  std::string scheme;
};

}  // namespace onderacloud
