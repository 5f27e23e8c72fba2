// Linked into redistributable Linux builds of the addon only (CS_PREBUILD).
//
// The statically linked libstdc++ comes from a toolchain built against a recent glibc, and its
// reference-counted strings (those inside std::logic_error and the other exception classes) read
// glibc's `__libc_single_threaded` flag, which glibc has only had since 2.32. A definition local to
// this module satisfies those references instead, so the binary still loads on older glibc.
// Its value is fixed at 0, "other threads may exist", which makes libstdc++ take its atomic path
// every time: correct in any process, and the difference in speed is nil for an addon that only
// touches those strings when it throws.
extern "C" {
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;
}
