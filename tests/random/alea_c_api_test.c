/* Calls the generator through its C interface, compiled as C against the shared library. */
#include <zok/alea.h>

#include <stdio.h>
#include <string.h>

/* First 8 bytes of SHAKE256 of the 64 bytes 0, 1, ..., 63. */
static const uint8_t kExpected[8] = {0x75, 0x5e, 0x88, 0x63, 0xa2, 0xb2, 0xbc, 0x06};

int main(void) {
    uint8_t seed[64], bytes[8];
    int64_t hwt[16];
    int nonzero = 0;
    for (int i = 0; i < 64; ++i) seed[i] = (uint8_t)i;
    alea_state* state = alea_init(seed, ALEA_ALGORITHM_SHAKE256);
    if (state == NULL) return 1;
    if (alea_get_random_bytes(state, bytes, sizeof bytes) != ALEA_OK) return 2;
    if (memcmp(bytes, kExpected, sizeof bytes) != 0) {
        fprintf(stderr, "unexpected stream bytes\n");
        return 3;
    }
    if (alea_sample_hwt_int64_array(state, hwt, 16, 5) != ALEA_OK) return 4;
    for (int i = 0; i < 16; ++i) nonzero += hwt[i] != 0;
    if (nonzero != 5) return 5;
    if (alea_init(seed, 2) != NULL) return 6;
    return alea_free(state);
}
