#include "eval/KeySwitchSums.hpp"
#include "eval/PolyView.hpp"

#include <algorithm>

namespace zok::eval::detail {

void KeySwitchSums::add(const ContextImpl& context, const unsigned long* dQ, const unsigned long* dP,
                        const KeyRow& row) {
    context.madModQ(polyView(dQ), polyView(row.bQ), polyView(bQ_.data()));
    context.madModQ(polyView(dQ), polyView(row.aQ), polyView(aQ_.data()));
    context.madModP(polyView(dP), polyView(row.bP), polyView(bP_.data()));
    context.madModP(polyView(dP), polyView(row.aP), polyView(aP_.data()));
}

void KeySwitchSums::finish(const ContextImpl& context, unsigned long* b, unsigned long* a) {
    context.modDown(polyView(bQ_.data()), polyView(bP_.data()));
    context.modDown(polyView(aQ_.data()), polyView(aP_.data()));
    std::copy(bQ_.begin(), bQ_.end(), b);
    std::copy(aQ_.begin(), aQ_.end(), a);
    for (auto* sum : {&bQ_, &aQ_, &bP_, &aP_}) sum->fill(0);
}

} // namespace zok::eval::detail
