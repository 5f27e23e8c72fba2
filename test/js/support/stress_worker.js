'use strict';
// Body of the worker threads of stress.test.js: loads the addon at workerData.addonPath in its
// own environment, runs every export over the vectors and returns the larger shuffles' results.
const { parentPort, workerData } = require('node:worker_threads');

const { runAllExports, runLarge } = require('./stress_jobs');

const addon = require(workerData.addonPath);

// A failure rejects unhandled, which ends the worker with an 'error' event in the parent.
(async () => {
    const report = await runAllExports(addon, workerData.passes);
    const large = await runLarge(addon, workerData.id);
    parentPort.postMessage({ ...report, large });
})();
