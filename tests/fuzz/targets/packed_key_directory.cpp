// Packed key directories (EvalKey.bin): each input is unpacked into a fresh scratch
// directory, which is packed again for the write-back and removed. Beside the reader's
// result, what it leaves on disk is checked: after an unpack only the target directory
// and what lies under it, with the packed file gone; after a refusal the packed file
// untouched and nothing else.
#include "SeedObjects.hpp"

#include "keys/EvalKeyPack.hpp"
#include "keys/TempDir.hpp"

#include <set>

namespace zok::fuzz {
namespace {

namespace fs = std::filesystem;

// The target (made by the unpack) sits two levels below the scratch root, so that a
// record climbing out of it still lands where the walk below sees it.
struct Scratch {
    TempDir root;
    fs::path packed = root.path() / "EvalKey.bin";
    fs::path outer = root.path() / "outer";
    fs::path target = outer / "keys";
};

const Scratch& scratch() {
    static const Scratch dir;
    return dir;
}

// Every entry under the scratch root, links not followed.
std::set<fs::path> entriesOfScratch() {
    std::set<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(scratch().root.path())) out.insert(entry.path());
    return out;
}

bool isUnder(const fs::path& path, const fs::path& dir) {
    const auto relative = path.lexically_relative(dir);
    return !relative.empty() && *relative.begin() != "..";
}

void requireOnlyUnpacked() {
    for (const fs::path& entry : entriesOfScratch())
        if (entry != scratch().outer && entry != scratch().target && !isUnder(entry, scratch().target))
            finding("unpack left " + entry.string() + " outside its target directory");
}

void requireUntouched(const Bytes& input) {
    if (entriesOfScratch() != std::set<fs::path>{scratch().outer, scratch().packed})
        finding("a refused unpack wrote to the disk");
    if (readFileBytes(scratch().packed.string()) != input) finding("a refused unpack changed the packed file");
}

void clear() {
    fs::remove_all(scratch().outer);
    fs::remove(scratch().packed);
}

// Unpacks bytes, then packs the unpacked directory again (which empties it).
Bytes unpackAndRepack(const Bytes& bytes) {
    fs::create_directory(scratch().outer);
    writeFileBytes(scratch().packed.string(), bytes);
    detail::utils::deserializeEvalKey(scratch().packed.string(), scratch().target);
    requireOnlyUnpacked();
    const Bytes written = writtenBy([](std::ostream& out) { detail::utils::serializeEvalKey(scratch().target, out); });
    clear();
    return written;
}

bool run(const Bytes& input) {
    Bytes written;
    if (!readOrRefuse([&] { written = unpackAndRepack(input); })) {
        requireUntouched(input);
        clear();
        return false;
    }
    return writtenBackStable(written, unpackAndRepack);
}

// A directory like the one key generation packs, with a nested and an empty directory.
std::vector<Bytes> seeds() {
    const fs::path source = scratch().target;
    fs::create_directories(source / "ranks" / "empty");
    writeFileBytes((source / "ZOKKeys32.bin").string(), Bytes("\x01\x00\xff\x7f", 4));
    writeFileBytes((source / "metadata-eval.json").string(), "{\"preset\": \"QF0\", \"dims\": [32]}");
    writeFileBytes((source / "ranks" / "rank-0.bin").string(), "");
    const Bytes packed = writtenBy([&](std::ostream& out) { detail::utils::serializeEvalKey(source, out); });
    clear();
    return {packed};
}

} // namespace
ZOK_FUZZ_TARGET(packed_key_directory, seeds, run);
} // namespace zok::fuzz
