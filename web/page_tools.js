// page_tools.js: what the page (page.js) uses that holds nothing of the page's state:
// its screenshots (the show's picture as a PNG, handed to the downloads), which keys
// are the show's, and the test whether the browser draws on the processor. Loaded
// before page.js; it defines window.pageTools.
'use strict';
(function () {
  // Whether the page's graphics are drawn by the processor, told by the renderer of a
  // WebGL context (none at all: no GPU the browser will use).
  function drawnInSoftware() {
    const gl = document.createElement('canvas').getContext('webgl');
    if (!gl) return true;
    const debug = gl.getExtension('WEBGL_debug_renderer_info');
    const renderer = String(gl.getParameter(debug ? debug.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
    const lose = gl.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
    return /swiftshader|llvmpipe|softpipe|software/i.test(renderer);
  }

  // A PNG of the given rows: indexed with its palette, or RGB; with the pixel aspect of
  // a 4:3 screen when screenAspect is set. What the page's screenshots are written as.
  const crcTable = new Uint32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c;
  });
  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }
  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
  }
  async function encodePng(width, height, indexed, rows, palette, screenAspect) {
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header.set([8, indexed ? 3 : 2, 0, 0, 0], 8);
    const physical = new Uint8Array(9);
    // The picture fills a 4:3 screen: a pixel is 4 x height wide to 3 x width high
    // (320x200: 6 pixels per unit across and 5 down; the 720x400 text screen: 27 and 20).
    const gcd = (a, b) => (b ? gcd(b, a % b) : a);
    const common = gcd(3 * width, 4 * height);
    new DataView(physical.buffer).setUint32(0, 3 * width / common);
    new DataView(physical.buffer).setUint32(4, 4 * height / common);
    const stride = width * (indexed ? 1 : 3);
    const raw = new Uint8Array((stride + 1) * height);
    for (let y = 0; y < height; ++y) raw.set(rows.subarray(y * stride, (y + 1) * stride), y * (stride + 1) + 1);
    const deflated = new Uint8Array(await new Response(
      new Blob([raw]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer());
    const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header)];
    if (indexed) parts.push(chunk('PLTE', palette));
    if (screenAspect) parts.push(chunk('pHYs', physical));
    parts.push(chunk('IDAT', deflated), chunk('IEND', new Uint8Array(0)));
    return new Blob(parts, {type: 'image/png'});
  }

  // The picture on screen as the native --screenshot writes it, from the module's
  // shot (seen: 4:3 as on screen, else exact): its name, its PNG and the PNG's bytes.
  async function takeScreenshot(module, seen) {
    const mode = module._webShot(seen ? 1 : 0);
    const indexed = mode === 0x13;
    const width = module._webShotWidth(), height = module._webShotHeight();
    const rows = module.HEAPU8.slice(module._webShotBytes(), module._webShotBytes() + width * height * (indexed ? 1 : 3));
    const palette = module.HEAPU8.slice(module._webShotPalette(), module._webShotPalette() + 768);
    const name = module.UTF8ToString(module._webShotName());
    const png = await encodePng(width, height, indexed, rows, palette, module._webShotAspect() === 1);
    return {name, png, bytes: new Uint8Array(await png.arrayBuffer())};
  }

  // Hands a file to the browser's downloads.
  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  const notKeystrokes = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper',
                                 'Fn', 'FnLock', 'CapsLock', 'NumLock', 'ScrollLock', 'Tab']);

  // A key of the show's: not held down, not a modifier, Tab or a function key, and
  // not a combination the browser or the system may want.
  function isShowKey(event) {
    if (event.repeat || event.ctrlKey || event.metaKey || event.altKey) return false;
    // Esc while the page fills the screen (the browser's own fullscreen too, F11) is
    // the way out of it, never the end of the show.
    if (event.key === 'Escape' && fillsScreen()) return false;
    return !notKeystrokes.has(event.key) && !/^F\d+$/.test(event.key);
  }
  // Chromium tells the browser's own fullscreen (F11) through display-mode.
  const fullscreenMode = matchMedia('(display-mode: fullscreen)');
  const fillsScreen = () => Boolean(document.fullscreenElement) || fullscreenMode.matches;

  // The player's keys from the show's table (player/controls.h, "name number repeats
  // key..." entries split by ";"): Control[name] = number, playerKeys[key] = number,
  // and the numbers of the controls that repeat while held down.
  function readPlayerKeys(text, Control, playerKeys, repeating) {
    for (const entry of text.split(';')) {
      const [name, number, repeats, ...keys] = entry.split(' ');
      Control[name] = Number(number);
      if (repeats === '1') repeating.add(Number(number));
      for (const key of keys) playerKeys[key === 'Space' ? ' ' : key] = Number(number);
    }
  }

  // A resize observer's entry's box in device pixels, [width, height].
  function devicePixelBox(entry) {
    let box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
    // Chromium's device emulation (a phone's screen in the tests) reports CSS pixels
    // there while devicePixelRatio is the phone's: then the box is the CSS box times the
    // ratio, as on the phone itself.
    if (box && devicePixelRatio >= 1.5 && Math.abs(box.inlineSize - entry.contentRect.width) < 1) box = null;
    if (box) return [box.inlineSize, box.blockSize];
    return [Math.round(entry.contentRect.width * devicePixelRatio), Math.round(entry.contentRect.height * devicePixelRatio)];
  }

  window.pageTools = {drawnInSoftware, encodePng, takeScreenshot, download, isShowKey, fillsScreen, readPlayerKeys,
    devicePixelBox};
})();
