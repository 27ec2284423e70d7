// The title bar's theme button steps dark → light → system → dark.

const order = ["dark", "light", "system"] as const;
export type ThemeChoice = (typeof order)[number];

export function nextTheme(theme: string): ThemeChoice {
  // Anything unknown shows as dark, so it steps on to light.
  const i = Math.max(0, order.indexOf(theme as ThemeChoice));
  return order[(i + 1) % order.length] as ThemeChoice;
}
