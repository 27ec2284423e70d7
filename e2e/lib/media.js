// Media files for the time-based readers, made by ffmpeg, espeak-ng and sox:
// clips of each container and codec the readers must play, and the long
// video the seek benchmark reads (made once and cached, since encoding two
// hours takes minutes).

import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, renameSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const run = (tool, args) => execFileSync(tool, args, { stdio: ["ignore", "ignore", "pipe"] });
const ffmpeg = (args, file) => run("ffmpeg", ["-v", "error", "-y", ...args, file]);

/** A test picture with a tone, `seconds` long, a key frame every `keySeconds`. */
const picture = (seconds, size = "160x90", rate = 10) => [
  "-f", "lavfi", "-i", `testsrc=size=${size}:rate=${rate}:duration=${seconds}`,
  "-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`,
];

/** Speech of a few seconds (espeak-ng) padded with sox to `seconds`. */
function speechWav(folder, seconds) {
  const raw = join(folder, "speech-raw.wav");
  const wav = join(folder, `speech-${seconds}.wav`);
  run("espeak-ng", ["-w", raw, "Glaciers carve valleys and leave moraines behind them."]);
  run("sox", [raw, wav, "pad", "0", String(seconds), "trim", "0", String(seconds)]);
  return wav;
}

export const clipMakers = {
  "mp4": (file, seconds) =>
    ffmpeg([...picture(seconds), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10", "-c:a", "aac", "-shortest"], file),
  "webm": (file, seconds) =>
    ffmpeg([...picture(seconds), "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-g", "10", "-c:a", "libopus", "-shortest"], file),
  "mp3": (file, seconds, folder) => ffmpeg(["-i", speechWav(folder, seconds), "-c:a", "libmp3lame", "-b:a", "64k"], file),
  "ogg": (file, seconds, folder) => ffmpeg(["-i", speechWav(folder, seconds), "-c:a", "libvorbis"], file),
};

/** Makes `<folder>/<name>.<ext>` of the given length; returns its path. */
export function mediaClip(folder, ext, seconds = 8, name = "clip") {
  mkdirSync(folder, { recursive: true });
  const file = join(folder, `${name}.${ext}`);
  clipMakers[ext](file, seconds, folder);
  return file;
}

/** An mp4 cut short before its index (the moov box sits at the end). */
export function truncatedMp4(folder) {
  const whole = mediaClip(folder, "mp4", 4, "whole");
  const bytes = execFileSync("head", ["-c", "2000", whole]);
  const file = join(folder, "cut.mp4");
  writeFileSync(file, bytes);
  return file;
}

/**
 * The benchmark's long video: 640x360, a key frame every 2 s, cached under
 * $QV_MEDIA_CACHE (default the system temp folder) once made.
 */
export function longVideo(seconds) {
  const folder = process.env.QV_MEDIA_CACHE || join(tmpdir(), "qv-media-cache");
  mkdirSync(folder, { recursive: true });
  const file = join(folder, `long-${seconds}s-640x360-g2.mp4`);
  if (existsSync(file)) return file;
  const partial = `${file}.part.mp4`;
  ffmpeg(
    [
      "-f", "lavfi", "-i", `testsrc=size=640x360:rate=25:duration=${seconds}`,
      "-f", "lavfi", "-i", `sine=frequency=330:duration=${seconds}`,
      "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-pix_fmt", "yuv420p",
      "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-b:v", "300k",
      "-c:a", "aac", "-b:a", "32k", "-movflags", "+faststart", "-shortest",
    ],
    partial,
  );
  renameSync(partial, file);
  return file;
}

/**
 * Adds a <video> or <audio> element for `url` to the page with a button whose
 * real click plays it (playing needs a user gesture); the element records its
 * events in `__events`.
 */
export async function addMediaElement(browser, id, url, tag = "video") {
  await browser.execute(
    (id, src, tag) => {
      const el = document.createElement(tag);
      el.id = id;
      el.__events = [];
      for (const name of ["loadedmetadata", "playing", "seeked", "error"])
        el.addEventListener(name, () => el.__events.push(name));
      el.preload = "auto";
      el.src = src;
      document.body.appendChild(el);
      const button = document.createElement("button");
      button.id = `${id}-play`;
      button.textContent = "play";
      button.style.cssText = "position:fixed;left:10px;top:10px;z-index:99999";
      button.onclick = () => el.play();
      document.body.appendChild(button);
    },
    id,
    url,
    tag,
  );
}

/** {events, duration, time, error} of an element added by addMediaElement. */
export const mediaState = (browser, id) =>
  browser.execute((id) => {
    const el = document.getElementById(id);
    return { events: el.__events, duration: el.duration, time: el.currentTime, error: el.error?.code ?? null };
  }, id);

export const removeMediaElement = (browser, id) =>
  browser.execute((id) => {
    const el = document.getElementById(id);
    el.pause();
    el.removeAttribute("src");
    el.load();
    el.remove();
    document.getElementById(`${id}-play`)?.remove();
  }, id);
