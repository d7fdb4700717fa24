#pragma once

#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

namespace hemtest {

// Fixed-width integers in either byte order, for hand-made records.
template <typename U>
std::string little(U value) {
    std::string out;
    for (std::size_t i = 0; i < sizeof(U); ++i)
        out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xff));
    return out;
}

template <typename U>
std::string big(U value) {
    std::string out = little(value);
    return {out.rbegin(), out.rend()};
}

inline std::string u64(std::uint64_t value) { return little(value); }

// Input that cannot seek, like a pipe.
class OneWayBuffer : public std::streambuf {
public:
    explicit OneWayBuffer(std::string bytes) : bytes_(std::move(bytes)) {
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

private:
    std::string bytes_;
};

// Output that takes only `capacity` bytes, like a full device.
class CappedBuffer : public std::streambuf {
public:
    explicit CappedBuffer(std::size_t capacity) : left_(capacity) {}

protected:
    int_type overflow(int_type c) override {
        if (left_ == 0 || traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
        --left_;
        return c;
    }

private:
    std::size_t left_;
};

} // namespace hemtest
