// SHA-256 and standard base64, as the build needs them for content-security-policy
// hash sources ("'sha256-" + base64(digest) + "'").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovik::tools {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha256Digest sha256(std::string_view data);

// Standard alphabet (RFC 4648, section 4), padded with "=".
std::string base64(std::span<const std::uint8_t> data);

// The policy hash source of a script or style: "'sha256-<base64 digest>'".
std::string csp_sha256_source(std::string_view content);

}  // namespace tovik::tools
