// Render tests of the menu movie: Ruffle draws it in headless Chromium, driven through the
// harness movie, and the tests read pixels of screenshots at known places.
//
//   node render_test.mjs --movie zarvo_menu.gfx --harness harness.swf --out DIR
// Geometry and colours: screen.mjs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { loadFonts, measure, linePitch } from './gfx_fonts.mjs';
import { RufflePage, ORIGIN, forRuffle } from './ruffle_page.mjs';
import {
  BANNER, BAR_TOP, BG, BLACK, CHECK_BG, HIGHLIGHT, ROW, SUB_TEXT, TEXT, TEXT_DARK,
  Screen, assertInkAt, distance, expectedInk, hex, rgb, rowTop, solidPng,
} from './screen.mjs';

const { values: opts } = parseArgs({ options: { movie: { type: 'string' }, harness: { type: 'string' }, out: { type: 'string' } } });
for (const k of ['movie', 'harness', 'out']) if (!opts[k]) throw new Error(`--${k} is required`);

const movie = fs.readFileSync(opts.movie);
const fonts = loadFonts(movie);
const REGULAR = fonts.get('DejaVu Sans');
const BOLD = fonts.get('DejaVu Sans Bold');
fs.rmSync(opts.out, { recursive: true, force: true });
fs.mkdirSync(opts.out, { recursive: true });

// --- the page ------------------------------------------------------------------------------
let page;
let shotCount = 0;

const pictures = {
  '/pictures/red.png': solidPng(4, 4, [255, 0, 0, 255]),
  '/pictures/green.png': solidPng(4, 4, [0, 255, 0, 255]),
  '/pictures/blue-half.png': solidPng(4, 4, [0, 0, 255, 128]),
};

before(async () => {
  const files = new Map([['/zarvo_menu.gfx', { type: 'application/octet-stream', body: forRuffle(movie) }]]);
  for (const [p, body] of Object.entries(pictures)) files.set(p, { type: 'image/png', body });
  // Ruffle reports ActionScript errors on the console; show them beside any failure.
  const log = (text) => { if (text.includes('ERROR')) console.error(`ruffle: ${text}`); };
  page = await RufflePage.open({ harness: fs.readFileSync(opts.harness), files, log });
  await page.loadMovie('/zarvo_menu.gfx');
});

after(async () => {
  await page?.close();
});

// Screenshot after the player has drawn the latest calls; saved when given a name.
async function shot(name) {
  await page.settle();
  const png = await page.screenshot();
  if (name) fs.writeFileSync(path.join(opts.out, `${String(++shotCount).padStart(2, '0')}-${name}.png`), png);
  return new Screen(png);
}

const labelInk = (screen, i, bg) => screen.ink(84, rowTop(i) + 3, 360, rowTop(i) + 35, bg);
// Up to the check box's left edge, or across the whole detail field.
const detailInk = (screen, i, bg, right = 510) => screen.ink(320, rowTop(i) + 3, right, rowTop(i) + 35, bg);

function show({ title = 'Options', search = null, counter = '1/1', rows = 'a\tRow\tvalue', highlight = -1, description = '' } = {}) {
  return page.call('zarvo_set', title, search, counter, rows, highlight, description);
}

const rowsOf = (n) => Array.from({ length: n }, (_, i) => `a\tRow ${i}\t${i}`).join('\n');

// --- tests ---------------------------------------------------------------------------------
test('the panel starts hidden', async () => {
  const s = await shot('start-hidden');
  s.expectColour(76, 76, BG, 'banner area before any call');
});

