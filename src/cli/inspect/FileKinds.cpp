/*
 * Identifies a file from its bytes by running each format reader in kProbes on a fresh cursor. The
 * first reader that consumes the whole file decides the kind. Otherwise the reader that threw
 * Damage at the highest offset is reported as the damaged kind. If even that one broke before byte
 * 8, the kind is left empty. While reading, each probe records label/value facts for display, and
 * keeps the parsed queries, results or secret-key header for commands to use. examineInput turns a
 * failed examination into a CliError for commands. examineKeyDirectory reads a directory's file
 * names and its EvalKey.bin to report the preset and the evaluation mode.
 */
#include "inspect/FileKinds.hpp"

#include "CliError.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

namespace zok::cli {

namespace {

// A format that broke before this offset is not a plausible reading of the file.
constexpr std::uint64_t kPlausibleOffset = 8;

// Picks the singular noun only for exactly one; for example, count(1, "byte", "bytes") gives "1
// byte" and count(0, ...) gives "0 bytes".
std::string count(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Levels shown here come from readLevel, which admits only 0 and 1, so every other value falls to
// the second text.
std::string levelText(std::uint64_t level) { return level == 0 ? "0 (modulo Q)" : "1 (modulo Q and P)"; }

// The evaluation mode a block query was made in, from its block layout.
std::string blockMode(const QueryRecord& q) {
    // Item encoding, or more than one vector per block, marks a batch of items rather than a
    // single query.
    if (holdsItems(q)) return "BLOCKED item batch";
    // A flat layout is a single block whose rank equals its dimension. At rank 32 that layout is
    // also what BLOCKED produces, so the two cannot be told apart.
    if (hasFlatLayout(q)) return q.blocks.front().rank == 32 ? "FLAT or BLOCKED (same layout at dimension 32)" : "FLAT";
    return "BLOCKED";
}

// Only the first entry's shape, level and scale are shown; the later entries are counted but not
// compared.
void describeMatrix(Facts& facts, const std::string& prefix, const MatrixList& m) {
    facts.emplace_back(prefix + "entries", std::to_string(m.size()));
    if (m.empty()) return;
    const PlainMatrixHeader& first = m.front();
    facts.emplace_back(prefix + "shape", std::to_string(first.rows) + " rows x " + std::to_string(first.cols) +
                                             " columns x " + std::to_string(first.numDecomp) + " decompositions");
    facts.emplace_back(prefix + "level", std::to_string(first.level));
    facts.emplace_back(prefix + "scale", "2^" + std::to_string(first.scaleBits));
}

void describeQuery(Facts& facts, const std::string& prefix, const QueryRecord& q) {
    // Matrix-mode queries carry no blocks, so none of the block facts below apply to them.
    if (q.matrixMode) {
        facts.emplace_back(prefix + "mode", "MM (encrypted matrix)");
        facts.emplace_back(prefix + "vectors in matrix", std::to_string(q.innerItemCount));
        facts.emplace_back(prefix + "vectors in batch", std::to_string(q.queryCount));
        describeMatrix(facts, prefix + "matrix ", q.matrix);
        return;
    }
    // The seeded form takes precedence over the data type. Otherwise data type 0 is ciphertext and
    // any other value is plaintext.
    facts.emplace_back(prefix + "blocks", std::to_string(q.blocks.size()) + (q.seeded ? " seeded ciphertext (compact)"
                                                                             : q.dataType == 0 ? " ciphertext"
                                                                                               : " plaintext"));
    if (q.blocks.empty()) return;
    // Only the first block's header is described; differences between the blocks are not reported.
    const BlockHeader& first = q.blocks.front();
    facts.emplace_back(prefix + "mode", blockMode(q));
    facts.emplace_back(prefix + "dimension", std::to_string(first.showDim));
    facts.emplace_back(prefix + "block rank", std::to_string(first.rank));
    facts.emplace_back(prefix + "level", levelText(first.level));
    facts.emplace_back(prefix + "vectors per block", std::to_string(first.itemCount));
    facts.emplace_back(prefix + "encoding", first.encodeType == 0 ? "item" : "query");
    // A scale of zero bits is left out rather than shown as 2^0.
    if (first.scaleBits != 0) facts.emplace_back(prefix + "scale", "2^" + std::to_string(first.scaleBits));
}

void describeResult(Facts& facts, const std::string& prefix, const ResultRecord& r) {
    facts.emplace_back(prefix + "items", std::to_string(r.itemCount));
    if (r.matrixForm) {
        facts.emplace_back(prefix + "form", "MM (encrypted matrices)");
        facts.emplace_back(prefix + "matrices", std::to_string(r.matrices.size()));
        if (!r.matrices.empty()) describeMatrix(facts, prefix + "matrix 0 ", r.matrices.front());
        return;
    }
    facts.emplace_back(prefix + "form",
                       r.compactForm ? "compact scores (FLAT or BLOCKED)" : "scores (FLAT or BLOCKED)");
    // Each ciphertext holds 4096 scores, so a 5000-item result needs 2.
    facts.emplace_back(prefix + "ciphertexts", std::to_string(r.ciphertexts) + " of 4096 scores");
    facts.emplace_back(prefix + "rank", std::to_string(r.rank));
    // Compact results give their modulus and dropped bits in place of a level.
    if (r.compactForm) {
        facts.emplace_back(prefix + "modulus", std::to_string(r.modulusBits) + " bits, " +
                                                   std::to_string(r.droppedBits) + " low bits of b dropped");
        return;
    }
    facts.emplace_back(prefix + "level", levelText(r.level));
}

// A list: its length, the first record in full, and whether the others share its layout.
template <typename Record, typename Describe, typename Layout>
void describeList(Facts& facts, const char* noun, const char* nouns, const std::vector<Record>& records,
                  Describe describe, Layout layout) {
    // The count fact is always emitted. The layout fact appears only for a mismatch, naming the
    // first differing index, or when more than one record exists and all of them match.
    facts.emplace_back(nouns, std::to_string(records.size()));
    if (records.empty()) return;
    describe(facts, std::string("first ") + noun + ": ", records.front());
    for (std::size_t i = 1; i < records.size(); ++i)
        if (layout(records[i]) != layout(records.front())) {
            facts.emplace_back("layout",
                               std::string("differs from the first ") + noun + " at " + noun + " " + std::to_string(i));
            return;
        }
    if (records.size() > 1) facts.emplace_back("layout", std::string("the same in every ") + noun);
}

// What decides how a record is decrypted: mode, shape and level.
std::string queryLayout(const QueryRecord& q) {
    // All matrix-mode queries compare equal as "matrix". A block query becomes, in order, data
    // type, an "s" if seeded, block count, then the first block's rank, dimension, level and
    // encoding. For example, an unseeded ciphertext query with 2 blocks of rank 64, dimension 128,
    // level 1 and query encoding gives "0/2/64/128/1/1".
    if (q.matrixMode || q.blocks.empty()) return q.matrixMode ? "matrix" : "empty";
    const BlockHeader& b = q.blocks.front();
    return std::to_string(q.dataType) + (q.seeded ? "s/" : "/") + std::to_string(q.blocks.size()) + "/" +
           std::to_string(b.rank) + "/" + std::to_string(b.showDim) + "/" + std::to_string(b.level) + "/" +
           std::to_string(b.encodeType);
}

std::string resultLayout(const ResultRecord& r) {
    // Matrix results all compare equal; compact ones are keyed by rank and bit widths, score ones
    // by rank and level.
    if (r.matrixForm) return "matrix";
    if (r.compactForm)
        return "compact/" + std::to_string(r.rank) + "/" + std::to_string(r.modulusBits) + "/" +
               std::to_string(r.droppedBits);
    return std::to_string(r.rank) + "/" + std::to_string(r.level);
}

void readSecret(ByteCursor& in, Examination& ex, bool sealed) {
    // The reader must finish before any fact is added, so a Damage leaves no preset behind.
    ex.secretKey = sealed ? readSealedSecretKey(in) : readPlainSecretKey(in);
    ex.facts.emplace_back("preset", ex.secretKey.preset);
    ex.facts.emplace_back("sealed", sealed ? "yes, AES-256-GCM under a key-encryption key" : "no");
    if (sealed) ex.facts.emplace_back("sealed bytes", std::to_string(ex.secretKey.sealedBytes));
}

std::string rankList(const std::vector<std::int64_t>& ranks) {
    std::string text;
    // Joins with ", " only between entries; for example, ranks {32, 128} give "32, 128", and an
    // empty list gives "".
    for (const auto r : ranks) text += (text.empty() ? "" : ", ") + std::to_string(r);
    return text;
}

// Pairs a kind with a reader that throws Damage when the bytes do not fit that kind, and fills the
// examination otherwise.
struct Probe {
    FileKind kind;
    void (*read)(ByteCursor&, Examination&);
};

// Probes run in this order: the first one to match the whole file wins, and when two probes break
// at the same offset, the earlier one is kept.
const Probe kProbes[] = {
    {FileKind::SecretKey, [](ByteCursor& in, Examination& ex) { readSecret(in, ex, false); }},
    {FileKind::SealedSecretKey, [](ByteCursor& in, Examination& ex) { readSecret(in, ex, true); }},
    {FileKind::KeyMetadata,
     [](ByteCursor& in, Examination& ex) {
         // Only the preset and the dimensions of the metadata are reported.
         const KeyMetadata m = readKeyMetadata(in);
         ex.facts.emplace_back("preset", m.preset);
         ex.facts.emplace_back("dimensions", rankList(m.ranks));
     }},
    {FileKind::EncryptionKey, [](ByteCursor& in, Examination&) { readEncryptionKey(in); }},
    {FileKind::EvaluationKeys,
     [](ByteCursor& in, Examination& ex) {
         // The pad rank is derived from the file size by readEvaluationKeys.
         ex.facts.emplace_back("pad rank", std::to_string(readEvaluationKeys(in).padRank));
     }},
    {FileKind::PackedKeys,
     [](ByteCursor& in, Examination& ex) {
         const PackedKeys packed = readPackedKeys(in);
         // The preset and dimensions come from the packed metadata record, so they are left out
         // when that record is absent.
         if (!packed.preset.empty()) ex.facts.emplace_back("preset", packed.preset);
         if (!packed.ranks.empty()) ex.facts.emplace_back("dimensions", rankList(packed.ranks));
         ex.facts.emplace_back("directories", std::to_string(packed.directories.size()));
         ex.facts.emplace_back("files", std::to_string(packed.files.size()));
         // Each packed file is listed with its size, indented under the file count.
         for (const auto& file : packed.files)
             ex.facts.emplace_back("  " + file.path, count(file.size, "byte", "bytes"));
     }},
    {FileKind::QueryList,
     [](ByteCursor& in, Examination& ex) {
         // The list is kept for the commands that use this examination, not only for its facts.
         ex.queries = readQueryList(in);
         describeList(ex.facts, "query", "queries", ex.queries, describeQuery, queryLayout);
     }},
    {FileKind::Query,
     [](ByteCursor& in, Examination& ex) {
         // A single query is stored as a one-element list, so callers handle Query and QueryList
         // alike.
         ex.queries = {readQueryRecord(in)};
         describeQuery(ex.facts, "", ex.queries.front());
     }},
    {FileKind::ResultList,
     [](ByteCursor& in, Examination& ex) {
         // Kept, like queries, for the commands that go on to decrypt the results.
         ex.results = readResultList(in);
         describeList(ex.facts, "result", "results", ex.results, describeResult, resultLayout);
     }},
    {FileKind::Result,
     [](ByteCursor& in, Examination& ex) {
         // Stored as a one-element list for the same reason as a single query.
         ex.results = {readResultRecord(in)};
         describeResult(ex.facts, "", ex.results.front());
     }},
    {FileKind::MatrixList, [](ByteCursor& in, Examination& ex) { describeMatrix(ex.facts, "", readMatrixList(in)); }},
};

} // namespace

// Besides naming kinds in reports, the name labels the probe's requireEnd failure.
const char* kindName(FileKind kind) {
    switch (kind) {
    case FileKind::SecretKey: return "secret key";
    case FileKind::SealedSecretKey: return "sealed secret key";
    case FileKind::KeyMetadata: return "key-directory metadata";
    case FileKind::EncryptionKey: return "encryption key";
    case FileKind::EvaluationKeys: return "evaluation keys";
    case FileKind::PackedKeys: return "packed evaluation keys";
    case FileKind::QueryList: return "query list";
    case FileKind::Query: return "query";
    case FileKind::ResultList: return "search-result list";
    case FileKind::Result: return "search result";
    case FileKind::MatrixList: return "encrypted matrix";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

// Each probe opens its own ByteCursor, so no position or byte-swap setting carries over from a
// failed reader.
Examination examineFile(const std::string& path) {
    // A directory is rejected up front; reading it as a file could not work.
    if (std::filesystem::is_directory(path)) throw CliError(path + " is a directory, not a file");
    std::optional<Examination> farthest;
    for (const Probe& probe : kProbes) {
        ByteCursor in(path);
        Examination ex;
        // The size is set before reading, so it survives into a damaged or unknown result.
        ex.size = in.size();
        try {
            probe.read(in, ex);
            // Readers such as readEncryptionKey may stop without checking for trailing bytes, so
            // the end of the file is required here.
            in.requireEnd(kindName(probe.kind));
            ex.kind = probe.kind;
            return ex;
        } catch (const Damage& damage) {
            // The comparison is strict, so on equal offsets the earlier probe stays. farthest is
            // only ever set from inside this handler, so its damage is always present.
            if (!farthest || damage.offset() > farthest->damage->offset()) {
                ex.kind = probe.kind;
                ex.damage = damage;
                // Facts gathered before the break are dropped, so a damaged examination shows only
                // its kind, size and damage.
                ex.facts.clear();
                farthest = std::move(ex);
            }
        }
    }
    // The first failing probe always sets farthest, and reaching this point means every probe
    // failed, so the dereference has a value. For example, if every reader breaks at byte 3, the
    // result has no kind and only the size.
    if (farthest->damage->offset() < kPlausibleOffset) {
        Examination unknown;
        unknown.size = farthest->size;
        return unknown;
    }
    return *farthest;
}

std::string damageReport(const std::string& path, FileKind kind, const Damage& damage) {
    return path + " is damaged (" + kindName(kind) + "): " + damage.what();
}

Examination examineInput(const std::string& path, const std::string& expected) {
    Examination file = examineFile(path);
    // Both error messages end by pointing to the inspect command for the same path.
    const std::string hint = "; see `zok inspect " + path + "`";
    // An empty kind means no reader got as far as the plausibility offset.
    if (!file.kind) throw CliError(path + " is not " + expected + hint);
    if (file.damage) throw CliError(damageReport(path, *file.kind, *file.damage) + hint);
    return file;
}

// The names go into a std::set, so the per-file listing at the end comes out sorted. When both
// secret-key files exist, the sealed one is examined.
Facts examineKeyDirectory(const std::string& path) {
    namespace fs = std::filesystem;
    Facts facts;
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.insert(entry.path().filename().string());
    const bool plain = names.count("SecKey.bin") != 0;
    const bool sealed = names.count("SecKey_sealed.bin") != 0;
    if (plain || sealed) {
        const Examination key = examineFile((fs::path(path) / (sealed ? "SecKey_sealed.bin" : "SecKey.bin")).string());
        facts.emplace_back("preset", key.kind ? key.secretKey.preset : "unknown (secret key damaged)");
        facts.emplace_back("secret key", sealed ? "sealed (SecKey_sealed.bin)" : "plain (SecKey.bin)");
    } else {
        facts.emplace_back("secret key", "none");
    }
    const bool packed = names.count("EvalKey.bin") != 0;
    // A matrix-mode directory holds no evaluation keys.
    std::string mode = names.count("EncKey.bin") ? "MM (no EvalKey.bin)" : "unknown (no EncKey.bin)";
    if (packed) {
        // The cursor is built outside the try, so a file that cannot be opened raises CliError.
        // Only Damage turns into mode text.
        ByteCursor in((fs::path(path) / "EvalKey.bin").string());
        try {
            const PackedKeys keys = readPackedKeys(in);
            facts.emplace_back("dimensions", rankList(keys.ranks));
            // FLAT keeps evaluation keys per dimension, BLOCKED per rank.
            std::set<std::string> perDimension;
            // The expected names when keys are kept per dimension; for example, ranks {32, 128}
            // expect ZOKKeys32.bin and ZOKKeys128.bin.
            for (const auto dim : keys.ranks) perDimension.insert("ZOKKeys" + std::to_string(dim) + ".bin");
            std::set<std::string> held;
            for (const auto& file : keys.files)
                if (file.path.rfind("ZOKKeys", 0) == 0) held.insert(file.path);
            facts.emplace_back("evaluation-key files", std::to_string(held.size()));
            // A lone dimension of 32 gives the same key files under both modes.
            if (keys.ranks.size() == 1 && keys.ranks.front() == 32)
                mode = "FLAT or BLOCKED (same keys at dimension 32)";
            else
                mode = held == perDimension ? "FLAT (evaluation keys per dimension)"
                                            : "BLOCKED (evaluation keys per rank)";
        } catch (const Damage& damage) {
            mode = "unknown (EvalKey.bin damaged: " + std::string(damage.what()) + ")";
        }
    }
    facts.emplace_back("mode", mode);
    for (const auto& name : names) {
        // Entries that are not regular files are listed with size 0 instead of asking for their
        // size.
        const auto size = fs::is_regular_file(fs::path(path) / name) ? fs::file_size(fs::path(path) / name) : 0;
        facts.emplace_back("  " + name, count(size, "byte", "bytes"));
    }
    return facts;
}

} // namespace zok::cli
