// The stream reader's player document. It is served under its own origin in
// a sandboxed frame, and it alone loads the providers' player scripts (the
// YouTube IFrame API, the Vimeo player SDK): nothing of theirs runs in the
// app's page. It talks to the reader only by messages tagged __qvPlayer,
// accepted only from the parent window on the app's origin and posted only
// to that origin. Which video to play comes from this document's address.
(() => {
  const APP_ORIGIN = "quorvale://app";
  const TAG = "__qvPlayer";
  const YOUTUBE_API = "https://www.youtube.com/iframe_api";
  const VIMEO_SDK = "https://player.vimeo.com/api/player.js";
  const SCRIPT_TIMEOUT_MS = 10000;

  const post = (message) => {
    try {
      window.parent.postMessage({ [TAG]: 1, ...message }, APP_ORIGIN);
    } catch {
      // the reader is gone
    }
  };
  const fail = (message) => post({ type: "error", message });

  const loaded = new Map();
  /** Adds a script once; resolves when it has run, rejects with the reader's text. */
  function loadScript(src) {
    if (loaded.has(src)) return loaded.get(src);
    const promise = new Promise((resolve, reject) => {
      const el = document.createElement("script");
      el.src = src;
      el.async = true;
      el.onload = () => resolve();
      el.onerror = () => reject(new Error(`Failed to load player script: ${src}`));
      document.head.appendChild(el);
    });
    loaded.set(src, promise);
    return promise;
  }

  const withTimeout = (promise, text) =>
    Promise.race([
      promise,
      new Promise((_, reject) => setTimeout(() => reject(new Error(text)), SCRIPT_TIMEOUT_MS)),
    ]);

  /** The YouTube API; its ready callback is chained to any earlier one. */
  function youtubeApi() {
    if (window.YT?.Player) return Promise.resolve(window.YT);
    const ready = new Promise((resolve) => {
      const earlier = window.onYouTubeIframeAPIReady;
      window.onYouTubeIframeAPIReady = () => {
        if (typeof earlier === "function") earlier();
        resolve(window.YT);
      };
    });
    return loadScript(YOUTUBE_API).then(() =>
      withTimeout(ready, "YouTube player API failed to load."),
    );
  }

  function vimeoSdk() {
    return loadScript(VIMEO_SDK).then(() => {
      if (!window.Vimeo?.Player) throw new Error("Vimeo player SDK failed to load.");
      return window.Vimeo;
    });
  }

  const state = { time: 0, duration: 0, playing: false, rate: 1, volume: 1, muted: false };
  const sendState = () => post({ type: "state", ...state });
  let control = null;

  function startYoutube(id) {
    youtubeApi().then(
      (YT) => {
        const player = new YT.Player("player", {
          videoId: id,
          playerVars: { rel: 0, modestbranding: 1, playsinline: 1 },
          events: {
            onReady: () => {
              control = {
                play: () => player.playVideo(),
                pause: () => player.pauseVideo(),
                seek: (t) => player.seekTo(t, true),
                rate: (r) => player.setPlaybackRate(r),
                volume: (v, muted) => {
                  if (muted || v === 0) player.mute();
                  else {
                    player.unMute();
                    player.setVolume(Math.round(v * 100));
                  }
                },
              };
              setInterval(() => {
                state.time = Number(player.getCurrentTime()) || 0;
                state.duration = Number(player.getDuration()) || 0;
                state.rate = Number(player.getPlaybackRate()) || state.rate;
                sendState();
              }, 250);
              state.duration = Number(player.getDuration()) || 0;
              post({ type: "ready", duration: state.duration });
            },
            onStateChange: (e) => {
              state.playing = e.data === YT.PlayerState.PLAYING;
              sendState();
            },
            onError: () =>
              fail("This video can't be played — embedding may be disabled or it's unavailable."),
          },
        });
      },
      (error) => fail(error.message),
    );
  }

  function startVimeo(id) {
    vimeoSdk().then(
      (Vimeo) => {
        const player = new Vimeo.Player("player", { id: Number(id), responsive: true });
        control = {
          play: () => player.play().catch(() => {}),
          pause: () => player.pause().catch(() => {}),
          seek: (t) => player.setCurrentTime(t).catch(() => {}),
          rate: (r) => player.setPlaybackRate(r).catch(() => {}),
          volume: (v, muted) => {
            player.setMuted(Boolean(muted) || v === 0).catch(() => {});
            if (v > 0) player.setVolume(v).catch(() => {});
          },
        };
        player.on("timeupdate", (d) => {
          state.time = Number(d.seconds) || 0;
          state.duration = Number(d.duration) || state.duration;
          sendState();
        });
        player.on("play", () => {
          state.playing = true;
          sendState();
        });
        player.on("pause", () => {
          state.playing = false;
          sendState();
        });
        player.on("loaded", () => {
          player.getDuration().then((d) => {
            state.duration = Number(d) || 0;
            post({ type: "ready", duration: state.duration });
          });
        });
        player.on("error", () =>
          fail("This video can't be played — it may be private or unavailable."),
        );
      },
      (error) => fail(error.message),
    );
  }

  window.addEventListener("message", (event) => {
    if (event.source !== window.parent || event.origin !== APP_ORIGIN) return;
    const m = event.data;
    if (!m || typeof m !== "object" || m[TAG] !== 1 || !control) return;
    const num = (v) => (typeof v === "number" && Number.isFinite(v) ? v : null);
    switch (m.type) {
      case "play":
        control.play();
        break;
      case "pause":
        control.pause();
        break;
      case "seek":
        if (num(m.time) !== null) {
          control.seek(m.time);
          state.time = m.time;
          sendState();
        }
        break;
      case "rate":
        if (num(m.rate) !== null) {
          control.rate(m.rate);
          state.rate = m.rate;
        }
        break;
      case "volume":
        if (num(m.volume) !== null) {
          control.volume(m.volume, m.muted === true);
          state.volume = m.volume;
          state.muted = m.muted === true;
          sendState();
        }
        break;
    }
  });

  /** The article reader's overlays: YouTube's plain embed, no API and no messages. */
  function showYoutubeEmbed(id, start) {
    const frame = document.createElement("iframe");
    frame.src = `https://www.youtube.com/embed/${id}${start > 0 ? `?start=${start}` : ""}`;
    frame.title = "YouTube video";
    frame.allow =
      "accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share";
    frame.allowFullscreen = true;
    frame.referrerPolicy = "strict-origin-when-cross-origin";
    document.getElementById("player").appendChild(frame);
  }

  const params = new URLSearchParams(location.search);
  const provider = params.get("provider");
  const id = params.get("id") || "";
  const youtubeId = provider === "youtube" && /^[A-Za-z0-9_-]{11}$/.test(id);
  if (youtubeId && params.get("embed") === "1") {
    showYoutubeEmbed(id, Math.floor(Number(params.get("start")) || 0));
  } else if (youtubeId) startYoutube(id);
  else if (provider === "vimeo" && /^\d+$/.test(id)) startVimeo(id);
  else fail("This streaming source is missing its video reference.");
})();