test('panel: banner, bar, rows, check boxes and their colours', async () => {
  await show({
    title: 'Options',
    counter: '2/4',
    rows: '0\tOff toggle\t\n1\tOn toggle\t\na\tButton\tValue\ns\tSelect\tignored',
    highlight: 1,
  });
  const s = await shot('panel');
  s.expectColour(76, 76, BANNER, 'banner');
  s.expectColour(76, BAR_TOP + 2, BLACK, 'bar');
  s.expectColour(76, rowTop(0) + 19, ROW, 'row 0');
  s.expectColour(76, rowTop(1) + 19, HIGHLIGHT, 'highlighted row 1');
  s.expectColour(76, rowTop(2) + 19, ROW, 'row 2');
  s.expectColour(76, rowTop(3) + 19, ROW, 'row 3');
  s.expectColour(76, rowTop(4) + 10, BG, 'below the last row (no description)');
  s.expectColour(530, rowTop(0) + 19, BG, 'right of the panel');

  // Toggle "0", not highlighted: ring in the text colour, dark inside, no mark.
  s.expectColour(490.5, rowTop(0) + 19, TEXT, 'off box ring');
  s.expectColour(493.5, rowTop(0) + 19, CHECK_BG, 'off box inside');
  s.expectColour(500, rowTop(0) + 19, CHECK_BG, 'off box centre');
  // Toggle "1", highlighted: ring and mark in the dark text colour, light inside.
  s.expectColour(490.5, rowTop(1) + 19, TEXT_DARK, 'on box ring');
  s.expectColour(493.5, rowTop(1) + 19, HIGHLIGHT, 'on box inside');
  s.expectColour(500, rowTop(1) + 19, TEXT_DARK, 'on box mark');
  assert.equal(detailInk(s, 0, ROW, 489).count, 0, 'a toggle row shows no value text');

  // Text colours: light on normal rows, dark on the highlighted one.
  assertInkAt(labelInk(s, 0, ROW), expectedInk(REGULAR, 19, 'Off toggle', 84, 276, 'left'), 'label of row 0');
  assert.ok(labelInk(s, 0, ROW).brightest > 3 * 0xc0, 'row 0 label is light');
  const lit = labelInk(s, 1, HIGHLIGHT);
  assertInkAt(lit, expectedInk(REGULAR, 19, 'On toggle', 84, 276, 'left'), 'label of the highlighted row');
  assert.ok(lit.darkest < 3 * 0x40, 'highlighted label is dark');

  // A button shows its value, right-aligned; a select row shows the arrow instead of its value.
  assertInkAt(detailInk(s, 2, ROW), expectedInk(REGULAR, 19, 'Value', 320, 190, 'right'), 'button value');
  assertInkAt(detailInk(s, 3, ROW), expectedInk(REGULAR, 19, '\u203a', 320, 190, 'right'), 'select arrow');

  // Bar: no search field (null) leaves the left side empty; the counter is right-aligned.
  assert.equal(s.ink(84, BAR_TOP + 2, 400, BAR_TOP + 36, BLACK).count, 0, 'null search shows nothing');
  const counter = s.ink(420, BAR_TOP + 2, 510, BAR_TOP + 36, BLACK);
  assertInkAt(counter, expectedInk(REGULAR, 18, '2/4', 420, 90, 'right'), 'counter');
  const subText = rgb(SUB_TEXT).reduce((a, b) => a + b);
  assert.ok(Math.abs(counter.brightest - subText) <= 24, `counter in the bar text colour (brightest ${counter.brightest}, want ${subText})`);

  // Title: bold, centred in the banner.
  assertInkAt(s.ink(72, 97, 522, 151, BANNER), expectedInk(BOLD, 40, 'Options', 72, 450, 'center'), 'title');
});

test('text is drawn with the embedded fonts', async () => {
  // Wide letters make a substituted face obvious: these widths are DejaVu's.
  await show({ title: 'WWWW mmmm', rows: 'a\tWWWW mmmm MMMM\t' });
  const s = await shot('embedded-fonts');
  assertInkAt(s.ink(72, 97, 522, 151, BANNER), expectedInk(BOLD, 40, 'WWWW mmmm', 72, 450, 'center'), 'bold title');
  assertInkAt(labelInk(s, 0, ROW), expectedInk(REGULAR, 19, 'WWWW mmmm MMMM', 84, 276, 'left'), 'regular label');
  const bold = measure(BOLD, 40, 'WWWW mmmm').advance, regular = measure(REGULAR, 40, 'WWWW mmmm').advance;
  assert.ok(bold > regular * 1.05, 'the two embedded faces differ in width, so the check tells them apart');
});

