// The web page in headless Chromium: a live run with sound, fixed-step frames against the native
// build's shots, and the page's answers to a missing module, missing WebAssembly and refused sound.
// Usage: node web.test.mjs SITE_DIR NATIVE_HALVORA   (exits non-zero on the first failed check)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const [siteDir, nativeExe] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!siteDir || !nativeExe) {
  console.error('usage: node web.test.mjs SITE_DIR NATIVE_HALVORA');
  process.exit(2);
}

const kChooserWidth = 300;                    // the chooser's picture, before its scale
const kStartCentre = { x: 200 + 75 / 2, y: 137 + 34 / 2 };
const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// The site under /site/, and the same site without its module under /nomodule/.
function serve() {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const m = /^\/(site|nomodule)\/([\w.-]*)$/.exec(url.pathname);
    const name = m ? m[2] || 'index.html' : null;
    const file = name && path.join(siteDir, name);
    if (!m || (m[1] === 'nomodule' && name === 'wenmoor.it') || !fs.existsSync(file)) {
      response.writeHead(404).end('not found');
      return;
    }
    response.writeHead(200, { 'Content-Type': kTypes[path.extname(name)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// 8-bit RGB or RGBA, not interlaced (what the native --shot writes): returns RGB bytes.
function readPngRgb(file) {
  const data = fs.readFileSync(file);
  let width = 0, height = 0, channels = 0;
  const idat = [];
  for (let at = 8; at < data.length;) {
    const length = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0) throw new Error(`${file}: unexpected PNG layout`);
      channels = body[9] === 2 ? 3 : 4;
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      pixels[y * stride + x] = (line[x] + predictor) & 255;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) pixels.copy(rgb, i * 3, i * channels, i * channels + 3);
  return { width, height, rgb };
}

function check(condition, what) {
  if (!condition) throw new Error(what);
  console.log(`ok - ${what}`);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A fresh page that records console errors and uncaught exceptions.
async function openPage(browser, url, beforeLoad) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 768 });
  const errors = [];
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', (error) => errors.push(error.message));
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  await page.goto(url);
  return { page, errors };
}

const state = (page) => page.evaluate(() => ({ ...window.halvora, shots: undefined, shotRequests: undefined }));

async function waitFor(page, predicate, what, timeoutMs) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const s = await state(page);
    if (predicate(s)) return s;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what} (page: ${JSON.stringify(s)})`);
    await sleep(100);
  }
}

// The chooser: a 3:2 canvas (300 x 200 times its scale) with its picture drawn.
async function waitForChooser(page) {
  await page.waitForFunction(() => {
    const c = document.getElementById('canvas');
    if (c.height < 200 || c.width * 2 !== c.height * 3) return false;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    return d.some((v, i) => i % 4 !== 3 && v !== 0);
  }, { timeout: 60000 });
}

// Live: the chooser, START by mouse, the song clock against the wall clock, a picture, running sound.
async function liveRun(browser, base) {
  const { page, errors } = await openPage(browser, `${base}/site/`);
  await waitForChooser(page);
  const box = await page.evaluate((kChooserWidth) => {
    const c = document.getElementById('canvas');
    const r = c.getBoundingClientRect();
    return { left: r.left, top: r.top, scale: r.width / kChooserWidth };
  }, kChooserWidth);
  await page.mouse.click(box.left + kStartCentre.x * box.scale, box.top + kStartCentre.y * box.scale);
  const first = await waitFor(page, (s) => s.state === 'playing' && s.timeMs > 0, 'the show to play', 60000);
  const wallStart = Date.now();
  await sleep(4000);
  const later = await state(page);
  const wallMs = Date.now() - wallStart;
  const songMs = later.timeMs - first.timeMs;
  check(Math.abs(songMs - wallMs) < 0.15 * wallMs, `song time advanced with the wall clock (${songMs} ms in ${wallMs} ms)`);
  check(later.audio === 'running', `the Web Audio context is running (${later.audio})`);
  const lit = await page.evaluate(() => {
    const c = document.getElementById('canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) ++n;
    return { lit: n, size: c.width * c.height };
  });
  check(lit.size === 640 * 480 && lit.lit > lit.size / 100, `the 640x480 canvas is not black (${lit.lit} lit pixels)`);
  console.log(`# browser at 640x480: ${later.frameMs.toFixed(2)} ms per frame (drawing ${later.frameDrawMs.toFixed(2)} ms, the rest presenting), ` +
    `${later.fps.toFixed(1)} frames per second`);
  // Full screen on a double click: the picture fills the screen, aspect kept, and the show goes on.
  const centre = await page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  await page.mouse.click(centre.x, centre.y, { clickCount: 2 });
  await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 10000 });
  const full = await page.evaluate(() => ({
    element: document.fullscreenElement.id, frames: window.halvora.frames,
    width: document.getElementById('canvas').getBoundingClientRect().width, screen: window.innerWidth,
  }));
  await sleep(500);
  check(full.element === 'stage' && full.width === full.screen && (await state(page)).frames > full.frames,
    `full screen on a double click (${full.width} px wide on a ${full.screen} px screen)`);
  await page.evaluate(() => document.exitFullscreen());
  await page.keyboard.press('Escape');
  await waitFor(page, (s) => s.state === 'ended', 'Escape to end the show', 10000);
  check(errors.length === 0, `no console errors (${errors.join(' | ')})`);
  await page.close();
}

