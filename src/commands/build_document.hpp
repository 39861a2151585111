#pragma once
// The JSON documents of the commands that answer scripts (`--output json`) share one contract:
// every document starts with "schemaVersion"; a build, its game and its status are "buildId",
// "gameId" and "status" everywhere; times are RFC 3339 text; counts are exact. The schemas of
// the documents are in docs/schemas/, described in docs/JSON.md.

#include <optional>
#include <string>

#include "builds/records.hpp"
#include "util/json_decode.hpp"

namespace orvak::commands {

// A build's time as scripts read it: `key` holds RFC 3339 text (the platform's own text when it
// is RFC 3339; a number is milliseconds since 1970, written in UTC) or null; `key` + "Raw"
// follows with the value as the platform sent it when that was anything but RFC 3339 text.
void putTimestamp(util::OrderedJson& doc, const std::string& key,
                  const std::optional<util::OrderedJson>& value);

// A build: "buildId", "gameId", "status", "buildVersion", "gameVersion", "sdkVersion",
// "runtimeEnvironment", "changesDescription", "basePath", "execPath", "createdAt", "updatedAt"
// (with their "...Raw" where needed). A text the platform left out or empty is null; without
// one of its own, the game is the game asked for.
util::OrderedJson buildDocument(const builds::Build& b, const std::string& gameAsked);
// The same members for a build asked for and not (yet) answered: the IDs asked for, the rest null.
util::OrderedJson unansweredBuildDocument(const std::string& gameID, const std::string& buildID);

// The platform's count: a JSON number when it is a 64-bit unsigned integer, else its text.
util::OrderedJson countDocument(const builds::BuildCount& count);

}  // namespace orvak::commands
