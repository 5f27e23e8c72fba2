'use strict';
// The whole-list swap-or-not shuffle as a JavaScript user would write it without the addon:
// node:crypto SHA-256 for every digest, one pass per round over the pairs of the list. Used by
// the benchmark as the point of comparison, and checked there against the addon's results.
const { createHash } = require('node:crypto');

function sha256(bytes) {
    return createHash('sha256').update(bytes).digest();
}

// forwards false gives the consensus specification's order (unshuffleList), true its inverse.
function shuffleListJs(input, seed, rounds, forwards) {
    const list = input.slice();
    const n = list.length;
    if (rounds === 0 || n < 2) {
        return list;
    }
    const hashInput = Buffer.alloc(37);
    hashInput.set(seed, 0);
    const pivotInput = hashInput.subarray(0, 33);
    const nBig = BigInt(n);

    // Decides the pairs (i, j) for i from `lo` below `mirror`, j falling from `start`.
    function half(lo, mirror, start) {
        if (lo >= mirror) {
            return;
        }
        let j = start;
        hashInput.writeUInt32LE(j >>> 8, 33);
        let source = sha256(hashInput);
        let byte = source[(j & 0xff) >>> 3];
        for (let i = lo; i < mirror; i++, j--) {
            if ((j & 0xff) === 0xff) {
                hashInput.writeUInt32LE(j >>> 8, 33);
                source = sha256(hashInput);
            }
            if ((j & 0x7) === 0x7) {
                byte = source[(j & 0xff) >>> 3];
            }
            if ((byte >>> (j & 0x7)) & 1) {
                const t = list[i];
                list[i] = list[j];
                list[j] = t;
            }
        }
    }

    for (let step = 0; step < rounds; step++) {
        const round = forwards ? step : rounds - 1 - step;
        hashInput[32] = round;
        const pivot = Number(sha256(pivotInput).readBigUInt64LE(0) % nBig);
        half(0, (pivot + 1) >>> 1, pivot);
        half(pivot + 1, Math.floor((pivot + n + 1) / 2), n - 1);
    }
    return list;
}

module.exports = { shuffleListJs };
