'use strict';
// Deterministic benchmark inputs: seeds, identity lists, validator populations, random queries.

const rounds = 90;

// xorshift32, the generator of the tests' inputs too.
const { pseudoRandom } = require('../../test/js/support/values');

function seedNumber(k) {
    const next = pseudoRandom(0x5eed + k * 7919);
    return Uint8Array.from({ length: 32 }, () => next() & 0xff);
}

function identity(n) {
    return Uint32Array.from({ length: n }, (_, i) => i);
}

// `count` distinct indices below n in a pseudo-random order.
function distinctQueries(n, count, salt) {
    const next = pseudoRandom(n ^ (salt * 0x9e3779b1));
    const seen = new Set();
    const queries = new Uint32Array(count);
    for (let k = 0; k < count;) {
        const q = next() % n;
        if (!seen.has(q)) {
            seen.add(q);
            queries[k++] = q;
        }
    }
    return queries;
}

// n active validators out of n + n / 16 (the others exited), listed in ascending order as a
// beacon state lists them. '32 ETH' gives every validator 32 increments; 'mixed' spreads them
// evenly over 16 .. 2048.
function population(n, balances) {
    const mixed = balances === 'mixed';
    const next = pseudoRandom(n * 2 + (mixed ? 1 : 0));
    const validators = n + Math.floor(n / 16);
    const increments = new Uint16Array(validators);
    for (let v = 0; v < validators; v++) {
        increments[v] = mixed ? 16 + (next() % 2033) : 32;
    }
    const exited = new Uint8Array(validators);
    for (let k = 0; k < validators - n;) {
        const v = next() % validators;
        if (!exited[v]) {
            exited[v] = 1;
            k++;
        }
    }
    const active = new Uint32Array(n);
    for (let v = 0, k = 0; v < validators; v++) {
        if (!exited[v]) {
            active[k++] = v;
        }
    }
    return { active, increments };
}

// Keeps the most recent value of an expensive builder, so that consecutive rows share inputs
// without every size staying alive for the whole run.
function lastOnly(build) {
    let key = null;
    let value = null;
    return (...args) => {
        const k = JSON.stringify(args);
        if (k !== key) {
            value = null;
            value = build(...args);
            key = k;
        }
        return value;
    };
}

module.exports = { rounds, pseudoRandom, seedNumber, identity, distinctQueries, population, lastOnly };
