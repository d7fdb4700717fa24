/*
 * Sends writeOutput's bytes to standard output when the path is "-", flushing them before
 * returning. Otherwise it writes through Utils::writeFileAtomically, turning a failed create or
 * write step into a CliError.
 */
#include "OutputFile.hpp"

#include "CliError.hpp"

#include <zok/Utils.hpp>

#include <iostream>

namespace zok::cli {

void writeOutput(const std::string& path, const std::function<void(std::ostream&)>& write) {
    if (path == "-") {
        write(std::cout);
        std::cout.flush();
        return;
    }
    Utils::writeFileAtomically(path, write, [&](Utils::AtomicWriteStep step) {
        throw CliError(std::string(step == Utils::AtomicWriteStep::CREATE ? "cannot create " : "cannot write ") + path +
                       ": check that its folder exists, is writable and has space");
    });
}

} // namespace zok::cli
