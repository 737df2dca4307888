// The pages' import rules, read from every module's imports:
// - no import circle anywhere;
// - spine/ imports only spine/: the shared kit and the tables the spine reads (routes, mascots,
//   calendar keys) live there, so no feature is below it;
// - usage/ (the model the features build on) imports only spine/ and usage/;
// - a feature folder (dashboard, providers, history, account, companion) imports spine/, usage/
//   and its own modules, never another feature's: what two features share lives in usage/ or the
//   spine, and what one needs of another at run time comes through the spine's tables;
// - a folder's join module (views.js, usage/model.js) is imported by main.js alone, which imports
//   only join modules, spine/ and usage/; the other pages import only spine/ and their own folder;
// - only join modules and the spine itself call the spine's register functions.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const FEATURES = ['dashboard', 'providers', 'history', 'account', 'companion'];
const isJoin = (file) => FEATURES.some((feature) => file === `main/${feature}/views.js`) || file === 'main/usage/model.js';
const folderOf = (file) => file.split('/').slice(0, file.startsWith('main/') ? 2 : 1).join('/');

// Module -> the modules it imports (paths relative to ui/, other files such as images left out).
function readGraph() {
  const graph = new Map();
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.name.endsWith('.js')) graph.set(path.relative(ui, full), importsOf(full));
    }
  };
  for (const root of ['main', 'overlay', 'newstoast']) walk(path.join(ui, root));
  return graph;
}

function importsOf(file) {
  const source = fs.readFileSync(file, 'utf8');
  const specifiers = [
    ...source.matchAll(/(?:^|\n)\s*(?:import|export)\s[^;]*?\bfrom\s*['"]([^'"]+)['"]/g),
    ...source.matchAll(/(?:^|\n)\s*import\s*['"]([^'"]+)['"]/g),
    ...source.matchAll(/\bimport\(\s*['"]([^'"]+)['"]\s*\)/g),
  ].map((match) => match[1].split('?')[0]);
  return [...new Set(specifiers.filter((specifier) => specifier.startsWith('.') && specifier.endsWith('.js')))].map((specifier) =>
    path.relative(ui, path.resolve(path.dirname(file), specifier)),
  );
}

// The first import circle found, as the list of its modules (first one repeated at the end).
function findCircle(graph) {
  const state = new Map();
  const stack = [];
  const visit = (file) => {
    state.set(file, 'open');
    stack.push(file);
    for (const target of graph.get(file) ?? []) {
      if (state.get(target) === 'open') return [...stack.slice(stack.indexOf(target)), target];
      if (!state.has(target)) {
        const found = visit(target);
        if (found) return found;
      }
    }
    stack.pop();
    state.set(file, 'done');
    return null;
  };
  for (const file of [...graph.keys()].sort()) {
    if (state.has(file)) continue;
    const found = visit(file);
    if (found) return found;
  }
  return null;
}

// Every import that breaks a direction rule, as "from -> to".
function misdirected(graph) {
  const wrong = [];
  for (const [from, targets] of graph) {
    const folder = folderOf(from);
    for (const to of targets) {
      const toFolder = folderOf(to);
      let allowed;
      if (folder === 'main/spine') allowed = toFolder === 'main/spine';
      else if (folder === 'main/usage') allowed = toFolder === 'main/spine' || toFolder === 'main/usage';
      else if (from === 'main/main.js') allowed = isJoin(to) || ['main/spine', 'main/usage'].includes(toFolder);
      else if (FEATURES.includes(folder.slice('main/'.length))) allowed = ['main/spine', 'main/usage', folder].includes(toFolder);
      else allowed = toFolder === 'main/spine' || toFolder === folder;
      if (allowed && isJoin(to) && from !== 'main/main.js') allowed = false;
      if (!allowed) wrong.push(`${from} -> ${to}`);
    }
  }
  return wrong.sort();
}

