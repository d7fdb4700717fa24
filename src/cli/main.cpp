// zok: key directories, encryption, search, decryption and inspection of libZOK files.
#include "CliError.hpp"
#include "Commands.hpp"

#include <zok/KernelLevel.hpp>

#include <iostream>

// require_subcommand(1) sets both the minimum and the maximum to one, so the command line must
// name exactly one of the subcommands registered below.
int main(int argc, char** argv) {
    CLI::App app{"zok: encrypted vector search from the shell (libZOK " ZOK_VERSION_STRING ")", "zok"};
    app.set_version_flag("--version", std::string("zok " ZOK_VERSION_STRING " (kernels: ") + zok::kernelLevel() + ")");
    app.require_subcommand(1);
    zok::cli::addKeygenCommand(app);
    zok::cli::addEncryptCommand(app);
    zok::cli::addEvalCommand(app);
    zok::cli::addDecryptCommand(app);
    zok::cli::addInspectCommand(app);
    zok::cli::addServeCommand(app);
    zok::cli::addSearchCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints CLI11's help, version text or usage error and returns the matching exit
        // code, which is zero for --help and --version.
        return app.exit(e);
    } catch (const zok::cli::CliError& e) {
        // This handler is checked before std::exception, so a CliError is printed with the plain
        // "zok: " prefix and not with the "unexpected failure" wording.
        std::cerr << "zok: " << e.what() << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "zok: unexpected failure: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
