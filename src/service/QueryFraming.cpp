/*
 * Splits a request body into query records by reading it first as one record, then as a u32 count
 * followed by that many records. Each reading decodes its records with the library's query reader
 * over a view of the body, and it must end exactly at the body's end. The first reading that
 * succeeds is returned. When both fail, the failure that got further into the body is reported.
 */
#include "QueryFraming.hpp"

#include "ByteSpanBuffer.hpp"

#include <zok/Query.hpp>

#include <cstdint>
#include <cstring>
#include <istream>
#include <optional>
#include <string>

namespace zok::service {

namespace {

// Where one reading of the body stopped short, and why.
struct Failure {
    std::size_t offset;
    std::string message;
};

// Reads one query record at `at`; its end, or the failure.
std::size_t readRecord(std::string_view body, std::size_t at, std::optional<Failure>& failure) {
    // The buffer sees only the bytes from `at` on, so its consumed count is relative; adding `at`
    // makes both the returned end and the failure offset absolute in the body.
    ByteSpanBuffer buffer(body.substr(at));
    std::istream in(&buffer);
    try {
        Query::deserializeFrom(in);
        return at + buffer.consumed();
    } catch (const std::exception& e) {
        failure = Failure{at + buffer.consumed(), e.what()};
        // On failure the returned end is only the body's size, so callers must check failure
        // before using it.
        return body.size();
    }
}

std::optional<Failure> trailingBytes(std::string_view body, std::size_t end, const char* what) {
    if (end == body.size()) return std::nullopt;
    // E.g. a 100-byte body whose record ends at 90 gives a failure at offset 90 saying 10 bytes
    // follow.
    return Failure{end, std::to_string(body.size() - end) + " bytes follow the " + what};
}

std::optional<Failure> readSingle(std::string_view body, QueryFraming& framing) {
    std::optional<Failure> failure;
    const std::size_t end = readRecord(body, 0, failure);
    if (failure) return failure;
    if (auto trailing = trailingBytes(body, end, "query record")) return trailing;
    // Read as a single record, the whole body is the one record view.
    framing.records = {body};
    return std::nullopt;
}

std::optional<Failure> readList(std::string_view body, QueryFraming& framing) {
    std::uint32_t count = 0;
    if (body.size() < sizeof count) return Failure{0, "the body is too short for a query count"};
    std::memcpy(&count, body.data(), sizeof count); // little-endian, as the library writes it
    if (count == 0) return Failure{0, "the query list is empty"};
    std::size_t at = sizeof count;
    std::optional<Failure> failure;
    for (std::uint32_t i = 0; i < count && !failure; ++i) {
        const std::size_t end = readRecord(body, at, failure);
        if (failure) {
            // The record's index is prefixed, e.g. "query 2 of 5: ...", while the offset is
            // already absolute.
            failure->message = "query " + std::to_string(i) + " of " + std::to_string(count) + ": " + failure->message;
            return failure;
        }
        framing.records.push_back(body.substr(at, end - at));
        at = end;
    }
    if (auto trailing = trailingBytes(body, at, "query list")) return trailing;
    framing.list = true;
    return std::nullopt;
}

} // namespace

QueryFraming frameQueries(std::string_view body) {
    if (body.empty()) throw MalformedBody("the body is empty: send one query record or a query list");
    QueryFraming single;
    const std::optional<Failure> asSingle = readSingle(body, single);
    if (!asSingle) return single;
    QueryFraming list;
    const std::optional<Failure> asList = readList(body, list);
    if (!asList) return list;
    // Ties go to the single-record reading. Each reading filled its own framing, so a partly read
    // list never reaches the result.
    const Failure& farther = asList->offset > asSingle->offset ? *asList : *asSingle;
    throw MalformedBody("malformed query at byte " + std::to_string(farther.offset) + ": " + farther.message);
}

} // namespace zok::service
