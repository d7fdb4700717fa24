// The command-line tool's CSV vector input (one vector per line), read from a scratch
// file and written back with the tool's own CSV writer. The tool's reader turns every
// exception into its CliError, so here the checks are the sanitizers, the allocation
// limit and the write-back.
#include "SeedObjects.hpp"
#include "VectorFileSeeds.hpp"

#include "VectorInput.hpp"
#include "VectorOutput.hpp"

namespace zok::fuzz {
namespace {

Bytes csvBytes(const eval::Database& database) {
    const std::string path = vectorFileScratch().file("written.csv");
    cli::writeRows(path, cli::rowsOf(database));
    return readFileBytes(path);
}

Bytes readAndWrite(const Bytes& bytes) {
    const std::string path = vectorFileScratch().file("input.csv");
    writeFileBytes(path, bytes);
    return csvBytes(cli::readVectors(path));
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

// The tool's own output, and the same rows typed by hand: spaces, CRLF, blank lines.
std::vector<Bytes> seeds() {
    std::vector<Bytes> out;
    for (const auto& database : seedDatabases()) out.push_back(csvBytes(database));
    out.push_back("1.5, -2 ,3e-2\r\n\n \t\n0x1p-3,4,-0.5\n");
    return out;
}

} // namespace
ZOK_FUZZ_TARGET(cli_csv_input, seeds, run);
} // namespace zok::fuzz
