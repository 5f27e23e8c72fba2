'use strict';
// Load far above what the unit tests put on the module: ten thousand async shuffles queued at
// once, eight worker threads running every export while the main thread does, a ninth worker
// terminated with thousands of shuffles queued, and afterwards not one native record left.
const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('./support/runtime').testsFor(__filename);
const { Worker } = require('node:worker_threads');

const { addon, root, testhooks, testAddonDir } = require('./support/addons');
const { randomIndices, randomSeed } = require('./support/fixtures');
const { checkAddonError } = require('./support/errors');
const { collectUntil } = require('./support/gc');
const { runAllExports, largeInputs, runLarge } = require('./support/stress_jobs');

const hookedPath = path.join(testAddonDir, 'consensus_shuffle_testhooks.node');

// The package's addon, and the test-hooks build when it exists: that one also counts records.
const targets = [{ label: 'addon', addon, counts: false }];
if (testhooks) {
    targets.push({ label: 'test-hooks addon', addon: testhooks, counts: true });
}

const noRecords = { shuffledIndexRecords: 0, asyncShuffles: 0 };

// Deno's worker.terminate() does not stop a worker that keeps calling native functions, and
// Deno runs no napi_wrap finalizer when a worker's environment is torn down: there the 8 workers
// run without the terminated 9th, and the records they leave are not counted.
const terminationStopsWorkers = !process.versions.deno;

async function settleRecords() {
    return collectUntil(() => {
        const live = testhooks.liveObjects();
        return live.shuffledIndexRecords === 0 && live.asyncShuffles === 0;
    });
}

function outcome(thunk) {
    try {
        return { value: thunk() };
    } catch (error) {
        return { error };
    }
}

// Sizes at and around the 256-position windows, and the empty and one-element lists.
const k_sizes = [0, 1, 2, 3, 255, 256, 257, 1000, 4097];
const k_rounds = [0, 1, 10, 90, 255];
const k_in_flight = 10000;

async function manyInFlight(target, counts) {
    const directions = [
        [target.asyncShuffleList, target.shuffleList],
        [target.asyncUnshuffleList, target.unshuffleList],
    ];
    const calls = [];
    for (let i = 0; i < k_in_flight; i++) {
        const list = randomIndices(k_sizes[i % k_sizes.length], i + 1);
        // now and then a seed of the wrong length or rounds out of range: these reject (lists of
        // 2 or more) or resolve with a copy
        const seed = i % 97 === 0 ? randomSeed(i).subarray(0, 31) : randomSeed(i);
        const rounds = i % 89 === 0 ? 256 : k_rounds[Math.floor(i / k_sizes.length) % k_rounds.length];
        const [run, sync] = directions[i % 2];
        const expected = outcome(() => sync(list, seed, rounds));
        const promise = run(list, seed, rounds);
        list.fill(0xffffffff);  // the call has taken its copy
        calls.push({ promise: promise.then((value) => ({ value }), (error) => ({ error })), expected });
    }
    if (counts) {
        // nothing settles before this function yields: every task is queued at once
        assert.equal(testhooks.liveObjects().asyncShuffles, k_in_flight);
    }
    const settled = await Promise.all(calls.map((c) => c.promise));
    let rejected = 0;
    settled.forEach((got, i) => {
        const { expected } = calls[i];
        if (expected.error) {
            assert.ok(got.error, `call ${i}: resolved, expected "${expected.error.message}"`);
            checkAddonError(got.error, expected.error.message, 'GenericFailure');
            rejected++;
        } else {
            assert.ok(!got.error, `call ${i}: rejected with "${got.error?.message}"`);
            assert.deepEqual(got.value, expected.value, `call ${i}`);
        }
    });
    assert.ok(rejected > 100, `only ${rejected} calls rejected`);
    if (counts) {
        assert.equal(testhooks.liveObjects().asyncShuffles, 0);
    }
}

describe('stress', () => {
    for (const { label, addon: target, counts } of targets) {
        test(`${k_in_flight} async shuffles in flight at once, each equal to the sync result (${label})`, async () => {
            if (counts) {
                assert.ok(await settleRecords(), JSON.stringify(testhooks.liveObjects()));
            }
            await manyInFlight(target, counts);
            if (counts) {
                // counted once manyInFlight has returned: a suspended async function keeps the
                // values of its finished blocks
                assert.ok(await settleRecords(), JSON.stringify(testhooks.liveObjects()));
            }
        });
    }

    test('8 workers run every export while the main thread does; a 9th is terminated with thousands queued', async () => {
        const hooked = testhooks !== null && terminationStopsWorkers;
        if (hooked) {
            assert.ok(await settleRecords(), JSON.stringify(testhooks.liveObjects()));
        }
        await workersNextToMain(hooked);
        if (hooked) {
            // the workers' records went with their environments, the main thread's with the GC
            assert.ok(await settleRecords(), JSON.stringify(testhooks.liveObjects()));
            assert.deepEqual(testhooks.liveObjects(), noRecords);
        }
    });
});

async function workersNextToMain(hooked) {
    // Half of the workers load the package, half the test-hooks build, whose records the main
    // thread can count.
    const workers = Array.from({ length: 8 }, (_, id) => {
        const addonPath = hooked && id % 2 === 1 ? hookedPath : root;
        const worker = new Worker(path.join(__dirname, 'support', 'stress_worker.js'),
            { workerData: { id, passes: 2, addonPath } });
        const report = new Promise((resolve, reject) => {
            worker.once('message', resolve);
            worker.once('error', reject);
        });
        const exit = new Promise((resolve) => worker.once('exit', resolve));
        return { id, report, exit };
    });

    // the main thread's share runs while the workers do and while the 9th is torn down
    let mainWork;
    if (terminationStopsWorkers) {
        const doomed = await startDoomedWorker(hooked);
        mainWork = runAllExports(addon, 2);
        await doomed.terminate();
    } else {
        mainWork = runAllExports(addon, 2);
    }

    const main = await mainWork;
    assert.deepEqual(main.wrong, []);
    for (const w of workers) {
        const report = await w.report;
        assert.deepEqual(report.wrong, [], `worker ${w.id}`);
        assert.equal(report.checked, main.checked, `worker ${w.id}`);
        // the larger shuffles, against the main thread's own
        const mine = await runLarge(addon, w.id);
        assert.equal(report.large.length, largeInputs(w.id).length);
        report.large.forEach((r, k) => assert.deepEqual(r, mine[k], `worker ${w.id}, large shuffle ${k}`));
        assert.equal(await w.exit, 0, `worker ${w.id}`);
    }
}

// The doomed worker queues thousands of shuffles, reports, and then keeps its JavaScript thread
// in native calls: none of its shuffles can settle before it is terminated.
async function startDoomedWorker(hooked) {
    const k_doomed_in_flight = 4000;
    const doomed = new Worker(path.join(__dirname, 'support', 'shuffle_worker.js'), {
        workerData: { job: 'in-flight', id: 9, length: 2000, inFlight: k_doomed_in_flight, busy: true,
                      addonPath: hooked ? hookedPath : root },
    });
    const exit = new Promise((resolve, reject) => {
        doomed.once('exit', resolve);
        doomed.once('error', reject);
    });
    const started = await new Promise((resolve) => doomed.once('message', resolve));
    assert.deepEqual(started, { started: true });
    if (hooked) {
        assert.ok(testhooks.liveObjects().asyncShuffles >= k_doomed_in_flight, JSON.stringify(testhooks.liveObjects()));
    }
    return {
        terminate: async () => {
            assert.equal(await doomed.terminate(), 1);
            assert.equal(await exit, 1);
        },
    };
}
