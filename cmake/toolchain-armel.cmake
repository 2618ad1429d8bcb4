# Cross build for the board: 32-bit ARM, Debian's armel ABI (ARMv5T, soft
# float), with Debian's arm-linux-gnueabi cross compiler. The board's
# libraries (SQLite, zlib, zvbi, dvbpsi and GoogleTest built with the tree's
# flags) come from a sysroot that cmake/armel-test.sh makes under build/;
# the C and C++ runtime come with the cross compiler.
#
# Programs and tests run through qemu-arm as an ARM926 (the board's core):
# ctest and GoogleTest's discovery go through CMAKE_CROSSCOMPILING_EMULATOR,
# and a program that a test starts goes through binfmt_misc, with the
# QEMU_* variables that it inherits from the test.
#   HEADEND_ARMEL_SYSROOT   the sysroot (default build/armel/sysroot)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

# Read from the environment as well, so that CMake's own trial builds (which
# run this file again) see the same sysroot.
if(DEFINED ENV{HEADEND_ARMEL_SYSROOT})
  set(HEADEND_ARMEL_SYSROOT "$ENV{HEADEND_ARMEL_SYSROOT}")
else()
  get_filename_component(HEADEND_ARMEL_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/armel/sysroot" ABSOLUTE)
endif()

set(CMAKE_FIND_ROOT_PATH "${HEADEND_ARMEL_SYSROOT}" /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC notes where the ARM parameter passing of some types changed in GCC 7.1;
# everything here is built by one compiler.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# The libraries' own dependencies (libpng under zvbi, ...) are found in the
# sysroot at link time.
set(_armel_libdirs "-Wl,-rpath-link,${HEADEND_ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi"
                   "-Wl,-rpath-link,${HEADEND_ARMEL_SYSROOT}/lib/arm-linux-gnueabi")
string(JOIN " " _armel_libdirs ${_armel_libdirs})
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_armel_libdirs}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_armel_libdirs}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_armel_libdirs}")

# pkg-config reads only the sysroot's .pc files and roots their paths there.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${HEADEND_ARMEL_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${HEADEND_ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi/pkgconfig:${HEADEND_ARMEL_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# LeakSanitizer stops the process's threads with ptrace, which qemu's user
# mode does not offer: leaks are checked by the host runs.
# The address sanitizer of a 32-bit process leaves the top gigabyte to the
# kernel, as on the board: it neither maps nor checks memory above
# 0xbfffffff. qemu's user mode gives the process the whole 4 GiB and, once
# the space below the libraries is taken (about 640 MiB beside the shadow),
# maps new memory at the top; the sanitizer's first allocation there fails
# its own check, and the report of that failure waits on the symbolizer's
# lock, which the report itself holds: the process hangs. The quarantine of
# freed memory (256 MiB by default) is therefore kept small, so that the
# longest test executable stays well inside that space. The options reach
# every test executable and, inherited, every program that a test starts.
find_program(HEADEND_QEMU_ARM NAMES qemu-arm-static qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env QEMU_CPU=arm926 "QEMU_LD_PREFIX=${HEADEND_ARMEL_SYSROOT}"
    ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16:thread_local_quarantine_size_kb=64
    "${HEADEND_QEMU_ARM}")
