import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

// The page reaches the backend only through the API made from the contract description.
const src = join(__dirname, '..');

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return name.endsWith('.ts') && !name.endsWith('.test.ts') ? [path] : [];
  });
}

function filesCalling(pattern: RegExp): string[] {
  return sources(src)
    .filter((path) => pattern.test(readFileSync(path, 'utf8')))
    .map((path) => relative(src, path))
    .sort();
}

describe('the contract', () => {
  it('is the only caller of bound methods', () => {
    expect(filesCalling(/\bruntime\.call\b/)).toEqual(['api/contract.gen.ts']);
  });

  it('names every event subscription in one place', () => {
    expect(filesCalling(/\bruntime\.on\(/)).toEqual(['api/events.ts']);
  });
});
