// Font metrics read from the menu movie's own DefineFont3 tags, so the render tests can
// tell where text drawn with the embedded fonts must put ink. A player that substitutes
// a device font draws other widths.
const EM = 1024 * 20; // DefineFont3 units per em

class Bits {
  constructor(buf, pos) { this.buf = buf; this.pos = pos; this.bit = 0; }
  read(n) {
    let v = 0;
    for (let i = 0; i < n; i++) {
      const byte = this.buf[this.pos + (this.bit >> 3)];
      v = (v << 1) | ((byte >> (7 - (this.bit & 7))) & 1);
      this.bit++;
    }
    return v;
  }
  signed(n) {
    if (n === 0) return 0;
    const v = this.read(n);
    return v & (1 << (n - 1)) ? v - (1 << n) : v;
  }
  end() { return this.pos + ((this.bit + 7) >> 3); }
}

function tags(file) {
  const nbits = file[8] >> 3;
  let pos = 8 + Math.ceil((5 + 4 * nbits) / 8) + 4;
  const out = [];
  while (pos < file.length) {
    const head = file.readUInt16LE(pos);
    let len = head & 0x3f, start = pos + 2;
    if (len === 0x3f) { len = file.readUInt32LE(pos + 2); start = pos + 6; }
    out.push({ code: head >> 6, body: file.subarray(start, start + len) });
    pos = start + len;
    if (head >> 6 === 0) break;
  }
  return out;
}

// Horizontal extent of a glyph outline (a SHAPE), from its points and the true extremes
// of its quadratic curves. The font's own bounds table is not used: Haxe writes it empty.
function shapeExtent(body, pos) {
  const bits = new Bits(body, pos);
  const fillBits = bits.read(4), lineBits = bits.read(4);
  let x = 0, xMin = Infinity, xMax = -Infinity;
  const see = (v) => { xMin = Math.min(xMin, v); xMax = Math.max(xMax, v); };
  for (;;) {
    if (bits.read(1) === 0) {
      const flags = bits.read(5);
      if (flags === 0) break; // end of shape
      if (flags & 0x01) { const n = bits.read(5); x = bits.signed(n); bits.signed(n); }
      if (flags & 0x02) bits.read(fillBits);
      if (flags & 0x04) bits.read(fillBits);
      if (flags & 0x08) bits.read(lineBits);
      if (flags & 0x10) throw new Error('glyph outline with new styles');
    } else if (bits.read(1) === 1) { // straight edge
      const n = bits.read(4) + 2;
      let dx = 0;
      if (bits.read(1) === 1) { dx = bits.signed(n); bits.signed(n); }
      else if (bits.read(1) === 0) dx = bits.signed(n);
      else bits.signed(n);
      see(x); x += dx; see(x);
    } else { // quadratic curve
      const n = bits.read(4) + 2;
      const cx = x + bits.signed(n); bits.signed(n);
      const ax = cx + bits.signed(n); bits.signed(n);
      see(x); see(ax);
      const denom = x - 2 * cx + ax, t = denom === 0 ? -1 : (x - cx) / denom;
      if (t > 0 && t < 1) see((1 - t) * (1 - t) * x + 2 * t * (1 - t) * cx + t * t * ax);
      x = ax;
    }
  }
  return { xMin, xMax };
}

function readFont(body) {
  const flags = body[2];
  const wideOffsets = flags & 0x08, wideCodes = flags & 0x04;
  if (!(flags & 0x80)) throw new Error('font without layout');
  const nameLen = body[4];
  const name = body.toString('latin1', 5, 5 + nameLen).replace(/\0+$/, '');
  let pos = 5 + nameLen;
  const count = body.readUInt16LE(pos);
  pos += 2;
  const tableStart = pos;
  const offset = (i) => (wideOffsets ? body.readUInt32LE(tableStart + 4 * i) : body.readUInt16LE(tableStart + 2 * i));
  const bounds = [];
  for (let i = 0; i < count; i++) bounds.push(shapeExtent(body, tableStart + offset(i)));
  pos = tableStart + offset(count); // the code table offset follows the glyph offsets
  const glyphs = new Map(); // char code -> glyph index
  for (let i = 0; i < count; i++) {
    glyphs.set(wideCodes ? body.readUInt16LE(pos) : body[pos], i);
    pos += wideCodes ? 2 : 1;
  }
  const ascent = body.readUInt16LE(pos), descent = body.readUInt16LE(pos + 2);
  pos += 6; // and leading
  const advances = [];
  for (let i = 0; i < count; i++, pos += 2) advances.push(body.readInt16LE(pos));
  return { name, glyphs, advances, bounds, ascent, descent };
}

export function loadFonts(file) {
  const fonts = new Map();
  for (const t of tags(file)) {
    if (t.code === 75) {
      const f = readFont(t.body);
      fonts.set(f.name, f);
    }
  }
  return fonts;
}

// Horizontal extent of one line of text in pixels at the given size, relative to the pen's
// start: { advance, inkLeft, inkRight }. Characters without a glyph are skipped.
// No kerning: text fields apply none unless asked to.
// Distance between the baselines of two lines of text at the given size, in pixels.
export const linePitch = (font, size) => ((font.ascent + font.descent) * size) / EM;

export function measure(font, size, text) {
  let pen = 0, inkLeft = Infinity, inkRight = -Infinity;
  for (const ch of text) {
    const g = font.glyphs.get(ch.codePointAt(0));
    if (g === undefined) continue;
    const b = font.bounds[g];
    if (b.xMax > b.xMin) {
      inkLeft = Math.min(inkLeft, pen + b.xMin);
      inkRight = Math.max(inkRight, pen + b.xMax);
    }
    pen += font.advances[g];
  }
  const px = (v) => (v * size) / EM;
  return { advance: px(pen), inkLeft: px(inkLeft), inkRight: px(inkRight) };
}
