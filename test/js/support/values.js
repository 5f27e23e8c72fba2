'use strict';
// Deterministic inputs and exact comparison of results, shared by the JavaScript tests, the soak
// run and the benchmarks (bench/js), so that a failure or a timing reproduces from its seed.

// xorshift32: a generator of pseudo-random unsigned 32-bit values, seeded by a number (0 is
// taken as 1, which xorshift needs to leave its zero state).
function pseudoRandom(seed) {
    let x = seed >>> 0 || 1;
    return () => {
        x ^= x << 13;
        x >>>= 0;
        x ^= x >>> 17;
        x ^= x << 5;
        x >>>= 0;
        return x;
    };
}

// Whether two array-likes hold the same values in the same order (no assertion, so that hot
// loops and benchmark checks can call it).
function equal(a, b) {
    if (a.length !== b.length) {
        return false;
    }
    for (let i = 0; i < a.length; i++) {
        if (a[i] !== b[i]) {
            return false;
        }
    }
    return true;
}

module.exports = { pseudoRandom, equal };
