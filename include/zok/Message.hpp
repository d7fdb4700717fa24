#pragma once

#include <zok/Export.hpp>

#include <memory>
#include <vector>

namespace zok {

namespace detail {
using Message = std::vector<float>;
}

// Float vector shared between copies of the handle; the result of decryption.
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
