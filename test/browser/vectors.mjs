// Runs in the page: the fixture files' cases through `addon` (the namespace of the package's
// browser entry, or of an application bundle of it), and the error cases; and, through
// `instantiate`, the module given by the caller in each form it takes. Returns what was computed;
// the test compares it with the fixtures and with the native addon in Node.js.
import { errorCases, outcome } from './error_cases.mjs';

function bytes(hex) {
    const clean = hex.startsWith('0x') ? hex.slice(2) : hex;
    return Uint8Array.from({ length: clean.length / 2 }, (_, i) => parseInt(clean.slice(2 * i, 2 * i + 2), 16));
}

async function cases(fixtures, file) {
    const response = await fetch(`${fixtures}/${file}`);
    if (!response.ok) {
        throw new Error(`${file}: HTTP ${response.status}`);
    }
    return (await response.json()).cases;
}

const list = (typed) => Array.from(typed);

export async function run(addon, fixtures) {
    const out = {
        userAgent: navigator.userAgent,
        exports: Object.fromEntries(Object.keys(addon).sort().map((k) => [k, typeof addon[k]])),
        constants: {
            minimal: addon.SHUFFLE_ROUNDS_MINIMAL,
            mainnet: addon.SHUFFLE_ROUNDS_MAINNET,
            byteCount: { ...addon.ByteCount },
        },
    };

    out.shuffle = [];
    for (const c of await cases(fixtures, 'shuffle.json')) {
        const input = Uint32Array.from(c.input);
        const seed = bytes(c.seed);
        const asyncShuffled = addon.asyncShuffleList(input, seed, c.rounds);
        const asyncUnshuffled = addon.asyncUnshuffleList(input, seed, c.rounds);
        out.shuffle.push({
            name: c.name,
            shuffled: list(addon.shuffleList(input, seed, c.rounds)),
            unshuffled: list(addon.unshuffleList(input, seed, c.rounds)),
            asyncIsPromise: asyncShuffled instanceof Promise && asyncUnshuffled instanceof Promise,
            asyncShuffled: list(await asyncShuffled),
            asyncUnshuffled: list(await asyncUnshuffled),
            inputUnchanged: list(input).every((v, i) => v === c.input[i]),
        });
    }

    // The official consensus-spec mappings (the test serves them without their mapping): the
    // whole list both ways and every index one by one.
    out.official = [];
    for (const c of await cases(fixtures, 'official.json')) {
        const identity = Uint32Array.from({ length: c.count }, (_, i) => i);
        const seed = bytes(c.seed);
        const object = new addon.ComputeShuffledIndex(seed, c.count, c.rounds);
        out.official.push({
            name: c.name,
            unshuffled: list(addon.unshuffleList(identity, seed, c.rounds)),
            shuffled: list(addon.shuffleList(identity, seed, c.rounds)),
            computeShuffledIndex: list(identity).map((i) => object.get(i)),
        });
    }

    out.computeShuffledIndex = [];
    for (const c of await cases(fixtures, 'compute_shuffled_index.json')) {
        const object = new addon.ComputeShuffledIndex(bytes(c.seed), c.index_count, c.rounds);
        out.computeShuffledIndex.push({ name: c.name, results: c.indices.map((i) => object.get(i)) });
    }

    const selection = (c) => [Uint32Array.from(c.active_indices), Uint16Array.from(c.increments)];
    out.proposer = [];
    for (const c of await cases(fixtures, 'proposer.json')) {
        const [active, increments] = selection(c);
        const tail = [c.max_effective_balance, c.effective_balance_increment, c.rounds];
        out.proposer.push({
            name: c.name,
            results: c.seeds.map((s) => addon.computeProposerIndex(bytes(s), active, increments, c.byte_count, ...tail)),
            electra: c.byte_count === 2
                ? c.seeds.map((s) => addon.computeProposerIndexElectra(bytes(s), active, increments, ...tail))
                : null,
        });
    }

    out.syncCommittee = [];
    for (const c of await cases(fixtures, 'sync_committee.json')) {
        const [active, increments] = selection(c);
        const seed = bytes(c.seed);
        const tail = [c.max_effective_balance, c.effective_balance_increment, c.rounds];
        out.syncCommittee.push({
            name: c.name,
            result: list(addon.computeSyncCommitteeIndices(seed, active, increments, c.byte_count, c.size, ...tail)),
            electra: c.byte_count === 2
                ? list(addon.computeSyncCommitteeIndicesElectra(seed, active, increments, c.size, ...tail))
                : null,
        });
    }

    out.gloas = [];
    for (const c of await cases(fixtures, 'gloas_selection.json')) {
        const [active, increments] = selection(c);
        const seed = bytes(c.seed);
        const tail = [c.max_effective_balance, c.effective_balance_increment, c.rounds];
        out.gloas.push({
            name: c.name,
            electra: list(addon.computeSyncCommitteeIndicesElectra(seed, active, increments, c.size, ...tail)),
            twoBytes: list(addon.computeSyncCommitteeIndices(seed, active, increments, addon.ByteCount.Two, c.size,
                ...tail)),
            proposer: c.size === 1 ? addon.computeProposerIndexElectra(seed, active, increments, ...tail) : null,
        });
    }

    out.errors = [];
    for (const [name, call] of errorCases(addon)) {
        out.errors.push({ name, ...(await outcome(call)) });
    }

    // How long one unshuffleList of 1M indices takes here (reported, not asserted).
    const big = Uint32Array.from({ length: 1 << 20 }, (_, i) => i);
    const seed = bytes('11'.repeat(32));
    addon.unshuffleList(big, seed, 90);
    const start = performance.now();
    addon.unshuffleList(big, seed, 90);
    out.unshuffle1MMs = performance.now() - start;
    return out;
}

