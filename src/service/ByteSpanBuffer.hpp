#pragma once

#include <cstddef>
#include <streambuf>
#include <string_view>

namespace zok::service {

// A read-only stream buffer over bytes held elsewhere, so a request body is read in place
// without a copy. consumed() says how far the reader got, also after it failed.
class ByteSpanBuffer : public std::streambuf {
public:
    explicit ByteSpanBuffer(std::string_view bytes);

    std::size_t consumed() const { return static_cast<std::size_t>(gptr() - eback()); }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
};

} // namespace zok::service
