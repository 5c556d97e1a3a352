// Build constants of the launcher. The core protects the install secret with the same
// entropy and derives the MCP token over the same label, so these bytes must stay equal to
// the core's own values; changing either one breaks every existing install secret or token.
#pragma once

// Additional entropy of the install-secret blob, given without a terminator.
inline constexpr char install_secret_entropy[] = "tovik-install-secret-v1";
// Message of the HMAC-SHA256 that turns the install secret into the MCP token.
inline constexpr char mcp_token_label[] = "tovik-mcp-token-v1";
// Release channel handed to the core as TOVIK_CHANNEL; nullptr for a build without one.
inline constexpr const wchar_t* release_channel = L"beta";

static_assert(sizeof(install_secret_entropy) - 1 == 23);
static_assert(sizeof(mcp_token_label) - 1 == 18);
