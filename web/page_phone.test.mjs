// page_phone.test.mjs: the page on a phone's screen (touch, the two orientations, the
// bar), and the fast page's traces against the native ones. Run by web/test.sh with
// page.test.mjs, which has the rest; page_harness.mjs is what they share.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { pageUrl, native, openPage, untilShow, barAway, screenshot, textRows, theBrowser } from './page_harness.mjs';

test('touch on a phone: a tap starts, shows the bar, End ends the show; the text screen is readable', async () => {
  const context = await theBrowser().newContext({ viewport: { width: 844, height: 390 }, deviceScaleFactor: 3,
                                             isMobile: true, hasTouch: true });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(new URL('?seed=3', pageUrl).href);
  await page.waitForFunction(() => window.nocturn.state === 'ready');
  // Touch's own words: taps, not keys.
  const startText = await page.locator('#start').innerText();
  assert.match(startText, /Tap to start/);
  assert.doesNotMatch(startText, /F1|[Aa]ny key ends|press a key/, startText);
  await page.locator('#start').tap();
  assert.equal(await page.evaluate(() => window.nocturn.state), 'running');

  // Landscape: the picture fills the screen's height (the bar, when shown, over its
  // foot); each text cell is at least the font's own 8x16 in device pixels, and the
  // banner is lit, grey on black.
  const frame = await page.locator('#screen').boundingBox();
  assert.ok(Math.abs(frame.height - 390) < 1 && Math.abs(frame.width - 520) < 1, `picture ${frame.width}x${frame.height}`);
  assert.ok(frame.width / 80 * 3 >= 8 && frame.height / 25 * 3 >= 16, `text cells: ${frame.width}x${frame.height}`);
  await untilShow(page, () => window.nocturn.seconds() > 0.5);
  // The canvas covers the box's device pixels (3 per CSS pixel here), not its CSS pixels.
  const canvas = await page.evaluate(() => ({ width: document.getElementById('screen').width,
                                              height: document.getElementById('screen').height }));
  assert.ok(canvas.width >= Math.round(frame.width * 3) - 1 && canvas.height >= Math.round(frame.height * 3) - 1,
            `canvas ${canvas.width}x${canvas.height} for a box of ${frame.width * 3}x${frame.height * 3} device pixels`);
  await untilShow(page, () => document.getElementById('bar').classList.contains('away'), null, 5000);
  const text = textRows(await screenshot(page, 'phone-text-screen'));
  assert.ok(text.rows[0] > 200 && text.rows[1] > 50, `banner and Loading... rows: ${text.rows.slice(0, 3)}`);
  assert.ok(text.allGrey);

  // A tap on the picture shows the bar: below the picture, a clock in it, every button
  // a finger's size; its information button shows the information.
  await page.locator('#screen').tap();
  assert.equal(await barAway(page), false, 'a tap shows the bar');
  await expectPhoneBar(page, 'landscape');
  await page.locator('#information').tap();
  await untilShow(page, () => !document.getElementById('info').hidden, null, 2000);

  // Its End button is the show's keystroke; after it the play button offers to play
  // again, End is done, and the position dot keeps clear of the clock.
  await untilShow(page, () => window.nocturn.mode() === 0x13 && window.nocturn.presents() > 2);
  if (await barAway(page)) await page.locator('#screen').tap();
  await page.locator('#end').tap();
  await untilShow(page, () => window.nocturn.state === 'finished', null, 20000);
  assert.equal(await page.evaluate(() => window.nocturn.exitCode), 0);
  if (await barAway(page)) await page.locator('#screen').tap();
  const ended = await page.evaluate(() => ({ play: document.getElementById('play').getAttribute('aria-label'),
                                             end: document.getElementById('end').disabled }));
  assert.deepEqual(ended, { play: 'Play again', end: true });
  await expectClearOfTheBar(page, '#again', 'landscape');

  // Upright: the picture at the top, the clock too, and the bar clear of the picture,
  // on one row down to 360 CSS pixels.
  for (const width of [390, 360]) {
    await page.setViewportSize({ width, height: 844 });
    if (await barAway(page)) await page.locator('#screen').tap();
    const upright = await page.locator('#screen').boundingBox();
    assert.ok(upright.y < 0.5 && Math.abs(upright.width - width) < 1, `upright picture at ${upright.x},${upright.y}`);
    await expectPhoneBar(page, `portrait, ${width} px`);
    await expectClearOfTheBar(page, '#again', `portrait, ${width} px`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

// An element above the bar's buttons, not under them.
async function expectClearOfTheBar(page, selector, orientation) {
  const apart = await page.evaluate((selector) => {
    const element = document.querySelector(selector).getBoundingClientRect();
    return [...document.querySelectorAll('#bar > *')].every((child) => {
      const r = child.getBoundingClientRect();
      return r.bottom <= element.top || r.top >= element.bottom || r.right <= element.left || r.left >= element.right;
    });
  }, selector);
  assert.ok(apart, `${orientation}: ${selector} lies under the bar`);
}

// The bar on a phone: below the picture (not over its foot), the clock showing and clear
// of the position dot, every button at least 44 CSS pixels a side.
async function expectPhoneBar(page, orientation) {
  await untilShow(page, () => !document.getElementById('bar').classList.contains('away'), null, 2000);
  const boxes = await page.evaluate(() => {
    const box = (element) => { const r = element.getBoundingClientRect(); return { left: r.left, right: r.right,
                                                                              top: r.top, bottom: r.bottom,
                                                                              width: r.width, height: r.height }; };
    return { screen: box(document.getElementById('screen')), time: box(document.getElementById('time')),
             position: box(document.getElementById('position')),
             buttons: [...document.querySelectorAll('#bar button')].map((b) => ({ id: b.id, ...box(b) })),
             barTop: Math.min(...[...document.getElementById('bar').children].map((c) => c.getBoundingClientRect())
                                      .filter((r) => r.width > 0).map((r) => r.top)) };
  });
  assert.ok(boxes.time.width > 0 && boxes.time.height > 0, `${orientation}: no clock`);
  // Upright the bar is below the picture; sideways it lies over the picture's foot.
  if (orientation.startsWith('portrait')) {
    assert.ok(boxes.barTop >= boxes.screen.bottom - 0.5,
              `${orientation}: the bar (from ${boxes.barTop}) covers the picture (to ${boxes.screen.bottom})`);
  }
  // One row: every button and the clock side by side.
  const shown = boxes.buttons.filter((b) => b.width > 0);
  const tops = [...shown.map((b) => b.top + b.height / 2), boxes.time.top + boxes.time.height / 2];
  assert.ok(Math.max(...tops) - Math.min(...tops) < 2, `${orientation}: the bar takes more than one row`);
  const apart = boxes.position.right <= boxes.time.left || boxes.position.top >= boxes.time.bottom ||
                boxes.position.bottom <= boxes.time.top;
  assert.ok(apart, `${orientation}: the position dot overlaps the clock`);
  for (const button of shown)
    assert.ok(button.width >= 44 && button.height >= 44, `${orientation}: #${button.id} is ${button.width}x${button.height}`);
  const again = await page.locator('#again').boundingBox();
  if (again) assert.ok(again.height >= 44 && again.width >= 44, `${orientation}: Play again is ${again.width}x${again.height}`);
}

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
