'use strict';
// Body of the worker threads of boundary.test.js, running the job that workerData names:
//
//   post-results every call of result_calls.js, each result posted to the main thread with its
//                buffer in the transfer list, followed by the lengths that the worker still sees
//   echo         posts every array the main thread sends back to it, with its buffer in the
//                transfer list, followed by the lengths left here; stops at a message `null`
//   flip-seed    flips bit 0 of byte workerData.byte of the shared seed, as fast as it can,
//                until the main thread sets the shared stop flag; then posts the flips made
const { parentPort, workerData } = require('node:worker_threads');

const afterTransfer = (name, result) => ({ name, lengthAfter: result.length, byteLengthAfter: result.buffer.byteLength });

async function postResults() {
    const addon = require(workerData.addonPath);
    const { resultCalls } = require('./result_calls');
    for (const { name, call } of resultCalls(addon)) {
        const result = await call();
        parentPort.postMessage({ name, result }, [result.buffer]);
        parentPort.postMessage(afterTransfer(name, result));
    }
}

function echo() {
    parentPort.on('message', (message) => {
        if (message === null) {
            // Deno's parentPort has no close(); there the worker ends itself.
            if (typeof parentPort.close === 'function') {
                parentPort.close();
            } else {
                process.exit(0);
            }
            return;
        }
        const { name, result } = message;
        parentPort.postMessage({ name, result }, [result.buffer]);
        parentPort.postMessage(afterTransfer(name, result));
    });
    parentPort.postMessage({ started: true });
}

function flipSeed() {
    const seed = new Uint8Array(workerData.seedBuffer);
    const stop = new Int32Array(workerData.stopBuffer);
    let flips = 0;
    parentPort.postMessage({ started: true });
    while (Atomics.load(stop, 0) === 0) {
        Atomics.xor(seed, workerData.byte, 1);
        flips++;
    }
    // an even number of flips leaves the seed as it started
    if (flips % 2 === 1) {
        Atomics.xor(seed, workerData.byte, 1);
        flips++;
    }
    parentPort.postMessage({ flips });
}

const jobs = { 'post-results': postResults, echo, 'flip-seed': flipSeed };
Promise.resolve(jobs[workerData.job]()).catch((error) => {
    setImmediate(() => {
        throw error;
    });
});
