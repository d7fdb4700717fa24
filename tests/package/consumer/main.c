/* A C program outside the project that draws from the installed generator. */
#include <zok/alea.h>

#include <stdio.h>

int main(void) {
    uint8_t seed[64] = {1};
    uint8_t a[32], b[32];
    alea_state* first = alea_init(seed, ALEA_ALGORITHM_SHAKE256);
    alea_state* second = alea_init(seed, ALEA_ALGORITHM_SHAKE256);
    if (!first || !second) return 1;
    alea_get_random_bytes(first, a, sizeof a);
    alea_get_random_bytes(second, b, sizeof b);
    for (size_t i = 0; i < sizeof a; ++i)
        if (a[i] != b[i]) return 1;
    alea_free(first);
    alea_free(second);
    printf("same seed, same stream\n");
    return 0;
}
