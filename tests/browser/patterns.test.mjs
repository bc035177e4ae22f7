// The buttons file's patterns (the page's patterns.js), checked in Node.js
// directly: no browser is needed for pure functions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

// The page's file is served as it is, so it has no .mjs name; loaded from its
// text, it is the same module the browser runs.
const source = fs.readFileSync(new URL('../../programs/web/page/patterns.js', import.meta.url), 'utf8');
const { matchText, matchRows, fillIn } = await import(`data:text/javascript,${encodeURIComponent(source)}`);

test('a text matches a pattern field by field, the last placeholder taking the rest', () => {
  const cases = [
    ['Status|{state}|{number}|{title}', 'Status|Playing|2|Für Elise', { state: 'Playing', number: '2', title: 'Für Elise' }],
    ['Status|{state}|{number}|{title}', 'Status|Playing|2|AC|DC', { state: 'Playing', number: '2', title: 'AC|DC' }],
    ['Status|{state}|{number}|{title}', 'Status|Playing|2', null],
    ['Status|{state}|{number}|{title}', 'Statuses|Playing|2|x', null],
    ['Volume|{value}', 'Volume|80', { value: '80' }],
    ['Volume|{value}', 'Volume|', { value: '' }],
    ['Track', 'Track', {}],
    ['Track', 'Track|1', null],
    ['{word}', 'Anything|at|all', { word: 'Anything|at|all' }],
  ];
  for (const [pattern, text, want] of cases) assert.deepEqual(matchText(pattern, text), want, `${pattern} ← ${text}`);
});

test('a list pattern repeats its placeholders to the end of the text, one row each', () => {
  const cases = [
    ['List|{number}|{title}', 'List|1|A|2|B', [{ number: '1', title: 'A' }, { number: '2', title: 'B' }]],
    ['List|{number}|{title}', 'List', []],
    ['List|{number}|{title}', 'List|1|A|2', null],
    ['List|{number}|{title}', 'Lists|1|A', null],
    ['List|{title}', 'List|A|B', [{ title: 'A' }, { title: 'B' }]],
    ['{number}|{title}', '1|A', null],  // without a literal lead any text would be a list
  ];
  for (const [pattern, text, want] of cases) assert.deepEqual(matchRows(pattern, text), want, `${pattern} ← ${text}`);
});

test('a command is filled in from the values it names, unknown names left as they are', () => {
  const cases = [
    ['Volume={value}', { value: 40 }, 'Volume=40'],
    ['Play={number}', { number: '3', title: 'x' }, 'Play=3'],
    ['Play={number}|{number}', { number: '3' }, 'Play=3|3'],
    ['Seek={where}', {}, 'Seek={where}'],
    ['Next', { value: 1 }, 'Next'],
  ];
  for (const [template, values, want] of cases) assert.equal(fillIn(template, values), want, template);
});
