/*
 * Hands out score packers under a mutex, reusing an idle one before building a new one from the
 * stored context and key.
 */
#include "eval/PackerPool.hpp"

namespace zok::eval::detail {

PackerPool::Lease PackerPool::lease() const {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (!idle_.empty()) {
            auto packer = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(packer));
        }
    }
    // Built after the lock is released, so building a new packer does not hold up other leases or
    // releases.
    return Lease(*this, std::make_unique<ScorePacker>(context_, key_));
}

void PackerPool::release(std::unique_ptr<ScorePacker> packer) const noexcept {
    try {
        const std::lock_guard<std::mutex> guard(lock_);
        idle_.push_back(std::move(packer));
    } catch (...) {
        // Without room to keep it, the packer is simply freed.
    }
}

} // namespace zok::eval::detail
