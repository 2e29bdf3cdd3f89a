// page.test.mjs: the page in Debian's Chromium, headless, through playwright-core.
//
// It loads the page served on localhost, plays the show in real time and looks at
// screenshots of the text screen, a graphics frame and the farewell; it checks the
// fullscreen button, that keys reach the show from anywhere on the stage but not a
// focused button's Enter or Space, the player's keys and the control bar (pause,
// step, seeks, the screenshot against the native one, the information, the bar that
// goes after a rest), touch on a phone's screen, that a hidden page stops the show's
// clock, that a bad parameter and a page opened as a file are refused, and that the
// fast mode's trace is the native program's, line for line.
//
//   NOCTURN_PAGE_URL   the served page (http://127.0.0.1:PORT/)
//   NOCTURN_PAGE_DIR   the folder it is served from (for the page opened as a file)
//   NOCTURN_NATIVE     the native program, for the reference traces
//   CHROMIUM           the browser (default: chromium on PATH)
//   NOCTURN_SHOTS      a folder to keep the screenshots in (optional)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { PNG } from 'pngjs';

import { pageDir, native, openPage, untilShow, wakeBar, barAway, refreshSeconds, screenshot, textRows, colourfulness, theBrowser } from './page_harness.mjs';

test('the show plays on the page: text screen, graphics, keys through the canvas, credits', async () => {
  const { page, errors } = await openPage('?seed=1234');
  assert.equal(await page.evaluate(() => window.nocturn.state), 'ready');
  assert.match(await page.locator('#start').innerText(), /Tap or press a key to start/);
  assert.ok(await page.locator('#hint').isVisible(), 'the start screen says how the show ends');
  assert.ok(!(await page.locator('#bar').isVisible()), 'no control bar over the start screen');

  // One key on the start overlay starts the show and gives the stage focus; the
  // key is the overlay's, not a keystroke of the show.
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => window.nocturn.state), 'running');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'stage');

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

  // The fullscreen button puts the page in fullscreen and back; the stage keeps the keys.
  await wakeBar(page);
  await page.locator('#fullscreen').click();
  await untilShow(page, () => document.fullscreenElement?.id === 'stage', null, 5000);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'stage');
  // Esc there is the way out of fullscreen, never the end of the show.
  await page.keyboard.press('Escape');
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.nocturn.state), 'running', 'Esc in fullscreen ended the show');
  await wakeBar(page);
  if (await page.evaluate(() => document.fullscreenElement !== null)) await page.locator('#fullscreen').click();
  await untilShow(page, () => document.fullscreenElement === null, null, 5000);

  // A button focused from the keyboard takes Enter and Space for itself (Space on
  // the play button pauses and plays on); shortcuts never reach the show.
  await page.locator('#play').focus();
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => window.nocturn.paused()), true, 'Space pressed the focused button');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => window.nocturn.paused()), false);
  await page.keyboard.press('Control+Shift+K');
  await page.keyboard.press('F10');
  await page.keyboard.press('Shift');
  await page.waitForTimeout(500);
  assert.equal(await page.evaluate(() => window.nocturn.state), 'running', 'no keystroke reached the show');

  // A click anywhere on the stage (here the bar's clock, no button) gives the show the
  // keys: the farewell, and its text screen with the credits.
  await wakeBar(page);
  await page.locator('#time').click();
  // Space there pauses and plays on, as in every player; any other key is the show's.
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => window.nocturn.paused()), true, 'Space on the stage pauses');
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => window.nocturn.paused()), false, 'Space plays on');
  assert.equal(await page.evaluate(() => window.nocturn.state), 'running', 'Space is not the show\'s key');
  await page.keyboard.press('x');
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
  // A wait already under way when the page was hidden ends on its timer and takes the
  // show to the hidden clock's moment (under load it may lag a refresh behind); then
  // nothing moves.
  await page.waitForTimeout(200);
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

// A bad value, and one that looks like an option (it is the parameter's value all the same).
const badParameters = [
  { query: '?seed=abc', words: /seed takes a whole number from 0 to 65535, not 'abc'/ },
  { query: '?seed=--headless', words: /seed takes a whole number from 0 to 65535, not '--headless'/ },
  { query: '?key-at=--seed', words: /key-at .*not '--seed'/ },
];

for (const bad of badParameters) {
  test(`a bad parameter is refused with one clear message (${bad.query})`, async () => {
    const { page } = await openPage(bad.query);
    assert.equal(await page.evaluate(() => window.nocturn.state), 'error');
    const words = await page.locator('#prompt').innerText();
    assert.match(words, bad.words);
    assert.equal(words.split('\n').length, 1);
    assert.equal(await page.locator('#hint').isVisible(), false, 'an error screen does not say how the show ends');
    await page.locator('#start').click();
    assert.equal(await page.evaluate(() => window.nocturn.state), 'error', 'the show does not start');
    await page.close();
  });
}

test('the page opened as a file says in one line that it must be served, and how', async () => {
  assert.ok(pageDir, 'NOCTURN_PAGE_DIR must be set (web/test.sh sets it)');
  const page = await theBrowser().newPage();
  await page.goto('file://' + path.join(pageDir, 'index.html'));
  await page.waitForFunction(() => window.nocturn.state !== 'loading');
  assert.equal(await page.evaluate(() => window.nocturn.state), 'error');
  const words = await page.locator('#prompt').innerText();
  assert.match(words, /must be served.*web\/serve\.sh/);
  assert.equal(words.split('\n').length, 1);
  assert.equal(await page.locator('#hint').isVisible(), false);
  await page.close();
});

