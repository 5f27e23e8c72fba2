'use strict';
// Proposer and sync-committee selection as a JavaScript user would write it without the addon,
// line by line after the consensus specification's compute_proposer_index and
// get_next_sync_committee_indices: every draw shuffles its position with compute_shuffled_index
// (a pivot digest and a source digest per round, nothing cached) and hashes its random bytes, all
// with node:crypto SHA-256. Used by the benchmark as the point of comparison, and checked there
// against the addon's results.
//
// Effective balances are given in increments, as the addon takes them: the acceptance test
// `effective_balance * MAX_RANDOM_VALUE >= MAX_EFFECTIVE_BALANCE * random_value` is evaluated
// with both sides divided by the increment. Every product stays below 2^53 for the parameters the
// benchmark uses (maximum effective balances of 32 and 2048 increments), so plain numbers are
// exact.
const { createHash } = require('node:crypto');

function sha256(bytes) {
    return createHash('sha256').update(bytes).digest();
}

function computeShuffledIndex(index, indexCount, seed, rounds) {
    const pivotInput = Buffer.alloc(33);
    pivotInput.set(seed, 0);
    const sourceInput = Buffer.alloc(37);
    sourceInput.set(seed, 0);
    const count = BigInt(indexCount);
    for (let round = 0; round < rounds; round++) {
        pivotInput[32] = round & 0xff;
        const pivot = Number(sha256(pivotInput).readBigUInt64LE(0) % count);
        const flip = (pivot + indexCount - index) % indexCount;
        const position = Math.max(index, flip);
        sourceInput[32] = round & 0xff;
        sourceInput.writeUInt32LE(Math.floor(position / 256), 33);
        const source = sha256(sourceInput);
        const byte = source[Math.floor((position % 256) / 8)];
        if ((byte >> (position % 8)) & 1) {
            index = flip;
        }
    }
    return index;
}

// byteCount 1: one random byte per draw (phase0 and Altair); 2: two bytes, little-endian
// (Electra).
function randomValue(seed, i, byteCount) {
    const input = Buffer.alloc(40);
    input.set(seed, 0);
    const perDigest = 32 / byteCount;
    input.writeBigUInt64LE(BigInt(Math.floor(i / perDigest)), 32);
    const randomBytes = sha256(input);
    const offset = (i % perDigest) * byteCount;
    return byteCount === 1 ? randomBytes[offset] : randomBytes.readUInt16LE(offset);
}

function selectByBalance(seed, activeIndices, increments, count, byteCount, maxEffectiveBalance,
    effectiveBalanceIncrement, rounds) {
    const maxRandomValue = byteCount === 1 ? 255 : 65535;
    const maxIncrements = Math.trunc(maxEffectiveBalance / effectiveBalanceIncrement);
    const total = activeIndices.length;
    const selected = [];
    for (let i = 0; selected.length < count; i++) {
        const candidate = activeIndices[computeShuffledIndex(i % total, total, seed, rounds)];
        const value = randomValue(seed, i, byteCount);
        if (increments[candidate] * maxRandomValue >= maxIncrements * value) {
            selected.push(candidate);
        }
    }
    return selected;
}

function computeProposerIndexJs(seed, activeIndices, increments, byteCount, maxEffectiveBalance,
    effectiveBalanceIncrement, rounds) {
    return selectByBalance(seed, activeIndices, increments, 1, byteCount, maxEffectiveBalance,
        effectiveBalanceIncrement, rounds)[0];
}

function computeSyncCommitteeIndicesJs(seed, activeIndices, increments, byteCount, size,
    maxEffectiveBalance, effectiveBalanceIncrement, rounds) {
    return Uint32Array.from(selectByBalance(seed, activeIndices, increments, size, byteCount,
        maxEffectiveBalance, effectiveBalanceIncrement, rounds));
}

// The Gloas form, compute_balance_weighted_selection(state, indices, seed, size, shuffle_indices):
// the Electra acceptance test (two random bytes per draw, MAX_EFFECTIVE_BALANCE_ELECTRA) over
// `indices` in order when shuffleIndices is false (the payload-timeliness committee), or over
// their shuffled positions when it is true. Each digest of seed + uint_to_bytes(i // 16) serves
// the 16 draws that read it, as any JavaScript implementation would keep it.
function computeBalanceWeightedSelectionJs(seed, indices, increments, size, shuffleIndices,
    rounds) {
    const maxRandomValue = 65535;
    const maxIncrements = 2048; // MAX_EFFECTIVE_BALANCE_ELECTRA / EFFECTIVE_BALANCE_INCREMENT
    const total = indices.length;
    const input = Buffer.alloc(40);
    input.set(seed, 0);
    let randomBytes = null;
    const selected = [];
    for (let i = 0; selected.length < size; i++) {
        const next = shuffleIndices ? computeShuffledIndex(i % total, total, seed, rounds)
            : i % total;
        const candidate = indices[next];
        if (i % 16 === 0) {
            input.writeBigUInt64LE(BigInt(i / 16), 32);
            randomBytes = sha256(input);
        }
        const value = randomBytes.readUInt16LE((i % 16) * 2);
        if (increments[candidate] * maxRandomValue >= maxIncrements * value) {
            selected.push(candidate);
        }
    }
    return Uint32Array.from(selected);
}

module.exports = {
    computeShuffledIndex,
    computeProposerIndexJs,
    computeSyncCommitteeIndicesJs,
    computeBalanceWeightedSelectionJs,
};
