# Builds the same sources as native x86-64 code, for the checks that cannot run on emulated i386
# (leak checking, valgrind, the fuzzers) and to catch assumptions about the size of a pointer.
# Debian's libapr1-dev is not multi-arch, so its amd64 headers live apart from the system, where
# scripts/setup unpacked them, with a pkg-config file that links the system's amd64 libapr1.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_LIBRARY_ARCHITECTURE x86_64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/opt/acl-x86_64/pkgconfig:/usr/lib/x86_64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(CMAKE_PREFIX_PATH "/usr/lib/x86_64-linux-gnu/cmake")
