// What the learner types as a web address: a bare "www.example.org" (or
// "example.org/page") is meant as an https address, as in any browser. An
// address that names its own scheme is left as typed, so the host still
// refuses what is not http or https.

// A scheme name and ":", unless the ":" starts a port ("localhost:8080").
const NAMED_SCHEME = /^[a-z][a-z0-9+.-]*:(?!\d)/i;

export function webAddress(typed: string): string {
  const text = typed.trim();
  if (text === "" || NAMED_SCHEME.test(text)) return text;
  return `https://${text.replace(/^\/\/+/, "")}`;
}
