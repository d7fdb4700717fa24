/*
 * Tests the public error classes, the Utils helpers (preset and seal-mode names, batch kinds,
 * atomic file writes, length-prefixed string records), the Message handle and span. Each TEST
 * stands alone. Only AtomicWriteReplacesWholeOrNotAtAll touches the file system, inside a
 * per-process temporary directory that it removes at the end. WhatIsStableAcrossThreads builds
 * errors on several threads at once to check that each object's what() holds only its own text.
 */
#include "core/Utils.hpp"

#include <zok/zok.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

using namespace zok;

// what() is the class name in brackets, a blank, then the message. The constructor joins all of
// its arguments as streamed text, so "a", 1, '-', 2.5 gives "a1-2.5".
TEST(Errors, WhatIsBracketedNameBlankAndMessage) {
    EncryptionError e("x");
    EXPECT_STREQ(e.what(), "[EncryptionError] x");
    EXPECT_STREQ(e.ErrorName(), "EncryptionError");
    zokError base("a", 1, '-', 2.5);
    EXPECT_STREQ(base.what(), "[zokError] a1-2.5");
    // Through a base reference, what() and ErrorName() still report the derived class, so the name
    // is chosen by the dynamic type.
    const zokError& ref = e;
    EXPECT_STREQ(ref.what(), "[EncryptionError] x");
    EXPECT_STREQ(ref.ErrorName(), "EncryptionError");
}

// Each lambda throws one concrete class. Catching it as zokError must still yield that class's own
// bracketed name.
TEST(Errors, EveryClassNamesItselfAndCopiesKeepTheirName) {
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[] { throw NotSupportedError("m"); }, "[NotSupportedError] m"},
        {[] { throw InvalidInputError("m"); }, "[InvalidInputError] m"},
        {[] { throw InvalidAccessError("m"); }, "[InvalidAccessError] m"},
        {[] { throw FileNotFoundError("m"); }, "[FileNotFoundError] m"},
        {[] { throw KeyNotLoadedError("m"); }, "[KeyNotLoadedError] m"},
        {[] { throw EncryptionError("m"); }, "[EncryptionError] m"},
        {[] { throw DecryptionError("m"); }, "[DecryptionError] m"},
    };
    for (const auto& [raise, expected] : cases) {
        try {
            raise();
            // Reached only if raise() returned normally, which would leave expected unchecked.
            FAIL() << "nothing thrown";
        } catch (const zokError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
            zokError copy = e; // slices to the base: name of the base
            EXPECT_STREQ(copy.what(), "[zokError] m");
        }
    }
}

