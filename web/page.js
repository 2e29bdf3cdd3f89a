// page.js: the page around the show.
//
// Loads nocturn.wasm, reads the address's parameters (seed, key-at, pace, fast,
// trace), waits on the start overlay for a click or a key, and runs the show. Each
// animation frame it draws the latest scanned-out picture on the canvas at 4:3 with
// sharp scaling: a nearest-neighbour upscale by whole factors, then a linear scale to
// fit.
// Keys reach the show only while the canvas has focus, and never the browser's own
// shortcuts. After the farewell the text screen stays up with a button to play again.
//
// window.nocturn tells tests (and the curious) how the page stands: state
// ('loading', 'ready', 'running', 'finished', 'error'), exitCode, error, trace (the
// trace lines of the last run, when the address asks for them), and the show's
// seconds(), presents() and mode().
'use strict';

(function () {
  const stage = document.getElementById('stage');
  const screen = document.getElementById('screen');
  const start = document.getElementById('start');
  const prompt = document.getElementById('prompt');
  const farewell = document.getElementById('farewell');
  const again = document.getElementById('again');
  const traceLink = document.getElementById('trace');
  const fullscreen = document.getElementById('fullscreen');

  const params = new URLSearchParams(location.search);
  // A flag is on when present, unless it says 0, false, no or off.
  const flag = (name) => params.has(name) && !/^(0|false|no|off)$/i.test(params.get(name));
  const fast = flag('fast');
  const wantTrace = flag('trace');

  let module = null;
  let startAsked = false;
  const page = {
    state: 'loading',
    exitCode: null,
    error: null,
    trace: null,
    seconds: () => (module ? module._webSeconds() : 0),
    presents: () => (module ? module._webPresents() : 0),
    mode: () => (module ? module._webPictureMode() : 3),
  };
  window.nocturn = page;

  // ---- Drawing ------------------------------------------------------------------
  // The picture at its own size (320x200 or 640x400) goes onto the canvas enlarged by
  // whole factors with nearest-neighbour; the browser then scales the canvas linearly
  // to its 4:3 box (page.css), which takes the final scale off the page's own thread.
  const picture = document.createElement('canvas');
  const pictureContext = picture.getContext('2d');
  const screenContext = screen.getContext('2d', {alpha: false});
  let boxWidth = 0, boxHeight = 0;  // the canvas's box in device pixels
  let redraw = true;

  new ResizeObserver((entries) => {
    const entry = entries[entries.length - 1];
    const box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
    boxWidth = box ? box.inlineSize : Math.round(entry.contentRect.width * devicePixelRatio);
    boxHeight = box ? box.blockSize : Math.round(entry.contentRect.height * devicePixelRatio);
    redraw = true;
  }).observe(screen);

  function takePicture() {
    const pointer = module._webPicture();
    if (!pointer) return;
    const width = module._webPictureWidth();
    const height = module._webPictureHeight();
    if (picture.width !== width || picture.height !== height) {
      picture.width = width;
      picture.height = height;
    }
    const bytes = new Uint8ClampedArray(module.HEAPU8.buffer, pointer, width * height * 4);
    pictureContext.putImageData(new ImageData(bytes.slice(), width, height), 0, 0);
    redraw = true;
  }

  function draw() {
    requestAnimationFrame(draw);
    if (!module) return;
    takePicture();
    if (!redraw || picture.width === 0 || boxWidth === 0) return;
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

  // ---- Keys -------------------------------------------------------------------------
  const notKeystrokes = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper',
                                 'Fn', 'FnLock', 'CapsLock', 'NumLock', 'ScrollLock', 'Tab']);

  // A key of the show's: not held down, not a modifier, Tab or a function key, and
  // not a combination the browser or the system may want.
  function isShowKey(event) {
    if (event.repeat || event.ctrlKey || event.metaKey || event.altKey) return false;
    return !notKeystrokes.has(event.key) && !/^F\d+$/.test(event.key);
  }

  screen.addEventListener('keydown', (event) => {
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
  }

  async function run() {
    page.state = 'running';
    page.exitCode = null;
    farewell.hidden = true;
    stage.classList.add('running');
    screen.focus();
    let code;
    try {
      code = await module.ccall('webRun', 'number', [], [], {async: true});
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
    farewell.hidden = false;
    again.focus();
  }

  function begin() {
    if (page.state === 'error' || startAsked) return;
    startAsked = true;
    start.hidden = true;
    screen.focus();
    if (page.state === 'ready') run();
  }

  start.addEventListener('click', begin);
  document.addEventListener('keydown', (event) => {
    if (start.hidden || page.state === 'error' || !isShowKey(event)) return;
    event.preventDefault();
    begin();
  });
  again.addEventListener('click', run);

  // ---- Fullscreen and the pointer -------------------------------------------------
  fullscreen.addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
    if (page.state === 'running') screen.focus();
  });

  // While the show runs the pointer and the button go away after a moment's rest.
  let restTimer = 0;
  stage.addEventListener('pointermove', () => {
    stage.classList.remove('resting');
    clearTimeout(restTimer);
    restTimer = setTimeout(() => stage.classList.add('resting'), 2000);
  });

  // ---- Loading ----------------------------------------------------------------------
  createNocturn().then((instance) => {
    module = instance;
    for (const name of ['seed', 'key-at', 'pace'])
      if (params.has(name)) module.ccall('webAddOption', null, ['string', 'string'], ['--' + name, params.get(name)]);
    const problem = module.ccall('webConfigure', 'string', ['number', 'number'], [fast ? 1 : 0, wantTrace ? 1 : 0]);
    if (problem) {
      fail('The address has a bad parameter: ' + problem + '.');
      return;
    }
    page.state = 'ready';
    prompt.textContent = 'Click or press a key to start';
    if (startAsked) run();
  }, (error) => fail('The show could not be loaded: ' + error));
})();
