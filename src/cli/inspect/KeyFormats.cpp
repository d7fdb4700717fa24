/*
 * Checks the layout of each kind of key file through a ByteCursor and keeps only headers, names
 * and sizes. The key arrays are skipped, never read into memory. JSON headers are parsed straight
 * from the cursor's stream, then the cursor is resynchronised to the stream. Packed key files are
 * listed by the library's listPackedRecords, and only their metadata record is parsed here. Every
 * failure becomes Damage at the offset of the field concerned, or at the start of the header for
 * JSON members.
 */
#include "inspect/KeyFormats.hpp"

#include <zok/Error.hpp>
#include <zok/eval/EvaluationKeys.hpp>

#include <nlohmann/json.hpp>

#include <sstream>

namespace zok::cli {

namespace {

// One polynomial is 4096 64-bit coefficients, 32768 bytes; an encryption key is therefore 1 + 4 ×
// 32768 = 131073 bytes.
constexpr std::uint64_t kPolyBytes = 4096 * sizeof(std::uint64_t);
constexpr std::uint64_t kEncryptionKeyBytes = 1 + 4 * kPolyBytes;
// A metadata record larger than 1 MiB is listed but not parsed.
constexpr std::uint64_t kLongestMetadata = 1 << 20;

// One JSON value read from the cursor's position; the cursor ends right after it.
nlohmann::json readJson(ByteCursor& in, const char* what) {
    const std::uint64_t start = in.offset();
    nlohmann::json value;
    try {
        // The parser reads the stream directly, past the cursor's bookkeeping, which is why
        // syncFromStream follows.
        in.stream() >> value;
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's byte position, lowered by one and never below zero, is added to the header
        // start to name the failing byte.
        in.failAt(start + (e.byte > 0 ? e.byte - 1 : 0), std::string(what) + " is not valid JSON");
    }
    in.syncFromStream();
    // Arrays, numbers and strings parse as JSON but are refused, since members are looked up
    // below.
    if (!value.is_object()) in.failAt(start, std::string(what) + " is not a JSON object");
    return value;
}

std::string stringMember(ByteCursor& in, std::uint64_t at, const nlohmann::json& header, const char* key,
                         const char* what) {
    const auto member = header.find(key);
    // A missing member and a member of the wrong type give the same failure, placed at the start
    // of the header.
    if (member == header.end() || !member->is_string())
        in.failAt(at, std::string(what) + " has no string member \"" + key + "\"");
    return member->get<std::string>();
}

void requirePreset(ByteCursor& in, std::uint64_t at, const std::string& preset, const char* what) {
    // Only these three preset names are accepted; any other string, including an empty one, fails.
    if (preset != "IP0" && preset != "QF0" && preset != "QF1")
        in.failAt(at, std::string(what) + " names no known preset (IP0, QF0 or QF1)");
}

KeyMetadata metadataFrom(ByteCursor& in, std::uint64_t at, const nlohmann::json& json) {
    KeyMetadata metadata;
    metadata.preset = stringMember(in, at, json, "ParameterPreset", "key metadata");
    requirePreset(in, at, metadata.preset, "key metadata");
    const auto ranks = json.find("Ranks");
    // The array may be empty; only a missing or non-array "Ranks" fails.
    if (ranks == json.end() || !ranks->is_array()) in.failAt(at, "key metadata has no array \"Ranks\"");
    for (const auto& rank : *ranks) {
        // Every element must be an integer; the first one that is not stops the read.
        if (!rank.is_number_integer()) in.failAt(at, "key metadata \"Ranks\" holds a value that is not an integer");
        metadata.ranks.push_back(rank.get<std::int64_t>());
    }
    return metadata;
}

SecretKeyFile readSecretKeyHeader(ByteCursor& in, bool sealed) {
    SecretKeyFile key;
    key.sealed = sealed;
    const std::uint64_t at = in.offset();
    // The header is JSON directly after the cursor's position: after the flag byte in a plain key,
    // and at byte 0 in a sealed one.
    const nlohmann::json header = readJson(in, "secret-key header");
    key.preset = stringMember(in, at, header, "ParameterPreset", "secret-key header");
    requirePreset(in, at, key.preset, "secret-key header");
    key.sealType = stringMember(in, at, header, "SealType", "secret-key header");
    return key;
}

} // namespace

SecretKeyFile readPlainSecretKey(ByteCursor& in) {
    const std::uint64_t at = in.offset();
    // A wrong flag is reported at its own offset, which is byte 0 of the file.
    if (in.u8("secret-key loaded flag") != 1) in.failAt(at, "secret-key loaded flag is not 1");
    SecretKeyFile key = readSecretKeyHeader(in, false);
    // Three polynomials follow the header; anything after them fails requireEnd.
    in.skipItems(3, kPolyBytes, "secret-key arrays");
    in.requireEnd("secret key");
    return key;
}

SecretKeyFile readSealedSecretKey(ByteCursor& in) {
    SecretKeyFile key = readSecretKeyHeader(in, true);
    // The fixed fields take 4 + 12 + 16 bytes before the u32 ciphertext length.
    in.skip(4, "sealed-key reserved words");
    in.skip(12, "sealed-key initialisation vector");
    in.skip(16, "sealed-key authentication tag");
    key.sealedBytes = in.u32("sealed-key length");
    // The length field decides how much is skipped, so a length larger than what is left fails as
    // truncation.
    in.skip(key.sealedBytes, "sealed-key ciphertext");
    in.requireEnd("sealed key");
    return key;
}

KeyMetadata readKeyMetadata(ByteCursor& in) {
    const std::uint64_t at = in.offset();
    const KeyMetadata metadata = metadataFrom(in, at, readJson(in, "key metadata"));
    // The writer ends the file with one line break.
    if (in.remaining() == 1 && in.u8("key metadata end") != '\n') in.failAt(in.offset() - 1, "unexpected byte");
    in.requireEnd("key metadata");
    return metadata;
}

void readEncryptionKey(ByteCursor& in) {
    // The size is checked first, so a file of any other size fails at offset 0 before the flag is
    // read.
    if (in.size() != kEncryptionKeyBytes)
        in.failAt(0, "an encryption key is " + std::to_string(kEncryptionKeyBytes) + " bytes, this file " +
                         std::to_string(in.size()));
    if (in.u8("encryption-key flag") != 1) in.failAt(0, "encryption-key flag is not 1");
    in.skipItems(4, kPolyBytes, "encryption-key arrays");
}

EvaluationKeyFile readEvaluationKeys(ByteCursor& in) {
    const std::uint64_t size = in.size();
    // The file size must be 1 + 131072 × (1 + r). For r = 2 that is 393217 bytes: (393217 - 1) /
    // 131072 = 3 units, so r = 2.
    const std::uint64_t units = size >= 1 ? (size - 1) / (4 * kPolyBytes) : 0;
    const std::uint64_t rank = units >= 1 ? units - 1 : 0;
    const bool powerOfTwo = rank != 0 && (rank & (rank - 1)) == 0;
    if (size < 1 || (size - 1) % (4 * kPolyBytes) != 0 || !powerOfTwo || rank > 4096)
        in.failAt(0, "evaluation keys take 1 + 131072 x (1 + r) bytes for a power-of-two rank r, this file " +
                         std::to_string(size));
    if (in.u8("evaluation-key flag") != 1) in.failAt(0, "evaluation-key flag is not 1");
    in.skipItems(4, kPolyBytes, "relinearisation key");
    // Each mod-pack row is 4 polynomials, so rank r adds 4r of them after the relinearisation key.
    in.skipItems(4 * rank, kPolyBytes, "mod-pack key");
    return EvaluationKeyFile{rank};
}

// The records come from the library's checked reader; only the packed metadata is read here.
PackedKeys readPackedKeys(ByteCursor& in) {
    // An empty file is refused before the library sees it.
    if (in.atEnd()) in.fail("a packed key file holds at least one record");
    std::vector<eval::PackedRecordInfo> records;
    try {
        records = eval::listPackedRecords(in.stream(), in.remaining());
    } catch (const InvalidInputError& e) {
        // Resynchronising first lets the failure report where the library stopped reading.
        in.syncFromStream();
        // The message is taken from the std::runtime_error base.
        in.fail(e.std::runtime_error::what());
    }
    PackedKeys packed;
    for (const eval::PackedRecordInfo& record : records) {
        if (record.directory) {
            packed.directories.push_back(record.path);
            continue;
        }
        // Only a record with this name, no larger than the cap, is parsed for preset and ranks.
        // Every record still joins the file list.
        if (record.path == "metadata-eval.json" && record.size <= kLongestMetadata) {
            // The library has already read past this record, so the cursor seeks back to its
            // content.
            in.seek(record.offset);
            std::istringstream text(in.bytes(record.size, "packed metadata"));
            nlohmann::json json;
            try {
                text >> json;
            } catch (const nlohmann::json::parse_error&) {
                in.failAt(record.offset, "packed metadata is not valid JSON");
            }
            const KeyMetadata metadata = metadataFrom(in, record.offset, json);
            packed.preset = metadata.preset;
            packed.ranks = metadata.ranks;
        }
        packed.files.push_back(PackedFile{record.path, record.offset, record.size});
    }
    // The library's listing is taken to cover the rest of the file, so the cursor moves to the end
    // to satisfy the caller's requireEnd.
    in.seek(in.size());
    return packed;
}

} // namespace zok::cli
