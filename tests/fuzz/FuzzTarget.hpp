#pragma once

#include <zok/Context.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace zok::fuzz {

using Bytes = std::string;

// One reader of outside bytes under fuzzing. run() reads the input; when the reader
// accepts it, the object is written back and checked, and run() returns true. A
// refusal with one of the library's documented exceptions returns false; anything
// else aborts the process, which the fuzzer reports as a finding.
struct Shape;

struct Target {
    const char* name;
    std::vector<Bytes> (*seeds)();
    bool (*run)(const Bytes& input);
    // Large inputs of a fixed shape: the shape their mutator keeps (ShapeMutator.hpp).
    Shape (*shape)() = nullptr;
};

bool registerTarget(const Target& target);
const std::vector<Target>& targets();

// Defines the target `name` from the functions seeds and run of the same file.
#define ZOK_FUZZ_TARGET(name, seeds, run)                                                                              \
    [[maybe_unused]] static const bool zokFuzzTarget_##name = ::zok::fuzz::registerTarget({#name, seeds, run})
// The same for a target whose inputs are mutated along the shape that `shape` returns.
#define ZOK_FUZZ_SHAPED_TARGET(name, seeds, run, shape)                                                                \
    [[maybe_unused]] static const bool zokFuzzTarget_##name = ::zok::fuzz::registerTarget({#name, seeds, run, shape})

[[noreturn]] inline void finding(const std::string& what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::abort();
}

// Runs read(); true when it returns, false when it throws one of the exception
// classes the library documents: its zokError family, the standard
// invalid_argument, out_of_range and runtime_error families (the last covers the
// archive's own exception and overflow_error), and the JSON reader's errors, which
// key-file headers pass on unchanged.
template <typename Read>
bool readOrRefuse(Read&& read) {
    try {
        read();
        return true;
    } catch (const std::runtime_error&) {
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    } catch (const nlohmann::json::exception&) {
    } catch (const std::exception& e) {
        finding(std::string("undocumented exception: ") + e.what());
    } catch (...) {
        finding("exception of unknown type");
    }
    return false;
}

// The write-back of an accepted input must read again and write the same bytes:
// write(read(write(read(input)))) == write(read(input)). A writer that throws or
// output the reader refuses is a finding as much as a crash.
template <typename Reread>
bool writtenBackStable(const Bytes& written, Reread&& reread) {
    bool same = false;
    try {
        same = reread(written) == written;
    } catch (const std::exception& e) {
        finding(std::string("written-back object refused: ") + e.what());
    }
    if (!same) finding("written-back bytes change on a second round trip");
    return true;
}

// The usual run(): readAndWrite(input) reads an object and returns its written form.
template <typename ReadAndWrite>
bool readWriteRead(const Bytes& input, ReadAndWrite&& readAndWrite) {
    Bytes written;
    if (!readOrRefuse([&] { written = readAndWrite(input); })) return false;
    return writtenBackStable(written, readAndWrite);
}

// run() for objects of hundreds of kilobytes: readAndWriteTo(input, out) reads an object and
// makes `out` its written form. Both written forms go into strings kept from run to run, so
// after the first runs no output memory is allocated (or, under ASan, mapped) per run.
template <typename ReadAndWriteTo>
bool readWriteReadReusing(const Bytes& input, ReadAndWriteTo&& readAndWriteTo) {
    static Bytes written;
    static Bytes again;
    if (!readOrRefuse([&] { readAndWriteTo(input, written); })) return false;
    return writtenBackStable(written, [&](const Bytes& bytes) -> const Bytes& {
        readAndWriteTo(bytes, again);
        return again;
    });
}

// The context every key and query target reads against (one per process).
const Context& fuzzContext();

} // namespace zok::fuzz
