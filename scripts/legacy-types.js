'use strict';
// ts4.7/index.d.ts, the declarations that TypeScript 4.7 to 5.6 read (package.json's
// `typesVersions` and the `types@<5.7` condition of `exports` send them there): index.d.ts with
// the typed-array results written without their buffer type argument, which those compilers do
// not know (`Uint32Array` is generic from TypeScript 5.7 on).
//
//   node scripts/legacy-types.js           rewrite ts4.7/index.d.ts from index.d.ts
//   node scripts/legacy-types.js --check   exit 1 if ts4.7/index.d.ts is not what it would write
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const source = path.join(root, 'index.d.ts');
const target = path.join(root, 'ts4.7', 'index.d.ts');

const header = '// Generated from ../index.d.ts by scripts/legacy-types.js for TypeScript 4.7 to 5.6, ' +
    'which\n// have no type arguments on typed arrays. Edit index.d.ts, then run the script.\n';

function legacyDeclarations(text) {
    return header + text.replace(/\b(Uint8Array|Uint16Array|Uint32Array)<ArrayBuffer>/g, '$1');
}

if (require.main === module) {
    const wanted = legacyDeclarations(fs.readFileSync(source, 'utf8'));
    if (process.argv[2] === '--check') {
        const current = fs.existsSync(target) ? fs.readFileSync(target, 'utf8') : null;
        if (current !== wanted) {
            console.error('ts4.7/index.d.ts is out of date: run node scripts/legacy-types.js');
            process.exitCode = 1;
        }
    } else {
        fs.mkdirSync(path.dirname(target), { recursive: true });
        fs.writeFileSync(target, wanted);
    }
}

module.exports = { legacyDeclarations, source, target };
