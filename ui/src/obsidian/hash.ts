// 64-bit FNV-1a over a text's UTF-16 code units: the same note text gives the
// same hashes on every machine, whatever its normalisation or encoding.
//
// The state is kept as two 32-bit halves in plain numbers: a first sync
// hashes every note several times, and BigInt arithmetic per code unit cost
// more than reading the notes.

const TWO_32 = 4294967296;
// The prime 0x100000001b3 is 2^40 + 0x1b3: its high half is 0x100.
const PRIME_LOW = 0x1b3;
const PRIME_HIGH_SHIFT = 8; // × 0x100 within the high half

export function fnv1a64Hex(text: string): string {
  let high = 0xcbf29ce4;
  let low = 0x84222325;
  for (let i = 0; i < text.length; i++) {
    low = (low ^ text.charCodeAt(i)) >>> 0;
    // (high·2^32 + low) × (2^40 + 0x1b3) mod 2^64, exactly: every partial
    // product stays below 2^53.
    const lowProduct = low * PRIME_LOW;
    const carry = Math.floor(lowProduct / TWO_32);
    high = (high * PRIME_LOW + low * 2 ** PRIME_HIGH_SHIFT + carry) >>> 0;
    low = lowProduct >>> 0;
  }
  return high.toString(16).padStart(8, "0") + low.toString(16).padStart(8, "0");
}
