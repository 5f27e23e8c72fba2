'use strict';
// Whether this process runs with the AddressSanitizer runtime preloaded (scripts/sanitize.sh
// runs the suite that way against an instrumented addon). Tests use it to leave out what the
// sanitizer makes slow, or what its allocator changes: process RSS, for one.
const preload = process.env.LD_PRELOAD ?? '';

const sanitized = /(^|[/:])lib(clang_rt\.)?asan[^/:]*\.so/.test(preload);

module.exports = { sanitized };
