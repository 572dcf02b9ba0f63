// Replays what the real DLL sent the menu movie under Wine (the main page, the volume page
// and the filtered track browser, written by tests/wine/menu_test.cpp) into the movie in
// Ruffle, and checks the pictures: the highlighted row, the check boxes, the search text,
// the texts by the embedded fonts' widths.
//
//   node replay_test.mjs --movie zarvo_menu.gfx --harness harness.swf --replay menu-replay.json --out DIR
//
// Exits 77 (skipped) when the replay file is missing: the Wine tests have not run.
// Geometry and colours: screen.mjs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { loadFonts } from './gfx_fonts.mjs';
import { RufflePage, forRuffle } from './ruffle_page.mjs';
import {
  BANNER, BAR_TOP, BG, BLACK, CHECK_BG, HIGHLIGHT, ROW, TEXT, TEXT_DARK, Screen, assertInkAt, expectedInk, rowTop,
} from './screen.mjs';

const { values: opts } = parseArgs({
  options: { movie: { type: 'string' }, harness: { type: 'string' }, replay: { type: 'string' }, out: { type: 'string' } },
});
for (const k of ['movie', 'harness', 'replay', 'out']) if (!opts[k]) throw new Error(`--${k} is required`);
if (!fs.existsSync(opts.replay)) {
  console.log(`skipped: ${opts.replay} is missing (it is written by the Wine test Menu.*, ctest wine.entry_points)`);
  process.exit(77);
}

const replay = JSON.parse(fs.readFileSync(opts.replay, 'utf8'));
const movie = fs.readFileSync(opts.movie);
const fonts = loadFonts(movie);
const REGULAR = fonts.get('DejaVu Sans');
const BOLD = fonts.get('DejaVu Sans Bold');
fs.mkdirSync(opts.out, { recursive: true });

let page;
before(async () => {
  const files = new Map([['/zarvo_menu.gfx', { type: 'application/octet-stream', body: forRuffle(movie) }]]);
  const log = (text) => { if (text.includes('ERROR')) console.error(`ruffle: ${text}`); };
  page = await RufflePage.open({ harness: fs.readFileSync(opts.harness), files, log });
  await page.loadMovie('/zarvo_menu.gfx');
});
after(async () => { await page?.close(); });

// Sends one recorded update, saves its picture, and checks every visible row against it.
async function replayed(args, name) {
  assert.equal(args.length, 6, 'a recorded zarvo_set has six arguments');
  await page.call('zarvo_set', ...args);
  await page.settle();
  const png = await page.screenshot();
  fs.writeFileSync(path.join(opts.out, name), png);
  const s = new Screen(png);
  const [title, , counter, rowsText, highlight] = args;
  const rows = rowsText.split('\n').map((line) => line.split('\t'));
  assert.ok(rows.length >= 1 && rows.length <= 10, `${rows.length} visible rows`);

  s.expectColour(76, 76, BANNER, 'banner');
  assertInkAt(s.ink(72, 97, 522, 151, BANNER), expectedInk(BOLD, 40, title, 72, 450, 'center'), `title "${title}"`);
  assertInkAt(s.ink(420, BAR_TOP + 2, 510, BAR_TOP + 36, BLACK), expectedInk(REGULAR, 18, counter, 420, 90, 'right'),
    `counter "${counter}"`);
  rows.forEach(([kind, label, value], i) => {
    const lit = i === highlight;
    const bg = lit ? HIGHLIGHT : ROW;
    const what = `row ${i} "${label}"`;
    s.expectColour(76, rowTop(i) + 19, bg, `${what} background`);
    assertInkAt(s.ink(84, rowTop(i) + 3, 360, rowTop(i) + 35, bg), expectedInk(REGULAR, 19, label, 84, 276, 'left'),
      `${what} label`);
    const colour = lit ? TEXT_DARK : TEXT;
    if (kind === '0' || kind === '1') {
      s.expectColour(490.5, rowTop(i) + 19, colour, `${what} box ring`);
      s.expectColour(493.5, rowTop(i) + 19, lit ? HIGHLIGHT : CHECK_BG, `${what} box inside`);
      s.expectColour(500, rowTop(i) + 19, kind === '1' ? colour : lit ? HIGHLIGHT : CHECK_BG,
        `${what} box ${kind === '1' ? 'mark (on)' : 'centre (off)'}`);
    } else {
      const detail = s.ink(320, rowTop(i) + 3, 510, rowTop(i) + 35, bg);
      const shown = kind === 's' ? '\u203a' : value;
      if (shown) assertInkAt(detail, expectedInk(REGULAR, 19, shown, 320, 190, 'right'), `${what} value "${shown}"`);
      else assert.equal(detail.count, 0, `${what} shows no value`);
    }
  });
  s.expectColour(76, rowTop(rows.length) + 1, BG, 'below the rows');
  return { s, rows };
}

test('the main page as the DLL sent it: Shuffle Mode highlighted and off, the other toggles on', async () => {
  const { rows } = await replayed(replay.main, 'menu-main.png');
  const toggles = rows.filter(([kind]) => kind === '0' || kind === '1').map(([kind, label]) => `${label}=${kind}`);
  assert.deepEqual(toggles, ['Enabled=1', 'Shuffle Mode=0', 'Heat-Tier Subfolders=1', 'Track Notifications=1']);
  assert.equal(rows[replay.main[4]][1], 'Shuffle Mode');
});

test('the volume page as the DLL sent it: 50% highlighted and current', async () => {
  const { rows } = await replayed(replay.volume, 'menu-volume.png');
  assert.equal(rows.length, 8);
  assert.deepEqual(rows[replay.volume[4]], ['a', '50%', 'Current']);
});

test('the track browser as the DLL sent it: filtered by "chase", the second track highlighted', async () => {
  assert.ok(replay.browser, 'menu-replay.json has the browser (written by Menu.BrowseTracks*)');
  const { s, rows } = await replayed(replay.browser, 'menu-browser.png');
  const [, search, counter] = replay.browser;
  assert.equal(search, 'chase');
  assert.equal(counter, `${replay.browser[4] + 1}/${rows.length}`);
  assert.deepEqual(rows.map(([, label]) => label), ['Canal Chase', 'Night Chase']);
  assert.equal(rows[replay.browser[4]][1], 'Night Chase');
  assertInkAt(s.ink(84, BAR_TOP + 2, 420, BAR_TOP + 36, BLACK),
    expectedInk(REGULAR, 18, `Search: ${search}_`, 84, 336, 'left'), `search text "Search: ${search}_"`);
});
