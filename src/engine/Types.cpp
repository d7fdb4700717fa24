/*
 * Builds the engine's polynomial containers. Owned residue arrays come from allocateResidues:
 * aligned to kResidueAlignment, zero-filled, and held by a shared_ptr whose deleter wipes and
 * frees them, so copies of a deb_poly share one array until the last copy is gone. Multi-prime
 * polynomials are filled prime by prime from the context, secret keys get rank * num_secret of
 * them over all primes, and switching keys grow their ax and bx rows through addRows.
 */
#include "engine/Types.hpp"

#include "base/SecureWipe.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace deb {

namespace {

std::shared_ptr<span<unsigned long>> allocateResidues(unsigned count) {
    // Zeroed so that nothing of earlier heap contents can leak into a polynomial.
    auto* array = static_cast<unsigned long*>(
        ::operator new[](std::size_t{count} * sizeof(unsigned long), std::align_val_t{kResidueAlignment}));
    std::fill_n(array, count, 0UL);
    // Residue arrays hold secrets and their products, so every one is wiped on release.
    auto release = [](span<unsigned long>* s) {
        zok::detail::secureWipe(s->ptr, s->count * sizeof(unsigned long));
        ::operator delete[](s->ptr, std::align_val_t{kResidueAlignment});
        delete s;
    };
    try {
        return std::shared_ptr<span<unsigned long>>(new span<unsigned long>{array, count}, release);
    } catch (...) {
        ::operator delete[](array, std::align_val_t{kResidueAlignment});
        throw;
    }
}

std::uint64_t primeAt(const Context& ctx, unsigned prime_index) {
    if (prime_index >= ctx.get_num_p()) {
        throw std::out_of_range("Prime index out of range");
    }
    return ctx.get_primes()[prime_index];
}

void checkIndex(std::size_t index, std::size_t size) {
    if (index >= size) {
        throw std::out_of_range("Index out of range in get_data");
    }
}

void addRows(std::vector<deb_bigpoly>& rows, const std::shared_ptr<Context>& ctx, unsigned num_primes, unsigned count,
             bool is_ntt) {
    for (unsigned i = 0; i < count; ++i) {
        rows.emplace_back(ctx, num_primes);
    }
    for (auto& row : rows) {
        for (auto& poly : row) {
            poly.is_ntt = is_ntt;
        }
    }
}

} // namespace

// primeAt runs before the delegated constructor, so a bad index throws std::out_of_range and
// nothing is allocated.
deb_poly::deb_poly(const std::shared_ptr<Context>& ctx, unsigned prime_index)
    : deb_poly(primeAt(*ctx, prime_index), ctx->get_degree()) {}

deb_poly::deb_poly(std::uint64_t prime, unsigned degree) : prime(prime), data(allocateResidues(degree)) {}

deb_poly::deb_poly(std::uint64_t prime, std::uint64_t* external, unsigned count) : prime(prime) {
    set_data(external, count);
}

void deb_poly::set_data(std::uint64_t* external, unsigned count) {
    // The record is freed with the last copy; the array stays the caller's.
    data = std::make_shared<span<unsigned long>>(span<unsigned long>{external, count});
}

// Entry j is built over prime j, so entry order is the prime order that checkBigpolyShape
// requires.
deb_bigpoly::deb_bigpoly(const std::shared_ptr<Context>& ctx, unsigned count) {
    reserve(count);
    for (unsigned j = 0; j < count; ++j) {
        emplace_back(ctx, j);
    }
}

deb_poly& deb_bigpoly::get_poly(std::size_t index) {
    checkIndex(index, size());
    return (*this)[index];
}

const deb_poly& deb_bigpoly::get_poly(std::size_t index) const {
    checkIndex(index, size());
    return (*this)[index];
}

deb_sk::deb_sk(const std::shared_ptr<Context>& ctx)
    : preset(ctx->get_preset()), coeffs(std::size_t{ctx->get_rank()} * ctx->get_num_secret() * ctx->get_degree(), 0) {
    const unsigned count = ctx->get_rank() * ctx->get_num_secret();
    bigpolys.reserve(count);
    for (unsigned k = 0; k < count; ++k) {
        // The bool true picks the full overload, so every secret polynomial spans all get_num_p()
        // primes, as checkSecretKey later demands.
        bigpolys.emplace_back(ctx, true);
    }
}

deb_swk::deb_swk(std::shared_ptr<Context> ctx, deb_swk_kind_t kind, std::optional<unsigned> index)
    : context(std::move(ctx)), kind(kind), index(index), gadget_rank(context->get_gadget_rank()) {}

void deb_swk::add_ax(unsigned num_primes, unsigned count, bool is_ntt) {
    addRows(ax, context, num_primes, count, is_ntt);
}

void deb_swk::add_bx(unsigned num_primes, unsigned count, bool is_ntt) {
    addRows(bx, context, num_primes, count, is_ntt);
}

} // namespace deb
