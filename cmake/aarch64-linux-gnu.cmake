# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu toolchain, against a sysroot of
# Debian arm64 packages (./run deps --arm64 makes it). Programs built here run under qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VARNELAR_ARM64_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/arm64-sysroot"
    CACHE PATH "Sysroot of arm64 Debian packages")
if(DEFINED ENV{VARNELAR_ARM64_SYSROOT})
  set(VARNELAR_ARM64_SYSROOT "$ENV{VARNELAR_ARM64_SYSROOT}" CACHE PATH "" FORCE)
endif()
get_filename_component(VARNELAR_ARM64_SYSROOT "${VARNELAR_ARM64_SYSROOT}" ABSOLUTE)
if(NOT EXISTS "${VARNELAR_ARM64_SYSROOT}/usr/include/stdio.h")
  message(FATAL_ERROR "No arm64 sysroot at ${VARNELAR_ARM64_SYSROOT}: run ./run deps --arm64")
endif()

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_SYSROOT "${VARNELAR_ARM64_SYSROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CMAKE_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")

# Test discovery and ctest run the programs through qemu.
find_program(VARNELAR_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VARNELAR_QEMU_AARCH64};-L;${CMAKE_SYSROOT}")
