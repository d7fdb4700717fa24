// A consumer that opts in to the matrix layer's converters, which need the Ralvo headers.
#include <zok/hem/Converters.hpp>
#include <zok/zok.hpp>

#include <cstdio>
#include <stdexcept>

int main() {
    hem::RingCiphertexts none;
    hem::CTMatrix<unsigned long> matrix;
    try {
        hem::convertRowMajorRLWEsToRowMajorMatrices<unsigned long>(none, matrix);
    } catch (const std::invalid_argument& e) {
        std::printf("%s\n", e.what());
        return 0;
    }
    return 1;
}
