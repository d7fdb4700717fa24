# Cross build for 64-bit ARM Linux (aarch64) on a Debian x86-64 machine:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
# It needs Debian's crossbuild-essential-arm64, the arm64 -dev packages of the libraries
# (multiarch: dpkg --add-architecture arm64) and qemu-user; scripts/test-arm64.sh installs
# them. The arm64 libraries live in /usr/lib/aarch64-linux-gnu beside the host's, the
# headers are shared, and programs that run during the build (flatc, python3) are the host's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# cereal and the Boost headers the service uses are header-only; their Debian packages keep
# their CMake configuration under the host's library directory.
set(cereal_DIR /usr/lib/x86_64-linux-gnu/cmake/cereal)
set(Boost_DIR /usr/lib/x86_64-linux-gnu/cmake/Boost-1.81.0)

# pkg-config reads the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# ctest runs the cross-built tests under user-mode emulation; the cross C library of
# libc6-arm64-cross serves as their root for the dynamic loader and the C++ runtime.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
