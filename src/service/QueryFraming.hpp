#pragma once

#include <stdexcept>
#include <string_view>
#include <vector>

namespace zok::service {

// The query records of a request body: one query record, or a query list (a u32 count,
// then that many records). Each record is read in full by the library's query reader,
// so only well-formed records reach the evaluator.
struct QueryFraming {
    bool list = false;
    std::vector<std::string_view> records; // views into the body
};

// A body that is neither form; the message says where it broke and why.
class MalformedBody : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The form that reads the whole body; when none does, MalformedBody with the failure of
// the form that read further.
QueryFraming frameQueries(std::string_view body);

} // namespace zok::service
