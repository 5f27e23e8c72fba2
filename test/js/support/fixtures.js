'use strict';
// Test vectors from test/fixtures: the JSON case files and the official consensus-spec
// shuffling vectors (official/<preset>/<case>/mapping.yaml).
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pseudoRandom } = require('./values');

const fixturesDir = path.resolve(__dirname, '..', '..', 'fixtures');

function loadCases(file) {
    const data = JSON.parse(fs.readFileSync(path.join(fixturesDir, file), 'utf8'));
    assert.ok(Array.isArray(data.cases) && data.cases.length > 0, `${file} holds no cases`);
    return data.cases;
}

function bytes(hex) {
    const clean = hex.startsWith('0x') ? hex.slice(2) : hex;
    assert.match(clean, /^([0-9a-f]{2})*$/);
    return new Uint8Array(Buffer.from(clean, 'hex'));
}

const k_preset_rounds = { mainnet: 90, minimal: 10 };

// The mapping.yaml files hold three keys: seed (0x-hex, quoted), count, and mapping (a flow
// sequence that may span several lines).
function parseMapping(text, file) {
    const seed = /^seed:\s*'?(0x[0-9a-f]{64})'?\s*$/m.exec(text);
    const count = /^count:\s*(\d+)\s*$/m.exec(text);
    const mapping = /^mapping:\s*\[([\s\S]*?)\]/m.exec(text);
    assert.ok(seed && count && mapping, `cannot parse ${file}`);
    const values = mapping[1].split(',').map((s) => s.trim()).filter((s) => s.length > 0);
    return { seed: bytes(seed[1]), count: Number(count[1]), mapping: values.map(Number) };
}

function officialMappings() {
    const dir = path.join(fixturesDir, 'official');
    const files = fs
        .readdirSync(dir, { recursive: true })
        .filter((f) => path.basename(f) === 'mapping.yaml')
        .sort();
    assert.ok(files.length > 0, 'no official mapping.yaml found');
    return files.map((file) => {
        const preset = file.split(path.sep)[0];
        const rounds = k_preset_rounds[preset];
        assert.ok(rounds !== undefined, `unknown preset of ${file}`);
        const parsed = parseMapping(fs.readFileSync(path.join(dir, file), 'utf8'), file);
        assert.equal(parsed.mapping.length, parsed.count, `${file}: mapping length`);
        return { name: path.dirname(file), rounds, ...parsed };
    });
}

const shuffleCases = loadCases('shuffle.json').map((c) => ({
    name: c.name,
    seed: bytes(c.seed),
    rounds: c.rounds,
    input: Uint32Array.from(c.input),
    shuffled: Uint32Array.from(c.shuffled),
    unshuffled: Uint32Array.from(c.unshuffled),
}));

const computeShuffledIndexCases = loadCases('compute_shuffled_index.json').map((c) => ({
    name: c.name,
    seed: bytes(c.seed),
    indexCount: c.index_count,
    rounds: c.rounds,
    indices: c.indices,
    results: c.results,
}));

function selectionInputs(c) {
    return {
        name: c.name,
        activeIndices: Uint32Array.from(c.active_indices),
        increments: Uint16Array.from(c.increments),
        byteCount: c.byte_count,
        maxEffectiveBalance: c.max_effective_balance,
        effectiveBalanceIncrement: c.effective_balance_increment,
        rounds: c.rounds,
    };
}

const proposerCases = loadCases('proposer.json').map((c) => ({
    ...selectionInputs(c),
    seeds: c.seeds.map(bytes),
    results: c.results,
}));

const syncCommitteeCases = loadCases('sync_committee.json').map((c) => ({
    ...selectionInputs(c),
    seed: bytes(c.seed),
    size: c.size,
    result: Uint32Array.from(c.result),
}));

// Gloas compute_balance_weighted_selection: shuffle_indices false walks the candidates in list
// order (the cases carry rounds 0); true shuffles them with the case's rounds.
const gloasSelectionCases = loadCases('gloas_selection.json').map((c) => ({
    ...selectionInputs({ ...c, byte_count: 2 }),
    seed: bytes(c.seed),
    shuffleIndices: c.shuffle_indices,
    size: c.size,
    result: Uint32Array.from(c.result),
}));

function identity(n) {
    return Uint32Array.from({ length: n }, (_, i) => i);
}

function randomIndices(n, seed) {
    const next = pseudoRandom(seed);
    return Uint32Array.from({ length: n }, () => next());
}

function randomSeed(seed) {
    const next = pseudoRandom(seed);
    return Uint8Array.from({ length: 32 }, () => next() & 0xff);
}

module.exports = {
    fixturesDir,
    bytes,
    officialMappings,
    shuffleCases,
    computeShuffledIndexCases,
    proposerCases,
    syncCommitteeCases,
    gloasSelectionCases,
    identity,
    randomIndices,
    randomSeed,
};