test('the player: pause, step, seeks, screenshot and information by key, the bar that rests', async () => {
  const { page, errors } = await openPage('?seed=5');
  await page.keyboard.press('Enter');
  // The bar stays away until the pointer moves, and goes again after a rest.
  assert.equal(await barAway(page), true, 'no bar as the show starts');
  await wakeBar(page);
  await untilShow(page, () => document.getElementById('bar').classList.contains('away'), null, 5000);
  await untilShow(page, () => window.nocturn.mode() === 0x13 && window.nocturn.seconds() > 6);

  // Paused, the clock and the picture stand still.
  // (The refresh due at the moment of the pause may still come.)
  await page.keyboard.press('Pause');
  await page.waitForTimeout(200);
  const pausedAt = await page.evaluate(() => window.nocturn.shownSeconds());
  const clockAt = await page.evaluate(() => window.nocturn.seconds());
  await page.waitForTimeout(600);
  assert.equal(await page.evaluate(() => window.nocturn.seconds()), clockAt, 'the clock stands still');
  assert.equal(await page.evaluate(() => window.nocturn.shownSeconds()), pausedAt);

  // F9: exactly one refresh on. F8 plays and pauses as Pause does.
  await page.keyboard.press('F9');
  await untilShow(page, (at) => window.nocturn.shownSeconds() > at, pausedAt, 2000);
  const stepped = await page.evaluate(() => window.nocturn.shownSeconds());
  assert.ok(Math.abs(stepped - pausedAt - refreshSeconds) < 1e-9, `one refresh on: ${stepped - pausedAt}`);
  assert.equal(await page.evaluate(() => window.nocturn.paused()), true);

  // Right: 5 seconds on, still paused; Page Down: the next scene's first frame.
  await page.keyboard.press('ArrowRight');
  await untilShow(page, (at) => window.nocturn.shownSeconds() > at + 4, stepped, 10000);
  const later = await page.evaluate(() => window.nocturn.shownSeconds());
  assert.ok(later <= stepped + 5 + 1e-9 && later > stepped + 5 - refreshSeconds, `5 s on: ${later - stepped}`);
  await page.keyboard.press('PageDown');
  await untilShow(page, (at) => window.nocturn.shownSeconds() > at, later, 10000);
  assert.equal(await page.evaluate(() => window.nocturn.paused()), true, 'a seek while paused stays paused');

  // F4: the picture on screen as seen, 4:3 (1600x1200, still indexed), and Shift+F4 the
  // exact one (320x200), each the same as the native screenshot of the same seed at that
  // moment in the same form, named after the moment and the scene.
  for (const [key, form, width, suffix] of [['F4', '4:3', 1600, ''], ['Shift+F4', 'exact', 320, '-exact']]) {
    const downloaded = page.waitForEvent('download');
    await page.evaluate(() => { window.nocturn.lastShot = null; });
    await page.keyboard.press(key);
    const download = await downloaded;
    await untilShow(page, () => window.nocturn.lastShot !== null, null, 5000);
    const shot = await page.evaluate(() => ({ name: window.nocturn.lastShot.name,
                                              bytes: Array.from(window.nocturn.lastShot.bytes) }));
    assert.equal(download.suggestedFilename(), shot.name);
    assert.match(shot.name, new RegExp(`^nocturn-0m\\d\\d\\.\\d\\ds-[a-z-]+${suffix}\\.png$`));
    const bytes = Buffer.from(shot.bytes);
    assert.equal(bytes[25], 3, `${key}: an indexed PNG`);
    const moment = await page.evaluate(() => window.nocturn.shownSeconds());
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'nocturn-shot-'));
    execFileSync(native, ['--headless', '--seed', '5', '--screenshot-form', form,
                          '--screenshot', `${moment.toFixed(9)}:${folder}/native.png`], { stdio: 'ignore' });
    const expected = PNG.sync.read(fs.readFileSync(path.join(folder, 'native.png')));
    fs.rmSync(folder, { recursive: true });
    const actual = PNG.sync.read(bytes);
    assert.equal(actual.width, width, key);
    assert.ok(Buffer.compare(actual.data, expected.data) === 0, `${key}: the page's screenshot is the native one`);
  }

  // F2: the information over the picture, in whole device pixels per font pixel, and
  // the word on the screenshot.
  await page.keyboard.press('F2');
  await untilShow(page, () => !document.getElementById('info').hidden, null, 2000);
  const overlay = await page.evaluate(() => {
    const info = document.getElementById('info');
    return { width: info.width, shown: info.getBoundingClientRect().width * devicePixelRatio };
  });
  assert.ok(overlay.width > 0 && Number.isInteger(overlay.shown / overlay.width), `crisp: ${JSON.stringify(overlay)}`);

  // The bar: a pointer's movement brings it; its play button plays on and hands the
  // keys back to the stage; a click on the seek bar seeks there.
  await wakeBar(page);
  await page.locator('#play').click();
  assert.equal(await page.evaluate(() => window.nocturn.paused()), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'stage');
  const box = await page.locator('#seek').boundingBox();
  await page.mouse.click(box.x + box.width * 0.5, box.y + box.height / 2);
  await untilShow(page, () => Math.abs(window.nocturn.shownSeconds() - 34.55) < 1.5, null, 10000);
  // Goes again after a rest of the pointer (not while the pointer is on it).
  await page.mouse.move(400, 200);
  await untilShow(page, () => document.getElementById('bar').classList.contains('away'), null, 5000);

  await page.keyboard.press('x');
  await untilShow(page, () => window.nocturn.state === 'finished', null, 20000);
  assert.deepEqual(errors, []);
  await page.close();
});