test('rows text with 12 lines shows only the first 10', async () => {
  await show({ rows: rowsOf(12) });
  const s = await shot('twelve-rows');
  for (let i = 0; i < 10; i++) s.expectColour(76, rowTop(i) + 19, ROW, `row ${i}`);
  s.expectColour(76, rowTop(10) + 19, BG, 'row 10');
  s.expectColour(76, rowTop(11) + 19, BG, 'row 11');
  assertInkAt(labelInk(s, 9, ROW), expectedInk(REGULAR, 19, 'Row 9', 84, 276, 'left'), 'label of row 9');
});

for (const [highlight, rows] of [[-1, 2], [3, 2], [10, 12]]) {
  test(`highlight ${highlight} with ${rows} rows highlights none`, async () => {
    await show({ rows: rowsOf(rows), highlight });
    const s = await shot(`highlight-${highlight}-of-${rows}`);
    for (let i = 0; i < Math.min(rows, 10); i++) s.expectColour(76, rowTop(i) + 19, ROW, `row ${i}`);
  });
}

for (const [search, shown] of [['', 'Search: _'], ['fast car', 'Search: fast car_']]) {
  test(`search ${JSON.stringify(search)} shows ${JSON.stringify(shown)}`, async () => {
    await show({ search });
    const s = await shot(`search-${search.length}`);
    assertInkAt(s.ink(84, BAR_TOP + 2, 420, BAR_TOP + 36, BLACK), expectedInk(REGULAR, 18, shown, 84, 336, 'left'), 'search text');
  });
}

test('characters outside the embedded glyph set do not show', async () => {
  await show({ rows: 'a\tA\u4e2d\u0416\u2603B\t' });
  const s = await shot('missing-glyphs');
  assertInkAt(labelInk(s, 0, ROW), expectedInk(REGULAR, 19, 'AB', 84, 276, 'left'), 'label "A…B" drawn as "AB"');
});

for (const rows of ['', null]) {
  test(`rows ${JSON.stringify(rows)} show "No matches"`, async () => {
    await show({ rows: rowsOf(3) }); // leave row fields behind that must go
    await show({ rows });
    const s = await shot(`no-matches-${rows === null ? 'null' : 'empty'}`);
    s.expectColour(76, rowTop(0) + 19, ROW, 'the "No matches" row');
    s.expectColour(76, rowTop(1) + 19, BG, 'below it');
    assertInkAt(s.ink(84, rowTop(0) + 3, 510, rowTop(0) + 35, ROW),
      expectedInk(REGULAR, 19, 'No matches', 84, 426, 'left'), '"No matches"');
  });
}

// Description block: 4 units of gap-and-separator after the rows, then the text block.
function blockBottom(s, top) {
  for (let vy = top; vy < 700; vy += 0.5) if (distance(s.at(76, vy), rgb(BG)) <= 6) return vy;
  return Infinity;
}

test('a description adds a separator and a block that grows with its text', async () => {
  const end = rowTop(1);
  await show({ description: 'One short line.' });
  const one = await shot('description-short');
  one.expectColour(76, end + 1, BG, 'gap above the separator');
  one.expectColour(76, end + 6, BANNER, 'separator');
  one.expectColour(76, end + 10, ROW, 'description block');
  const shortBottom = blockBottom(one, end + 8);

  const long = 'A description long enough to wrap: it goes on and on about the option, what it changes, ' +
    'when it applies and why anyone would want it, until it needs several lines.';
  await show({ description: long });
  const many = await shot('description-long');
  const longBottom = blockBottom(many, end + 8);
  const pitch = linePitch(REGULAR, 17);
  const extraLines = (longBottom - shortBottom) / pitch;
  assert.ok(extraLines > 1.8 && Number.isFinite(longBottom), `long description adds ${extraLines.toFixed(2)} lines`);
  assert.ok(Math.abs(extraLines - Math.round(extraLines)) < 0.25, `block grows by whole lines (${extraLines.toFixed(2)})`);
  assert.ok(shortBottom - (end + 8) >= 14 + 17, 'the one-line block holds the line and 14 units of padding');
});

