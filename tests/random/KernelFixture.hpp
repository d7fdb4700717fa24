#pragma once

// Runs a test once per Keccak kernel this CPU supports, restoring the default after.

#include "random/keccak.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zok::test {

using detail::keccak::Kernel;

class KernelTest : public ::testing::TestWithParam<Kernel> {
protected:
    void SetUp() override {
        previous_ = detail::keccak::activeKernel();
        if (!detail::keccak::selectKernel(GetParam())) GTEST_SKIP() << "kernel not supported here";
    }
    void TearDown() override { detail::keccak::selectKernel(previous_); }

private:
    Kernel previous_ = Kernel::Portable;
};

inline std::string kernelName(const ::testing::TestParamInfo<Kernel>& info) {
    return info.param == Kernel::Avx512 ? "Avx512" : "Portable";
}

#define ZOK_ALL_KERNELS(Suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(Kernels, Suite,                                                \
                             ::testing::Values(::zok::test::Kernel::Portable,               \
                                               ::zok::test::Kernel::Avx512),                \
                             ::zok::test::kernelName)

} // namespace zok::test
