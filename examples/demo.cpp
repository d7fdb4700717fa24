// Walks through what the library does, step by step.
#include <zok/zok.hpp>

#include <cstdio>

int main() {
    std::printf("libZOK demo\n");
    for (const char* name : {"QF0", "QF1", "IP0"}) {
        const auto preset = zok::Utils::stringToPreset(name);
        std::printf("preset %s has number %d\n", name, static_cast<int>(preset));
    }
    return 0;
}
