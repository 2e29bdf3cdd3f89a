// page_harness.mjs: what the page's tests (page.test.mjs, page_phone.test.mjs) share:
// the served page's address and the native program from web/test.sh, one headless
// Chromium for a test file's tests (launched before them, closed after), a page
// opened on it, and the readings of its screenshots.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { PNG } from 'pngjs';

export const pageUrl = process.env.NOCTURN_PAGE_URL;
export const pageDir = process.env.NOCTURN_PAGE_DIR;
export const native = process.env.NOCTURN_NATIVE;
export const shots = process.env.NOCTURN_SHOTS;
assert.ok(pageUrl && native, 'NOCTURN_PAGE_URL and NOCTURN_NATIVE must be set (web/test.sh sets them)');

function whichChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, 'chromium');
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error('no chromium on PATH');
}

let browser;
export const theBrowser = () => browser;
before(async () => {
  browser = await chromium.launch({
    executablePath: whichChromium(),
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--no-first-run', '--disable-quic'],
  });
});
after(async () => {
  await browser?.close();
});

// A page at 960x720, so the canvas fills it exactly; page errors fail the test.
export async function openPage(query) {
  const page = await browser.newPage({ viewport: { width: 960, height: 720 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  await page.goto(new URL(query, pageUrl).href);
  await page.waitForFunction(() => window.nocturn.state !== 'loading');
  return { page, errors };
}

export const untilShow = (page, predicate, arg, timeout = 30000) => page.waitForFunction(predicate, arg, { timeout });

// A movement of the pointer brings the control bar back.
export async function wakeBar(page) {
  await page.mouse.move(300, 300);
  await page.mouse.move(310, 305);
  await untilShow(page, () => !document.getElementById('bar').classList.contains('away'), null, 2000);
}

export const barAway = (page) => page.evaluate(() => {
  const bar = document.getElementById('bar');
  return bar.hidden || bar.classList.contains('away');
});

// One refresh of the emulated VGA, in seconds.
export const refreshSeconds = 359200 / 25175000;

// The canvas as RGBA pixels, kept as a PNG when NOCTURN_SHOTS asks for it.
export async function screenshot(page, name) {
  const png = await page.locator('#screen').screenshot();
  if (shots) {
    fs.mkdirSync(shots, { recursive: true });
    fs.writeFileSync(path.join(shots, name + '.png'), png);
  }
  return PNG.sync.read(png);
}

// For each of the 25 text rows: how many bright pixels it has; and whether every lit
// pixel of the first `greyRows` rows is grey (the text screen is light grey on black).
export function textRows(image, greyRows = 25) {
  const rows = [];
  let allGrey = true;
  for (let row = 0; row < 25; ++row) {
    let bright = 0;
    const top = Math.floor(row * image.height / 25), bottom = Math.floor((row + 1) * image.height / 25);
    for (let y = top; y < bottom; ++y) {
      for (let x = 0; x < image.width; ++x) {
        const i = (y * image.width + x) * 4;
        const [r, g, b] = [image.data[i], image.data[i + 1], image.data[i + 2]];
        if (r > 100) ++bright;
        if (row < greyRows && r + g + b > 0 && (Math.abs(r - g) > 2 || Math.abs(g - b) > 2)) allGrey = false;
      }
    }
    rows.push(bright);
  }
  return { rows, allGrey };
}

// How much of a graphics frame is lit, and in how many colours.
export function colourfulness(image) {
  const colours = new Set();
  let lit = 0;
  for (let i = 0; i < image.data.length; i += 4) {
    const rgb = (image.data[i] << 16) | (image.data[i + 1] << 8) | image.data[i + 2];
    colours.add(rgb);
    if (rgb !== 0) ++lit;
  }
  return { colours: colours.size, litShare: lit / (image.data.length / 4) };
}

