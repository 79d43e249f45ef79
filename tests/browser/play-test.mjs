// Plays exported files in a real browser: Debian's Chromium, headless, driven
// over the DevTools protocol by puppeteer-core. A local HTTP server on
// 127.0.0.1 serves the files and answers range requests as a static host
// does. For each file the page reads the picture's size and the duration,
// plays it (the current time advances, sound is decoded), seeks, draws the
// frame into a canvas and compares its mean colour with `kalmorix --frame`
// at that time.
//
// Usage: node play-test.mjs KALMORIX DATA_DIR [CHROMIUM]
// Prints one line per check; exit status 0 when every check holds.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [program, dataDir, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
if (!program || !dataDir) {
  console.error('usage: node play-test.mjs KALMORIX DATA_DIR [CHROMIUM]');
  process.exit(2);
}

const FROM = 44;
const TO = 46;
const FPS = 30;
const WIDTH = 320;
const HEIGHT = 240;
// Mid-frame, so the browser and the still agree on which frame is shown.
const SEEK = 1.0 + 0.5 / FPS;
const OTHER = 0.2 + 0.5 / FPS;
// Codec loss and the browser's own YUV to RGB on the mean of a whole frame,
// in 0..255 per channel (measured: under 5).
const COLOUR_TOLERANCE = 10;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kalmorix-browser-'));
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAIL'}: ${what}`);
  if (!ok) failures += 1;
}

function kalmorix(args) {
  const env = { ...process.env };
  if (env.KALMORIX_PROGRAM_PRELOAD) env.LD_PRELOAD = env.KALMORIX_PROGRAM_PRELOAD;
  const run = spawnSync(program, ['--data', dataDir, ...args], { cwd: work, encoding: 'utf8', env });
  if (run.status !== 0)
    throw new Error(`kalmorix ${args.join(' ')}: status ${run.status} ${run.signal ?? ''}\n${run.stderr}`);
}

const TYPES = { '.html': 'text/html', '.mp4': 'video/mp4', '.webm': 'video/webm', '.png': 'image/png' };

