import { describe, expect, it } from 'vitest';
import { watermarkSettings } from './stamper';

describe('watermarkSettings', () => {
  it.each([
    [
      { opacity: 0.3, diagonal: false, angle: 45, position: 'c' },
      { opacity: 0.3, angle: 45, position: 'c' },
    ],
    [
      { opacity: 0.55, diagonal: false, angle: 0, position: 'br' },
      { opacity: 0.55, angle: 0, position: 'br' },
    ],
    // The diagonal carries no angle or position.
    [
      { opacity: 0.3, diagonal: true, angle: 90, position: 'tl' },
      { opacity: 0.3, diagonal: true },
    ],
    // Only a scale above 0 is passed on, also one above 2.
    [
      { opacity: 0.3, diagonal: true, angle: 0, position: 'c', scale: 3 },
      { opacity: 0.3, diagonal: true, scale: 3 },
    ],
    [
      { opacity: 0.3, diagonal: true, angle: 0, position: 'c', scale: 0 },
      { opacity: 0.3, diagonal: true },
    ],
    [
      { opacity: 0.3, diagonal: true, angle: 0, position: 'c', scale: NaN },
      { opacity: 0.3, diagonal: true },
    ],
  ] as const)('%o → %o', (choice, settings) => {
    expect(watermarkSettings(choice)).toEqual(settings);
  });
});
