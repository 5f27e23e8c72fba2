'use strict';
// The named exports of the ES module entries (index.mjs, wasm.mjs, browser/index.mjs,
// browser/inline.mjs), written from the addon's own keys: an ES module's names are static, so each entry lists the
// keys of the module object, in the order the addon registers them.
//
//   node scripts/es-entries.js           rewrite the lists from the built addon's keys
//   node scripts/es-entries.js --check   exit 1 if a list is not what it would write
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const entries = ['index.mjs', 'wasm.mjs', path.join('browser', 'index.mjs'), path.join('browser', 'inline.mjs')].map((f) => path.join(root, f));
const block = /^export const \{\n([^}]*)\} = addon;$/m;

// The names an entry exports from the addon, in its order.
function entryNames(file) {
    const match = block.exec(fs.readFileSync(file, 'utf8'));
    if (!match) {
        throw new Error(`${path.relative(root, file)} has no "export const { ... } = addon;" list`);
    }
    return match[1].split(',').map((s) => s.trim()).filter((s) => s !== '');
}

// The text of `file` with its list naming `keys`.
function withNames(file, keys) {
    const text = fs.readFileSync(file, 'utf8');
    if (!block.test(text)) {
        entryNames(file);
    }
    return text.replace(block, `export const {\n${keys.map((k) => `    ${k},\n`).join('')}} = addon;`);
}

if (require.main === module) {
    const keys = Object.keys(require(path.join(root, 'index.js')));
    let stale = 0;
    for (const file of entries) {
        const wanted = withNames(file, keys);
        if (process.argv[2] === '--check') {
            if (fs.readFileSync(file, 'utf8') !== wanted) {
                console.error(`${path.relative(root, file)} does not list the addon's keys: run node scripts/es-entries.js`);
                stale += 1;
            }
        } else {
            fs.writeFileSync(file, wanted);
        }
    }
    process.exitCode = stale === 0 ? 0 : 1;
}

module.exports = { entries, entryNames, withNames };