for (const description of [null, '']) {
  test(`description ${JSON.stringify(description)} hides the description area`, async () => {
    await show({ description: 'Left over from the last call.' });
    await show({ description });
    const s = await shot(`description-${description === null ? 'null' : 'empty'}`);
    const end = rowTop(1);
    s.expectColour(76, end + 6, BG, 'no separator');
    assert.equal(s.ink(72, end, 522, end + 80, BG).count, 0, 'no description text or block');
  });
}

test('zarvo_hide hides the panel and zarvo_set shows it again', async () => {
  await show();
  await page.call('zarvo_hide');
  const hidden = await shot('hidden');
  hidden.expectColour(76, 76, BG, 'banner after zarvo_hide');
  hidden.expectColour(76, rowTop(0) + 19, BG, 'row after zarvo_hide');
  await show();
  const again = await shot('shown-again');
  again.expectColour(76, 76, BANNER, 'banner after zarvo_set');
});

test('pictures: keyed by line, sized on load, under the panel', async () => {
  await show();
  const red = (x, y, w, h) => `${ORIGIN}/pictures/red.png\t${x}\t${y}\t${w}\t${h}`;
  const half = `${ORIGIN}/pictures/blue-half.png\t1000\t500\t200\t100`;
  const fourParts = `${ORIGIN}/pictures/green.png\t1000\t300\t200`;
  const underPanel = red(80, 80, 100, 50);
  await page.call('zarvo_images', [red(1000, 100, 200, 100), fourParts, half, half, underPanel].join('\n'));

  // Pictures arrive asynchronously: wait for the red one, then a few frames for the rest.
  let s;
  for (let i = 0; ; i++) {
    s = await shot();
    if (distance(s.pixel(1100, 150), [255, 0, 0]) <= 6) break;
    if (i === 100) throw new Error('picture never appeared');
  }
  await page.settle(6);
  s = await shot('pictures');
  const at = (x, y) => s.pixel(x, y);
  const near = (p, want, what) => assert.ok(distance(p, want) <= 8, `${what}: ${hex(p)}, want ${hex(want)}`);
  near(at(1001, 101), [255, 0, 0], 'red picture, top-left corner');
  near(at(1198, 198), [255, 0, 0], 'red picture, bottom-right corner (scaled to 200 x 100)');
  near(at(1202, 150), rgb(BG), 'right of the red picture');
  near(at(1100, 202), rgb(BG), 'below the red picture');
  near(at(1100, 350), rgb(BG), 'line with four parts shows nothing');
  // One half-transparent picture over the stage colour leaves half of its red and green
  // (0x20); two stacked copies would leave a quarter (0x10). Blue depends on how the
  // renderer treats the picture's alpha, so only red and green are read.
  const layers = (p, what) => assert.ok(Math.abs(p[0] - 32) <= 4 && Math.abs(p[1] - 32) <= 4, `${what}: ${hex(p)}, want red and green 0x20`);
  layers(at(1100, 550), 'two identical lines, one picture');
  near(at(120, 100), rgb(BANNER), 'the panel lies above pictures');

  // Changing a line replaces its picture; dropped lines go.
  await page.call('zarvo_images', [red(1300, 100, 200, 100), half].join('\n'));
  await page.settle(10);
  const moved = await shot('pictures-moved');
  near(moved.pixel(1100, 150), rgb(BG), 'old place of the changed picture');
  near(moved.pixel(1400, 150), [255, 0, 0], 'new place');
  layers(moved.pixel(1100, 550), 'unchanged picture stays');

  for (const lines of ['', null]) {
    await page.call('zarvo_images', lines);
    const none = await shot(`pictures-cleared-${lines === null ? 'null' : 'empty'}`);
    near(none.pixel(1400, 150), rgb(BG), `after zarvo_images(${JSON.stringify(lines)})`);
    near(none.pixel(1100, 550), rgb(BG), `after zarvo_images(${JSON.stringify(lines)})`);
  }
});
