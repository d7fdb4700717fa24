#pragma once

#include <CLI/CLI.hpp>

// Each adds one subcommand, with its options and its action, to the tool.
namespace zok::cli {

void addKeygenCommand(CLI::App& app);
void addEncryptCommand(CLI::App& app);
void addEvalCommand(CLI::App& app);
void addDecryptCommand(CLI::App& app);
void addInspectCommand(CLI::App& app);
void addServeCommand(CLI::App& app);
void addSearchCommand(CLI::App& app);

} // namespace zok::cli
