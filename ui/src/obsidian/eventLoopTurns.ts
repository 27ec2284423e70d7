// A long run of page work (a first sync of thousands of notes) awaits
// mostly promises that are already settled, so on its own it never lets the
// event loop run: host replies wait, a large request to the host goes out
// only in pieces between them, and the window neither paints nor takes
// input. Giving the loop a turn every few milliseconds costs little.

const TURN_EVERY_MS = 8;

/** A new task: a message to ourselves, which unlike a timer is never held back to 4 ms. */
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof MessageChannel !== "function") {
      setTimeout(resolve, 0);
      return;
    }
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      resolve();
    };
    port2.postMessage(null);
  });
}

/**
 * Turns to take between pieces of work: `due` tells when `everyMs` passed
 * since the last turn (a cheap test, so a loop over many quick steps pays
 * nothing more), and `take` gives the event loop its turn.
 */
export function eventLoopTurns(everyMs = TURN_EVERY_MS): {
  due: () => boolean;
  take: () => Promise<void>;
} {
  let last = performance.now();
  return {
    due: () => performance.now() - last >= everyMs,
    take: async () => {
      await nextTask();
      last = performance.now();
    },
  };
}
