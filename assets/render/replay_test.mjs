// Replays what the real DLL sent the menu movie under Wine (the main page, the volume page
// and the filtered track browser, written by tests/wine/menu_test.cpp) into the movie in
// Ruffle, and checks the pictures: the highlighted row, the check boxes, the search text,
// the texts by the embedded fonts' widths.
//
//   node replay_test.mjs --movie zarvo_menu.gfx --harness harness.swf --replay menu-replay.json --out DIR
//
// Exits 77 (skipped) when the replay file is missing: the Wine tests have not run.
// Geometry as in render_test.mjs: view coordinate v is stage pixel v * 1.5 - 36.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { decodePng } from './png.mjs';
import { loadFonts, measure } from './gfx_fonts.mjs';
import { RufflePage, forRuffle } from './ruffle_page.mjs';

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

const stage = (v) => v * 1.5 - 36;
const BG = 0x404040;
const BANNER = 0x1b4f8a;
const BLACK = 0x000000;
const ROW = 0x1a1a1a;
const HIGHLIGHT = 0xf0f0f0;
const TEXT = 0xf0f0f0;
const TEXT_DARK = 0x101010;
const CHECK_BG = 0x202020;
const BAR_TOP = 172;
const rowTop = (i) => 210 + 38 * i;
const GUTTER = 2;
const rgb = (h) => [(h >> 16) & 255, (h >> 8) & 255, h & 255];
const hex = ([r, g, b]) => '0x' + ((r << 16) | (g << 8) | b).toString(16).padStart(6, '0');
const distance = (a, b) => Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]);

class Screen {
  constructor(img) { this.img = img; }
  at(vx, vy) { return this.img.pixel(Math.floor(stage(vx)), Math.floor(stage(vy))); }
  expectColour(vx, vy, want, what, tolerance = 6) {
    const got = this.at(vx, vy);
    assert.ok(distance(got, rgb(want)) <= tolerance, `${what} at view (${vx}, ${vy}): ${hex(got)}, want ${hex(rgb(want))}`);
  }
  // Stage-pixel extent of what differs clearly from bg in a view rectangle.
  ink(vx0, vy0, vx1, vy1, bg) {
    let left = Infinity, right = -Infinity, count = 0;
    for (let y = Math.ceil(stage(vy0)); y < Math.floor(stage(vy1)); y++)
      for (let x = Math.ceil(stage(vx0)); x < Math.floor(stage(vx1)); x++) {
        if (distance(this.img.pixel(x, y), rgb(bg)) < 120) continue;
        count++;
        left = Math.min(left, x);
        right = Math.max(right, x + 1);
      }
    return { left, right, count };
  }
}

function expectedInk(font, size, text, fieldX, fieldWidth, align) {
  const m = measure(font, size, text);
  const inner = fieldWidth - 2 * GUTTER;
  const start = fieldX + GUTTER + (align === 'left' ? 0 : align === 'right' ? inner - m.advance : (inner - m.advance) / 2);
  return { left: stage(start + m.inkLeft), right: stage(start + m.inkRight) };
}

function assertInkAt(found, expected, what, tolerance = 1.5) {
  assert.ok(found.count > 0, `${what}: no ink`);
  assert.ok(Math.abs(found.left - expected.left) <= tolerance && Math.abs(found.right - expected.right) <= tolerance,
    `${what}: ink at stage x ${found.left}..${found.right}, want ${expected.left.toFixed(1)}..${expected.right.toFixed(1)}`);
}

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
  const s = new Screen(decodePng(png));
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
