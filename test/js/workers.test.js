'use strict';
// Worker threads: every environment builds its own exports, works next to the others, and can
// be terminated with shuffles in flight without crashing the process or leaking native records.
const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('./support/runtime').testsFor(__filename);
const { Worker } = require('node:worker_threads');

const { addon, root, testhooks, testAddonDir, skipWithoutTestAddons } = require('./support/addons');
const { shuffleCases } = require('./support/fixtures');
const { collectUntil } = require('./support/gc');

const workerScript = path.join(__dirname, 'support', 'shuffle_worker.js');

function startWorker(workerData) {
    const worker = new Worker(workerScript, { workerData });
    const messages = [];
    const exited = new Promise((resolve, reject) => {
        worker.on('message', (m) => messages.push(m));
        worker.on('error', reject);
        worker.on('exit', (code) => resolve(code));
    });
    const firstMessage = new Promise((resolve) => worker.once('message', resolve));
    return { worker, messages, exited, firstMessage };
}

describe('worker threads', () => {
    test('several workers load the module and shuffle while the main thread does', async () => {
        const workers = Array.from({ length: 4 }, (_, id) =>
            startWorker({ job: 'vectors', id, passes: 2, addonPath: root, mainShuffle: undefined }));
        // the main thread works through the same vectors meanwhile
        let mainChecked = 0;
        for (let pass = 0; pass < 2; pass++) {
            for (const c of shuffleCases) {
                const [sync, asyncResult] = [addon.shuffleList(c.input, c.seed, c.rounds),
                    await addon.asyncUnshuffleList(c.input, c.seed, c.rounds)];
                assert.deepEqual(sync, c.shuffled, c.name);
                assert.deepEqual(asyncResult, c.unshuffled, c.name);
                mainChecked++;
            }
        }
        for (const w of workers) {
            assert.equal(await w.exited, 0);
            assert.equal(w.messages.length, 1);
            const [report] = w.messages;
            assert.equal(report.checked, 2 * shuffleCases.length);
            assert.deepEqual(report.keys, Object.keys(addon));
        }
        assert.equal(mainChecked, 2 * shuffleCases.length);
    });

    test('a worker terminated with shuffles in flight takes nothing down', async () => {
        for (const busy of [false, true]) {
            const w = startWorker({ job: 'in-flight', id: 3, length: 100000, inFlight: 32, busy, addonPath: root });
            assert.deepEqual(await w.firstMessage, { started: true });
            assert.equal(await w.worker.terminate(), 1);
        }
        // the main environment is unaffected
        const c = shuffleCases[shuffleCases.length - 1];
        assert.deepEqual(await addon.asyncUnshuffleList(c.input, c.seed, c.rounds), c.unshuffled);
    });
});

describe('worker teardown', { skip: skipWithoutTestAddons }, () => {
    const hookedPath = path.join(testAddonDir, 'consensus_shuffle_testhooks.node');

    test('terminating a worker frees its pending tasks, results and class records', async () => {
        const settle = () => collectUntil(() => {
            const live = testhooks.liveObjects();
            return live.asyncShuffles === 0 && live.shuffledIndexRecords === 0;
        });
        assert.ok(await settle(), JSON.stringify(testhooks.liveObjects()));
        for (const busy of [false, true]) {
            const w = startWorker({ job: 'in-flight', id: 5, length: 200000, inFlight: 48, busy, addonPath: hookedPath });
            await w.firstMessage;
            const live = testhooks.liveObjects();
            assert.ok(live.asyncShuffles > 0, JSON.stringify(live));
            assert.ok(live.shuffledIndexRecords >= 1, JSON.stringify(live));
            await w.worker.terminate();
            assert.deepEqual(testhooks.liveObjects(), { shuffledIndexRecords: 0, asyncShuffles: 0 });
        }
    });
});
