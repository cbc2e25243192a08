// The Khronos glTF validator on each file named: one line a file with its counts, then each
// error and warning with where it is. Infos and hints are counted, not failed: they note what a
// file does not use, not what it gets wrong (the example's are UNUSED_OBJECT: texture
// coordinates of untextured meshes, and the Flare and Spark materials, which the engine finds
// by name).
//
//   node tools/gltf_validate/validate.mjs FILE.gltf|FILE.glb ...
//
// Exit status 0 when no file has an error or a warning, 1 otherwise, 2 on bad usage.

import { readFile } from 'node:fs/promises';
import path from 'node:path';

let validator;
try {
    validator = await import('gltf-validator');
} catch {
    console.error('validate.mjs: the gltf-validator package is not installed: run scripts/deps.sh');
    process.exit(2);
}
const { validateBytes, version } = validator;

const files = process.argv.slice(2);
if (files.length === 0) {
    console.error('usage: node validate.mjs FILE.gltf|FILE.glb ...');
    process.exit(2);
}

const severities = ['error', 'warning', 'info', 'hint'];
let failed = 0;
for (const file of files) {
    let report;
    try {
        report = await validateBytes(new Uint8Array(await readFile(file)), {
            uri: path.basename(file),
            maxIssues: 0,
            externalResourceFunction: (uri) => readFile(path.resolve(path.dirname(file), decodeURIComponent(uri))),
        });
    } catch (error) {
        console.log(`${file}: cannot be validated: ${error}`);
        ++failed;
        continue;
    }
    const issues = report.issues;
    console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ${issues.numInfos} infos, ` +
                `${issues.numHints} hints`);
    for (const message of issues.messages) {
        if (message.severity > 1) continue;
        console.log(`  ${severities[message.severity]} ${message.code} at ${message.pointer ?? '-'}: ${message.message}`);
    }
    if (issues.numErrors > 0 || issues.numWarnings > 0) ++failed;
}
console.log(`gltf-validator ${version()}: ${files.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
