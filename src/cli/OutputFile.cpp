#include "OutputFile.hpp"

#include "CliError.hpp"
#include "core/AtomicFile.hpp"

#include <iostream>

namespace zok::cli {

void writeOutput(const std::string& path, const std::function<void(std::ostream&)>& write) {
    if (path == "-") {
        write(std::cout);
        std::cout.flush();
        return;
    }
    detail::writeFileAtomically(path, detail::kPublicFileMode, write, [&](detail::AtomicWriteFailure step) {
        throw CliError(std::string(step == detail::AtomicWriteFailure::Create ? "cannot create " : "cannot write ") +
                       path + ": check that its folder exists, is writable and has space");
    });
}

} // namespace zok::cli
