// Public calls with bad input, each against the exception type and the exact what()
// a caller sees. Uses the installed interface only (libZOK.so, libZOKEval.so).
#include <zok/zok.hpp>
#include <zok/eval/Database.hpp>
#include <zok/eval/EvaluationKeys.hpp>
#include <zok/eval/Evaluator.hpp>
#include <zok/hem/PTMatrix.hpp>
#include <zok/hem/Serialize.hpp>

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace zok {
namespace {

// The dynamic type of the exception, as a caller would name it.
std::string typeName(const std::exception& e) {
    // __cxa_demangle returns a malloc'd readable name and sets status 0 on success. Otherwise the
    // mangled name is used. std::free is a no-op on a null result.
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string result = status == 0 ? name : typeid(e).name();
    std::free(name);
    return result;
}

// What a call produced: the demangled type name and what() text, or "no exception" with an empty
// text.
struct Outcome {
    std::string type;
    std::string what;
};

// Only std::exception and its subclasses are caught. Anything else thrown would escape and end the
// test.
Outcome outcomeOf(const std::function<void()>& call) {
    try {
        call();
        return {"no exception", ""};
    } catch (const std::exception& e) {
        return {typeName(e), e.what()};
    }
}

// A FLAT context of dimension 16 with its keys, one encrypted query and one result.
struct Fixture {
    // Members are initialised in declaration order: pack and generator need context, and secretKey
    // needs generator. Reordering them would use members before construction.
    Context context = makeContext(ParameterPreset::IP0, DeviceType::CPU, 16, EvalMode::FLAT);
    KeyPack pack = makeKeyPack(context);
    // A fixed 64-byte seed of ones makes key generation repeatable across runs.
    KeyGenerator generator = makeKeyGenerator(context, pack, std::vector<unsigned char>(64, 1));
    SecretKey secretKey = generator.genSecKey();
    Encryptor encryptor = makeEncryptor(context);
    std::vector<float> values = std::vector<float>(16, 0.5f);
    std::string queryBytes;

    // genPubKeys runs before encrypt, which takes pack. The encrypted query is kept only as bytes,
    // so each row can rebuild a fresh Query.
    Fixture() {
        generator.genPubKeys(secretKey);
        std::ostringstream out;
        Query::serializeTo(encryptor.encrypt(values, pack, EncodeType::QUERY, 0, std::nullopt), out);
        queryBytes = out.str();
    }
    // Deserializes a new Query on every call, so no row shares a Query object with another.
    Query query() const {
        std::istringstream in(queryBytes);
        return Query::deserializeFrom(in);
    }
    // Keeping the first half of the bytes cuts the record inside a block's coefficients. The table
    // expects 32742 of the 32768 needed bytes.
    std::string truncatedQuery() const { return queryBytes.substr(0, queryBytes.size() / 2); }
};

// A function-local static is built once, on first use, and then shared by every row.
const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// One table row: a description printed on failure, the call, and the exact exception type name and
// what() text it must produce.
struct Row {
    const char* call;
    std::function<void()> action;
    const char* type;
    const char* what;
};

TEST(PublicErrorTable, EachBadInputThrowsItsTypeAndMessage) {
    const Fixture& f = fixture();
    // A copy of the fixture's secret-key handle, captured by reference in the decrypt rows.
    const auto key = f.secretKey;
    const auto noValues = std::vector<float>{};
    const Decryptor decryptor = makeDecryptor(f.context);
    // A throwaway output stream for the save call on an empty KeyPack.
    std::ostringstream sink;

    const std::vector<Row> rows = {
        // Empty handles.
        {"Context::getEvalMode on an empty handle", [] { Context(nullptr).getEvalMode(); }, "zok::InvalidInputError",
         "[InvalidInputError] Context handle is empty"},
        {"makeEncryptor with an empty context", [] { makeEncryptor(Context(nullptr)); }, "zok::InvalidInputError",
         "[InvalidInputError] Context handle is empty"},
        {"Encryptor::encrypt on an empty handle", [&] { Encryptor(nullptr).encrypt(f.values, EncodeType::QUERY, 0); },
         "zok::InvalidInputError", "[InvalidInputError] Encryptor handle is empty"},
        {"makeEncryptor with an empty key pack", [&] { makeEncryptor(f.context, KeyPack(nullptr)); },
         "std::logic_error", "EncryptorImpl::loadEncKey: KeyPack is not KeyPackData"},
        {"Encryptor::encrypt with an empty key pack",
         [&] { f.encryptor.encrypt(f.values, KeyPack(nullptr), EncodeType::QUERY, 0, std::nullopt); },
         "std::logic_error", "EncryptorImpl::loadEncKey: KeyPack is not KeyPackData"},
        {"Decryptor::decrypt on an empty handle", [&] { Decryptor(nullptr).decrypt(f.query(), key, std::nullopt); },
         "zok::InvalidInputError", "[InvalidInputError] Decryptor handle is empty"},
        {"Decryptor::decrypt of an empty query", [&] { decryptor.decrypt(Query(nullptr), key, std::nullopt); },
         "std::runtime_error", "Query::block: empty Query implementation"},
        {"Decryptor::decryptItems of a query vector", [&] { decryptor.decryptItems(f.query(), key, std::nullopt); },
         "zok::DecryptionError", "[DecryptionError] Query block 0 holds a query encoding, not packed items"},
        {"Decryptor::decrypt of an empty result", [&] { decryptor.decrypt(SearchResult(nullptr), key); },
         "zok::NotSupportedError", "[NotSupportedError] Handle is null"},
        {"KeyPack::saveEncKey on an empty handle", [&] { KeyPack(nullptr).saveEncKey(sink); }, "std::logic_error",
         "KeyPack impl is null"},
        {"makeKeyGenerator with an empty key pack",
         [&] {
             // The empty KeyPack is a named variable passed to makeKeyGenerator. The failure comes
             // from the cast of its implementation, not from the context.
             KeyPack empty(nullptr);
             makeKeyGenerator(f.context, empty);
         },
         "std::logic_error", "Failed to cast KeyPack"},
        {"KeyGenerator::genSecKey on an empty handle", [] { KeyGenerator(nullptr).genSecKey(); },
         "zok::InvalidInputError", "[InvalidInputError] KeyGenerator handle is empty"},
        {"KeyGenerator::genPubKeys of an empty secret key",
         [&] {
             // The generator itself is valid. Only the secret key handed to genPubKeys is empty.
             SecretKey empty(nullptr);
             makeKeyGenerator(f.context).genPubKeys(empty);
         },

         "zok::InvalidInputError", "[InvalidInputError] SecretKey handle is empty"},
        {"SealInfo::getSealMode on an empty handle",
         [] { SealInfo(std::shared_ptr<detail::SealInfo>()).getSealMode(); }, "zok::InvalidInputError",
         "[InvalidInputError] SealInfo handle is empty"},
        {"MultiKeyGenerator::checkFileExist on an empty handle",
         [] { MultiKeyGenerator(std::shared_ptr<detail::MultiKeyGenerator>()).checkFileExist(); },
         "zok::InvalidInputError", "[InvalidInputError] MultiKeyGenerator handle is empty"},
        {"Query::getLevel on an empty handle", [] { Query(nullptr).getLevel(); }, "std::runtime_error",
         "Query::block: empty Query implementation"},
        {"Query::getMatrix on an empty handle", [] { Query(nullptr).getMatrix(); }, "std::runtime_error",
         "Query::getMatrix: empty Query implementation"},
        {"SingleQuery::getItemCount on an empty handle", [] { SingleQuery(nullptr).getItemCount(); },
         "zok::InvalidInputError", "[InvalidInputError] SingleQuery handle is empty"},
        {"Message::push_back on an empty handle", [] { Message(nullptr).push_back(1.0f); }, "zok::InvalidInputError",
         "[InvalidInputError] Message handle is empty"},
        {"SearchResult::getItemCount on an empty handle", [] { SearchResult(nullptr).getItemCount(); },
         "zok::NotSupportedError", "[NotSupportedError] Handle is null"},
        // Dimensions, modes and presets.
        {"makeContext of dimension 0", [] { makeContext(ParameterPreset::IP0, DeviceType::CPU, 0, EvalMode::FLAT); },

         "zok::InvalidInputError", "[InvalidInputError] Invalid dimension 0: it must lie between 1 and 4096"},
        {"makeContext of dimension 4097",
         [] { makeContext(ParameterPreset::IP0, DeviceType::CPU, 4097, EvalMode::FLAT); }, "zok::InvalidInputError",
         "[InvalidInputError] Invalid dimension 4097: it must lie between 1 and 4096"},
        {"makeContext of mode 5",
         [] { makeContext(ParameterPreset::IP0, DeviceType::CPU, 16, static_cast<EvalMode>(5)); },
         "zok::NotSupportedError", "[NotSupportedError] Not supported eval mode!"},
        {"makeContext of preset 3",
         [] { makeContext(static_cast<ParameterPreset>(3), DeviceType::CPU, 16, EvalMode::FLAT); },
         "zok::NotSupportedError", "[NotSupportedError] Not supported preset type!"},
        {"makeContext on the GPU", [] { makeContext(ParameterPreset::IP0, DeviceType::GPU, 16, EvalMode::FLAT); },

         "zok::NotSupportedError",
         "[NotSupportedError] Unable to set device type to GPU with current build configuration"},
        {"Utils::batchKindOf of a value outside the enum", [] { Utils::batchKindOf(static_cast<EvalMode>(99)); },
         "zok::NotSupportedError", "[NotSupportedError] Not supported eval mode!"},
        {"Utils::stringToPreset of a lower-case name", [] { Utils::stringToPreset("qf0"); }, "zok::InvalidInputError",
         "[InvalidInputError] Invalid preset name : qf0"},
        {"Encryptor::encrypt of a vector longer than a window",
         [&] { f.encryptor.encrypt(std::vector<float>(4097, 0.5f), EncodeType::QUERY, 0); }, "zok::InvalidInputError",
         "[InvalidInputError] Vector length 4097 does not fit one window of 4096 values"},
        {"Encryptor::encrypt of an empty vector", [&] { f.encryptor.encrypt(noValues, EncodeType::QUERY, 0); },
         "zok::EncryptionError", "[EncryptionError] Invalid data type for encryption! Input message must has its size"},
        {"Encryptor::encode at a scale below 1", [&] { f.encryptor.encode(f.values, EncodeType::QUERY, 0, 0.5f); },
         "zok::InvalidInputError", "[InvalidInputError] Encoding scale must be a finite value of at least 1, got 0.5"},
        {"Encryptor::encrypt in a shared-a mode",
         [] {
             // The encryptor is built from a FLAT_SHARED_A context, so encrypt refuses the mode
             // even with valid input.
             makeEncryptor(makeContext(ParameterPreset::IP0, DeviceType::CPU, 16, EvalMode::FLAT_SHARED_A))
                 .encrypt(std::vector<float>(16, 0.5f), EncodeType::QUERY, 0);
         },

         "zok::NotSupportedError",
         "[NotSupportedError] Encryption is not supported in the current EvalMode shared-a or MM"},
        {"Evaluator without evaluation keys in mode FLAT",
         [] {
             // 32 values form 2 items of dimension 16 for Database::fromValues.
             const std::vector<float> items(32, 0.5f);
             // Without an evaluation-key stream, any mode but MM is refused.
             eval::Evaluator(ParameterPreset::IP0, EvalMode::FLAT, eval::Database::fromValues(items.data(), 2, 16));
         },

         "zok::NotSupportedError", "[NotSupportedError] Only the MM mode is evaluated without evaluation keys"},
        {"Evaluator with evaluation keys in mode FLAT_SHARED_A",
         [] {
             const std::vector<float> items(32, 0.5f);
             // The key stream is empty, but the mode check fails first, so the message names the
             // mode and not the stream.
             std::istringstream keys;
             eval::Evaluator(ParameterPreset::IP0, EvalMode::FLAT_SHARED_A,
                             eval::Database::fromValues(items.data(), 2, 16), keys);
         },

         "zok::NotSupportedError",
         "[NotSupportedError] With evaluation keys the evaluator serves the FLAT and BLOCKED modes only"},
        {"openEvaluationKeys of a directory without EvalKey.bin",
         [] { eval::openEvaluationKeys("/nonexistent", 1024); }, "zok::FileNotFoundError",
         "[FileNotFoundError] Failed to open file: /nonexistent/EvalKey.bin: No such file or directory"},
        {"listPackedRecords of a directory without EvalKey.bin", [] { eval::listPackedRecords("/nonexistent"); },
         "zok::FileNotFoundError",
         "[FileNotFoundError] Failed to open file: /nonexistent/EvalKey.bin: No such file or directory"},
        {"listPackedRecords of a record of an unknown kind",
         [] {
             // A one-byte stream "X" with a count of 1 gives a record whose kind byte matches no
             // known kind.
             std::istringstream pack("X");
             eval::listPackedRecords(pack, 1);
         },
         "zok::InvalidInputError", "[InvalidInputError] Unknown packed record kind"},
        // Keys and files.
        {"SealInfo with a 31-byte key-encryption key",
         [] { SealInfo(SealMode::AES_KEK, std::vector<unsigned char>(31, 7)); }, "zok::InvalidInputError",
         "[InvalidInputError] aes key size must be 32 bytes"},
        {"makeSecKey of a missing file", [] { makeSecKey("/nonexistent/SecKey.bin"); }, "zok::FileNotFoundError",
         "[FileNotFoundError] Failed to load secret key /nonexistent/SecKey.bin: No such file or directory"},
        {"makeEncryptor of a missing key file",
         [&] { makeEncryptor(f.context, std::string("/nonexistent/EncKey.bin")); }, "zok::FileNotFoundError",
         "[FileNotFoundError] Failed to load encryption key from file /nonexistent/EncKey.bin: No such file or "
         "directory"},
        {"Encryptor::encrypt without a loaded key",
         [&] { makeEncryptor(f.context).encrypt(f.values, EncodeType::QUERY, 0); }, "zok::EncryptionError",
         "[EncryptionError] Encryption key is not loaded for encryption"},
        {"Decryptor::decrypt under a key that is not loaded",
         [&] { decryptor.decrypt(f.query(), makeSecKey(f.context), std::nullopt); }, "zok::DecryptionError",
         "[DecryptionError] Secret key is not loaded to DecryptorImpl!"},
        // Streams.
        {"makeKeyPack of an empty stream",
         [&] {
             // An empty stream fails as a stream shorter than the key's arrays.
             std::istringstream in;
             makeKeyPack(f.context, in);
         },

         "zok::KeyNotLoadedError", "[KeyNotLoadedError] Encryption key stream is shorter than its arrays"},
        {"KeyPack::loadEncKey of a truncated stream",
         [&] {
             // The whole encryption key is saved, and only its first 1000 bytes are fed back, so
             // loading stops inside an array.
             std::ostringstream out;
             f.pack.saveEncKey(out);
             std::istringstream in(out.str().substr(0, 1000));
             makeKeyPack(f.context).loadEncKey(in);
         },

         "zok::KeyNotLoadedError", "[KeyNotLoadedError] Encryption key stream is shorter than its arrays"},
        {"Query::deserializeFrom of an empty stream",
         [] {
             // With no bytes at all, reading stops at the very first field, the one-byte record
             // tag.
             std::istringstream in;
             Query::deserializeFrom(in);
         },

         "zok::InvalidInputError", "[InvalidInputError] Input ends early in query record tag: needed 1 bytes, got 0"},
        {"Query::deserializeFrom of a truncated query",
         [&] {
             // The half-length query passes the tag and fails later, inside the block
             // coefficients.
             std::istringstream in(f.truncatedQuery());
             Query::deserializeFrom(in);
         },

         "zok::InvalidInputError",
         "[InvalidInputError] Input ends early in block record coefficients: needed 32768 bytes, got 32742"},
        {"SearchResult::deserializeFrom of an empty stream",
         [] {
             // As for Query, an empty stream fails on the one-byte result record tag.
             std::istringstream in;
             SearchResult::deserializeFrom(in);
         },

         "zok::InvalidInputError", "[InvalidInputError] Input ends early in result record tag: needed 1 bytes, got 0"},
        {"hem::Serialize::load of a missing file",
         [] {
             // A path that cannot be opened throws std::runtime_error before any record is read.
             std::vector<hem::PTMatrix<unsigned long>> matrices;
             hem::Serialize::load(std::string("/nonexistent/matrices.bin"), matrices);
         },
         "std::runtime_error", "Cannot open file /nonexistent/matrices.bin"},
        // cereal's own exception (a std::runtime_error) reports a short hem record.
        {"hem::Serialize::load of an empty stream",
         [] {
             // On an empty stream the failure comes from cereal's exception, reporting 1 byte
             // wanted and 0 read.
             std::istringstream in;
             std::vector<hem::PTMatrix<unsigned long>> matrices;
             hem::Serialize::load(in, matrices);
         },

         "cereal::Exception", "Failed to read 1 bytes from input stream! Read 0"},
    };
    // Every row runs even if earlier ones fail, because EXPECT and not ASSERT is used. Each
    // failure is tagged with the row's call description.
    for (const Row& row : rows) {
        const Outcome outcome = outcomeOf(row.action);
        EXPECT_EQ(outcome.type, row.type) << row.call;
        EXPECT_EQ(outcome.what, row.what) << row.call;
    }
}

} // namespace
} // namespace zok
