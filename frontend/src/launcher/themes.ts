import { setFrameTheme } from '../runtime';

export interface Theme {
  id: string;
  label: string;
  dark: boolean;
}

export const THEMES: Theme[] = [
  { id: 'midnight', label: 'Midnight', dark: true },
  { id: 'light', label: 'Light', dark: false },
  { id: 'ocean', label: 'Ocean', dark: true },
  { id: 'ember', label: 'Ember', dark: true },
];

export const THEME_KEY = 'orvek-theme';
export const DEFAULT_THEME = 'midnight';

export function storedTheme(): string {
  try {
    return localStorage.getItem(THEME_KEY) ?? DEFAULT_THEME;
  } catch {
    return DEFAULT_THEME;
  }
}

/** Applies a theme; unknown ids fall back to the default. Returns the id applied. */
export function applyTheme(id: string): string {
  const theme = THEMES.find((t) => t.id === id) ?? THEMES.find((t) => t.id === DEFAULT_THEME)!;
  document.documentElement.dataset.theme = theme.id;
  try {
    localStorage.setItem(THEME_KEY, theme.id);
  } catch {
    // Storage refused: the theme holds for this run only.
  }
  setFrameTheme(theme.dark);
  return theme.id;
}

export function currentTheme(): string {
  return document.documentElement.dataset.theme ?? DEFAULT_THEME;
}
