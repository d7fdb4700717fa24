/*
 * Prints what a file or key directory holds, as "name: value" lines on standard output. A
 * directory goes to examineKeyDirectory and a file to examineFile, whose kind and damage decide
 * the rest. An unknown or damaged file still prints everything found before a CliError is thrown,
 * so the command reports first and then fails.
 */
#include "CliError.hpp"
#include "Commands.hpp"
#include "inspect/FileKinds.hpp"

#include <filesystem>
#include <iostream>

namespace zok::cli {

namespace {

void printFacts(const Facts& facts) {
    for (const auto& [name, value] : facts) std::cout << name << ": " << value << '\n';
}

void runInspect(const std::string& path) {
    if (!std::filesystem::exists(path)) throw CliError(path + " does not exist");
    if (std::filesystem::is_directory(path)) {
        std::cout << "path: " << path << "\nkind: key directory\n";
        printFacts(examineKeyDirectory(path));
        return;
    }
    const Examination file = examineFile(path);
    std::cout << "file: " << path << " (" << file.size << " bytes)\n";
    // The kind is empty when the bytes match none of the known formats.
    if (!file.kind) {
        std::cout << "kind: unknown\n";
        throw CliError(path + " is not a file zok knows: a key, key metadata, query, query list, search result or "
                              "encrypted matrix");
    }
    std::cout << "kind: " << kindName(*file.kind) << (file.damage ? " (damaged)" : "") << '\n';
    printFacts(file.facts);
    // The facts read before the break are already printed; the thrown report adds where the file
    // breaks.
    if (file.damage) {
        std::cout << "damaged: " << file.damage->what() << '\n';
        throw CliError(damageReport(path, *file.kind, *file.damage));
    }
}

} // namespace

void addInspectCommand(CLI::App& app) {
    auto path = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(
        "inspect", "Show what a key file, key directory, query, search result or encrypted matrix holds, found "
                   "from its bytes; a damaged file is reported with the place where it breaks");
    command->add_option("FILE", *path, "File or key directory to inspect")->required();
    command->callback([path] { runInspect(*path); });
}

} // namespace zok::cli
