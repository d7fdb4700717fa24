// A program outside the project that uses the installed library.
#include <zok/zok.hpp>

#include <cstdio>

int main() {
    zok::Message m;
    m.push_back(1.0f);
    try {
        zok::Utils::stringToPreset("nope");
    } catch (const zok::zokError& e) {
        std::printf("%s\n", e.what());
        return m.size() == 1 ? 0 : 1;
    }
    return 1;
}