// The chooser by keyboard: to the resolution pair, down to 320x240, Enter starts at that size.
async function keyboardChooser(browser, base) {
  const { page, errors } = await openPage(browser, `${base}/site/`);
  await waitForChooser(page);
  for (const key of ['ArrowLeft', 'ArrowDown', 'Enter']) await page.keyboard.press(key);
  await waitFor(page, (s) => s.state === 'playing', 'the show to play', 60000);
  const size = await page.evaluate(() => [document.getElementById('canvas').width, document.getElementById('canvas').height]);
  check(size[0] === 320 && size[1] === 240, `keyboard chooser: 320x240 chosen with the arrows, started with Enter (${size})`);
  check(errors.length === 0, `no console errors (${errors.join(' | ')})`);
  await page.close();
}

// Fixed step: the canvas at each shot position equals the native build's --shot, byte for byte.
async function fixedStepRun(browser, base, mode, depth, start, shots) {
  const query = `fps=60&start=${start}&no-dialog&mode=${mode}&depth=${depth}` + shots.map((s) => `&shot=${s}`).join('');
  const { page, errors } = await openPage(browser, `${base}/site/?${query}`);
  await waitFor(page, (s) => s.state === 'ended' || s.state === 'error' ||
    shots.every((name) => s.shotsTaken && s.shotsTaken.includes(name)), 'the shots', 15 * 60000);
  const taken = await page.evaluate(() => {
    const out = {};
    for (const [name, shot] of Object.entries(window.halvora.shots)) {
      let binary = '';
      for (let i = 0; i < shot.rgba.length; ++i) binary += String.fromCharCode(shot.rgba[i]);
      out[name] = { width: shot.width, height: shot.height, rgba: btoa(binary) };
    }
    return out;
  });
  await page.close();

  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'halvora-web-'));
  fs.copyFileSync(path.join(siteDir, 'wenmoor.it'), path.join(work, 'wenmoor.it'));
  const args = ['--headless', '--fps', '60', '--start', String(start), '--no-dialog', '--mode', mode, '--depth', String(depth)];
  for (const name of shots) args.push('--shot', `${name}:${name.replace(':', '-')}.png`);
  const native = spawnSync(nativeExe, args, { cwd: work, encoding: 'utf8' });
  check(native.status === 0, `native run ${args.join(' ')} (${native.stderr})`);
  for (const name of shots) {
    const want = readPngRgb(path.join(work, `${name.replace(':', '-')}.png`));
    const got = taken[name];
    check(got !== undefined, `${mode} at ${depth} bits: the page took the shot ${name}`);
    const rgba = Buffer.from(got.rgba, 'base64');
    let differ = 0;
    for (let i = 0; i < want.width * want.height; ++i) {
      if (rgba[4 * i] !== want.rgb[3 * i] || rgba[4 * i + 1] !== want.rgb[3 * i + 1] || rgba[4 * i + 2] !== want.rgb[3 * i + 2]) ++differ;
    }
    check(got.width === want.width && got.height === want.height && differ === 0,
      `${mode} at ${depth} bits, ${name}: canvas equals the native frame (${differ} pixels differ)`);
  }
  fs.rmSync(work, { recursive: true });
  check(errors.length === 0, `no console errors (${errors.join(' | ')})`);
}

