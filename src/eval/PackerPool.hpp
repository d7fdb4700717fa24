#pragma once

#include "eval/ScorePacker.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace zok::eval::detail {

// Score packers kept from search to search: a packer's staging area holds a
// pass of results (up to about 100 MiB for large databases), which costs more
// to map afresh than a search's packing. Each search leases one packer of its own, so
// searches may run concurrently; the pool keeps as many as have run at once.
class PackerPool {
public:
    PackerPool(const ContextImpl& context, const zok::detail::VariadicKeyType& modPackKey)
        : context_(context), key_(modPackKey) {}

    // A packer for one search; it returns to the pool when the lease ends.
    class Lease {
    public:
        Lease(const PackerPool& pool, std::unique_ptr<ScorePacker> packer)
            : pool_(pool), packer_(std::move(packer)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { pool_.release(std::move(packer_)); }
        ScorePacker& operator*() const { return *packer_; }
        ScorePacker* operator->() const { return packer_.get(); }

    private:
        const PackerPool& pool_;
        std::unique_ptr<ScorePacker> packer_;
    };

    Lease lease() const;

private:
    void release(std::unique_ptr<ScorePacker> packer) const noexcept;

    const ContextImpl& context_;
    const zok::detail::VariadicKeyType& key_;
    mutable std::mutex lock_;
    mutable std::vector<std::unique_ptr<ScorePacker>> idle_;
};

} // namespace zok::eval::detail
