#pragma once
// The cipher behind platform::aes, one per platform: AES-128-CBC over whole blocks, no
// padding. The caller has checked the sizes.

#include <string>
#include <string_view>

namespace platform::aes::detail {

std::string encrypt_blocks(std::string_view key, std::string_view iv, std::string_view plain);

}  // namespace platform::aes::detail
