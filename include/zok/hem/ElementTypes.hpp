#pragma once

// Element types the matrix layer is built for; X is applied to each.
// Plaintext and ciphertext matrices:
#define ZOK_HEM_MATRIX_TYPES(X)                                                                                        \
    X(signed char)                                                                                                     \
    X(unsigned char)                                                                                                   \
    X(int)                                                                                                             \
    X(long)                                                                                                            \
    X(unsigned long)                                                                                                   \
    X(double)                                                                                                          \
    X(unsigned long*)

// Raw arrays: the matrix types, plus unsigned int and the read-only pointer tables.
#define ZOK_HEM_ARRAY_TYPES(X)                                                                                         \
    ZOK_HEM_MATRIX_TYPES(X)                                                                                            \
    X(unsigned int)                                                                                                    \
    X(const unsigned long*)
