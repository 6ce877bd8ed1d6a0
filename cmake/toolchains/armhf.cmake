# 32-bit ARM Linux, hard float (Debian armhf), with Debian's cross compilers
# and the :armhf development packages installed beside the native ones
# (tools/install-deps --arch armhf):
#
#   cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
#
# The libraries are found in the multiarch folders (/usr/lib/arm-linux-gnueabihf),
# not in a sysroot. When qemu-arm-static is installed, the programs that run
# during the build (the artwork generator, test discovery) and the tests run
# through it; without it, see BOOKINFO_ARTWORK_GENERATOR in the README.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# The armhf pkg-config reads the armhf .pc files only.
find_program(PKG_CONFIG_EXECUTABLE NAMES arm-linux-gnueabihf-pkg-config)

# Plain user emulation: qemu finds the armhf loader and libraries where
# multiarch put them. Pointing it at the cross toolchain's folder with -L
# would pair the programs with a loader that does not match the multiarch
# C library, and every child process they start would crash.
find_program(BOOKINFO_QEMU_ARM NAMES qemu-arm-static qemu-arm)
if(BOOKINFO_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BOOKINFO_QEMU_ARM})
endif()
