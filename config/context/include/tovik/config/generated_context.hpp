#pragma once
// The shell's compile-time application context.

#include "tovik/config/asset_table.hpp"
#include "tovik/context.hpp"
#include "tovik/result.hpp"

namespace tovik::config {

// The application identifier: names the web view's data folders.
inline constexpr std::string_view kIdentifier = "app.tovik.desktop";

// Builds the context from the asset table and what the running backend supplies (its
// image decoder and the bridge's page scripts). Fails only when a build-time value does
// not parse (the version or the grant's window pattern).
Result<platform::Context> generated_context(const AssetTable& assets,
                                            const platform::BackendSupplies& supplies);

// The command grant: `connect` from window `main` on the shell's own pages only.
Result<platform::ResolvedAcl> resolve_grant();

// "major.minor.patch[-pre][+build]" as Semantic Versioning reads it.
std::optional<platform::SemVer> parse_semver(std::string_view text);

}  // namespace tovik::config
