'use strict';
// Garbage collection on demand, with or without --expose-gc: finalizers of collected objects
// run from the event loop, so callers wait for them with collect or collectUntil. Used by the
// tests, the soak run and the memcheck smoke run.
const v8 = require('node:v8');
const vm = require('node:vm');

if (typeof globalThis.gc !== 'function') {
    v8.setFlagsFromString('--expose-gc');
}
const gc = globalThis.gc ?? vm.runInNewContext('gc');

const turn = () => new Promise((resolve) => setImmediate(resolve));

// Collects until predicate() holds, at most `attempts` times; whether it holds at the end.
async function collectUntil(predicate, attempts = 100) {
    for (let i = 0; i < attempts; i++) {
        gc();
        await turn();
        if (predicate()) {
            return true;
        }
    }
    return predicate();
}

// Collects `rounds` times, each followed by a turn of the event loop, so that finalizers (and
// what the objects they free held) have run.
async function collect(rounds = 4) {
    for (let i = 0; i < rounds; i++) {
        gc();
        await turn();
    }
}

module.exports = { gc, collect, collectUntil };
