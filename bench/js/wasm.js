'use strict';
// npm run bench:wasm [-- options]: the WebAssembly build next to the native addon.
//
//   speed:  unshuffleList of 1M indices, 90 rounds, in one run with the backends alternating:
//           native, wasm (the shipped SIMD128 build), wasm without SIMD128 (when --scalar names
//           such a build; scripts/bench-wasm.sh makes one) and the plain JavaScript reference
//           of npm run bench. Median of the samples, each result checked against native.
//   memory: CALLS synchronous unshuffleList calls of 1M indices without yielding, once with the
//           same input every time and once with a fresh copy every time; the module's memory
//           and the process's RSS after each loop.
const fs = require('node:fs');
const path = require('node:path');
const root = path.resolve(__dirname, '..', '..');
const { instantiate } = require(path.join(root, 'lib', 'wasm-loader.js'));
const { shuffleListJs } = require('./reference_shuffle');

function parseArgs(argv) {
    const args = { reps: 7, calls: 1000, rounds: 90, scalar: null, only: null };
    for (let i = 0; i < argv.length; i++) {
        const name = argv[i].replace(/^--/, '');
        if (!(name in args)) throw new Error(`unknown option ${argv[i]}`);
        args[name] = argv[++i];
    }
    for (const key of ['reps', 'calls', 'rounds']) args[key] = Number(args[key]);
    return args;
}

const mb = (bytes) => `${(bytes / 2 ** 20).toFixed(1)} MB`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function speed(args) {
    const native = require('node-gyp-build')(root);
    const backends = [['native', native], ['wasm SIMD128', instantiate().exports]];
    if (args.scalar) {
        backends.push(['wasm scalar', instantiate({ bytes: fs.readFileSync(args.scalar) }).exports]);
    }
    backends.push(['plain JavaScript', { unshuffleList: (l, s, r) => shuffleListJs(l, s, r, false) }]);
    const n = 1 << 20;
    const list = Uint32Array.from({ length: n }, (_, i) => i);
    const seed = new Uint8Array(32).map((_, i) => i * 7 + 1);
    const expected = native.unshuffleList(list, seed, 90);
    const times = new Map(backends.map(([name]) => [name, []]));
    // One warm-up round, then the samples; the plain JavaScript reference gets three.
    for (let rep = 0; rep <= args.reps; rep++) {
        for (const [name, addon] of backends) {
            if (name === 'plain JavaScript' && rep > 3) continue;
            const start = process.hrtime.bigint();
            const out = addon.unshuffleList(list, seed, 90);
            const ms = Number(process.hrtime.bigint() - start) / 1e6;
            if (Buffer.compare(Buffer.from(out.buffer, out.byteOffset, out.byteLength),
                               Buffer.from(expected.buffer)) !== 0) {
                throw new Error(`${name}: the result differs from the native addon's`);
            }
            if (rep > 0) times.get(name).push(ms);
        }
    }
    const nativeMs = median(times.get('native'));
    console.log('unshuffleList, 1M indices, 90 rounds (median; backends alternating)');
    console.log('| backend | time | against native |');
    console.log('| --- | ---: | ---: |');
    for (const [name] of backends) {
        const ms = median(times.get(name));
        console.log(`| ${name} | ${ms.toFixed(1)} ms | ${(ms / nativeMs).toFixed(2)}× |`);
    }
}

function memory(args) {
    const n = 1 << 20;
    const list = Uint32Array.from({ length: n }, (_, i) => i);
    const seed = new Uint8Array(32).fill(3);
    console.log(`\n${args.calls} synchronous unshuffleList calls, 1M indices, ${args.rounds} rounds, no yielding`);
    console.log('| input | wasm memory before | after | RSS after | time per call |');
    console.log('| --- | ---: | ---: | ---: | ---: |');
    for (const input of ['same', 'fresh']) {
        const { exports: addon, memory: wasmMemory } = instantiate();
        const before = wasmMemory.buffer.byteLength;
        const start = process.hrtime.bigint();
        for (let k = 0; k < args.calls; k++) {
            addon.unshuffleList(input === 'same' ? list : list.slice(), seed, args.rounds);
        }
        const ms = Number(process.hrtime.bigint() - start) / 1e6 / args.calls;
        console.log(`| ${input} | ${mb(before)} | ${mb(wasmMemory.buffer.byteLength)} | ` +
                    `${mb(process.memoryUsage().rss)} | ${ms.toFixed(2)} ms |`);
    }
}

const args = parseArgs(process.argv.slice(2));
if (args.only !== 'memory') speed(args);
if (args.only !== 'speed') memory(args);
