# The WASI platform for CMake versions that have no module of their own for it
# (cmake/toolchain-wasm32-wasi.cmake puts this folder on CMAKE_MODULE_PATH): a static-only
# platform whose programs are .wasm files.
set(CMAKE_EXECUTABLE_SUFFIX ".wasm")
set(CMAKE_STATIC_LIBRARY_PREFIX "lib")
set(CMAKE_STATIC_LIBRARY_SUFFIX ".a")
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS FALSE)