// Four threads each build 2000 errors with distinct messages. A mismatch would mean text from one
// object leaked into another's what().
TEST(Errors, WhatIsStableAcrossThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 2000; ++i) {
                InvalidInputError e("thread ", t, " item ", i);
                const std::string expected =
                    "[InvalidInputError] thread " + std::to_string(t) + " item " + std::to_string(i);
                // Mismatches are counted in an atomic and checked once on the main thread, so no
                // gtest assertion runs on a worker thread.
                if (expected != e.what()) ++bad;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(Utils, PresetNames) {
    EXPECT_EQ(Utils::stringToPreset("IP0"), ParameterPreset::IP0);
    EXPECT_EQ(Utils::stringToPreset("QF0"), ParameterPreset::QF0);
    EXPECT_EQ(Utils::stringToPreset("QF1"), ParameterPreset::QF1);
    EXPECT_EQ(static_cast<int>(Utils::stringToPreset("QF1")), 2);
    // Only exact upper-case names are accepted. Lower case, a trailing blank, the empty string, an
    // unknown number and a bare prefix all throw. The message ends with the rejected text after "
    // : ".
    for (const std::string bad : {"ip0", "IP0 ", "", "QF2", "IP"}) {
        try {
            Utils::stringToPreset(bad);
            FAIL() << bad;
        } catch (const InvalidInputError& e) {
            EXPECT_EQ(std::string(e.what()), "[InvalidInputError] Invalid preset name : " + bad);
        }
    }
}

// Any string other than the exact "AES-KEK", including "aes-kek" and "", maps to SealMode::NONE
// instead of throwing.
TEST(Utils, SealModeNamesNeverThrow) {
    EXPECT_EQ(Utils::stringToSealMode("AES-KEK"), SealMode::AES_KEK);
    EXPECT_EQ(Utils::stringToSealMode("aes-kek"), SealMode::NONE);
    EXPECT_EQ(Utils::stringToSealMode(""), SealMode::NONE);
    EXPECT_EQ(Utils::stringToSealMode("NONE"), SealMode::NONE);
}

TEST(Utils, NamesOfValues) {
    using namespace detail::utils;
    EXPECT_EQ(assignParameterString(ParameterPreset::QF0), "QF0");
    EXPECT_EQ(assignParameterString(ParameterPreset::QF1), "QF1");
    EXPECT_EQ(assignParameterString(ParameterPreset::IP0), "IP0");
    // RUNTIME and the out-of-range value 3 both get the name "NULL", as does SealMode value 0
    // below.
    EXPECT_EQ(assignParameterString(ParameterPreset::RUNTIME), "NULL");
    EXPECT_EQ(assignParameterString(static_cast<ParameterPreset>(3)), "NULL");
    EXPECT_EQ(assignSealModeString(SealMode::AES_KEK), "AES-KEK");
    EXPECT_EQ(assignSealModeString(SealMode::NONE), "NONE");
    EXPECT_EQ(assignSealModeString(static_cast<SealMode>(0)), "NULL");
}

TEST(Utils, BatchKindOfEachMode) {
    const std::pair<EvalMode, Utils::BatchKind> table[] = {
        {EvalMode::BLOCKED, Utils::BatchKind::ITEM_PACKED}, {EvalMode::BLOCKED_SHARED_A, Utils::BatchKind::ITEM_PACKED},
        {EvalMode::FLAT_SHARED_A, Utils::BatchKind::NONE},  {EvalMode::FLAT, Utils::BatchKind::PER_VECTOR},
        {EvalMode::MM, Utils::BatchKind::MATRIX},
    };
    // The mode's integer is streamed on failure to identify the row. A value outside the enum,
    // such as 99, throws NotSupportedError instead of returning a kind.
    for (const auto& [mode, kind] : table) EXPECT_EQ(Utils::batchKindOf(mode), kind) << static_cast<int>(mode);
    EXPECT_THROW(Utils::batchKindOf(static_cast<EvalMode>(99)), NotSupportedError);
}

TEST(Utils, AtomicWriteReplacesWholeOrNotAtAll) {
    namespace fs = std::filesystem;
    // The directory name carries the process id, so concurrent test runs do not share files.
    const fs::path dir = fs::temp_directory_path() / ("zok-frame-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "out.txt").string();
    const auto read = [&] {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The failure callback throws if it is ever called, so a successful write proves no step was
    // reported.
    const auto unexpected = [](Utils::AtomicWriteStep) { throw std::runtime_error("unexpected failure"); };

    Utils::writeFileAtomically(
        path, [](std::ostream& out) { out << "first"; }, unexpected);
    EXPECT_EQ(read(), "first");
    const auto throwing = [](std::ostream& out) {
        out << "half";
        throw std::runtime_error("writer gave up");
    };
    // The writer's own exception propagates out of writeFileAtomically, and the target keeps its
    // previous contents "first".
    EXPECT_THROW(Utils::writeFileAtomically(path, throwing, unexpected), std::runtime_error);
    EXPECT_EQ(read(), "first");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1); // no temporary left

    std::optional<Utils::AtomicWriteStep> failed;
    const auto record = [&](Utils::AtomicWriteStep step) {
        failed = step;
        throw std::runtime_error("reported");
    };
    // A path under a directory that does not exist fails at the CREATE step. The callback records
    // that step, and its exception propagates to the caller.
    EXPECT_THROW(Utils::writeFileAtomically((dir / "missing" / "out.txt").string(), [](std::ostream&) {}, record),
                 std::runtime_error);
    EXPECT_EQ(failed, Utils::AtomicWriteStep::CREATE);
    fs::remove_all(dir);
}

TEST(Utils, StringRecordIsLengthThenBytes) {
    std::ostringstream out;
    detail::utils::serializeString("abc", out);
    detail::utils::serializeString("", out);
    const std::string bytes = out.str();
    // Each record is an 8-byte length followed by the bytes: 8 + 3 for "abc" and 8 for "", 19
    // bytes in all.
    ASSERT_EQ(bytes.size(), 8u + 3u + 8u);
    // The length is written least significant byte first, so 3 is the byte 0x03 followed by seven
    // zero bytes.
    EXPECT_EQ(bytes.substr(0, 11), std::string("\x03\0\0\0\0\0\0\0abc", 11));
    EXPECT_EQ(bytes.substr(11), std::string(8, '\0'));

    std::istringstream in(bytes);
    // Both targets start as "junk" to show that deserializeString replaces the contents instead of
    // appending.
    std::string a = "junk", b = "junk";
    detail::utils::deserializeString(in, a);
    detail::utils::deserializeString(in, b);
    EXPECT_EQ(a, "abc");
    EXPECT_EQ(b, "");
    // Reading exactly the bytes written leaves the stream good, not at eof, because no read went
    // past the end.
    EXPECT_TRUE(in.good());
}

TEST(Utils, StringWithLyingLengthFailsTheStream) {
    // The 8-byte length field claims far more than the two bytes that follow it.
    std::string bytes("\xff\xff\xff\xff\xff\xff\xff\x7f"
                      "ab",
                      10);
    std::istringstream in(bytes);
    std::string s;
    detail::utils::deserializeString(in, s);
    EXPECT_TRUE(in.fail());
    // On the short read the stream fails, but s keeps the two bytes that were present.
    EXPECT_EQ(s, "ab");
}

// Message is a handle to a shared vector: a copy sees elements pushed through the original, and
// clear() through the copy empties both.
TEST(MessageHandle, SharedVector) {
    Message m;
    EXPECT_EQ(m.size(), 0u);
    m.resize(3);
    EXPECT_EQ(m.size(), 3u);
    for (unsigned long i = 0; i < 3; ++i) EXPECT_EQ(m[i], 0.0f);
    Message copy = m;
    m.push_back(1.5f);
    m.emplace_back(2.5f);
    ASSERT_EQ(copy.size(), 5u);
    EXPECT_EQ(copy[3], 1.5f);
    EXPECT_EQ(copy.data()[4], 2.5f);
    copy.clear();
    EXPECT_EQ(m.size(), 0u);

    // A handle built from a null pointer reports size 0 and a null data() instead of throwing.
    Message empty(std::shared_ptr<detail::Message>{});
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.data(), nullptr);
}

// span refers to the vector's storage: same data pointer, and writes through it change v.
TEST(Span, ViewsWithoutOwning) {
    std::vector<float> v{1, 2, 3};
    span<float> s(v);
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(s.data(), v.data());
    s[1] = 7;
    EXPECT_EQ(v[1], 7);
}
