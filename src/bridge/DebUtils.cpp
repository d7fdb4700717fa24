/*
 * Bridges the library's key and cipher arrays to the deb engine. Library presets map to engine
 * presets, and ciphers and switching keys are given as engine objects whose polynomials are built
 * over the library's own arrays, with one poly per prime (0: Q, 1: P). Rows are rebuilt only when
 * they do not already point at the requested arrays, and each sync reports whether anything
 * changed. The reverse syncs copy engine rows into library keys after checking their shape,
 * skipping arrays that are already shared.
 */
#include "bridge/DebUtils.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <vector>

namespace zok::detail::utils {

namespace {

// Unsigned copy of the degree, as the engine's polynomial constructor and the size checks take it.
constexpr unsigned kDegree = static_cast<unsigned>(detail::kDegree);

void checkContext(const Context& ctx) {
    if (!ctx) {
        throw InvalidInputError("Invalid preset in context");
    }
}

// Views are made with the key's own context; it must be the engine form of ctx,
// whose degree matches the library's arrays.
void checkKeyContext(const Context& ctx, const deb::deb_swk& swk) {
    // A null key context or one of another preset is rejected. getDebPreset also throws on an
    // invalid ctx.
    if (!swk.context || swk.context->get_preset() != getDebPreset(ctx)) {
        throw InvalidInputError("Deb switching key belongs to another preset");
    }
}

// The row gets one poly when p_part is null and two otherwise. The engine's prime 0 goes with the
// Q array and prime 1 with the P array.
deb::deb_bigpoly viewRow(const deb::Context& engine, std::uint64_t* q_part, std::uint64_t* p_part) {
    deb::deb_bigpoly row;
    row.reserve(2);
    row.emplace_back(engine.get_primes()[0], q_part, kDegree);
    if (p_part != nullptr) {
        row.emplace_back(engine.get_primes()[1], p_part, kDegree);
    }
    return row;
}

// Library cipher components: polynomial c of the library is engine component c.
deb::deb_cipher viewCipher(const Context& ctx, std::uint64_t* a_q, std::uint64_t* b_q, std::uint64_t* a_p,
                           std::uint64_t* b_p) {
    const auto engine = getDebContext(ctx);
    deb::deb_cipher cipher;
    cipher.preset = engine->get_preset();
    // Both library presets have one secret of rank 1: two components.
    cipher.bigpolys.push_back(viewRow(*engine, b_q, b_p));
    cipher.bigpolys.push_back(viewRow(*engine, a_q, a_p));
    for (auto& component : cipher.bigpolys) {
        for (auto& poly : component) {
            // Every poly is marked as already in NTT form.
            poly.is_ntt = true;
        }
    }
    cipher.status = 1;
    return cipher;
}

// Row source: the library arrays of row t, prime p (0: Q, 1: P).
template <typename Source>
bool rowsViewSource(const std::vector<deb::deb_bigpoly>& rows, unsigned count, Source source) {
    // True only when the count, two polys per row, the array pointers and the degree all match. A
    // Q-only row never matches.
    if (rows.size() != count) {
        return false;
    }
    for (unsigned t = 0; t < count; ++t) {
        const auto& row = rows[t];
        if (row.size() != 2 || row[0].residues() != source(t, 0) || row[1].residues() != source(t, 1) ||
            row[0].size() != kDegree || row[1].size() != kDegree) {
            return false;
        }
    }
    return true;
}

// Makes rows view the source unless they already do; the flags are cleared.
template <typename Source>
bool attachRows(std::vector<deb::deb_bigpoly>& rows, const deb::Context& engine, unsigned count, Source source) {
    // Rows already over the source are kept, and false tells the caller nothing changed.
    if (rowsViewSource(rows, count, source)) {
        return false;
    }
    rows.clear();
    rows.reserve(count);
    for (unsigned t = 0; t < count; ++t) {
        rows.push_back(viewRow(engine, source(t, 0), source(t, 1)));
    }
    return true;
}

// Throws unless there are exactly `count` rows of two full-degree polys. copyRows relies on this
// shape.
void checkRows(const std::vector<deb::deb_bigpoly>& rows, unsigned count) {
    const bool shaped = rows.size() == count && std::all_of(rows.begin(), rows.end(), [](const auto& row) {
                            return row.size() == 2 && row[0].size() == kDegree && row[1].size() == kDegree;
                        });
    if (!shaped) {
        throw InvalidInputError("Invalid deb switching key size");
    }
}

// Copies every row into the destination arrays, skipping arrays that are the same.
template <typename Destination>
bool copyRows(const std::vector<deb::deb_bigpoly>& rows, Destination destination) {
    // Copies kDegree words per poly. Rows that already share the destination arrays copy nothing
    // and leave the result false.
    bool copied = false;
    for (unsigned t = 0; t < rows.size(); ++t) {
        for (int p = 0; p < 2; ++p) {
            const unsigned long* src = rows[t][p].residues();
            unsigned long* dst = destination(t, p);
            if (src != dst) {
                std::copy_n(src, kDegree, dst);
                copied = true;
            }
        }
    }
    return copied;
}

// Row t starts t·kDegree words into each array. For example, row 2 starts at 2·kDegree.
int rowOffset(unsigned t) { return static_cast<int>(t * kDegree); }

} // namespace

deb_preset_t getDebPreset(ParameterPreset preset) {
    switch (preset) {
    // Both QF presets share one engine preset.
    case ParameterPreset::QF0:
    case ParameterPreset::QF1: return PRESET_ZOK_QF;
    case ParameterPreset::IP0: return PRESET_ZOK_IP0;
    default: throw InvalidInputError("Invalid preset in context");
    }
}

deb_preset_t getDebPreset(const Context& ctx) {
    checkContext(ctx);
    return getDebPreset(ctx->getParam()->getPreset());
}

std::shared_ptr<deb::Context> getDebContext(const Context& ctx) { return deb::getContext(getDebPreset(ctx)); }

deb::deb_cipher convertSingleCipherToDebCipher(const Context& ctx, SingleBlock<DataType::CIPHER>& block) {
    // A level-0 block has no P part, so the cipher views only the Q arrays.
    const bool with_p = block.getLevel() != 0;
    return viewCipher(ctx, block.getPolyData(1, 0), block.getPolyData(0, 0), with_p ? block.getPolyData(1, 1) : nullptr,
                      with_p ? block.getPolyData(0, 1) : nullptr);
}

deb::deb_cipher convertPointerToDebCipher(const Context& ctx, std::uint64_t* a_q, std::uint64_t* b_q,
                                          std::uint64_t* a_p, std::uint64_t* b_p) {
    // The P arrays are used only when both are given; a single P pointer yields a Q-only cipher.
    if (a_q == nullptr || b_q == nullptr) {
        throw InvalidInputError("Ciphertext arrays modulo Q are missing");
    }
    const bool with_p = a_p != nullptr && b_p != nullptr;
    return viewCipher(ctx, a_q, b_q, with_p ? a_p : nullptr, with_p ? b_p : nullptr);
}

bool syncFixedKeyToDebSwkKey(const Context& ctx, const FixedKeyType& key, deb::deb_swk& swk) {
    checkKeyContext(ctx, swk);
    // The engine only reads key rows, so viewing the const key is safe.
    auto component = [&key](int poly) {
        // The row index is ignored, so every row built from this source views the same key arrays.
        return [&key, poly](unsigned, int prime) { return const_cast<unsigned long*>(key.getPolyData(poly, prime)); };
    };
    // The b side gets gadget_rank · num_secret rows and the a side one.
    const unsigned b_rows = swk.gadget_rank * swk.context->get_num_secret();
    const bool a_attached = attachRows(swk.ax, *swk.context, 1, component(1));
    const bool b_attached = attachRows(swk.bx, *swk.context, b_rows, component(0));
    return a_attached || b_attached;
}

bool syncVarKeyToDebSwkKey(const Context& ctx, const VariadicKeyType& key, deb::deb_swk& swk) {
    checkKeyContext(ctx, swk);
    const unsigned rows = ctx->getPadRank();
    // The key must hold at least pad-rank rows of kDegree words, since each row t is viewed at
    // offset rowOffset(t).
    if (key.getSize() < std::size_t{rows} * kDegree) {
        throw InvalidInputError("Packing key holds fewer rows than the pad rank");
    }
    auto component = [&key](int poly) {
        return [&key, poly](unsigned t, int prime) {
            return const_cast<unsigned long*>(key.getPolyData(poly, prime, rowOffset(t)));
        };
    };
    const bool a_attached = attachRows(swk.ax, *swk.context, rows, component(1));
    const bool b_attached = attachRows(swk.bx, *swk.context, rows, component(0));
    return a_attached || b_attached;
}

bool syncDebSwkKeyToFixedKey(const Context& ctx, const deb::deb_swk& swk, FixedKeyType& key) {
    checkContext(ctx);
    // A fixed key takes exactly one a row and one b row; a's rows go to poly 1, b's to poly 0.
    checkRows(swk.ax, 1);
    checkRows(swk.bx, 1);
    const bool a_copied = copyRows(swk.ax, [&key](unsigned, int prime) { return key.getPolyData(1, prime); });
    const bool b_copied = copyRows(swk.bx, [&key](unsigned, int prime) { return key.getPolyData(0, prime); });
    return a_copied || b_copied;
}

bool syncDebSwkKeyToVarKey(const Context& ctx, const deb::deb_swk& swk, VariadicKeyType& key) {
    checkContext(ctx);
    const unsigned rows = ctx->getPadRank();
    checkRows(swk.ax, rows);
    checkRows(swk.bx, rows);
    // The key is sized to rowOffset(rows) before any row is written.
    key.setSize(rowOffset(rows));
    const bool a_copied =
        copyRows(swk.ax, [&key](unsigned t, int prime) { return key.getPolyData(1, prime, rowOffset(t)); });
    const bool b_copied =
        copyRows(swk.bx, [&key](unsigned t, int prime) { return key.getPolyData(0, prime, rowOffset(t)); });
    return a_copied || b_copied;
}

} // namespace zok::detail::utils
