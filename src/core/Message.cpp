/*
 * Message is a handle on a shared vector of floats. Each mutator and operator[] reaches the vector
 * through valuesOf, which throws for an empty handle. data and size instead answer null and 0, so
 * reading the size or data of an empty Message never throws.
 */
#include "base/RequireHandle.hpp"

#include <zok/Message.hpp>

namespace zok {

// Hands library code the implementation pointer itself, so it can share the values instead of
// copying them through the public interface.
std::shared_ptr<detail::Message>& getImpl(Message& m) { return m.impl_; }
const std::shared_ptr<detail::Message>& getImpl(const Message& m) { return m.impl_; }

namespace {
detail::Message& valuesOf(const std::shared_ptr<detail::Message>& impl) {
    return detail::requireHandle(impl, "Message");
}
} // namespace

Message::Message() : impl_(std::make_shared<detail::Message>()) {}
Message::Message(std::shared_ptr<detail::Message> impl) : impl_(std::move(impl)) {}

void Message::push_back(float value) { valuesOf(impl_).push_back(value); }
void Message::emplace_back(float value) { valuesOf(impl_).emplace_back(value); }
// Slots added by growing are zero-filled; shrinking drops the values at the end.
void Message::resize(unsigned long n) { valuesOf(impl_).resize(n, 0.0f); }
void Message::reserve(unsigned long n) { valuesOf(impl_).reserve(n); }
void Message::clear() { valuesOf(impl_).clear(); }
float* Message::data() { return impl_ ? impl_->data() : nullptr; }
const float* Message::data() const { return impl_ ? impl_->data() : nullptr; }
unsigned long Message::size() const { return impl_ ? impl_->size() : 0; }
float& Message::operator[](unsigned long i) { return valuesOf(impl_)[i]; }

} // namespace zok
