// A program outside the project that uses the installed library.
#include <zok/zok.hpp>

#include <cstdio>
#include <vector>

int main() {
    zok::Message m;
    m.push_back(1.0f);
    std::vector<float> values{1.0f, 2.0f};
    zok::span<const float> view = zok::span<float>(values);
    // Checks that a span of float converts to a span of const float, and that a default Device
    // equals CPU device 0.
    if (view.size() != 2 || !(hem::Device{} == hem::Device{hem::DeviceType::CPU, 0})) return 1;
    // stringToPreset must throw zokError for an unknown name. Success also needs the pushed value
    // still counted; falling through to return 1 means nothing was thrown.
    try {
        zok::Utils::stringToPreset("nope");
    } catch (const zok::zokError& e) {
        std::printf("%s\n", e.what());
        return m.size() == 1 ? 0 : 1;
    }
    return 1;
}
