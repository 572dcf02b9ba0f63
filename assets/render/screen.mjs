// What both render tests read screenshots with: the menu's geometry and colours, pixels at
// view coordinates, the extent of ink, and where the embedded fonts put a text. PNG files are
// read and written by pngjs.
//
// The menu is laid out in view units; the view is scaled by 1.5 and placed at (-36, -36),
// so a view coordinate v lands on stage pixel v * 1.5 - 36. The harness's stage is 0x404040.
import assert from 'node:assert/strict';
import pngjs from 'pngjs';
import { measure } from './gfx_fonts.mjs';

const { PNG } = pngjs;

export const stage = (v) => v * 1.5 - 36;
export const BG = 0x404040;
export const BANNER = 0x1b4f8a;
export const BLACK = 0x000000;
export const ROW = 0x1a1a1a; // black at alpha 0.6 over the stage colour
export const HIGHLIGHT = 0xf0f0f0;
export const TEXT = 0xf0f0f0;
export const TEXT_DARK = 0x101010;
export const SUB_TEXT = 0x8fb4e0;
export const CHECK_BG = 0x202020;
export const BAR_TOP = 172;
export const rowTop = (i) => 210 + 38 * i;
export const GUTTER = 2; // text field inset, view units

export const rgb = (h) => [(h >> 16) & 255, (h >> 8) & 255, h & 255];
export const hex = ([r, g, b]) => '0x' + ((r << 16) | (g << 8) | b).toString(16).padStart(6, '0');
export const distance = (a, b) => Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]);

// A width x height picture from its RGBA bytes, row by row, as a PNG file.
export function rgbaPng(width, height, rgba) {
  const png = new PNG({ width, height });
  png.data.set(rgba);
  return PNG.sync.write(png);
}

// A width x height picture of one RGBA colour, as a PNG file.
export function solidPng(width, height, [r, g, b, a]) {
  const png = new PNG({ width, height });
  for (let i = 0; i < width * height; i++) png.data.set([r, g, b, a], i * 4);
  return PNG.sync.write(png);
}

export class Screen {
  // png: a screenshot's PNG file.
  constructor(png) {
    const { width, height, data } = PNG.sync.read(png);
    this.width = width;
    this.height = height;
    this.data = data;
  }

  // Colour at stage pixel (x, y).
  pixel(x, y) {
    const i = (Math.round(y) * this.width + Math.round(x)) * 4;
    return [this.data[i], this.data[i + 1], this.data[i + 2]];
  }

  // Colour at view coordinates (vx, vy).
  at(vx, vy) { return this.pixel(Math.floor(stage(vx)), Math.floor(stage(vy))); }

  expectColour(vx, vy, want, what, tolerance = 6) {
    const got = this.at(vx, vy);
    assert.ok(distance(got, rgb(want)) <= tolerance, `${what} at view (${vx}, ${vy}): ${hex(got)}, want ${hex(rgb(want))}`);
  }

  // Stage-pixel extent of everything in a view rectangle that differs clearly from bg.
  ink(vx0, vy0, vx1, vy1, bg) {
    let left = Infinity, right = -Infinity, count = 0, darkest = 765, brightest = 0;
    for (let y = Math.ceil(stage(vy0)); y < Math.floor(stage(vy1)); y++) {
      for (let x = Math.ceil(stage(vx0)); x < Math.floor(stage(vx1)); x++) {
        const p = this.pixel(x, y);
        if (distance(p, rgb(bg)) < 120) continue;
        count++;
        left = Math.min(left, x);
        right = Math.max(right, x + 1);
        darkest = Math.min(darkest, p[0] + p[1] + p[2]);
        brightest = Math.max(brightest, p[0] + p[1] + p[2]);
      }
    }
    return { left, right, count, darkest, brightest };
  }
}

// Where a single-line field with the given alignment puts the ink of text, in stage pixels.
export function expectedInk(font, size, text, fieldX, fieldWidth, align) {
  const m = measure(font, size, text);
  const inner = fieldWidth - 2 * GUTTER;
  const start = fieldX + GUTTER + (align === 'left' ? 0 : align === 'right' ? inner - m.advance : (inner - m.advance) / 2);
  return { left: stage(start + m.inkLeft), right: stage(start + m.inkRight) };
}

export function assertInkAt(found, expected, what, tolerance = 1.5) {
  assert.ok(found.count > 0, `${what}: no ink`);
  assert.ok(Math.abs(found.left - expected.left) <= tolerance && Math.abs(found.right - expected.right) <= tolerance,
    `${what}: ink spans stage x ${found.left}..${found.right}, the embedded font puts it at ` +
    `${expected.left.toFixed(1)}..${expected.right.toFixed(1)} (misplaced, or not drawn with the embedded font)`);
}
