// page.js: the page around the show.
//
// Loads nocturn.wasm, reads the address's parameters (seed, key-at, pace, fast,
// trace), waits on the start overlay for a click, a tap or a key, and runs the show.
// Each animation frame that has a new picture it draws the latest scanned-out picture
// on the canvas at 4:3 with sharp scaling: a nearest-neighbour upscale by whole
// factors, then a linear scale to fit; over it the player's information and help,
// drawn by the show's player (player/controls.h) in whole multiples of the text
// font's pixels. With nothing new to draw it asks for no animation frames.
// While the show runs, a key anywhere on the page is the show's keystroke, except
// the player's keys (the window's: Space, Pause, F8, F9, the arrows, Page Up and Down, F4,
// F2, F1, Alt+Enter) and the browser's own shortcuts. The control bar (play/pause,
// one refresh on, the seek bar with the scenes marked, End, screenshot, from the
// start, fullscreen) shows on a pointer's movement or a tap and goes after a few
// seconds without one. After the farewell the text screen stays up with a button to
// play again; the bar's seeks replay the run.
//
// window.nocturn tells tests (and the curious) how the page stands: state
// ('loading', 'ready', 'running', 'finished', 'error'), exitCode, error, trace (the
// trace lines of the last run, when the address asks for them), the show's
// seconds(), presents(), mode(), paused(), seeking() and shownSeconds(), seek(seconds)
// (as the seek bar seeks), and lastShot (the name and bytes of the last screenshot).
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const stage = $('stage'), frame = $('frame'), screen = $('screen'), info = $('info');
  const start = $('start'), prompt = $('prompt'), hint = $('hint');
  const farewell = $('farewell'), again = $('again'), traceLink = $('trace');
  const bar = $('bar'), play = $('play'), seek = $('seek'), marks = $('marks'), position = $('position');
  const time = $('time'), endButton = $('end');
  // The position dot's radius in CSS pixels (page.css .position).
  const positionRadius = 9;
  // A touch screen without a mouse: the start screen speaks of taps, not keys.
  const touchOnly = matchMedia('(pointer: coarse)').matches && !matchMedia('(any-pointer: fine)').matches;
  if (touchOnly) {
    hint.textContent = 'A tap on the picture brings the controls: pause, seek, information, screenshot. ' +
                       'End ends the show, as any key did on the PC.';
  }

  const params = new URLSearchParams(location.search);
  // A flag is on when present, unless it says 0, false, no or off.
  const flag = (name) => params.has(name) && !/^(0|false|no|off)$/i.test(params.get(name));
  const fast = flag('fast');
  const wantTrace = flag('trace');

  // The player's controls by name, their keys, and those that repeat while held down
  // (the others act once per press): the show's own table (player/controls.h), filled
  // in once the module has loaded.
  const Control = {}, playerKeys = {}, repeating = new Set();
  function takePlayerKeys() {
    pageTools.readPlayerKeys(module.UTF8ToString(module._webPlayerKeys()), Control, playerKeys, repeating);
  }

  let module = null;
  let startAsked = false;
  const page = {
    state: 'loading',
    exitCode: null,
    error: null,
    trace: null,
    lastShot: null,
    seconds: () => (module ? module._webSeconds() : 0),
    presents: () => (module ? module._webPresents() : 0),
    mode: () => (module ? module._webPictureMode() : 3),
    paused: () => (module ? module._webPaused() === 1 : false),
    shownSeconds: () => (module ? module._webShownSeconds() : 0),
    seeking: () => (module ? module._webSeeking() === 1 : false),
    seek: (seconds) => seekTo(seconds),
  };
  window.nocturn = page;

  // ---- Drawing ------------------------------------------------------------------
  // With a GPU, the picture at its own size (320x200 or 720x400) goes onto the canvas
  // enlarged by whole factors with nearest-neighbour, and the browser scales the
  // canvas linearly to its 4:3 box (page.css): the GPU does both. Where the browser
  // draws on the processor (no GPU, or a software one such as SwiftShader or
  // llvmpipe), the enlargement and the compositor's scaling cost more than twice the
  // show and the rest of the page, so the show's backend scales the picture to the
  // box's device pixels as the window does (host/sharp_scale.h) and the canvas is
  // shown 1:1.
  const cpuScaling = pageTools.drawnInSoftware();
  const picture = document.createElement('canvas');
  const pictureContext = picture.getContext('2d');
  const screenContext = screen.getContext('2d', {alpha: false});
  const infoContext = info.getContext('2d');
  let boxWidth = 0, boxHeight = 0;  // the canvas's box in device pixels
  let redraw = true;

  new ResizeObserver((entries) => {
    [boxWidth, boxHeight] = pageTools.devicePixelBox(entries[entries.length - 1]);
    redraw = true;
    placeInfo();
    if (typeof wakeDraw === 'function') wakeDraw();
  }).observe(screen);

  // Returns whether a new picture came (a refresh that looks different).
  function takePicture() {
    if (cpuScaling && boxWidth === 0) return false;
    const pointer = cpuScaling ? module._webPicture(boxWidth, boxHeight) : module._webPicture(0, 0);
    if (!pointer) return false;
    const width = module._webPictureWidth();
    const height = module._webPictureHeight();
    const target = cpuScaling ? screen : picture;
    if (target.width !== width || target.height !== height) {
      target.width = width;
      target.height = height;
    }
    // The bytes in the module's memory, copied once, by putImageData.
    const bytes = new Uint8ClampedArray(module.HEAPU8.buffer, pointer, width * height * 4);
    (cpuScaling ? screenContext : pictureContext).putImageData(new ImageData(bytes, width, height), 0, 0);
    redraw = !cpuScaling;
    return true;
  }

  // The information, the help and a passing message, as the window draws them: the
  // font's pixels at a whole factor of device pixels, 8 of them in from the corner.
  let infoOn = false, helpOn = false, message = false, messageUntil = 0;
  let overlayDirty = true;  // a toggle or the message changed since the overlay was drawn
  function placeInfo() {
    if (info.hidden || info.width === 0) return;
    const factor = Math.max(1, Math.floor(boxHeight / 400));
    const scale = factor / devicePixelRatio;
    info.style.width = info.width * scale + 'px';
    info.style.height = info.height * scale + 'px';
    info.style.left = 8 * scale + 'px';
    info.style.top = 8 * scale + 'px';
  }
  // Only when a refresh came or the lines asked for changed: a paused show costs nothing.
  function drawInfo(refreshed) {
    if (message && performance.now() > messageUntil) {
      message = false;
      overlayDirty = true;
    }
    if (!refreshed && !overlayDirty) return;
    overlayDirty = false;
    // Called directly, not through ccall: ccall while the show sleeps would take over
    // the promise of the run's own call.
    if (!module._webOverlay(infoOn ? 1 : 0, helpOn ? 1 : 0, message ? 1 : 0)) return;
    const width = module._webOverlayWidth(), height = module._webOverlayHeight();
    info.hidden = width === 0;
    if (info.hidden) return;
    info.width = width;
    info.height = height;
    const bytes = new Uint8ClampedArray(module.HEAPU8.buffer, module._webOverlayPixels(), width * height * 4);
    infoContext.putImageData(new ImageData(bytes.slice(), width, height), 0, 0);
    placeInfo();
  }

  // Before the show, after it, and paused, with nothing to change on screen, the page
  // asks for no animation frames at all until an event or the show's start wakes it:
  // a show that does not run costs the page nothing.
  let drawing = true, awakeUntil = 0;
  function wakeDraw() {
    awakeUntil = performance.now() + 500;
    if (drawing) return;
    drawing = true;
    requestAnimationFrame(draw);
  }
  for (const type of ['keydown', 'pointermove', 'pointerdown', 'resize', 'fullscreenchange'])
    window.addEventListener(type, wakeDraw, true);

  // The fast mode's show runs many times faster than its clock: while it runs, the
  // page draws a few times a second only and leaves the rest of its time to the show.
  const fastDrawMs = 100;
  let lastDrawn = -Infinity;
  let scanOuts = 0;
  function draw() {
    if (fast && page.state === 'running' && performance.now() - lastDrawn < fastDrawMs) {
      requestAnimationFrame(draw);
      return;
    }
    lastDrawn = performance.now();
    // A refresh came (the clock moved), and whether its picture is new on the canvas.
    const refreshed = module !== null && module._webScanOuts() !== scanOuts;
    if (refreshed) scanOuts = module._webScanOuts();
    const newPicture = module !== null && takePicture();
    const live = page.state === 'running' || page.state === 'finished';  // the bar and the overlay are up
    const still = !module || page.state !== 'running' || page.paused();
    if (cpuScaling) redraw = false;
    const idle = still && !refreshed && !newPicture && !redraw && !(live && (overlayDirty || barDirty || message)) &&
                 dragging === null && performance.now() > awakeUntil;
    if (idle) {
      drawing = false;
      return;
    }
    requestAnimationFrame(draw);
    if (page.state === 'running' || page.state === 'finished') {
      drawInfo(refreshed);
      if (refreshed || dragging !== null || barDirty) drawBar();
    }
    if (cpuScaling || !redraw || picture.width === 0 || boxWidth === 0) return;
    redraw = false;
    const width = picture.width * Math.max(1, Math.ceil(boxWidth / picture.width));
    const height = picture.height * Math.max(1, Math.ceil(boxHeight / picture.height));
    if (screen.width !== width || screen.height !== height) {
      screen.width = width;
      screen.height = height;
    }
    screenContext.imageSmoothingEnabled = false;
    screenContext.drawImage(picture, 0, 0, width, height);
  }
  requestAnimationFrame(draw);

  // ---- The control bar -------------------------------------------------------------
  let showLength = 69;  // seconds, from the scene table once loaded
  function placeMarks() {
    const [length, ...scenes] = module.UTF8ToString(module._webSceneMarks()).split(';');
    showLength = Number(length);
    seek.setAttribute('aria-valuemax', showLength.toFixed(2));
    for (const scene of scenes) {
      const space = scene.indexOf(' ');
      const at = Number(scene.slice(0, space));
      const mark = document.createElement('span');
      mark.title = scene.slice(space + 1);
      mark.style.left = (at / showLength * 100).toFixed(3) + '%';
      marks.appendChild(mark);
    }
  }

  let dragging = null;  // the seek bar's moment under the pointer while it is held
  let barDirty = true;  // the play state may have changed
  function drawBar() {
    barDirty = false;
    const shown = dragging !== null ? dragging : page.shownSeconds();
    // The dot stays within the track, so that at the end it does not reach the clock.
    const fraction = Math.max(0, Math.min(1, shown / showLength));
    position.style.left = `calc(${positionRadius}px + (100% - ${2 * positionRadius}px) * ${fraction.toFixed(5)})`;
    const text = module.UTF8ToString(module._webClockText(shown));
    if (time.textContent !== text) time.textContent = text;
    seek.setAttribute('aria-valuenow', shown.toFixed(2));
    // After the end nothing plays: the button offers to play again, and End is done.
    const ended = page.state === 'finished';
    const paused = ended || page.paused();
    if (play.classList.contains('paused') !== paused || play.classList.contains('ended') !== ended) {
      play.classList.toggle('paused', paused);
      play.classList.toggle('ended', ended);
      play.setAttribute('aria-label', ended ? 'Play again' : paused ? 'Play' : 'Pause');
      play.title = ended ? 'Play again' : paused ? 'Play (Pause, F8)' : 'Pause (Pause, F8)';
    }
    if (endButton.disabled !== ended) endButton.disabled = ended;
  }

  // The bar (and the pointer) go after this long without a movement or a tap.
  const barRestMs = 3000;
  let restTimer = 0;
  function showBar() {
    if (page.state !== 'running' && page.state !== 'finished') return;
    bar.hidden = false;
    bar.classList.remove('away');
    stage.classList.remove('resting');
    clearTimeout(restTimer);
    restTimer = setTimeout(hideBar, barRestMs);
  }
  function hideBar() {
    clearTimeout(restTimer);
    // Not from under the pointer or a key's focus.
    if (bar.matches(':hover') || bar.contains(document.activeElement)) {
      restTimer = setTimeout(hideBar, barRestMs);
      return;
    }
    bar.classList.add('away');
    stage.classList.add('resting');
  }

  stage.addEventListener('pointermove', (event) => {
    if (event.pointerType !== 'touch') showBar();
  });
  // A tap on the picture shows the bar, or puts it away when it is up.
  stage.addEventListener('pointerdown', (event) => {
    if (bar.contains(event.target) || farewell.contains(event.target) || !start.hidden) return;
    if (page.state === 'running') stage.focus();
    if (event.pointerType === 'touch' && !bar.hidden && !bar.classList.contains('away')) hideBar();
    else showBar();
  });

  // After a click or a tap on a button of the bar, keys go to the show again, not to
  // the button; a button pressed from the keyboard keeps the focus.
  function button(element, action) {
    element.addEventListener('click', (event) => {
      action(event);
      showBar();
      if (page.state === 'running' && event.detail !== 0) stage.focus();
    });
  }
  button(play, () => {
    if (page.state === 'finished') seekTo(0);
    else control(Control.pause);
  });
  button($('information'), () => control(Control.info));
  button($('step'), () => control(Control.step));
  button(endButton, () => { if (page.state === 'running') module._webPressKey(); });
  button($('shot'), () => control(Control.screenshot));
  button($('replay'), () => seekTo(0));
  button($('fullscreen'), toggleFullscreen);

  function seekAt(event) {
    const box = seek.getBoundingClientRect();
    return Math.max(0, Math.min(1, (event.clientX - box.left) / box.width)) * showLength;
  }
  seek.addEventListener('pointerdown', (event) => {
    seek.setPointerCapture(event.pointerId);
    dragging = seekAt(event);
    showBar();
  });
  seek.addEventListener('pointermove', (event) => {
    if (dragging !== null) dragging = seekAt(event);
  });
  seek.addEventListener('pointerup', (event) => {
    if (dragging === null) return;
    dragging = null;
    seekTo(seekAt(event));
    if (page.state === 'running') stage.focus();
  });
  seek.addEventListener('pointercancel', () => { dragging = null; });

  // ---- The player's controls --------------------------------------------------------
  function control(which) {
    if (page.state !== 'running' && page.state !== 'finished') return;
    if (which === Control.screenshot || which === Control.screenshotExact) {
      screenshot(which === Control.screenshot);
    } else if (which === Control.info) {
      infoOn = !infoOn;
    } else if (which === Control.help) {
      helpOn = !helpOn;
    } else {
      module._webControl(which);
      resumeAfterEnd();
    }
    overlayDirty = barDirty = true;
  }

  function seekTo(seconds) {
    if (page.state !== 'running' && page.state !== 'finished') return;
    module._webSeekSeconds(seconds);
    barDirty = true;
    resumeAfterEnd();
  }

  // A seek after the end replays the run up to its moment.
  function resumeAfterEnd() {
    if (page.state === 'finished' && module._webSeeking()) run(false);
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
  }

  // ---- Screenshots: the picture on screen as the native --screenshot writes it ---------
  // An indexed PNG in graphics mode, RGB on the text screen, with the 5:6 pixel aspect
  // (pageTools.encodePng, page_tools.js).
  // F4: 4:3 as seen (1600x1200); Shift+F4: exact (320x200, the text screen at its size).
  async function screenshot(seen) {
    const shot = await pageTools.takeScreenshot(module, seen);
    page.lastShot = {name: shot.name, bytes: shot.bytes};
    pageTools.download(shot.png, shot.name);
    message = overlayDirty = true;
    messageUntil = performance.now() + 2500;
  }

  // ---- Keys -------------------------------------------------------------------------
  const isShowKey = pageTools.isShowKey, fillsScreen = pageTools.fillsScreen;

  // Enter and Space on a focused button or the seek bar are theirs.
  function forTheFocused(event) {
    const target = event.target;
    if (!(target instanceof Element) || !bar.contains(target) && !farewell.contains(target)) return false;
    return event.key === 'Enter' || event.key === ' ';
  }

  document.addEventListener('keydown', (event) => {
    if (page.state !== 'running' && page.state !== 'finished') return;
    if (event.altKey && event.key === 'Enter') {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    // Enter and Space on a focused button are the button's (Space is the player's
    // pause elsewhere).
    if (forTheFocused(event)) return;
    // A key with Shift or Ctrl first as that combination ("Shift+ArrowLeft"), then,
    // with Shift only, as the key alone (Shift+F8 pauses as F8 does).
    const combined = (event.ctrlKey ? 'Control+' : '') + (event.shiftKey ? 'Shift+' : '') + event.key;
    let which = event.metaKey || event.altKey ? undefined : playerKeys[combined];
    if (which === undefined && !event.ctrlKey && !event.metaKey && !event.altKey) which = playerKeys[event.key];
    if (which !== undefined) {
      event.preventDefault();
      if (!event.repeat || repeating.has(which)) control(which);
      return;
    }
    if (page.state !== 'running' || !isShowKey(event)) return;
    event.preventDefault();
    module._webPressKey();
  });

  // ---- Start, run, farewell ------------------------------------------------------
  function fail(message) {
    page.state = 'error';
    page.error = message;
    start.hidden = false;
    start.classList.add('failed');
    prompt.textContent = message;
    hint.hidden = true;
    bar.hidden = true;
  }

  // One run of the show from power-on (fresh), or the run replayed after its end.
  async function run(fresh) {
    page.state = 'running';
    wakeDraw();
    page.exitCode = null;
    farewell.hidden = true;
    stage.classList.remove('finished');
    stage.classList.add('running');
    stage.focus();
    // The bar comes with the pointer's first movement or a tap.
    bar.hidden = false;
    bar.classList.add('away');
    stage.classList.add('resting');
    let code;
    try {
      code = await module.ccall('webRun', 'number', ['number'], [fresh ? 1 : 0], {async: true});
    } catch (error) {
      fail('The show stopped: ' + error);
      return;
    }
    stage.classList.remove('running');
    if (code === 2) {
      fail(module.ccall('webMessage', 'string', [], []));
      return;
    }
    page.exitCode = code;
    if (wantTrace) {
      page.trace = module.FS.readFile('/trace.txt', {encoding: 'utf8'});
      if (traceLink.href) URL.revokeObjectURL(traceLink.href);
      traceLink.href = URL.createObjectURL(new Blob([page.trace], {type: 'text/plain'}));
      traceLink.hidden = false;
    }
    page.state = 'finished';
    wakeDraw();
    stage.classList.add('finished');
    farewell.hidden = false;
    again.focus();
    // A seek asked for while the farewell ended replays at once.
    resumeAfterEnd();
  }

  function begin() {
    if (page.state === 'error' || startAsked) return;
    startAsked = true;
    start.hidden = true;
    stage.focus();
    if (page.state === 'ready') run(true);
  }

  start.addEventListener('click', begin);
  document.addEventListener('keydown', (event) => {
    if (start.hidden || page.state === 'error' || !isShowKey(event)) return;
    event.preventDefault();
    begin();
  });
  again.addEventListener('click', () => run(true));

  // ---- Loading ----------------------------------------------------------------------
  // Browsers load no WebAssembly into a page opened from a file.
  if (location.protocol === 'file:') {
    fail('This page must be served, not opened as a file: run web/serve.sh and open http://localhost:8000/');
    return;
  }
  if (typeof createNocturn !== 'function') {
    fail('The show could not be loaded: nocturn.js is missing beside the page.');
    return;
  }
  createNocturn().then((instance) => {
    module = instance;
    // A seek's picture (or a step's) wakes the drawing at once.
    module.onPicture = wakeDraw;
    takePlayerKeys();
    for (const name of ['seed', 'key-at', 'pace'])
      if (params.has(name)) module.ccall('webAddOption', null, ['string', 'string'], ['--' + name, params.get(name)]);
    const problem = module.ccall('webConfigure', 'string', ['number', 'number'], [fast ? 1 : 0, wantTrace ? 1 : 0]);
    if (problem) {
      fail('The address has a bad parameter: ' + problem + '.');
      return;
    }
    placeMarks();
    page.state = 'ready';
    wakeDraw();
    prompt.textContent = touchOnly ? 'Tap to start' : 'Tap or press a key to start';
    if (startAsked) run(true);
  }, (error) => fail('The show could not be loaded: ' + error));
})();
