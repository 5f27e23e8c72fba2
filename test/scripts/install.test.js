'use strict';
// The install step's one-line account of a failed node-gyp build (lib/install.js), from the
// output of each way it fails; the whole install runs in scripts/pack-test.sh.
const assert = require('node:assert/strict');
const path = require('node:path');
const { describe, test } = require('node:test');

const { failureReason } = require(path.join(__dirname, '..', '..', 'lib', 'install.js'));

describe('failureReason', () => {
    const cases = [
        ['node-gyp missing from the PATH', '/bin/sh: 1: node-gyp: not found\n', 127, 'node-gyp not found'],
        ['node-gyp could not be spawned', 'node-gyp.cmd: spawn ENOENT\n', null, 'node-gyp not found'],
        ['no Python', 'gyp ERR! find Python You need to install the latest version of Python.\n' +
            'gyp ERR! stack Error: Could not find any Python installation to use\n', 1, 'Python 3 not found'],
        ['no make', 'gyp info spawn make\ngyp ERR! build error\ngyp ERR! stack Error: not found: make\n', 1,
            'make not found'],
        ['make without the compiler',
            '  CXX(target) Release/obj.target/consensus_shuffle/src/lib.o\nmake: g++: No such file or directory\n' +
            'make: *** [consensus_shuffle.target.mk:160: Release/obj.target/consensus_shuffle/src/lib.o] Error 127\n' +
            'gyp ERR! stack Error: `make` failed with exit code: 2\n', 1, 'g++ not found by make'],
        ['the shell without the compiler', '/bin/sh: 1: clang++: not found\nmake: *** [x.mk:1: a.o] Error 127\n', 1,
            'clang++ not found by make'],
        ['a compile error: the compiler\'s first error line',
            '  CXX(target) Release/obj.target/consensus_shuffle/src/lib.o\n' +
            '../src/lib.cpp:3:10: fatal error: span: No such file or directory\n' +
            '../src/lib.cpp:9:1: error: second\nmake: *** [x.mk:1: a.o] Error 1\n', 1,
            'compile error: ../src/lib.cpp:3:10: fatal error: span: No such file or directory'],
        ['a compiler that fails without an error line: its last words',
            '  CXX(target) Release/obj.target/consensus_shuffle/src/lib.o\ncc1plus: out of memory\n' +
            'make: *** [x.mk:1: a.o] Error 1\nmake: Leaving directory \'/x/build\'\n', 1,
            'compile error: cc1plus: out of memory'],
        ['a compiler that fails silently', '  CXX(target) Release/obj.target/x/src/lib.o\nmake: *** [x.mk:1: a.o] Error 1\n',
            1, 'compile error'],
        ['another node-gyp error', 'gyp ERR! stack Error: EACCES: permission denied, mkdir \'build\'\n', 1,
            'EACCES: permission denied, mkdir \'build\''],
        ['nothing to go by', 'gyp info ok\n', 3, 'node-gyp exited with status 3'],
    ];
    for (const [name, log, status, reason] of cases) {
        test(name, () => assert.equal(failureReason(log, status), reason));
    }

    test('a long line is cut to one short line', () => {
        const reason = failureReason(`a.cpp:1:1: error: ${'x'.repeat(400)}\n`, 1);
        assert.ok(reason.length <= 'compile error: '.length + 120, reason);
        assert.match(reason, /^compile error: a\.cpp:1:1: error: x+…$/);
    });
});
