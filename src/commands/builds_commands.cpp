/*
 * Assembles the `builds` command group: each subcommand comes from its own factory, and all of
 * them are given the same Platform. The group sets no run handler of its own.
 */
#include "commands/builds_commands.hpp"

#include "commands/assign_command.hpp"
#include "commands/build_status.hpp"
#include "commands/list_get_commands.hpp"
#include "commands/upload_command.hpp"

namespace orvak::commands {

std::unique_ptr<cli::Command> buildsCmd(std::shared_ptr<Platform> platform) {
  auto group = std::make_unique<cli::Command>(
      "builds", "Manage game builds with complete upload capabilities",
      "Upload, list, and manage your game builds on the Orvak platform.\n\n"
      "The builds system provides:\n"
      "• Complete build uploads (metadata + files) in a single command\n"
      "• Automatic multipart uploads for large files (>100MB)\n"
      "• Concurrent file processing for faster uploads\n"
      "• Real-time progress tracking and status updates\n"
      "• Dynamic service selection (local vs API) based on authentication\n"
      "• Comprehensive build metadata management");
  // The shared pointer is passed on without std::move because the next factory needs it too;
  // moving it early would hand the later commands a null Platform.
  group->add(uploadCmd(platform));
  group->add(listCmd(platform));
  group->add(getCmd(platform));
  group->add(buildStatusCmd(platform));
  group->add(assignCmd(platform));
  return group;
}

}  // namespace orvak::commands
