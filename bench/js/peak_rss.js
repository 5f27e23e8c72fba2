'use strict';
// Child process of the bench's memory table: one synchronous loop that makes COUNT arrays of
// 2^20 indices and drops each one, either through the addon or with `list.slice()`, the same
// loop with the arrays that plain JavaScript makes. Runs alone in its process so that its peak
// resident set is its own.
//
//   node peak_rss.js KIND SOURCE COUNT
//
// KIND: unshuffle (unshuffleList of a 2^20 list, rounds 10) or committee (computeSyncCommitteeIndices
// of 2^20 members over 2^20 candidates, all accepted, rounds 10). SOURCE: addon or slice.
// Prints one JSON line: { peakRssMiB, ms }.
const path = require('node:path');

const [kind, source, countText] = process.argv.slice(2);
const count = Number(countText);
if (!['unshuffle', 'committee'].includes(kind) || !['addon', 'slice'].includes(source) ||
    !Number.isInteger(count) || count < 1) {
    throw new Error(`usage: peak_rss.js unshuffle|committee addon|slice COUNT, got ${process.argv.slice(2)}`);
}
const addon = require(path.resolve(__dirname, '..', '..'));

const n = 1 << 20;
const list = Uint32Array.from({ length: n }, (_, i) => i);
const seed = new Uint8Array(32).fill(0x2b);
const increments = new Uint16Array(n).fill(32);
const make = {
    unshuffle: () => addon.unshuffleList(list, seed, 10),
    committee: () => addon.computeSyncCommitteeIndices(seed, list, increments, addon.ByteCount.One, n,
        32e9, 1e9, 10),
}[kind];
const call = source === 'addon' ? make : () => list.slice();

const start = process.hrtime.bigint();
let last = null;
for (let k = 0; k < count; k++) {
    last = call();
}
const ms = Number(process.hrtime.bigint() - start) / 1e6;
if (last.length !== n) {
    throw new Error(`a result of ${last.length} indices`);
}
console.log(JSON.stringify({ peakRssMiB: process.resourceUsage().maxRSS / 1024, ms }));
