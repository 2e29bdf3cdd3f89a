// page.test.mjs: the page in Debian's Chromium, headless, through playwright-core.
//
// It loads the page served on localhost, plays the show in real time and looks at
// screenshots of the text screen, a graphics frame and the farewell; it checks the
// fullscreen button, that keys reach the show only through the focused canvas, that a
// hidden page stops the show's clock, that a bad parameter is refused, and that the
// fast mode's trace is the native program's, line for line.
//
//   NOCTURN_PAGE_URL   the served page (http://127.0.0.1:PORT/)
//   NOCTURN_NATIVE     the native program, for the reference traces
//   CHROMIUM           the browser (default: chromium on PATH)
//   NOCTURN_SHOTS      a folder to keep the screenshots in (optional)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { PNG } from 'pngjs';

const pageUrl = process.env.NOCTURN_PAGE_URL;
const native = process.env.NOCTURN_NATIVE;
const shots = process.env.NOCTURN_SHOTS;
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
async function openPage(query) {
  const page = await browser.newPage({ viewport: { width: 960, height: 720 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  await page.goto(new URL(query, pageUrl).href);
  await page.waitForFunction(() => window.nocturn.state !== 'loading');
  return { page, errors };
}

const untilShow = (page, predicate, arg, timeout = 30000) => page.waitForFunction(predicate, arg, { timeout });

// The canvas as RGBA pixels, kept as a PNG when NOCTURN_SHOTS asks for it.
async function screenshot(page, name) {
  const png = await page.locator('#screen').screenshot();
  if (shots) {
    fs.mkdirSync(shots, { recursive: true });
    fs.writeFileSync(path.join(shots, name + '.png'), png);
  }
  return PNG.sync.read(png);
}

// For each of the 25 text rows: how many bright pixels it has; and whether every lit
// pixel of the first `greyRows` rows is grey (the text screen is light grey on black).
function textRows(image, greyRows = 25) {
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
function colourfulness(image) {
  const colours = new Set();
  let lit = 0;
  for (let i = 0; i < image.data.length; i += 4) {
    const rgb = (image.data[i] << 16) | (image.data[i + 1] << 8) | image.data[i + 2];
    colours.add(rgb);
    if (rgb !== 0) ++lit;
  }
  return { colours: colours.size, litShare: lit / (image.data.length / 4) };
}

test('the show plays on the page: text screen, graphics, keys through the canvas, credits', async () => {
  const { page, errors } = await openPage('?seed=1234');
  assert.equal(await page.evaluate(() => window.nocturn.state), 'ready');
  assert.match(await page.locator('#start').innerText(), /Click or press a key to start/);

  // One key on the start overlay starts the show and gives the canvas focus; the
  // key is the overlay's, not a keystroke of the show.
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => window.nocturn.state), 'running');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');

  // The text screen: the banner and "Loading..." in the top rows, grey on black.
  await untilShow(page, () => window.nocturn.seconds() > 0.5);
  const text = textRows(await screenshot(page, 'text-screen'));
  assert.ok(text.rows[0] > 200 && text.rows[1] > 50, `banner and Loading... rows: ${text.rows.slice(0, 3)}`);
  assert.deepEqual(text.rows.slice(20), [0, 0, 0, 0, 0], 'the bottom of the text screen is empty');
  assert.ok(text.allGrey, 'the text screen is grey on black');

  // A graphics frame: mode 13h, with a picture in it.
  await untilShow(page, () => window.nocturn.mode() === 0x13 && window.nocturn.presents() > 10);
  let picture = null;
  for (let attempt = 0; attempt < 40; ++attempt) {
    picture = colourfulness(await screenshot(page, 'graphics-frame'));
    if (picture.colours >= 16 && picture.litShare > 0.1) break;
    await page.waitForTimeout(250);
  }
  assert.ok(picture.colours >= 16 && picture.litShare > 0.1,
            `a graphics frame with a picture (${picture.colours} colours, ${(picture.litShare * 100).toFixed(1)}% lit)`);

  // The fullscreen button puts the page in fullscreen and back; the canvas keeps the keys.
  await page.locator('#fullscreen').click();
  await untilShow(page, () => document.fullscreenElement?.id === 'stage', null, 5000);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
  await page.locator('#fullscreen').click();
  await untilShow(page, () => document.fullscreenElement === null, null, 5000);

  // Keys reach the show only while the canvas has focus, and never as shortcuts.
  await page.locator('#fullscreen').focus();
  await page.keyboard.press('x');
  await page.locator('#screen').focus();
  await page.keyboard.press('Control+Shift+K');
  await page.keyboard.press('F10');
  await page.keyboard.press('Shift');
  await page.waitForTimeout(500);
  assert.equal(await page.evaluate(() => window.nocturn.state), 'running', 'no keystroke reached the show');

  // A key on the canvas: the farewell, and its text screen with the credits.
  await page.keyboard.press('Space');
  await untilShow(page, () => window.nocturn.state === 'finished', null, 20000);
  assert.equal(await page.evaluate(() => window.nocturn.exitCode), 0);
  await page.waitForTimeout(100);
  const credits = textRows(await screenshot(page, 'farewell'), 18);  // the button is below
  assert.ok(credits.rows.slice(0, 3).every((n) => n > 200), `three lines of credits: ${credits.rows.slice(0, 4)}`);
  // Row 3 holds the cursor (an underline of one cell, lit or not as it blinks); nothing else.
  assert.ok(credits.rows[3] <= Math.min(...credits.rows.slice(0, 3)) / 4, `only the cursor below: ${credits.rows[3]}`);
  assert.deepEqual(credits.rows.slice(4, 18), new Array(14).fill(0), 'nothing below the credits');
  assert.ok(credits.allGrey);
  assert.ok(await page.locator('#again').isVisible(), 'a button to play again');

  // Playing again runs the show from the start.
  await page.locator('#again').click();
  assert.equal(await page.evaluate(() => window.nocturn.state), 'running');
  await untilShow(page, () => window.nocturn.seconds() > 0.2);
  await page.keyboard.press('Escape');
  await untilShow(page, () => window.nocturn.state === 'finished', null, 20000);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a hidden page stops the show\'s clock, and the show goes on without catching up', async () => {
  const { page, errors } = await openPage('?seed=99');
  await page.locator('#start').click();
  await untilShow(page, () => window.nocturn.mode() === 0x13 && window.nocturn.presents() > 10);
  // Headless Chromium under Playwright keeps every page visible, so the page is told
  // it is hidden the way a browser tells it: document.hidden and the event.
  const setHidden = (hidden) => page.evaluate((hidden) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  const clock = () => page.evaluate(() => [window.nocturn.seconds(), window.nocturn.presents()]);

  await setHidden(true);
  const [hiddenAt, presentsHidden] = await clock();
  await page.waitForTimeout(1500);
  const [stillAt, presentsStill] = await clock();
  assert.equal(stillAt, hiddenAt, 'the clock stands still while hidden');
  assert.ok(presentsStill - presentsHidden <= 1, `no frames while hidden (${presentsStill - presentsHidden})`);

  await setHidden(false);
  await page.waitForTimeout(1000);
  const [shownAt, presentsShown] = await clock();
  const ran = shownAt - stillAt;
  assert.ok(ran > 0.5 && ran < 1.5, `the clock goes on at its pace (${ran.toFixed(3)} s in 1 s)`);
  assert.ok(presentsShown - presentsStill <= 1.5 * 70, `no rush of missed frames (${presentsShown - presentsStill})`);
  assert.equal(await page.evaluate(() => window.nocturn.state), 'running');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a bad parameter is refused with one clear message', async () => {
  const { page } = await openPage('?seed=abc');
  assert.equal(await page.evaluate(() => window.nocturn.state), 'error');
  assert.match(await page.locator('#prompt').innerText(), /seed takes a whole number from 0 to 65535, not 'abc'/);
  await page.locator('#start').click();
  assert.equal(await page.evaluate(() => window.nocturn.state), 'error', 'the show does not start');
  await page.close();
});

// The fast mode's trace against the native program's, for the same options.
const traceRuns = [
  { query: '?fast&trace&seed=4242', options: ['--seed', '4242'] },
  { query: '?fast&trace&seed=7&key-at=20&pace=free', options: ['--seed', '7', '--key-at', '20', '--pace', 'free'] },
];

for (const run of traceRuns) {
  test(`the fast page's trace is the native one (${run.options.join(' ')})`, async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'nocturn-trace-'));
    const nativeTrace = path.join(folder, 'native.txt');
    execFileSync(native, ['--headless', ...run.options, '--trace', nativeTrace], { stdio: 'ignore' });
    const expected = fs.readFileSync(nativeTrace, 'utf8').split('\n');
    fs.rmSync(folder, { recursive: true });

    const { page, errors } = await openPage(run.query);
    await page.locator('#start').click();
    await untilShow(page, () => window.nocturn.state === 'finished', null, 120000);
    const actual = (await page.evaluate(() => window.nocturn.trace)).split('\n');
    const lines = Math.max(expected.length, actual.length);
    const first = Array.from({ length: lines }, (_, i) => i).find((i) => expected[i] !== actual[i]);
    assert.equal(first, undefined,
                 `line ${first + 1} differs: native '${expected[first]}', page '${actual[first]}'`);
    assert.equal(expected.at(-2), 'exit 0');
    assert.deepEqual(errors, []);
    await page.close();
  });
}
