'use strict';
// npm run bench:browser [-- --calls N --rounds R]: unshuffleList of 1M indices in headless
// Chromium, through each browser entry (prebuilds/wasm32/browser.mjs and browser-inline.mjs),
// and in this Node.js on the same .wasm (lib/wasm-loader.js): the first call, which grows the
// module's memory and runs partly before the engine's optimising tier has compiled the hot
// functions, then the median and the range of the others. Rounds 1 shows what a call costs
// around the shuffle (the copies in and out, the pivots of one round).
//
// The browser is CS_CHROMIUM if set, else chromium (or chromium-browser) on PATH.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const root = path.resolve(__dirname, '..', '..');

function parseArgs(argv) {
    const args = { calls: 15, rounds: 90 };
    for (let i = 0; i < argv.length; i++) {
        const name = argv[i].replace(/^--/, '');
        if (!(name in args)) throw new Error(`unknown option ${argv[i]}`);
        args[name] = Number(argv[++i]);
    }
    return args;
}

function findOnPath(names) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of names) {
            const candidate = path.join(dir, name);
            if (fs.existsSync(candidate)) return candidate;
        }
    }
    return null;
}

// Runs in the page and in Node.js alike: `calls` timed calls, in milliseconds.
function timeCalls(addon, calls, rounds) {
    const list = Uint32Array.from({ length: 1 << 20 }, (_, i) => i);
    const seed = new Uint8Array(32).map((_, i) => i * 7 + 1);
    const times = [];
    for (let i = 0; i < calls; i++) {
        const start = performance.now();
        addon.unshuffleList(list, seed, rounds);
        times.push(performance.now() - start);
    }
    return times;
}

function summary(label, times) {
    const rest = times.slice(1).sort((a, b) => a - b);
    const ms = (x) => x.toFixed(1);
    return `  ${label.padEnd(40)} first ${ms(times[0]).padStart(6)} ms   then median ${ms(rest[rest.length >> 1])} ms ` +
        `(${ms(rest[0])}-${ms(rest[rest.length - 1])})`;
}

async function main() {
    const { calls, rounds } = parseArgs(process.argv.slice(2));
    const chromium = process.env.CS_CHROMIUM || findOnPath(['chromium', 'chromium-browser']);
    if (!chromium) throw new Error('chromium is not on PATH and CS_CHROMIUM is not set');
    const pageOf = (entry) => '<!doctype html><script type="module">\n' +
        `import * as addon from '/prebuilds/wasm32/${entry}';\n${timeCalls}\n` +
        `window.times = timeCalls(addon, ${calls}, ${rounds});\n</script>\n`;
    const server = http.createServer((req, res) => {
        const url = new URL(req.url, 'http://127.0.0.1');
        if (url.pathname.startsWith('/page/')) {
            res.writeHead(200, { 'content-type': 'text/html' }).end(pageOf(url.pathname.slice(6)));
            return;
        }
        const file = path.join(root, 'prebuilds', 'wasm32', path.basename(url.pathname));
        fs.readFile(file, (err, data) => {
            if (err) {
                res.writeHead(404).end();
                return;
            }
            res.writeHead(200, { 'content-type': file.endsWith('.wasm') ? 'application/wasm' : 'text/javascript' });
            res.end(data);
        });
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { chromium: launcher } = require('playwright-core');
    const browser = await launcher.launch({
        executablePath: chromium,
        chromiumSandbox: process.getuid?.() !== 0,
        args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
            '--no-first-run', '--disable-gpu', '--disable-quic'],
    });
    try {
        console.log(`unshuffleList, 1M indices, ${rounds} rounds, ${calls} calls in a row`);
        console.log(`  ${browser.version()}; Node.js ${process.version} (V8 ${process.versions.v8})`);
        for (const entry of ['browser.mjs', 'browser-inline.mjs']) {
            const tab = await browser.newPage();
            await tab.goto(`http://127.0.0.1:${server.address().port}/page/${entry}`);
            await tab.waitForFunction(() => globalThis.times !== undefined, null, { timeout: 300000 });
            console.log(summary(`Chromium, ${entry}`, await tab.evaluate(() => globalThis.times)));
            await tab.close();
        }
        const { instantiate } = require(path.join(root, 'lib', 'wasm-loader.js'));
        console.log(summary('Node.js, lib/wasm-loader.js', timeCalls(instantiate().exports, calls, rounds)));
    } finally {
        await browser.close();
        server.close();
    }
}

main().catch((err) => {
    console.error(err);
    process.exitCode = 1;
});
