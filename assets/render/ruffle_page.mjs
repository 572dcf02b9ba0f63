// One headless Chromium with Ruffle and the harness movie, serving everything from memory
// under a made-up origin (requests are answered by the page's router, nothing goes out).
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ORIGIN = 'http://zarvo.test';
const STAGE = { width: 1920, height: 1080 };

function findOnPath(names) {
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  throw new Error(`none of ${names.join(', ')} found on PATH`);
}

// Ruffle takes a movie's ActionScript version from its first tag only, and treats anything
// whose first tag is not FileAttributes as an ActionScript 1/2 movie. A GFx file starts with
// the exporter information, so the copy Ruffle gets has the first two tags swapped; every
// other byte is the file as built.
export function forRuffle(gfx) {
  const nbits = gfx[8] >> 3;
  const first = 8 + Math.ceil((5 + 4 * nbits) / 8) + 4;
  const tagAt = (pos) => {
    const head = gfx.readUInt16LE(pos);
    const len = head & 0x3f;
    return { code: head >> 6, size: len === 0x3f ? 6 + gfx.readUInt32LE(pos + 2) : 2 + len };
  };
  const a = tagAt(first), b = tagAt(first + a.size);
  if (a.code !== 1000 || b.code !== 69) throw new Error(`movie starts with tags ${a.code}, ${b.code}; expected 1000, 69`);
  return Buffer.concat([
    gfx.subarray(0, first),
    gfx.subarray(first + a.size, first + a.size + b.size),
    gfx.subarray(first, first + a.size),
    gfx.subarray(first + a.size + b.size),
  ]);
}

const PAGE = `<!doctype html>
<html><body style="margin:0;overflow:hidden">
<script>
window.RufflePlayer = { config: {
  autoplay: "on", unmuteOverlay: "hidden", splashScreen: false, preferredRenderer: "canvas",
  letterbox: "off", contextMenu: "off", allowScriptAccess: true, logLevel: "warn",
  publicPath: "/ruffle/", warnOnUnsupportedContent: false } };
</script>
<script src="/ruffle/ruffle.js"></script>
<script>
  const player = window.RufflePlayer.newest().createPlayer();
  player.style.width = "${STAGE.width}px";
  player.style.height = "${STAGE.height}px";
  player.style.display = "block";
  document.body.appendChild(player);
  player.ruffle().load({ url: "/harness.swf" });
  window.player = player;
</script>
</body></html>`;

export class RufflePage {
  // files: map from path under ORIGIN to { body: Buffer, type: string }.
  static async open({ harness, files, log }) {
    const ruffleDir = path.join(here, 'node_modules', '@ruffle-rs', 'ruffle');
    if (!fs.existsSync(path.join(ruffleDir, 'ruffle.js')))
      throw new Error(`${ruffleDir} missing: run assets/setup-deps.sh (npm ci in assets/render)`);
    const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zarvo-render-'));
    const asRoot = process.getuid?.() === 0;
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'];
    if (asRoot) args.push('--no-sandbox');
    let context;
    try {
      context = await chromium.launchPersistentContext(userDataDir, {
        executablePath: findOnPath(['chromium', 'chromium-browser']),
        headless: true,
        chromiumSandbox: !asRoot,
        args,
        viewport: STAGE,
        deviceScaleFactor: 1,
      });
    } catch (e) {
      fs.rmSync(userDataDir, { recursive: true, force: true });
      throw e;
    }
    const page = new RufflePage(context, userDataDir);
    try {
      await context.route(`${ORIGIN}/**`, (route) => {
        const url = new URL(route.request().url());
        const served = page.serve(url.pathname, { harness, files, ruffleDir });
        return served ? route.fulfill({ status: 200, contentType: served.type, body: served.body }) : route.fulfill({ status: 404 });
      });
      page.page = context.pages()[0] ?? (await context.newPage());
      if (log) page.page.on('console', (m) => log(m.text()));
      await page.page.goto(`${ORIGIN}/`);
      await page.page.waitForFunction(() => typeof window.player?.harnessStatus === 'function', null, { timeout: 30000 });
    } catch (e) {
      await page.close();
      throw e;
    }
    return page;
  }

  constructor(context, userDataDir) {
    this.context = context;
    this.userDataDir = userDataDir;
  }

  serve(pathname, { harness, files, ruffleDir }) {
    if (pathname === '/') return { type: 'text/html', body: PAGE };
    if (pathname === '/harness.swf') return { type: 'application/x-shockwave-flash', body: harness };
    if (pathname.startsWith('/ruffle/')) {
      const file = path.join(ruffleDir, path.basename(pathname));
      if (!fs.existsSync(file)) return null;
      const type = file.endsWith('.wasm') ? 'application/wasm' : file.endsWith('.js') ? 'text/javascript' : 'application/octet-stream';
      return { type, body: fs.readFileSync(file) };
    }
    return files.get(pathname) ?? null;
  }

  evaluate(fn, arg) { return this.page.evaluate(fn, arg); }

  async loadMovie(pathname) {
    await this.evaluate((url) => window.player.harnessLoad(url), pathname);
    const deadline = Date.now() + 20000;
    for (;;) {
      const status = await this.evaluate(() => window.player.harnessStatus());
      if (status === 'ready') return;
      if (status.startsWith('error')) throw new Error(`menu movie: ${status}`);
      if (Date.now() > deadline) throw new Error(`menu movie not ready: ${status}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  // Calls a root function of the menu movie; each one answers true.
  async call(name, ...args) {
    const result = await this.evaluate(([n, a]) => window.player.harnessCall(n, a), [name, args]);
    if (result !== true) throw new Error(`${name}: returned ${JSON.stringify(result)}`);
  }

  // Waits until the player has run (and drawn) a few more frames.
  async settle(frames = 3) {
    const start = await this.evaluate(() => window.player.harnessFrames());
    await this.page.waitForFunction((n) => window.player.harnessFrames() >= n, start + frames, { polling: 16, timeout: 10000 });
  }

  screenshot() {
    return this.page.screenshot({ clip: { x: 0, y: 0, ...STAGE } });
  }

  async close() {
    try {
      await this.context.close();
    } finally {
      fs.rmSync(this.userDataDir, { recursive: true, force: true });
    }
  }
}
