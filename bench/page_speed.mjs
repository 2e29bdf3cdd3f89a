// page_speed.mjs: the page's speed in Chromium, beside the native program's, in one run.
//
// 1. The whole show on the virtual clock: the page's fast mode (?fast&seed=1), from
//    the start button to the farewell's end, against the native `--headless --seed 1`
//    (the process's wall time), each several times; the medians and their ratio. Each
//    page plays twice: its first run in a fresh page (WebAssembly compiled as it runs:
//    V8 starts every function in its baseline compiler and optimises the hot ones on
//    other threads), then Play again.
// 2. Seeks: the page playing in real time (?seed=1), paused at 1 s; from there a seek
//    to 10 s, 30 s and 60 s (as the seek bar seeks), and Page Down from the END still
//    to the last scene, each from the seek to the moment the seek's picture is ready
//    (the page's seek is done) and to the next animation frame, which draws it. On the
//    desktop, and with the CPU throttled 6x through DevTools (Emulation.setCPUThrottlingRate).
//
//   NOCTURN_PAGE_URL  the served page;  NOCTURN_NATIVE  the native program
//   CHROMIUM          the browser
//   PAGE_SPEED_RUNS   repetitions (default 9)
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';

// playwright-core from web/'s npm packages (web/test.sh installs them).
const require = createRequire(new URL('../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const pageUrl = process.env.NOCTURN_PAGE_URL;
const native = process.env.NOCTURN_NATIVE;
const runs = Number(process.env.PAGE_SPEED_RUNS || 9);
if (!pageUrl || !native || !process.env.CHROMIUM) {
  console.error('page_speed.mjs: NOCTURN_PAGE_URL, NOCTURN_NATIVE and CHROMIUM must be set (bench/page-speed.sh sets them)');
  process.exit(2);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const range = (values) => `${Math.min(...values).toFixed(0)}-${Math.max(...values).toFixed(0)}`;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM,
  args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});

async function openPage(query, throttle) {
  const page = await browser.newPage({ viewport: { width: 960, height: 720 } });
  if (throttle > 1) {
    const session = await page.context().newCDPSession(page);
    await session.send('Emulation.setCPUThrottlingRate', { rate: throttle });
  }
  await page.goto(new URL(query, pageUrl).href);
  await page.waitForFunction(() => window.nocturn.state === 'ready');
  return page;
}

// ---- The whole show ------------------------------------------------------------------
// A run of the fast show from the start button (or, the second time in the same page,
// Play again: WebAssembly compiled by then) to the farewell's end.
const timeRun = (page, button) => page.evaluate((button) => new Promise((done) => {
  const begin = performance.now();
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    if (window.nocturn.state === 'finished') done(performance.now() - begin);
    else setTimeout(() => channel.port2.postMessage(0), 1);
  };
  document.getElementById(button).click();
  setTimeout(() => channel.port2.postMessage(0), 5);
}), button);
// The native runs and the page's take turns, so that a machine whose load changes
// while the bench runs weighs on both alike.
const nativeMs = [], pageMs = [], warmMs = [];
for (let i = 0; i < runs; ++i) {
  const begin = process.hrtime.bigint();
  execFileSync(native, ['--headless', '--seed', '1'], { stdio: 'ignore' });
  nativeMs.push(Number(process.hrtime.bigint() - begin) / 1e6);
  const page = await openPage('?fast&seed=1', 1);
  pageMs.push(await timeRun(page, 'start'));
  warmMs.push(await timeRun(page, 'again'));
  await page.close();
}
console.log('whole show, virtual clock (ms): native', median(nativeMs).toFixed(0), `(${range(nativeMs)})`,
            ' page', median(pageMs).toFixed(0), `(${range(pageMs)})`,
            ' page/native', (median(pageMs) / median(nativeMs)).toFixed(2),
            ' page run again', median(warmMs).toFixed(0), `(${range(warmMs)})`,
            ' again/native', (median(warmMs) / median(nativeMs)).toFixed(2));

// ---- Seeks ---------------------------------------------------------------------------
// Seeks (or presses the key), then waits, polling on messages, until the page's seek
// is done and the picture has moved, and for the animation frame after that.
async function timeSeek(page, how) {
  return page.evaluate((how) => new Promise((done) => {
    const before = window.nocturn.shownSeconds();
    const channel = new MessageChannel();
    let begin;
    channel.port1.onmessage = () => {
      if (window.nocturn.seeking() || window.nocturn.shownSeconds() === before) {
        channel.port2.postMessage(0);
        return;
      }
      const ready = performance.now() - begin;
      requestAnimationFrame(() => done({ ready, drawn: performance.now() - begin }));
    };
    begin = performance.now();
    if (how.seconds !== undefined) window.nocturn.seek(how.seconds);
    else document.dispatchEvent(new KeyboardEvent('keydown', { key: how.key, bubbles: true }));
    channel.port2.postMessage(0);
  }), how);
}

async function settle(page, seconds) {
  await page.evaluate((s) => window.nocturn.seek(s), seconds);
  await page.waitForFunction((s) => !window.nocturn.seeking() && Math.abs(window.nocturn.shownSeconds() - s) < 0.05,
                             seconds);
  // A few animation frames, so that nothing of the seek before is left to draw.
  await page.evaluate(() => new Promise((done) => {
    let frames = 0;
    const next = () => (++frames >= 5 ? done() : requestAnimationFrame(next));
    requestAnimationFrame(next);
  }));
}

async function seekTable(throttle) {
  const page = await openPage('?seed=1', throttle);
  await page.locator('#start').click();
  await page.waitForFunction(() => window.nocturn.shownSeconds() > 0.5);
  await page.keyboard.press('F8');
  await page.waitForFunction(() => window.nocturn.paused());
  const endStill = await page.evaluate(() => {
    const bar = document.getElementById('seek');
    for (const mark of document.querySelectorAll('#marks span'))
      if (mark.title === 'END still') return parseFloat(mark.style.left) / 100 * Number(bar.getAttribute('aria-valuemax'));
    return null;
  });
  const cases = [
    { name: 'seek to 10 s', from: 1, how: { seconds: 10 } },
    { name: 'seek to 30 s', from: 1, how: { seconds: 30 } },
    { name: 'seek to 60 s', from: 1, how: { seconds: 60 } },
    { name: 'Page Down to the last scene', from: endStill + 0.05, how: { key: 'PageDown' } },
  ];
  const rows = [];
  for (const c of cases) {
    const ready = [], drawn = [];
    for (let i = 0; i < runs; ++i) {
      await settle(page, c.from);
      const time = await timeSeek(page, c.how);
      ready.push(time.ready);
      drawn.push(time.drawn);
    }
    rows.push({ name: c.name, ready, drawn });
  }
  await page.close();
  return rows;
}

for (const throttle of [1, 6]) {
  const label = throttle > 1 ? `CPU throttled ${throttle}x` : 'desktop';
  for (const row of await seekTable(throttle))
    console.log(`${label}: ${row.name}: ready ${median(row.ready).toFixed(0)} ms (${range(row.ready)}),`,
                `drawn ${median(row.drawn).toFixed(0)} ms (${range(row.drawn)})`);
}
await browser.close();
