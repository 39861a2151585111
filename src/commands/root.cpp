/*
 * Builds the command tree, resolves the run's settings and turns the outcome into an exit code.
 * runMain is the way through: it makes the global flag values, lets rootCommand bind flags to
 * them, and gives cli::execute a hook that settles the access token and then calls initConfig.
 * GlobalFlags is the state they share: the tree writes into it, and initConfig reads it back
 * together with the flag pointers that rootCommand stored. The reporter in it reaches the commands
 * while the tree is built and is started later by initConfig.
 */
#include "commands/root.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "cli/completion.hpp"
#include "cli/executor.hpp"
#include "cli/help.hpp"
#include "commands/auth_commands.hpp"
#include "commands/build_info.hpp"
#include "commands/builds_commands.hpp"
#include "commands/config_commands.hpp"
#include "commands/platform.hpp"
#include "commands/startup_check.hpp"
#include "commands/token_input.hpp"
#include "config/settings.hpp"
#include "http/http_transport.hpp"
#include "util/console.hpp"
#include "util/home_dir.hpp"
#include "util/interruption.hpp"
#include "util/text.hpp"

namespace orvak::commands {
namespace {

constexpr const char* kRootLong =
    "Orvak CLI is a comprehensive command-line tool for studios to interact with the Orvak "
    "platform.\n\n"
    "Use this tool to:\n"
    "- Upload complete game builds (metadata + files) through CI/CD pipelines\n"
    "- Manage authentication and configuration with secure token validation\n"
    "- List and manage your builds with detailed information\n"
    "- Support for staging, production, and development environments\n\n"
    "Key Features:\n"
    "• Complete Build Uploads: Upload both build metadata and all build files in one command\n"
    "• Multipart File Uploads: Automatically handles large files (>100MB) using multipart uploads\n"
    "• High-Performance Concurrent Uploads: Uploads multiple files simultaneously with 32 workers "
    "for "
    "maximum throughput\n"
    "• Upload Recovery: Automatic retry logic with exponential backoff and state persistence\n"
    "• Progress Tracking: Real-time progress updates with detailed worker statistics\n"
    "• Dynamic Service Selection: Automatically chooses between local and API services\n"
    "• Secure Authentication: Access token-based authentication with automatic validation\n\n"
    "Examples:\n"
    "  orvak auth set-token --access-token YOUR_TOKEN\n"
    "  orvak builds upload --game-id 550e8400-e29b-41d4-a716-446655440000 --exec-path game.exe "
    "--local-directory ./builds --build-type major --game-version 1.0.0 --sdk-version 4.0.21\n"
    "  orvak builds list --game-id 550e8400-e29b-41d4-a716-446655440000\n"
    "  orvak builds get --game-id 550e8400-e29b-41d4-a716-446655440000 --build-id "
    "4f0c2a9e-8d7b-4a51-9e0e-2b6f1c3d5a77";

std::unique_ptr<cli::Command> versionCmd() {
  auto cmd = std::make_unique<cli::Command>("version", "Display version information",
                                            "Display the current version of the Orvak CLI tool.");
  cmd->run = [](const std::vector<std::string>&) -> util::Status {
    util::writeStdout(versionText());
    return {};
  };
  return cmd;
}

std::unique_ptr<cli::Command> helpCmd() {
  auto cmd = std::make_unique<cli::Command>(
      "help", "Help about any command",
      "Help provides help for any command in the application.\nSimply type orvak help [path to "
      "command] for full details.");
  cmd->use = "[command]";
  // A raw pointer is enough, as the lambda is stored in the command it points to, and moving the
  // unique_ptr into the tree leaves the command where it is.
  cli::Command* self = cmd.get();
  cmd->run = [self](const std::vector<std::string>& args) -> util::Status {
    // The root is looked up when the command runs, because this command joins the tree only after
    // helpCmd has returned. Each word then goes one level down: "help auth set-token" visits the
    // root, auth and set-token, and no words leave the root as the target.
    const cli::Command* target = &self->root();
    for (const auto& word : args) {
      const cli::Command* next = target->child(word);
      if (next == nullptr) {
        std::string topics;
        // The whole path is quoted, not just the word that failed: foo and bar give [`foo` `bar`].
        for (const auto& a : args) topics += (topics.empty() ? "`" : " `") + a + "`";
        util::writeStdout(fmt::format("Unknown help topic [{}]\n", topics));
        util::writeStdout(cli::usageText(self->root()));
        // An unknown topic still counts as success, so the usage text is not followed by an error
        // line.
        return {};
      }
      target = next;
    }
    util::writeStdout(cli::helpText(*target));
    return {};
  };
  return cmd;
}

// Keeps "not given" apart from "given as empty": an unset flag yields nullopt, while a flag
// changed to an empty text yields that empty text. A null flag pointer, as before rootCommand has
// run, counts as not given.
std::optional<std::string> givenText(const cli::Flag* flag, const std::string& value) {
  if (flag == nullptr || !flag->changed) return std::nullopt;
  return value;
}

}  // namespace

std::string versionText() {
  // An empty commit text is replaced, so the last line never ends in a bare label.
  const std::string commit =
      *kBuildCommit != '\0' ? kBuildCommit : "unknown (not built from a git checkout)";
  return fmt::format("Orvak CLI v{}\nCompiler: {}\nBuild date: {}\nCommit: {}\n", kVersion,
                     compilerText(), kBuildDate, commit);
}

// The tree and g point at each other: the flags write into g's fields, and g keeps pointers to
// three of the flags. So g must stay in place while the tree is used, and those pointers must not
// be followed once the tree is gone.
std::unique_ptr<cli::Command> rootCommand(GlobalFlags& g) {
  auto root = std::make_unique<cli::Command>(
      "orvak", "Orvak CLI - Complete game build management and upload tool", kRootLong);
  // This reference and the ones below are used after further flags are added, so adding a flag to
  // a command must not move the earlier ones.
  cli::Flag& configFlag =
      root->textFlag("config", &g.cfgFile, "config file (default is $HOME/.orvak/config.json)");
  cli::Flag& tokenFlag = root->textFlag("access-token", &g.accessToken, "Orvak access token");
  cli::Flag& verboseFlag = root->boolFlag(
      "verbose", &g.verbose, "Enable verbose logging with debug information, S3 URLs, and tokens");
  cli::Flag& envFlag =
      root->textFlag("env", &g.env, "Environment (staging, production, development)");
  envFlag.hidden = true;
  cli::Flag& quietFlag =
      root->boolFlag("quiet", &g.quiet, "Print only warnings, errors and final summaries");
  quietFlag.shorthand = "q";
  cli::Flag& caBundleFlag = root->textFlag("ca-bundle", &g.caBundle, http::kCABundleHelp);
  // The version flag is not in this list, so it is not marked persistent like the others.
  for (cli::Flag* f : {&configFlag, &tokenFlag, &verboseFlag, &envFlag, &quietFlag, &caBundleFlag})
    f->persistent = true;
  // `orvak --version` answers as `orvak version` does; the root's help keeps to the command.
  cli::Flag& versionFlag = root->boolFlag("version", &g.version, "Print the version information");
  versionFlag.shorthand = "v";
  versionFlag.hidden = true;
  root->versionText = versionText();

  // initConfig needs the flags themselves, since the plain strings in g can't show whether an
  // empty value was given.
  g.accessTokenFlag = &tokenFlag;
  g.envFlag = &envFlag;
  g.caBundleFlag = &caBundleFlag;

  // Commands receive the reporter object that initConfig starts later; putting another one in g
  // after this point would leave them with one that was never started.
  root->add(authCmd(g.reporter));
  root->add(configCmd());
  root->add(versionCmd());
  // One way to the platform for every build command; it reads nothing until first asked.
  root->add(buildsCmd(std::make_shared<Platform>(g.reporter)));
  root->add(helpCmd());
  root->add(cli::completionCmd());
  return root;
}

util::Status initConfig(const GlobalFlags& g) {
  config::StartupOptions options;
  if (!g.cfgFile.empty()) {
    options.file.givenPath = g.cfgFile;
  } else {
    // The home directory is needed only for the default file, so with --config a failed lookup
    // can't stop the run.
    auto home = util::homeDir();
    if (!home) return util::fail(home.error());
    options.file.homeDir = *home;
  }
  options.accessToken = givenText(g.accessTokenFlag, g.accessToken);
  options.environment = givenText(g.envFlag, g.env);
  options.verbose = g.verbose;
  options.quiet = g.quiet;
  options.caBundle = givenText(g.caBundleFlag, g.caBundle);
  // The settings must be stored before they are read back on the next line. The reporter starts
  // right after, ahead of the check of the config file, so it has its switches even when the file
  // is then refused.
  config::setSettings(config::resolveSettings(options));
  const config::Settings& settings = config::settings();
  g.reporter->start(settings.verbose, settings.quiet);
  if (!settings.fileRefusal.empty()) {
    // The file named with --config is refused; the default one is passed over.
    if (settings.configFileGiven) {
      return util::fail(util::errorf("failed to read config file: {}; name a regular JSON file",
                                     util::terminalSafe(settings.fileRefusal)));
    }
    util::writeStderr(fmt::format("⚠️  Ignoring config file: {}\n",
                                  util::terminalSafe(settings.fileRefusal)));
  }
  // Quiet drops this note, but not the warning above about an ignored file.
  if (!settings.fileRead.empty() && !settings.quiet) {
    util::writeStderr(
        fmt::format("Using config file: {}\n", util::terminalSafe(settings.fileRead)));
  }
  if (g.verbose) {
    util::writeStderr(
        "⚠️  Verbose mode enabled — sensitive values (tokens, S3 URLs) are masked in "
        "output.\n");
  }
  return {};
}

int runMain(int argc, char** argv) {
  if (startedFromFileManager()) return 1;
  util::keepRunningWhenStreamsClose();
  // Declared before the root so that it is destroyed after it, as the tree's flags hold pointers
  // into these values.
  GlobalFlags globals;
  auto root = rootCommand(globals);
  std::vector<std::string> args(argv + 1, argv + argc);
  // The token is settled first because initConfig copies it into the options: "-" must already
  // have been replaced by the text read from standard input. A failed read ends the hook before
  // any settings are resolved.
  cli::Outcome outcome = cli::execute(*root, args, [&globals]() -> util::Status {
    auto token = accessTokenFromFlag(globals.accessToken);
    if (!token) return util::fail(token.error());
    globals.accessToken = *token;
    return initConfig(globals);
  });
  int code = 0;
  // Looked for before the general case, since an interruption is also an error. It ends with a
  // warning and the exit code it carries, without the trailer; other errors end with 1.
  if (const auto* stopped =
          outcome.error ? outcome.error->find<util::InterruptedExit>() : nullptr) {
    util::writeStderr(fmt::format("⚠️  {}\n", outcome.error->message()));
    code = stopped->exitCode;
  } else if (outcome.error) {
    util::writeStderr(fmt::format("Error: {}\n", outcome.error->message()));
    util::writeStderr(outcome.trailer);
    code = 1;
  }
  return code;
}

}  // namespace orvak::commands
