#pragma once

#include "inspect/ByteCursor.hpp"
#include "inspect/KeyFormats.hpp"
#include "inspect/RecordFormats.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zok::cli {

enum class FileKind {
    SecretKey,
    SealedSecretKey,
    KeyMetadata,
    EncryptionKey,
    EvaluationKeys,
    PackedKeys,
    QueryList,
    Query,
    ResultList,
    Result,
    MatrixList,
};

using Facts = std::vector<std::pair<std::string, std::string>>;

// What a file holds, found from its bytes alone. When no format matches the whole
// file, `kind` is the format that matched furthest and `damage` says where it broke;
// with no plausible match at all `kind` is empty.
struct Examination {
    std::optional<FileKind> kind;
    std::optional<Damage> damage;
    std::uint64_t size = 0;
    Facts facts;
    std::vector<QueryRecord> queries;  // Query, QueryList
    std::vector<ResultRecord> results; // Result, ResultList
    SecretKeyFile secretKey;           // SecretKey, SealedSecretKey
};

Examination examineFile(const std::string& path);
// The files of a key directory and what they say about its keys.
Facts examineKeyDirectory(const std::string& path);

const char* kindName(FileKind kind);

// How every command names a damaged input: "<path> is damaged (<kind>): <reason> at byte <n>".
std::string damageReport(const std::string& path, FileKind kind, const Damage& damage);
// The examination of an input a command reads: CliError when no format matches it ("<path> is
// not <expected>") or it is damaged (damageReport), both pointing to `zok inspect`.
Examination examineInput(const std::string& path, const std::string& expected);

} // namespace zok::cli
