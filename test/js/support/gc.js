'use strict';
// Garbage collection on demand, without a command-line flag: finalizers of collected objects
// run from the event loop, so callers wait for them with collectUntil.
const v8 = require('node:v8');
const vm = require('node:vm');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

async function collectUntil(predicate, attempts = 100) {
    for (let i = 0; i < attempts; i++) {
        gc();
        await new Promise((resolve) => setImmediate(resolve));
        if (predicate()) {
            return true;
        }
    }
    return predicate();
}

module.exports = { gc, collectUntil };
