#!/usr/bin/env node
// Turns the built web front-end into the C++ source of the embedded asset table.
//   node tools/asset_table/generate.mjs --dist <built folder> --out <folder> [--icon <icon.ico>]
// writes <out>/embedded_assets.cpp and <out>/manifest.json (keys, types and hashes, for the
// browser tests' server). A file whose content is unchanged is not rewritten, so an unchanged
// front-end recompiles nothing.
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { manifestOf, readSite } from './site.mjs';
import { compress, renderTable } from './render.mjs';
import { readWindowIcon } from './window_icon.mjs';

function writeIfChanged(file, content) {
  try {
    if (fs.readFileSync(file, 'utf8') === content) return;
  } catch (error) {
    if (error.code !== 'ENOENT') throw error;
  }
  const temp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(temp, content);
  fs.renameSync(temp, file);
}

function main() {
  const { values } = parseArgs({ options: { dist: { type: 'string' }, out: { type: 'string' }, icon: { type: 'string' } } });
  if (!values.dist || !values.out) {
    console.error('usage: generate.mjs --dist <built front-end folder> --out <output folder> [--icon <icon.ico>]');
    process.exit(2);
  }
  const site = readSite(path.resolve(values.dist));
  const blobs = site.files.map(compress);
  const icon = values.icon ? readWindowIcon(path.resolve(values.icon)) : null;
  fs.mkdirSync(values.out, { recursive: true });
  writeIfChanged(path.join(values.out, 'embedded_assets.cpp'), renderTable(site, blobs, icon));
  writeIfChanged(path.join(values.out, 'manifest.json'), `${JSON.stringify(manifestOf(site), null, 2)}\n`);
}

try {
  main();
} catch (error) {
  console.error(`asset table: ${error.message}`);
  process.exit(1);
}
