#pragma once

#include <zok/Export.hpp>

#include <memory>
#include <vector>

namespace zok {

namespace detail {
using Message = std::vector<float>;
}

// Float vector shared between copies of the handle; the result of decryption.
// A handle made from an empty pointer reads as empty (size() 0, data() null); its
// other members throw InvalidInputError "Message handle is empty". Growing members
// throw std::bad_alloc or std::length_error as std::vector does; operator[] does not
// check its index.
class ZOK_API Message {
public:
    Message();
    explicit Message(std::shared_ptr<detail::Message> impl);

    void push_back(float value);
    void emplace_back(float value);
    void resize(unsigned long n);
    void reserve(unsigned long n);
    void clear();
    float* data();
    const float* data() const;
    unsigned long size() const;
    float& operator[](unsigned long i);

private:
    std::shared_ptr<detail::Message> impl_;
    friend std::shared_ptr<detail::Message>& getImpl(Message&);
    friend const std::shared_ptr<detail::Message>& getImpl(const Message&);
};

} // namespace zok
