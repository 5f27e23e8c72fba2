'use strict';
// The helpers of scripts/lib/common.sh that the scripts count and size their work with:
// cs_jobs, need, and the counts that `npm test` reads from real runner output (a node --test TAP
// log and a CTest JUnit report made here from small suites of known make-up).
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, test, before, after } = require('node:test');

const root = path.resolve(__dirname, '..', '..');
const common = path.join(root, 'scripts', 'lib', 'common.sh');

// Runs SCRIPT in bash after sourcing common.sh, with ENV replacing the given variables.
function bash(script, env = {}) {
    const merged = { ...process.env, ...env };
    for (const [key, value] of Object.entries(env)) if (value === undefined) delete merged[key];
    return spawnSync('bash', ['-c', `source "$1"; ${script}`, 'bash', common],
        { encoding: 'utf8', env: merged });
}

describe('cs_jobs', () => {
    const processors = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
    const cases = [
        { name: 'the processors by default', env: { CS_JOBS: undefined }, args: '', jobs: processors },
        { name: 'at most the cap', env: { CS_JOBS: undefined }, args: '1', jobs: 1 },
        { name: 'a cap above the processors', env: { CS_JOBS: undefined }, args: '100000', jobs: processors },
        { name: 'CS_JOBS as given', env: { CS_JOBS: '7' }, args: '', jobs: 7 },
        { name: 'CS_JOBS above the cap', env: { CS_JOBS: '7' }, args: '3', jobs: 7 },
    ];
    for (const { name, env, args, jobs } of cases) {
        test(name, () => {
            const run = bash(`cs_jobs ${args}`, env);
            assert.equal(run.status, 0, run.stderr);
            assert.equal(run.stdout, `${jobs}\n`);
        });
    }

    test('works from the repository root, whatever the caller\'s folder', () => {
        const run = spawnSync('bash', ['-c', 'cd /; source "$1"; pwd', 'bash', common], { encoding: 'utf8' });
        assert.equal(run.stdout.trim(), root);
    });
});

describe('need', () => {
    test('ends the script naming the package when the tool is missing', () => {
        const run = bash('need cs-no-such-tool cs-some-package; echo reached');
        assert.equal(run.status, 1);
        assert.equal(run.stdout, '');
        assert.match(run.stderr, /cs-no-such-tool not found \(apt-get install cs-some-package\)/);
    });
    test('lets the script go on when the tool is there, by name or by path', () => {
        const run = bash(`need bash bash; need "${process.execPath}" nodejs; echo reached`);
        assert.equal(run.status, 0, run.stderr);
        assert.equal(run.stdout, 'reached\n');
    });
});

describe('counts of runner output', () => {
    let dir;
    before(() => {
        dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cs-common-'));
    });
    after(() => fs.rmSync(dir, { recursive: true, force: true }));

    test('tap_counts: node --test output, cancelled as failed and todo as skipped', () => {
        // 3 passed (one a parent), 2 failed, 1 cancelled by its timeout, 1 skipped, 1 todo.
        fs.writeFileSync(path.join(dir, 'mixed.test.js'), `
const { test } = require('node:test');
test('passes', () => {});
test('fails', () => { throw new Error('no'); });
test('skipped', { skip: 'reason' }, () => {});
test('todo', { todo: true }, () => { throw new Error('later'); });
test('times out', { timeout: 20 }, () => new Promise((r) => setTimeout(r, 2000)));
test('parent', async (t) => {
    await t.test('child passes', () => {});
    await t.test('child fails', () => { throw new Error('no'); });
});
test('passes too', () => {});
`);
        const log = path.join(dir, 'mixed.tap');
        // A runner of its own, not a child reporting to the one running this file.
        const env = { ...process.env };
        delete env.NODE_TEST_CONTEXT;
        const run = spawnSync(process.execPath, ['--test', '--test-reporter=tap', 'mixed.test.js'],
            { cwd: dir, encoding: 'utf8', env });
        assert.notEqual(run.status, 0);
        fs.writeFileSync(log, run.stdout);
        const total = Number(/^# tests (\d+)$/m.exec(run.stdout)[1]);
        const counts = bash(`tap_counts "${log}"`).stdout.trim().split(' ').map(Number);
        assert.deepEqual(counts, [3, 4, 2]);
        assert.equal(counts[0] + counts[1] + counts[2], total);
    });

    test('tap_counts: a log without counts gives zeros', () => {
        const log = path.join(dir, 'died.tap');
        fs.writeFileSync(log, 'TAP version 13\n# Subtest: x\nSegmentation fault\n');
        assert.equal(bash(`tap_counts "${log}"`).stdout, '0 0 0\n');
    });

    test('junit_counts: a CTest report of passed, failed and skipped tests', (t) => {
        if (spawnSync('ctest', ['--version']).status !== 0) return t.skip('ctest not installed');
        const project = path.join(dir, 'ctest');
        fs.mkdirSync(project);
        fs.writeFileSync(path.join(project, 'CMakeLists.txt'), `
cmake_minimum_required(VERSION 3.22)
project(counts NONE)
enable_testing()
foreach(i 1 2 3)
    add_test(NAME passes_\${i} COMMAND \${CMAKE_COMMAND} -E true)
endforeach()
add_test(NAME fails COMMAND \${CMAKE_COMMAND} -E false)
add_test(NAME skipped_1 COMMAND sh -c "exit 77")
add_test(NAME skipped_2 COMMAND sh -c "exit 77")
set_tests_properties(skipped_1 skipped_2 PROPERTIES SKIP_RETURN_CODE 77)
`);
        const build = path.join(project, 'build');
        const configure = spawnSync('cmake', ['-S', project, '-B', build], { encoding: 'utf8' });
        assert.equal(configure.status, 0, configure.stderr);
        const junit = path.join(dir, 'report.xml');
        const ctest = spawnSync('ctest', ['--test-dir', build, '--output-junit', junit], { encoding: 'utf8' });
        assert.notEqual(ctest.status, 0);
        assert.equal(bash(`junit_counts "${junit}"`).stdout, '3 1 2\n');
    });
});
