/*
 * Checks, for each EvalMode, which of four encryptor operations succeed, and the exact text of
 * each refusal. run performs one operation on 16 sample values through a KeyedContext's encryptor.
 * outcome turns the result into an empty string or the zokError what() text. The table test
 * compares that string against one row per mode. A second test makes sure makeContext refuses an
 * EvalMode cast from an integer.
 */
#include "encrypt/CryptFixture.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using zok::test::KeyedContext;
using zok::test::sampleVector;

namespace zok {
namespace {

using Batch = std::vector<std::vector<float>>;

// The four calls whose acceptance differs between modes.
enum class Operation { ENCRYPT_ONE, ENCRYPT_BATCH, ENCRYPT_SEVERAL_KEYS, ENCODE_ITEM };

// Runs one operation on 16 values with a loaded encryption key.
void run(Operation operation, const KeyedContext& k) {
    const auto values = sampleVector(16);
    const auto encryptor = k.encryptor();
    switch (operation) {
    // ENCRYPT_SEVERAL_KEYS passes the same span plus a list holding only the context's own secret
    // key.
    case Operation::ENCRYPT_ONE: encryptor->encrypt(span<const float>(values), EncodeType::ITEM, false, {}); return;
    case Operation::ENCRYPT_BATCH: encryptor->encrypt(Batch{values, values}, EncodeType::ITEM, false, {}); return;
    case Operation::ENCRYPT_SEVERAL_KEYS:
        encryptor->encrypt(span<const float>(values), std::vector<detail::SecretKey>{k.sk}, EncodeType::ITEM, false,
                           {});
        return;
    case Operation::ENCODE_ITEM: encryptor->encode(span<const float>(values), EncodeType::ITEM, false, {}); return;
    }
}

// Empty when the operation succeeds, else the exact what() of the refusal.
std::string outcome(Operation operation, const KeyedContext& k) {
    // Only zokError is caught, so any other exception escapes and fails the test.
    try {
        run(operation, k);
        return "";
    } catch (const zokError& e) {
        return e.what();
    }
}

TEST(ModeTableTest, EachModeAllowsItsOperationsAndNamesTheRefusal) {
    // Empty, matching what outcome returns on success.
    constexpr char kOk[] = "";
    constexpr char kNoSingle[] =
        "[NotSupportedError] Encryption is not supported in the current EvalMode shared-a or MM";
    constexpr char kNoBatch[] = "[NotSupportedError] Batch encryption is not supported for this evaluation mode";
    constexpr char kNotSharedA[] = "[InvalidAccessError] Inappropriate API usage";
    constexpr char kQueryOnly[] = "[NotSupportedError] Only EncodeType::QUERY is supported for EvalMode::MM.";
    struct Row {
        EvalMode mode;
        const char* encryptOne;
        const char* encryptBatch;
        const char* severalKeys;
        const char* encodeItem;
    };
    // BLOCKED and FLAT allow everything but the key-list form. Both shared-a modes refuse single
    // encryption, and FLAT_SHARED_A also refuses batches. MM refuses all four, and rejects ITEM
    // encoding as query-only.
    const Row rows[] = {
        {EvalMode::BLOCKED, kOk, kOk, kNotSharedA, kOk},
        {EvalMode::BLOCKED_SHARED_A, kNoSingle, kOk, kOk, kOk},
        {EvalMode::FLAT_SHARED_A, kNoSingle, kNoBatch, kOk, kOk},
        {EvalMode::FLAT, kOk, kOk, kNotSharedA, kOk},
        {EvalMode::MM, kNoSingle, kNoBatch, kNotSharedA, kQueryOnly},
    };
    for (const Row& row : rows) {
        // A fresh keyed context of dimension 16 is built for each mode.
        const auto k = KeyedContext::make(row.mode, 16);
        // Cast to int so a failure message prints the mode as a number.
        const auto mode = static_cast<int>(row.mode);
        EXPECT_EQ(outcome(Operation::ENCRYPT_ONE, k), row.encryptOne) << "mode " << mode;
        EXPECT_EQ(outcome(Operation::ENCRYPT_BATCH, k), row.encryptBatch) << "mode " << mode;
        EXPECT_EQ(outcome(Operation::ENCRYPT_SEVERAL_KEYS, k), row.severalKeys) << "mode " << mode;
        EXPECT_EQ(outcome(Operation::ENCODE_ITEM, k), row.encodeItem) << "mode " << mode;
    }
}

TEST(ModeTableTest, ContextsRefuseModesOutsideTheEnum) {
    // makeContext must throw NotSupportedError with the exact message below.
    const auto bad = static_cast<EvalMode>(5);
    try {
        detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, 16, bad, std::nullopt);
        // Reached only if makeContext returned instead of throwing.
        FAIL() << "a context of mode 5 was made";
    } catch (const NotSupportedError& e) {
        EXPECT_EQ(std::string(e.what()), "[NotSupportedError] Not supported eval mode!");
    }
}

} // namespace
} // namespace zok
