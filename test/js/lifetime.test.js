'use strict';
// Lifetimes of the native records behind JavaScript values, through the test-hooks build which
// counts them: every kind returns to zero once the garbage collector has run, a failed call
// leaves none behind, and an index array taken away from the caller while its shuffle is still
// queued changes nothing.
const assert = require('node:assert/strict');
const { describe, test } = require('./support/runtime').testsFor(__filename);
const { MessageChannel } = require('node:worker_threads');

const { testhooks, skipWithoutTestAddons } = require('./support/addons');
const { proposerCases, syncCommitteeCases, randomIndices, randomSeed } = require('./support/fixtures');
const { collectUntil } = require('./support/gc');

const noRecords = { shuffledIndexRecords: 0, asyncShuffles: 0 };

function live() {
    return testhooks.liveObjects();
}

async function settle() {
    const ok = await collectUntil(() => {
        const now = live();
        return now.shuffledIndexRecords === 0 && now.asyncShuffles === 0;
    });
    assert.ok(ok, `records left: ${JSON.stringify(live())}`);
}

describe('native record lifetimes', { skip: skipWithoutTestAddons }, () => {
    test('every kind of record returns to zero once its JavaScript owner is collected', async () => {
        await settle();
        const h = testhooks;
        const seed = randomSeed(61);
        const list = randomIndices(3000, 61);
        const committee = syncCommitteeCases.find((c) => c.name === 'electra_minimal');
        const committeeArgs = [committee.seed, committee.activeIndices, committee.increments];
        const tail = [committee.maxEffectiveBalance, committee.effectiveBalanceIncrement, committee.rounds];

        let held = {
            sync: [h.shuffleList(list, seed, 90), h.unshuffleList(list, seed, 10)],
            async: await Promise.all([h.asyncShuffleList(list, seed, 90), h.asyncUnshuffleList(list, seed, 90)]),
            committees: [
                h.computeSyncCommitteeIndices(...committeeArgs, committee.byteCount, committee.size, ...tail),
                h.computeSyncCommitteeIndicesElectra(...committeeArgs, committee.size, ...tail),
            ],
            instances: Array.from({ length: 6 }, (_, i) => new h.ComputeShuffledIndex(randomSeed(i), 5000, 90)),
        };
        held.instances.forEach((x, i) => x.get(i * 700));
        // results are buffers the engine owns: only the class instances have native records
        h.computeSyncCommitteeIndicesElectra(...committeeArgs, 0, ...tail);
        h.unshuffleList(new Uint32Array(0), seed, 90);
        const p = proposerCases[0];
        h.computeProposerIndex(p.seeds[0], p.activeIndices, p.increments, p.byteCount,
            p.maxEffectiveBalance, p.effectiveBalanceIncrement, p.rounds);

        assert.deepEqual(live(), { shuffledIndexRecords: 6, asyncShuffles: 0 });
        assert.deepEqual(held.committees[0], committee.result);
        held = null;
        await settle();
    });

    test('failed calls leave no record behind, without waiting for the collector', async () => {
        await settle();
        const h = testhooks;
        const seed = randomSeed(62);
        const list = randomIndices(500, 62);
        const c = proposerCases[0];
        const balances = [c.maxEffectiveBalance, c.effectiveBalanceIncrement];
        const failing = [
            () => h.shuffleList(list, new Uint8Array(31), 90),
            () => h.unshuffleList(list, seed, 256),
            () => h.shuffleList(list, seed, 'x'),
            () => h.unshuffleList(new Int32Array(4), seed, 90),
            () => new h.ComputeShuffledIndex(new Uint8Array(31), 10, 90),
            () => new h.ComputeShuffledIndex(seed, 0, 90),
            () => new h.ComputeShuffledIndex(seed, 10, 'x'),
            () => h.ComputeShuffledIndex.prototype.get.call({}, 1),
            () => h.computeProposerIndexElectra(c.seeds[0], new Uint32Array(0), c.increments, ...balances, 90),
            () => h.computeProposerIndex(c.seeds[0], c.activeIndices, c.increments, 3, ...balances, 90),
            () => h.computeSyncCommitteeIndices(c.seeds[0], c.activeIndices, new Uint16Array(2), 1, 64, ...balances, 90),
            () => h.computeSyncCommitteeIndicesElectra(c.seeds[0], c.activeIndices, c.increments, 64, c.maxEffectiveBalance, 0, 90),
            () => h.asyncShuffleList(list, 5, 90),
        ];
        for (const [i, call] of failing.entries()) {
            assert.throws(call, Error, `call ${i}`);
            assert.deepEqual(live(), noRecords, `call ${i}`);
        }
        const rejections = [
            h.asyncShuffleList(list, new Uint8Array(33), 90),
            h.asyncUnshuffleList(list, seed, -1),
        ];
        assert.equal(live().asyncShuffles, 2);
        // both handlers attached at once, so that neither rejection is ever unhandled
        await Promise.all(rejections.map((promise) => assert.rejects(promise, { code: 'GenericFailure' })));
        assert.deepEqual(live(), noRecords);
    });

    // async.test.js detaches the inputs right after a call. Here the call is queued behind a
    // full thread pool, so the detachment certainly comes before the shuffle starts; the index
    // arrays are views at an offset into a larger buffer; and a resizable buffer is shrunk.
    test('an index array detached, transferred or shrunk while its shuffle is queued', async () => {
        await settle();
        await shuffleWhileTakenAway(testhooks);
        // A suspended async function keeps the values of its finished blocks, so the records
        // are counted once the work above has returned.
        await settle();
    });
});