test('the rules catch circles and imports against the direction', () => {
  const graph = (edges) => new Map(Object.entries(edges));
  const cases = [
    [{ 'main/spine/a.js': ['main/spine/b.js'], 'main/spine/b.js': [] }, null, [], 'a clean spine'],
    [
      { 'main/spine/a.js': ['main/spine/b.js'], 'main/spine/b.js': ['main/dashboard/c.js'], 'main/dashboard/c.js': ['main/spine/a.js'] },
      ['main/dashboard/c.js', 'main/spine/a.js', 'main/spine/b.js', 'main/dashboard/c.js'],
      ['main/spine/b.js -> main/dashboard/c.js'],
      'a circle through a feature',
    ],
    [{ 'main/spine/a.js': ['main/dashboard/routes.js'], 'main/dashboard/routes.js': [] }, null, ['main/spine/a.js -> main/dashboard/routes.js'], 'the spine reaching a table in a feature'],
    [{ 'main/spine/a.js': ['main/usage/time.js'], 'main/usage/time.js': [] }, null, ['main/spine/a.js -> main/usage/time.js'], 'the spine reaching the model'],
    [{ 'main/usage/a.js': ['main/account/x.js'], 'main/account/x.js': [] }, null, ['main/usage/a.js -> main/account/x.js'], 'the model reaching a feature'],
    [
      { 'main/history/x.js': ['main/dashboard/gauge.js', 'main/dashboard/views.js'], 'main/dashboard/gauge.js': [], 'main/dashboard/views.js': [] },
      null,
      ['main/history/x.js -> main/dashboard/gauge.js', 'main/history/x.js -> main/dashboard/views.js'],
      "a feature imports no other feature's module, join module or not",
    ],
    [
      { 'main/history/views.js': ['main/history/x.js', 'main/usage/limits-model.js', 'main/spine/hooks.js'], 'main/history/x.js': ['main/history/views.js'], 'main/usage/limits-model.js': [], 'main/spine/hooks.js': [] },
      ['main/history/views.js', 'main/history/x.js', 'main/history/views.js'],
      ['main/history/x.js -> main/history/views.js'],
      'a feature imports its own modules, the model and the spine; its join module is for main.js alone',
    ],
    [{ 'main/history/x.js': ['main/main.js'], 'main/main.js': [] }, null, ['main/history/x.js -> main/main.js'], 'a feature never reaches the page itself'],
    [{ 'main/main.js': ['main/dashboard/popover.js'], 'main/dashboard/popover.js': [] }, null, ['main/main.js -> main/dashboard/popover.js'], 'main.js wires join modules only'],
    [{ 'overlay/overlay.js': ['main/usage/format.js'], 'main/usage/format.js': [] }, null, ['overlay/overlay.js -> main/usage/format.js'], 'another page reaching the model'],
    [{ 'main/spine/a.js': ['main/spine/a.js'] }, ['main/spine/a.js', 'main/spine/a.js'], [], 'a module importing itself'],
  ];
  for (const [edges, circle, wrong, why] of cases) {
    assert.deepEqual(findCircle(graph(edges)), circle, why);
    assert.deepEqual(misdirected(graph(edges)), wrong, why);
  }
});

test('the pages hold no import circle and no import against the direction', () => {
  const graph = readGraph();
  assert.ok(graph.size > 40 && graph.has('main/spine/render.js') && graph.get('main/main.js').length > 10, `read ${graph.size} modules`);
  assert.equal(findCircle(graph)?.join(' -> ') ?? null, null);
  assert.deepEqual(misdirected(graph), []);
});

test('only the join modules and the spine register into the spine', () => {
  const graph = readGraph();
  const read = (file) => fs.readFileSync(path.join(ui, file), 'utf8').replace(/\/\/.*$/gm, '');
  // The spine's register functions by name (a feature's own registerDevice is not one of them).
  const spineRegisters = new Set(
    [...graph.keys()].filter((file) => file.startsWith('main/spine/')).flatMap((file) => [...read(file).matchAll(/export (?:const|function) (register[A-Z]\w*)/g)].map((match) => match[1])),
  );
  assert.ok(spineRegisters.has('registerScreens') && spineRegisters.has('registerActions'), [...spineRegisters].join(', '));
  const registering = [...graph.keys()].filter((file) => {
    if (file.startsWith('main/spine/') || isJoin(file)) return false;
    return [...read(file).matchAll(/(?<![\w.])(register[A-Z]\w*)\(/g)].some((match) => spineRegisters.has(match[1]));
  });
  assert.deepEqual(registering, []);
});
