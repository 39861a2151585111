/*
 * Finds a project file by walking from the start folder towards the root and parses the first one
 * it may read, without merging in those further up. Parsing decodes the known keys into the
 * record, then goes over the document again to list the unknown ones. Files passed over leave a
 * line in the search result, so the caller can warn even when nothing was found.
 */
#include "config/project_config.hpp"

#include <fmt/format.h>

#include "util/fs.hpp"
#include "util/home_dir.hpp"
#include "util/json_decode.hpp"
#include "util/path.hpp"
#include "util/system_error.hpp"
#include "util/text.hpp"

namespace orvak::config {

// The parser also reads "include_hidden" and "exclude", which this text does not offer.
const char* const kProjectConfigTemplate =
    "{\n"
    "  \"game_id\": \"\",\n"
    "  \"exec_path\": \"\",\n"
    "  \"local_directory\": \"\",\n"
    "  \"build_type\": \"\",\n"
    "  \"build_creation_type\": \"new\",\n"
    "  \"game_version\": \"\",\n"
    "  \"sdk_version\": \"\",\n"
    "  \"runtime_environment\": \"\",\n"
    "  \"changes_description\": \"\",\n"
    "  \"major_build_id\": \"\",\n"
    "  \"skip_file_registration\": false\n"
    "}\n";

util::Result<ProjectConfig> parseProjectConfig(const std::string& content) {
  auto doc = util::parseJson(content);
  if (!doc) return util::fail(doc.error());
  ProjectConfig pc;
  // The decoder is handed pointers into pc, and the "exclude" handler a reference to it, so pc
  // must stay in place until decode() returns.
  util::FieldDecoder decoder("ProjectConfig");
  decoder.text("game_id", &pc.gameVersionID)
      .text("exec_path", &pc.execPath)
      .text("local_directory", &pc.localDirectory)
      .text("build_type", &pc.buildType)
      .text("build_creation_type", &pc.buildCreationType)
      .text("game_version", &pc.gameVersion)
      .text("sdk_version", &pc.sdkVersion)
      .text("runtime_environment", &pc.runtimeEnvironment)
      .text("changes_description", &pc.changesDescription)
      .text("major_build_id", &pc.majorBuildID)
      .boolean("skip_file_registration", &pc.skipFileRegistration)
      .boolean("include_hidden", &pc.includeHidden)
      .custom("exclude", [&pc](const util::OrderedJson& v) -> util::Status {
        // A list of texts; older files without the key read as before.
        if (!v.is_array()) {
          return util::fail(util::errorf(
              "json: cannot unmarshal {} into field ProjectConfig.exclude of type []string",
              util::jsonKind(v)));
        }
        // Gathered aside and moved in only once each item has proved to be text: ["*.log", 5]
        // fails at the 5 and leaves pc.exclude as it was.
        std::vector<std::string> patterns;
        for (const auto& item : v) {
          if (!item.is_string()) {
            return util::fail(util::errorf(
                "json: cannot unmarshal {} into field ProjectConfig.exclude of type string",
                util::jsonKind(item)));
          }
          patterns.push_back(item.get<std::string>());
        }
        pc.exclude = std::move(patterns);
        return {};
      });
  if (auto s = decoder.decode(*doc); !s) return util::fail(s.error());
  // items() on a list would yield its indices as keys, and they would be reported as unknown.
  if (doc->is_object()) {
    for (const auto& [key, value] : doc->items()) {
      bool known = false;
      // "Game_ID" is lowered to "game_id" and matches. A key added to the decoder must be added to
      // kProjectConfigKeys too, or it is read and still reported as unknown.
      for (std::string_view k : kProjectConfigKeys) known = known || util::asciiLower(key) == k;
      if (!known) pc.unknownKeys.push_back(key);
    }
  }
  return pc;
}

util::Result<ProjectConfigSearch> loadProjectConfig(const std::string& startDir) {
  auto home = util::homeDir();
  // Without a known home directory the walk goes on until the parent stops changing.
  std::string homeDir = home ? *home : std::string();
  std::string current = startDir;
  ProjectConfigSearch search;
  while (true) {
    std::string candidate = util::joinPath(current, kProjectConfigFileName);
    auto file = util::readConfigFile(candidate, kMaxProjectConfigBytes);
    // Ownership is tested before parsing, so a malformed file of another user can't end the search
    // with an error.
    if (file && !file->ownedByUserOrAdmin) {
      // Another user's file may sit above a shared folder such as /tmp; it must not shape
      // the upload.
      search.ignored.push_back(
          fmt::format("Ignoring project file {}: it is owned by {}, not by you or root", candidate,
                      file->owner));
    } else if (file) {
      auto pc = parseProjectConfig(file->content);
      // Going on to a parent's file instead would silently apply other defaults.
      if (!pc) return util::fail(util::errorf("failed to parse {}: {}", candidate, pc.error()));
      search.config = std::move(*pc);
      search.path = candidate;
      return search;
    } else if (util::errnoOf(file.error()) == 0) {
      // A named pipe, a device or a file too large to be a project file; one that can't be
      // read at all, or a folder of that name, is passed over in silence.
      search.ignored.push_back(fmt::format("Ignoring project file: {}", file.error().message()));
    }
    std::string parent = util::dirName(current);
    // Tested after the folder's own file was tried. From /home/u/game the walk tries game, then
    // /home/u, and stops there if that is the home directory.
    if (parent == current || current == homeDir) return search;
    current = parent;
  }
}

}  // namespace orvak::config
