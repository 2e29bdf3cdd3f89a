// page_speed.mjs: the page's speed in Chromium, beside the native program's, in one run.
//
// 1. The whole show on the virtual clock: the page's fast mode (?fast&seed=1), from
//    the start button to the farewell's end, against the native `--headless --seed 1`
//    (the process's wall time), in pairs that take turns; the medians, and the median
//    of each pair's ratio. Each page plays twice: its first run in a fresh page
//    (WebAssembly compiled as it runs: V8 starts every function in its baseline
//    compiler and optimises the hot ones on other threads), then Play again.
// 2. Seeks as a user makes them and sees them: the page playing in real time
//    (?seed=1), paused 12 s in; real input events through the browser (DevTools'
//    Input domain, as Playwright's keyboard and mouse send them): Right and Left in
//    turn (5 s on, 5 s back), then clicks on the seek bar at 20 s and 40 s in turn;
//    each from the event's own time stamp to the first animation frame after which a
//    hash of the whole canvas (scaled to 96x72) differs from the one before the event.
//    Min / median / max, on the desktop and with the CPU throttled 6x through
//    DevTools (Emulation.setCPUThrottlingRate).
//
//   NOCTURN_PAGE_URL  the served page;  NOCTURN_NATIVE  the native program
//   CHROMIUM          the browser
//   PAGE_SPEED_RUNS   pairs of whole shows (default 9)
//   PAGE_SPEED_SEEKS  seeks of each kind (default 52 keys, half as many clicks)
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';

// playwright-core from web/'s npm packages (web/test.sh installs them).
const require = createRequire(new URL('../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const pageUrl = process.env.NOCTURN_PAGE_URL;
const native = process.env.NOCTURN_NATIVE;
const runs = Number(process.env.PAGE_SPEED_RUNS || 9);
const seeks = Number(process.env.PAGE_SPEED_SEEKS || 52);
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
const spread = (values) => `${Math.min(...values).toFixed(1)} / ${median(values).toFixed(1)} / ${Math.max(...values).toFixed(1)} ms`;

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
const nativeMs = [], pageMs = [], warmMs = [], ratios = [];
for (let i = 0; i < runs; ++i) {
  const begin = process.hrtime.bigint();
  execFileSync(native, ['--headless', '--seed', '1'], { stdio: 'ignore' });
  nativeMs.push(Number(process.hrtime.bigint() - begin) / 1e6);
  const page = await openPage('?fast&seed=1', 1);
  pageMs.push(await timeRun(page, 'start'));
  warmMs.push(await timeRun(page, 'again'));
  ratios.push(pageMs[i] / nativeMs[i]);
  await page.close();
}
if (runs > 0) {
  console.log('whole show, virtual clock (ms): native', median(nativeMs).toFixed(0), `(${range(nativeMs)})`,
              ' page', median(pageMs).toFixed(0), `(${range(pageMs)})`,
              ' page/native', (median(pageMs) / median(nativeMs)).toFixed(2),
              ' (median of the pairs\' ratios', median(ratios).toFixed(2) + ')',
              ' page run again', median(warmMs).toFixed(0), `(${range(warmMs)})`,
              ' again/native', (median(warmMs) / median(nativeMs)).toFixed(2));
}

// ---- Seeks ---------------------------------------------------------------------------
// Watches the canvas in the page: after every animation frame (on a message posted
// from it, which runs once the frame's callbacks, the page's drawing among them, are
// done) the canvas is scaled to 96x72 and hashed; armed by the bench, the first input
// event's time stamp starts the clock and the first frame whose hash differs stops it.
const installWatch = () => {
  const small = document.createElement('canvas');
  small.width = 96;
  small.height = 72;
  const context = small.getContext('2d', { willReadFrequently: true });
  const screen = document.getElementById('screen');
  const hash = () => {
    context.drawImage(screen, 0, 0, 96, 72);
    const words = new Uint32Array(context.getImageData(0, 0, 96, 72).data.buffer);
    let h = 2166136261;
    for (let i = 0; i < words.length; ++i) h = Math.imul(h ^ words[i], 16777619);
    return h >>> 0;
  };
  const watch = { armed: false, start: null, before: 0, done: null, hash };
  for (const type of ['keydown', 'pointerdown'])
    window.addEventListener(type, (event) => {
      if (watch.armed && watch.start === null) watch.start = event.timeStamp;
    }, true);
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    if (watch.armed && watch.start !== null && hash() !== watch.before) {
      watch.armed = false;
      watch.done(performance.now() - watch.start);
    }
    requestAnimationFrame(() => channel.port2.postMessage(0));
  };
  requestAnimationFrame(() => channel.port2.postMessage(0));
  window.watch = watch;
};

// Arms the watch; the promise ends with the milliseconds of the next seek's picture.
const arm = (page) => page.evaluate(() => {
  window.watch.before = window.watch.hash();
  window.watch.start = null;
  window.watch.armed = true;
  window.seekTime = new Promise((done) => { window.watch.done = done; });
});
const measured = (page) => page.evaluate(() => Promise.race([
  window.seekTime, new Promise((done) => setTimeout(() => done(null), 5000))]));

// Waits until the seek is done and a few frames have gone by.
const settle = (page) => page.evaluate(() => new Promise((done) => {
  let frames = 0;
  const next = () => (!window.nocturn.seeking() && ++frames >= 6 ? done() : requestAnimationFrame(next));
  requestAnimationFrame(next);
}));

async function seekSeries(throttle) {
  const page = await openPage('?seed=1', throttle);
  await page.evaluate(installWatch);
  await page.locator('#start').click();
  await page.waitForFunction(() => window.nocturn.shownSeconds() > 12, null, { timeout: 60000 });
  await page.keyboard.press('F8');
  await page.waitForFunction(() => window.nocturn.paused());
  await settle(page);
  const keys = [], clicks = [];
  for (let i = 0; i < seeks; ++i) {
    await arm(page);
    await page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight');
    const ms = await measured(page);
    if (ms === null) throw new Error(`no new picture after key ${i}`);
    keys.push(ms);
    await settle(page);
  }
  // The bar comes with the pointer; each click's own movement keeps it up.
  const box = await page.locator('#seek').boundingBox();
  const length = await page.evaluate(() => Number(document.getElementById('seek').getAttribute('aria-valuemax')));
  for (let i = 0; i < Math.ceil(seeks / 2); ++i) {
    const seconds = i % 2 ? 40 : 20;
    await page.mouse.move(box.x + box.width / 2, box.y - 40);
    await page.waitForFunction(() => !document.getElementById('bar').classList.contains('away'));
    await arm(page);
    await page.mouse.click(box.x + box.width * seconds / length, box.y + box.height / 2);
    const ms = await measured(page);
    if (ms === null) throw new Error(`no new picture after click ${i}`);
    clicks.push(ms);
    await settle(page);
  }
  await page.close();
  return { keys, clicks };
}

for (const throttle of seeks > 0 ? [1, 6] : []) {
  const label = throttle > 1 ? `CPU throttled ${throttle}x` : 'desktop';
  const { keys, clicks } = await seekSeries(throttle);
  console.log(`${label}: Right / Left, key to picture: ${spread(keys)} (min / median / max over ${keys.length})`);
  console.log(`${label}: seek bar, click to picture: ${spread(clicks)} (min / median / max over ${clicks.length})`);
  console.log(`${label}: all: ${spread([...keys, ...clicks])}`);
}
await browser.close();