// Bad input: a message on the page, the page responsive, nothing waiting forever.
async function badInputRuns(browser, base) {
  {
    const { page } = await openPage(browser, `${base}/nomodule/`);
    const s = await waitFor(page, (s) => s.state === 'error', 'the missing module to be reported', 60000);
    const text = s.messages.join('\n');
    check(/wenmoor\.it could not be loaded/.test(text) && /File not found/.test(text), `missing module: "${text}"`);
    await page.close();
  }
  {
    const { page } = await openPage(browser, `${base}/site/?mode=999x1`);
    const s = await waitFor(page, (s) => s.state === 'error', 'the bad option to be reported', 60000);
    check(/--mode must be 640x480 or 320x240/.test(s.messages.join('\n')), `bad address option: "${s.messages.join(' ')}"`);
    await page.close();
  }
  {
    const { page } = await openPage(browser, `${base}/site/`, () => { delete window.WebAssembly; });
    const s = await waitFor(page, (s) => s.state === 'error', 'missing WebAssembly to be reported', 10000);
    check(/cannot run WebAssembly/.test(s.messages.join('\n')), `no WebAssembly: "${s.messages.join(' ')}"`);
    await page.close();
  }
  {
    const refuse = () => {
      window.AudioContext = function () { throw new Error('refused by test'); };
      window.webkitAudioContext = undefined;
    };
    const { page } = await openPage(browser, `${base}/site/?no-dialog`, refuse);
    const first = await waitFor(page, (s) => s.state === 'playing' && s.timeMs > 0, 'a silent show', 60000);
    await sleep(1500);
    const later = await state(page);
    check(/Web Audio is not available/.test(later.messages.join('\n')) && later.timeMs > first.timeMs,
      `sound refused: the show plays on without sound ("${later.messages.join(' ')}")`);
    await page.close();
  }
  {
    const neverResume = () => { AudioContext.prototype.resume = () => Promise.reject(new Error('refused by test')); };
    const { page } = await openPage(browser, `${base}/site/?no-dialog`, neverResume);
    const s = await waitFor(page, (s) => s.messages.some((m) => /not let the sound start/.test(m)),
      'the refused sound start to be reported', 30000);
    check(s.state === 'playing', `sound start refused: reported, page still playing ("${s.messages.join(' ')}")`);
    await page.close();
  }
}

// Everything the page loads, uncompressed.
const siteBytes = fs.readdirSync(siteDir).reduce((sum, name) => sum + fs.statSync(path.join(siteDir, name)).size, 0);
check(siteBytes < 8 * 1024 * 1024, `the page with everything it loads is under 8 MB (${(siteBytes / 1048576).toFixed(2)} MB)`);

const server = await serve();
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: 'new',
  args: ['--no-sandbox', '--disable-gpu', '--window-size=1024,768'],
});
let failed = false;
try {
  const only = process.env.HALVORA_WEB_ONLY || 'live,fixed,bad';
  if (only.includes('live')) {
    await liveRun(browser, base);
    await keyboardChooser(browser, base);
  }
  if (only.includes('bad')) await badInputRuns(browser, base);
  if (only.includes('fixed')) {
    await fixedStepRun(browser, base, '640x480', 32, 11, ['12:64', '23:110']);
    await fixedStepRun(browser, base, '320x240', 24, 11, ['12:64', '23:110']);
  }
} catch (error) {
  console.error(`not ok - ${error.message}`);
  failed = true;
} finally {
  await browser.close();
  server.close();
}
process.exit(failed ? 1 : 0);
