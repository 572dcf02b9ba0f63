// Replays the image texts the real framework sent under Wine (tests/wine/overlay_test.cpp
// writes them as images-replay.json) into the movie in Ruffle: each picture lands where its
// line puts it, at its size; a picture whose line went is gone.
//
//   node images_replay_test.mjs --movie zarvo_menu.gfx --harness harness.swf --replay images-replay.json --out DIR
//
// Exits 77 (skipped) when the replay file is missing: the Wine tests have not run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import pngjs from 'pngjs';
import { Screen } from './screen.mjs';
import { RufflePage, forRuffle } from './ruffle_page.mjs';

const { values: opts } = parseArgs({
  options: { movie: { type: 'string' }, harness: { type: 'string' }, replay: { type: 'string' }, out: { type: 'string' } },
});
for (const k of ['movie', 'harness', 'replay', 'out']) if (!opts[k]) throw new Error(`--${k} is required`);
if (!fs.existsSync(opts.replay)) {
  console.log(`skipped: ${opts.replay} is missing (it is written by the Wine test Overlay.*, ctest wine.entry_points)`);
  process.exit(77);
}
const { images } = JSON.parse(fs.readFileSync(opts.replay, 'utf8'));
fs.mkdirSync(opts.out, { recursive: true });

const BG = [0x40, 0x40, 0x40];
const distance = (a, b) => Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]);
const hex = ([r, g, b]) => '0x' + ((r << 16) | (g << 8) | b).toString(16).padStart(6, '0');

// The pictures the test mod names: a framed badge and a bar, each of one main colour, so
// that the middle of each placed picture tells which one is there.
function framed(width, height, fill, frame) {
  const png = new pngjs.PNG({ width, height });
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const edge = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
      png.data.set([...(edge ? frame : fill), 255], (y * width + x) * 4);
    }
  return pngjs.PNG.sync.write(png);
}
const COLOURS = { 'badge.png': [0xf0, 0x8c, 0x1e], 'bar.png': [0x1e, 0xa0, 0xa0] };
const FRAMES = { 'badge.png': [0xff, 0xff, 0xff], 'bar.png': [0x10, 0x40, 0x40] };
const files = new Map([
  ['/badge.png', { type: 'image/png', body: framed(64, 36, COLOURS['badge.png'], FRAMES['badge.png']) }],
  ['/bar.png', { type: 'image/png', body: framed(172, 8, COLOURS['bar.png'], FRAMES['bar.png']) }],
]);

let page;
before(async () => {
  files.set('/zarvo_menu.gfx', { type: 'application/octet-stream', body: forRuffle(fs.readFileSync(opts.movie)) });
  const log = (text) => { if (text.includes('ERROR')) console.error(`ruffle: ${text}`); };
  page = await RufflePage.open({ harness: fs.readFileSync(opts.harness), files, log });
  await page.loadMovie('/zarvo_menu.gfx');
});
after(async () => { await page?.close(); });

const parse = (text) => (text === '' ? [] : text.split('\n').map((line) => {
  const [source, x, y, w, h] = line.split('\t');
  return { source, x: Number(x), y: Number(y), w: Number(w), h: Number(h) };
}));

test('every text the framework sent shows exactly its pictures', async () => {
  assert.ok(images.length >= 3, `${images.length} texts recorded`);
  let everShown = [];
  for (const [i, text] of images.entries()) {
    const wanted = parse(text);
    everShown = everShown.concat(wanted);
    await page.call('zarvo_images', text);
    // Pictures arrive asynchronously: wait until each is drawn and sized. A picture is where
    // its line puts it and as large: its frame just inside its right edge, the stage just
    // outside, its fill in the middle and near the far corner.
    const checks = (img) => wanted.flatMap((p) => {
      const px = (fx, fy) => img.pixel(Math.floor(p.x + fx), Math.floor(p.y + fy));
      return [
        ['its middle', px(p.w / 2, p.h / 2), COLOURS[p.source]],
        ['near its far corner', px(p.w * 0.9, p.h * 0.6), COLOURS[p.source]],
        ['just inside its right edge', px(p.w - 1, p.h / 2), FRAMES[p.source]],
        ['just inside its top-left corner', px(1, 1), FRAMES[p.source]],
        ['just right of it', px(p.w + 2, p.h / 2), BG],
      ].map(([what, got, want]) => ({ what: `${p.source} ${p.w} x ${p.h} at (${p.x}, ${p.y}), ${what}`, got, want }));
    });
    let img;
    for (let tries = 0; ; tries++) {
      await page.settle(4);
      img = new Screen(await page.screenshot());
      if (checks(img).every((c) => distance(c.got, c.want) <= 8) || tries === 60) break;
    }
    const name = `images-${i}.png`;
    fs.writeFileSync(path.join(opts.out, name), await page.screenshot());
    for (const c of checks(img)) assert.ok(distance(c.got, c.want) <= 8, `${name}: ${c.what}: ${hex(c.got)}, want ${hex(c.want)}`);
    // Pictures of earlier texts that this one does not name are gone.
    for (const p of everShown.filter((q) => !wanted.some((w) => w.source === q.source && w.x === q.x && w.y === q.y))) {
      const centre = img.pixel(Math.floor(p.x + p.w / 2), Math.floor(p.y + p.h / 2));
      assert.ok(distance(centre, BG) <= 8, `${name}: ${p.source} should be gone: ${hex(centre)}`);
    }
  }
});