const takeAway = [
    ['structuredClone with transfer', (array) => structuredClone(array.buffer, { transfer: [array.buffer] })],
    ['postMessage with transfer', (array) => {
        const { port1, port2 } = new MessageChannel();
        port1.postMessage(array.buffer, [array.buffer]);
        port1.close();
        port2.close();
        return null;
    }],
];
if (typeof ArrayBuffer.prototype.transfer === 'function') {
    takeAway.push(['ArrayBuffer.prototype.transfer', (array) => array.buffer.transfer()]);
}
if (typeof ArrayBuffer.prototype.resize === 'function') {
    takeAway.push(['resize of a resizable buffer to 0', (array) => {
        array.buffer.resize(0);
        return null;
    }]);
}

async function shuffleWhileTakenAway(h) {
    const poolSize = Number(process.env.UV_THREADPOOL_SIZE) || 4;
    const blockers = Array.from({ length: 2 * poolSize },
        (_, i) => h.asyncUnshuffleList(randomIndices(1 << 20, 70 + i), randomSeed(70 + i), 90));
    const pending = [];
    for (const [k, [how, take]] of takeAway.entries()) {
        for (const [name, sync] of [['asyncShuffleList', h.shuffleList], ['asyncUnshuffleList', h.unshuffleList]]) {
            const n = 5000 + k;
            const bytes = 4 * (n + 16);
            const buffer = how.startsWith('resize') ? new ArrayBuffer(bytes, { maxByteLength: bytes }) : new ArrayBuffer(bytes);
            const list = new Uint32Array(buffer, 4 * 9, n);  // at an offset, not to the end
            list.set(randomIndices(n, 80 + k));
            const seed = randomSeed(80 + k);
            const expected = sync(list, seed, 90);
            const promise = h[name](list, seed, 90);
            const moved = take(list);
            assert.equal(list.length, 0, `${how}: the array still has its elements`);
            if (moved) {
                new Uint32Array(moved).fill(0xa5a5a5a5);
            }
            pending.push(promise.then((result) => assert.deepEqual(result, expected, `${name}, ${how}`)));
        }
    }
    assert.equal(live().asyncShuffles, blockers.length + pending.length);
    await Promise.all([...pending, ...blockers]);
}
