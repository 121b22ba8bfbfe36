#include "onderacloud/base/Request.h"

#include "platform/url_encoding.h"

namespace onderacloud::base {

std::string Request::build(bool doseq) const {
  // Only the query is encoded: scheme, host and path go out exactly as held.
  return schema + "://" + host + path + "?" + platform::url::form_encode(query, doseq);
}

}  // namespace onderacloud::base