// Static files with range requests, as a web host serves them.
function serve(folder) {
  const server = http.createServer((request, response) => {
    const name = path.basename(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = path.join(folder, name);
    if (!fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    const size = fs.statSync(file).size;
    const headers = { 'Content-Type': TYPES[path.extname(name)] ?? 'application/octet-stream', 'Accept-Ranges': 'bytes' };
    const range = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range ?? '');
    if (!range) {
      response.writeHead(200, { ...headers, 'Content-Length': size });
      fs.createReadStream(file).pipe(response);
      return;
    }
    let start = range[1] === '' ? size - Number(range[2]) : Number(range[1]);
    let end = range[1] === '' || range[2] === '' ? size - 1 : Math.min(Number(range[2]), size - 1);
    if (start < 0) start = 0;
    if (start > end || start >= size) {
      response.writeHead(416, { 'Content-Range': `bytes */${size}` }).end();
      return;
    }
    response.writeHead(206, { ...headers, 'Content-Length': end - start + 1, 'Content-Range': `bytes ${start}-${end}/${size}` });
    fs.createReadStream(file, { start, end }).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const PAGE = `<!doctype html><meta charset="utf-8"><title>kalmorix</title><body><script>
function meanColour(source, width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width; canvas.height = height;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(source, 0, 0, width, height);
  const pixels = context.getImageData(0, 0, width, height).data;
  const sums = [0, 0, 0];
  for (let i = 0; i < pixels.length; i += 4) { sums[0] += pixels[i]; sums[1] += pixels[i + 1]; sums[2] += pixels[i + 2]; }
  const count = pixels.length / 4;
  return sums.map((sum) => sum / count);
}
function until(target, event) { return new Promise((resolve) => target.addEventListener(event, resolve, { once: true })); }
// A step that does not end in time names itself.
function within(seconds, what, promise) {
  return Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(what + ': no answer in ' + seconds + ' s')), seconds * 1000))]);
}
async function stillColour(name) {
  const image = new Image();
  image.src = name;
  await image.decode();
  return meanColour(image, image.naturalWidth, image.naturalHeight);
}
async function play(name, seek) {
  const video = document.createElement('video');
  video.preload = 'auto';
  document.body.appendChild(video);
  const result = { canPlay: video.canPlayType(name.endsWith('.mp4') ? 'video/mp4; codecs="avc1.42E01E, mp4a.40.2"' : 'video/webm; codecs="vp9, opus"') };
  const failed = until(video, 'error').then(() => { throw new Error('media error ' + (video.error && video.error.code) + ' ' + (video.error && video.error.message)); });
  video.src = name;
  await within(60, 'loading', Promise.race([until(video, 'loadedmetadata'), failed]));
  result.width = video.videoWidth;
  result.height = video.videoHeight;
  result.duration = video.duration;
  await within(60, 'play()', video.play());
  const started = performance.now();
  while (video.currentTime < 0.5 && !video.ended && performance.now() - started < 60000)
    await new Promise((resolve) => setTimeout(resolve, 50));
  result.playedTo = video.currentTime;
  result.audioBytes = video.webkitAudioDecodedByteCount;
  result.videoBytes = video.webkitVideoDecodedByteCount;
  video.pause();
  video.currentTime = seek;
  await within(60, 'seeking', Promise.race([until(video, 'seeked'), failed]));
  // The decoded frame at that time: give it a moment to reach the element.
  await new Promise((resolve) => setTimeout(resolve, 300));
  result.colour = meanColour(video, video.videoWidth, video.videoHeight);
  return result;
}
</script></body>`;

let browser = null;
let server = null;
let profile = null;
try {
  kalmorix(['--render', 'clip.mp4', '--size', `${WIDTH}x${HEIGHT}`, '--fps', `${FPS}`, '--from', `${FROM}`, '--to', `${TO}`]);
  kalmorix(['--render', 'clip.webm', '--size', `${WIDTH}x${HEIGHT}`, '--fps', `${FPS}`, '--from', `${FROM}`, '--to', `${TO}`]);
  kalmorix(['--frame', `${FROM + SEEK}`, 'still.png', '--size', `${WIDTH}x${HEIGHT}`]);
  // A frame elsewhere in the clip, to show the colour check tells frames apart.
  kalmorix(['--frame', `${FROM + OTHER}`, 'other.png', '--size', `${WIDTH}x${HEIGHT}`]);
  fs.writeFileSync(path.join(work, 'index.html'), PAGE);
  server = await serve(work);
  const address = `http://127.0.0.1:${server.address().port}/`;

  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kalmorix-chromium-'));
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    pipe: true,
    protocolTimeout: 300000,
    userDataDir: profile,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required', `--user-data-dir=${profile}`],
  });
  const page = await browser.newPage();
  page.setDefaultTimeout(120000);
  await page.goto(address + 'index.html');
  const still = await page.evaluate(() => stillColour('still.png'));
  const other = await page.evaluate(() => stillColour('other.png'));
  const apart = Math.max(...other.map((value, i) => Math.abs(value - still[i])));
  check(apart > 2 * COLOUR_TOLERANCE,
    `the frames at ${OTHER.toFixed(3)} s and ${SEEK.toFixed(3)} s differ by ${apart.toFixed(1)} in mean colour, ` +
    `more than twice the tolerance`);

  for (const name of ['clip.mp4', 'clip.webm']) {
    let result;
    try {
      result = await page.evaluate((file, seek) => play(file, seek), name, SEEK);
    } catch (error) {
      check(false, `${name}: ${error.message}`);
      continue;
    }
    check(result.canPlay !== '', `${name}: the browser says it can play it (${JSON.stringify(result.canPlay)})`);
    check(result.width === WIDTH && result.height === HEIGHT, `${name}: ${result.width}x${result.height}`);
    check(Math.abs(result.duration - (TO - FROM)) < 0.1, `${name}: duration ${result.duration.toFixed(3)} s`);
    check(result.playedTo >= 0.5, `${name}: played to ${result.playedTo.toFixed(3)} s`);
    check(result.audioBytes > 0, `${name}: ${result.audioBytes} bytes of sound decoded`);
    check(result.videoBytes > 0, `${name}: ${result.videoBytes} bytes of picture decoded`);
    const off = Math.max(...result.colour.map((value, i) => Math.abs(value - still[i])));
    check(off <= COLOUR_TOLERANCE,
      `${name}: frame at ${SEEK.toFixed(3)} s has mean colour ${result.colour.map((v) => v.toFixed(1)).join(',')}, ` +
      `--frame ${still.map((v) => v.toFixed(1)).join(',')} (off by ${off.toFixed(1)})`);
  }
} catch (error) {
  check(false, error.stack ?? String(error));
} finally {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(work, { recursive: true, force: true });
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
}
process.exit(failures === 0 ? 0 : 1);
