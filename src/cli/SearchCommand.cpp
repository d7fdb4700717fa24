/*
 * The client side of a search against a `zok serve` server. runSearch asks the server what it
 * serves and checks its key set, preset and dimension against the local keys and query file. It
 * then builds a Client holding the context, key pack, encryptor, decryptor, secret key and
 * per-query scale exponents, and passes it to searchEach for FLAT and BLOCKED or to searchMatrices
 * for MM. Both append one top-k hit list per query vector, in input order, and writeHits writes
 * them out. fittedScaleBits groups the queries exactly as the search functions index
 * Client::scaleBits.
 */
#include "CliError.hpp"
#include "Commands.hpp"
#include "CommonOptions.hpp"
#include "KeyDirectory.hpp"
#include "Progress.hpp"
#include "ScoreLimits.hpp"
#include "VectorInput.hpp"
#include "VectorOutput.hpp"

#include "ServiceClient.hpp"

#include <zok/Context.hpp>
#include <zok/Decryptor.hpp>
#include <zok/Encryptor.hpp>
#include <zok/KeyPack.hpp>
#include <zok/ScoreBound.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>

namespace zok::cli {

namespace {

// A matrix-mode query holds up to this many vectors; its result one score per item and slot.
constexpr std::size_t kMatrixSlots = 4096;

// Defaults shown in the help through capture_default_str; --query-scale-bits is an upper limit
// that fittedScaleBits may lower per query or matrix.
struct SearchOptions {
    std::string server;
    std::string keys;
    std::string queries;
    std::size_t topK = 10;
    std::string output = "-";
    int queryScaleBits = 33;
    std::size_t batch = 16;
    int timeoutSeconds = 600;
    std::string caFile;
    KekSource kek;
    bool fullForms = false;
};

// The client's half of a search: encrypts for the server's context and decrypts what it answers.
struct Client {
    // The context is built for the server's dimension and mode, and the pack holds EncKey.bin for
    // full-form encryption.
    Context context;
    KeyPack pack;
    Encryptor encryptor;
    Decryptor decryptor;
    SecretKey secret;
    // Query scale exponents: one per query (FLAT, BLOCKED) or per matrix of 4096 (MM).
    std::vector<int> scaleBits;
};

// Copies the rows in the half-open range [first, end) into separate vectors for the encryptor.
std::vector<std::vector<float>> rowsBetween(const eval::Database& vectors, std::size_t first, std::size_t end) {
    std::vector<std::vector<float>> rows;
    for (std::size_t i = first; i < end; ++i) rows.emplace_back(vectors.row(i), vectors.row(i) + vectors.dimension());
    return rows;
}

// FLAT and BLOCKED: a query list per request, a result list back, scores in item order. The
// compact forms (seeded queries, compact answers) when the server offers them, unless the
// caller insists on the full forms.
void searchEach(service::ServiceClient& server, const Client& client, const service::ServiceInfo& info,
                const eval::Database& vectors, const SearchOptions& options, std::vector<std::vector<Hit>>& hits) {
    // The compact forms are used only when the server advertises compact answers and --full-forms
    // is not given.
    const bool compact = info.compactAnswers && !options.fullForms;
    Progress progress("searching", vectors.count());
    for (std::size_t first = 0; first < vectors.count(); first += options.batch) {
        // The last batch may be shorter: 37 vectors in batches of 16 go as 0–16, 16–32 and 32–37.
        const std::size_t end = std::min<std::size_t>(vectors.count(), first + options.batch);
        std::vector<Query> queries;
        for (const auto& row : rowsBetween(vectors, first, end)) {
            // queries.size() counts the rows already encrypted in this batch, so first +
            // queries.size() is the row's global index into scaleBits.
            const float scale = std::ldexp(1.0f, client.scaleBits[first + queries.size()]);
            // Compact queries are encrypted with the secret key; full ones use the public key
            // pack.
            queries.push_back(compact ? client.encryptor.encryptCompact(row, client.secret, scale)
                                      : client.encryptor.encrypt(row, client.pack, EncodeType::QUERY, 0, scale));
        }
        std::ostringstream request(std::ios::binary);
        Query::serializeVectorTo(queries, request);
        // A compact answer sized for the request's smallest query scale keeps every query's precision.
        const int smallestScaleBits =
            *std::min_element(client.scaleBits.begin() + first, client.scaleBits.begin() + end);
        // answerLimit sizes the accepted answer for this many queries. The smallest scale is sent
        // only for a compact answer.
        std::istringstream response(
            server.search(request.str(), service::answerLimit(info, queries.size()),
                          compact ? std::optional<int>(smallestScaleBits) : std::nullopt),
            std::ios::binary);
        std::uint32_t count = 0;
        response.read(reinterpret_cast<char*>(&count), sizeof count);
        // A short read fails the stream, and any count other than the number sent is refused
        // before any result is parsed.
        if (!response || count != queries.size())
            throw CliError("the server answered " + std::to_string(count) + " results for " +
                           std::to_string(queries.size()) + " queries");
        for (std::uint32_t i = 0; i < count; ++i) {
            const SearchResult result = SearchResult::deserializeFrom(response);
            // A score carries the query's scale times the items', so 30 query bits with 25 item
            // bits decrypt at 2^55.
            const double scoreScale = std::ldexp(1.0, client.scaleBits[first + i] + info.itemScaleBits);
            const Message scores = client.decryptor.decrypt(result, client.secret, true, scoreScale);
            // A result may hold more slots than items; only the first info.items scores are kept.
            if (scores.size() < info.items) throw CliError("a result holds fewer scores than the server has items");
            const std::vector<float> itemScores(scores.data(), scores.data() + info.items);
            checkScores(itemScores, client.scaleBits[first + i] + info.itemScaleBits,
                        "query " + std::to_string(first + i));
            hits.push_back(topHits(itemScores, options.topK));
        }
        progress.update(end);
    }
}

// MM: up to 4096 vectors in one query matrix; item r's score for slot k at r * 4096 + k.
void searchMatrices(service::ServiceClient& server, const Client& client, const service::ServiceInfo& info,
                    const eval::Database& vectors, const SearchOptions& options, std::vector<std::vector<Hit>>& hits) {
    Progress progress("searching", vectors.count());
    for (std::size_t first = 0; first < vectors.count(); first += kMatrixSlots) {
        // Each request carries up to 4096 vectors; the last matrix may hold fewer.
        const std::size_t end = std::min<std::size_t>(vectors.count(), first + kMatrixSlots);
        // One call encrypts the whole group at the matrix's single scale, which fittedScaleBits
        // set from its largest row.
        const std::vector<Query> queries =
            client.encryptor.encrypt(rowsBetween(vectors, first, end), client.pack, EncodeType::QUERY, 0,
                                     std::ldexp(1.0f, client.scaleBits[first / kMatrixSlots]));
        // The score layout below needs exactly one matrix per request.
        if (queries.size() != 1) throw CliError("a matrix batch encrypted into more than one query");
        std::ostringstream request(std::ios::binary);
        Query::serializeTo(queries.front(), request);
        std::istringstream response(server.search(request.str(), service::answerLimit(info, 1)), std::ios::binary);
        // The matrices carry their scale: the product of the query's and the items'.
        const Message scores =
            client.decryptor.decrypt(SearchResult::deserializeFrom(response), client.secret, true, std::nullopt);
        // The result must span all 4096 slots for every item, even when the last matrix holds
        // fewer queries.
        if (scores.size() < info.items * kMatrixSlots)
            throw CliError("a result holds fewer scores than the server has items");
        std::vector<float> column(info.items);
        // Only the slots filled with queries are read; the remaining slots of a short matrix are
        // skipped.
        for (std::size_t k = 0; k < end - first; ++k) {
            // Gathers one query's score for every item: item 2 in slot 5 sits at 2 × 4096 + 5 =
            // 8197.
            for (std::size_t r = 0; r < info.items; ++r) column[r] = scores.data()[r * kMatrixSlots + k];
            checkScores(column, client.scaleBits[first / kMatrixSlots] + info.itemScaleBits,
                        "query " + std::to_string(first + k));
            hits.push_back(topHits(column, options.topK));
        }
        progress.update(end);
    }
}

// Results under another key set's secret key decrypt to garbage: the server's key set must be the
// directory's. A matrix-mode server holds no keys; a directory without EvalKey.bin cannot be compared.
void requireServersKeySet(const KeyDirectory& keys, const service::ServiceInfo& info, const SearchOptions& options) {
    const std::optional<std::string> local = keys.keySetId();
    // An MM server holds no key set. A local id means the directory holds flat or blocked keys,
    // which cannot serve here.
    if (info.mode == EvalMode::MM) {
        if (local)
            throw CliError("the server " + options.server + " serves the matrix mode (MM), but " + options.keys +
                           " holds flat or blocked keys (it has an EvalKey.bin): search with keys made by `zok keygen "
                           "--mode mm`");
        return;
    }
    // Without a local id there is nothing to compare, so the search goes on after a note.
    if (!local) {
        std::cerr << "note: " << options.keys << " holds no EvalKey.bin, so its key set cannot be compared with the "
                  << "server's" << std::endl;
        return;
    }
    // A FLAT or BLOCKED server must report its id to pass this check.
    if (!info.keySetId) throw CliError("the server " + options.server + " does not report the id of its key set");
    if (*info.keySetId != *local)
        throw CliError("the server " + options.server + " scores with the key set " + *info.keySetId + ", but " +
                       options.keys + " holds the key set " + *local +
                       " (other keys, or keys of another dimension or mode): its results would decrypt to garbage; "
                       "search with the key directory whose EvalKey.bin the server holds");
}

// The query scale of each query (FLAT, BLOCKED) or of each matrix of 4096 (MM, the largest norm of
// its rows): the largest up to --query-scale-bits that keeps the scores within the bound.
std::vector<int> fittedScaleBits(const eval::Database& vectors, const service::ServiceInfo& info,
                                 const SearchOptions& options) {
    // MM fits one exponent per matrix of 4096 vectors; the other modes fit one per vector.
    const std::size_t group = info.mode == EvalMode::MM ? kMatrixSlots : 1;
    std::vector<int> bits;
    for (std::size_t first = 0; first < vectors.count(); first += group) {
        std::size_t largest = first;
        double norm = 0;
        // Finds the group's largest norm and its row; if every norm is 0, the index stays at the
        // group's first row.
        for (std::size_t i = first; i < std::min<std::size_t>(vectors.count(), first + group); ++i)
            if (const double n = vectorNorm(vectors.row(i), vectors.dimension()); n > norm) {
                norm = n;
                largest = i;
            }
        // A failure names the row with the largest norm, which is the row that limits the group's
        // scale.
        bits.push_back(explainFailure("query " + std::to_string(largest) + " of " + options.queries, [&] {
            return fittingQueryScaleBits(norm, info.itemMaxNorm, info.itemScaleBits, options.queryScaleBits);
        }));
    }
    return bits;
}

void runSearch(const SearchOptions& options) {
    service::ServiceClient server = explainFailure("--server " + options.server, [&] {
        return service::ServiceClient(options.server, options.timeoutSeconds, options.caFile);
    });
    const service::ServiceInfo info =
        explainFailure("cannot ask " + options.server + " what it serves", [&] { return server.info(); });
    const KeyDirectory keys(options.keys);
    // The key set is checked before the preset and before any key is loaded.
    requireServersKeySet(keys, info, options);
    const ParameterPreset preset = keys.preset();
    if (preset != info.preset)
        throw CliError("the keys in " + options.keys + " are for " + service::presetName(preset) + ", the server " +
                       options.server + " serves " + service::presetName(info.preset));
    const eval::Database vectors = readVectors(options.queries);
    if (vectors.dimension() != info.dimension)
        throw CliError(options.queries + " holds vectors of dimension " + std::to_string(vectors.dimension()) +
                       ", the server's have " + std::to_string(info.dimension));

    // Building the Client loads the secret key, which fails here for a sealed key without its
    // key-encryption key.
    Client client = explainFailure("cannot set up the client for the server's context", [&] {
        const Context context = makeContext(preset, DeviceType::CPU, info.dimension, info.mode);
        KeyPack pack = makeKeyPack(context);
        pack.loadEncKey(keys.encryptionKeyFile());
        return Client{context,
                      pack,
                      makeEncryptor(context),
                      makeDecryptor(context),
                      keys.loadSecretKey(options.kek),
                      fittedScaleBits(vectors, info, options)};
    });
    std::vector<std::vector<Hit>> hits;
    // A failure during either search throws before writeHits, so hits are written only after every
    // query is answered.
    explainFailure("cannot search " + options.server, [&] {
        if (info.mode == EvalMode::MM)
            searchMatrices(server, client, info, vectors, options, hits);
        else
            searchEach(server, client, info, vectors, options, hits);
    });
    writeHits(options.output, hits);
    // The summary goes to standard error, so it stays apart from hits written to standard output,
    // the default.
    std::cerr << "searched " << vectors.count() << (vectors.count() == 1 ? " query" : " queries") << " against "
              << info.items << " vectors at " << options.server << '\n';
}

} // namespace

void addSearchCommand(CLI::App& app) {
    auto options = std::make_shared<SearchOptions>();
    CLI::App* command = app.add_subcommand(
        "search", "Search a `zok serve` server: encrypt the queries, send them, decrypt the scores and write the "
                  "best ids and scores per query");
    command->add_option("--server", options->server, "Server URL, e.g. http://127.0.0.1:8077")->required();
    command->add_option("--keys", options->keys, "Key directory holding EncKey.bin and the secret key")->required();
    command->add_option("QUERIES", options->queries, "Query vectors: .npy (float32), .fvecs or .csv")->required();
    // Between 1 and 2^20 hits per query.
    command->add_option("--top-k", options->topK, "Best items per query")
        ->check(CLI::Range(std::size_t(1), std::size_t(1) << 20))
        ->capture_default_str();
    command
        ->add_option("--out", options->output,
                     "Hits: CSV lines query,rank,id,score, or .npy records (id, score); - for standard output")
        ->capture_default_str();
    // Between 1 and 62 bits.
    command
        ->add_option("--query-scale-bits", options->queryScaleBits,
                     "Encrypt the queries at 2^N at most: lower where a query's norm times the server's largest item "
                     "norm needs it; scores are decrypted at the query's scale times the server's item scale")
        ->check(CLI::Range(1, 62))
        ->capture_default_str();
    // Between 1 and 4096 queries per request; MM ignores this and always sends up to 4096 per
    // matrix.
    command->add_option("--batch", options->batch, "Queries per request (flat and blocked)")
        ->check(CLI::Range(std::size_t(1), std::size_t(4096)))
        ->capture_default_str();
    command->add_option("--timeout", options->timeoutSeconds, "Seconds to wait for the server")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();
    // The file must exist when the options are parsed.
    command->add_option("--cacert", options->caFile,
                        "PEM certificate authorities to check an https:// server against, instead of the system's")
        ->check(CLI::ExistingFile);
    addKekOptions(*command, options->kek, "Unseal the secret key with the key-encryption key");
    command->add_flag("--full-forms", options->fullForms,
                      "Send full queries and ask for full answers even where the server offers the compact forms");
    command->callback([options] { runSearch(*options); });
}

} // namespace zok::cli