// `instantiate` with the module given each way a caller can: every instance shuffles the shuffle
// file's cases (sync and async); a failed fetch and bytes that are no module must reject.
export async function instantiateSources(instantiate, wasmUrl, fixtures) {
    const shuffleFile = await cases(fixtures, 'shuffle.json');
    const bytesOf = async () => (await fetch(wasmUrl)).arrayBuffer();
    const sources = {
        'URL object': () => new URL(wasmUrl),
        'URL string': () => String(wasmUrl),
        'fetch Response': () => fetch(wasmUrl),
        'promise of a fetch Response': () => Promise.resolve(fetch(wasmUrl)),
        'ArrayBuffer': bytesOf,
        'Uint8Array': async () => new Uint8Array(await bytesOf()),
        'WebAssembly.Module': async () => WebAssembly.compile(await bytesOf()),
    };
    const out = { instances: [], failures: [] };
    for (const [name, source] of Object.entries(sources)) {
        // The promise of a Response is handed over as it is, unresolved.
        const given = name === 'promise of a fetch Response' ? source() : await source();
        const addon = await instantiate(given);
        const results = [];
        for (const c of shuffleFile) {
            const input = Uint32Array.from(c.input);
            const seed = bytes(c.seed);
            results.push({
                name: c.name,
                shuffled: list(addon.shuffleList(input, seed, c.rounds)),
                unshuffled: list(await addon.asyncUnshuffleList(input, seed, c.rounds)),
            });
        }
        out.instances.push({ source: name, results });
    }
    const missing = new URL('./no-such-module.wasm', wasmUrl);
    const notWasm = new TextEncoder().encode('<!doctype html>');
    for (const [name, call] of [['missing URL', () => instantiate(missing)], ['not a module', () => instantiate(notWasm)]]) {
        try {
            await call();
            out.failures.push({ name, how: 'resolved' });
        } catch (error) {
            out.failures.push({ name, how: 'rejected', type: error?.constructor?.name, message: String(error?.message) });
        }
    }
    out.missingUrl = String(missing);
    return out;
}
