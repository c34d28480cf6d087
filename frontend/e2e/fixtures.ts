// Starts the program's serve shell on a fresh data folder for each test file, and a local
// stand-in for the update service whose answer each test sets.
import { test as base, expect, type Page } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

export const BINARY = resolve(process.env.ORVEK_BIN ?? '../build/orvek');

export interface UpdateAnswer {
  status: number;
  body: string;
}

export interface Orvek {
  url: string;
  token: string;
  dataDir: string;
  stderr: () => string;
  call<T = unknown>(object: string, method: string, ...args: unknown[]): Promise<T>;
  queueDialogs(answers: (string | string[])[]): Promise<void>;
  drop(paths: string[]): Promise<void>;
  setUpdate(answer: UpdateAnswer): void;
}

async function startUpdateServer(): Promise<{ server: Server; port: number; answer: { current: UpdateAnswer } }> {
  const answer = { current: { status: 200, body: '{"newer":false}' } };
  const server = createServer((req, res) => {
    if (!req.url?.startsWith('/api/v1/update/check?product=orvektoolkit&version=1.0.0')) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(answer.current.status, { 'Content-Type': 'application/json' }).end(answer.current.body);
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const port = (server.address() as { port: number }).port;
  return { server, port, answer };
}

async function startProgram(
  updatePort: number,
): Promise<{ child: ChildProcess; url: string; dataDir: string; err: string[] }> {
  // Data lives beside the executable, so each run gets its own copy of it.
  const dataDir = mkdtempSync(join(tmpdir(), 'orvek-e2e-'));
  const exe = join(dataDir, 'orvek');
  copyFileSync(BINARY, exe);
  // The PDF engine and its library live beside the executable.
  for (const helper of ['orvek-pdfium', 'libpdfium.so']) {
    const from = join(dirname(BINARY), helper);
    if (existsSync(from)) {
      copyFileSync(from, join(dataDir, helper));
      chmodSync(join(dataDir, helper), 0o755);
    }
  }
  const child = spawn(exe, ['--serve', '--test'], {
    env: { ...process.env, ORVEK_UPDATE_URL: `http://127.0.0.1:${updatePort}` },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const err: string[] = [];
  child.stderr!.on('data', (d) => err.push(String(d)));
  const url = await new Promise<string>((res, rej) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once('line', (l) => res(l.trim()));
    child.once('exit', (code) => rej(new Error(`orvek exited with ${code}: ${err.join('')}`)));
  });
  return { child, url, dataDir, err };
}

/** Errors the page reported during one test: console errors and uncaught exceptions. A test
 * that provokes one on purpose allows it by a pattern, and only that one. */
export interface PageErrors {
  allow(pattern: RegExp): void;
}

export const test = base.extend<
  { orvek: Orvek; home: Page; pageErrors: PageErrors },
  { server: Orvek & { stop(): Promise<void> } }
>({
  server: [
    async ({}, use) => {
      const upd = await startUpdateServer();
      const prog = await startProgram(upd.port);
      const u = new URL(prog.url);
      const token = u.searchParams.get('token')!;
      const api = async (path: string, body: unknown) => {
        const res = await fetch(new URL(path, prog.url), {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Orvek-Token': token },
          body: JSON.stringify(body),
        });
        if (!res.ok) throw new Error(`${path}: HTTP ${res.status}`);
        return res.json();
      };
      const orvek = {
        url: prog.url,
        token,
        dataDir: prog.dataDir,
        stderr: () => prog.err.join(''),
        async call<T>(object: string, method: string, ...args: unknown[]) {
          const r = await api('/api/call', { object, method, args });
          if ('error' in r) throw new Error(r.error);
          return r.result as T;
        },
        async queueDialogs(answers: (string | string[])[]) {
          await api('/api/test/dialogs', answers);
        },
        async drop(paths: string[]) {
          await api('/api/test/drop', paths);
        },
        setUpdate(answer: UpdateAnswer) {
          upd.answer.current = answer;
        },
        async stop() {
          prog.child.kill('SIGTERM');
          await new Promise((r) => prog.child.once('exit', r));
          upd.server.close();
          rmSync(prog.dataDir, { recursive: true, force: true });
        },
      };
      await use(orvek);
      await orvek.stop();
    },
    { scope: 'worker' },
  ],
  orvek: async ({ server }, use) => {
    await server.call('App', 'ClearOperations');
    server.setUpdate({ status: 200, body: '{"newer":false}' });
    await use(server);
  },
  pageErrors: async ({ page }, use) => {
    const seen: string[] = [];
    // The browser asks for a favicon by itself; the page has none.
    const allowed: RegExp[] = [
      /^console error: Failed to load resource: .* 404 .*\(http:\/\/127\.0\.0\.1:\d+\/favicon\.ico\)$/,
    ];
    page.on('console', (m) => {
      if (m.type() !== 'error') return;
      const url = m.location().url;
      seen.push(`console error: ${m.text()}${url ? ` (${url})` : ''}`);
    });
    page.on('pageerror', (err) => seen.push(`uncaught exception: ${err.message}`));
    await use({ allow: (pattern) => allowed.push(pattern) });
    const unexpected = seen.filter((e) => !allowed.some((p) => p.test(e)));
    expect(unexpected, 'errors reported by the page').toEqual([]);
  },
  home: async ({ page, orvek, pageErrors }, use) => {
    void pageErrors; // listening starts before the page loads
    await page.addInitScript(watchMessages);
    await page.goto(orvek.url);
    await expect(page.getByRole('heading', { name: 'С чего начнём?' })).toBeVisible();
    await expect(page.locator('html')).toHaveAttribute('data-events', 'open');
    await use(page);
    // No library text in English reaches a person: every message the page showed is read.
    const shown = await page.evaluate(
      () => (window as unknown as { __shownMessages?: string[] }).__shownMessages ?? [],
    );
    expect(shown.filter(isForeignSentence), 'messages in a foreign language').toEqual([]);
  },
});

export { expect };

/** Runs in the page before its scripts: keeps the text of every message box that appears (its
 * «Подробнее» part and buttons left out). */
function watchMessages(): void {
  const shown: string[] = [];
  (window as unknown as { __shownMessages: string[] }).__shownMessages = shown;
  const boxes = '.toast, .pt-message, .cmp-toast';
  new MutationObserver((changes) => {
    for (const c of changes) {
      for (const n of c.addedNodes) {
        if (!(n instanceof HTMLElement)) continue;
        for (const el of n.matches(boxes) ? [n] : [...n.querySelectorAll<HTMLElement>(boxes)]) {
          const copy = el.cloneNode(true) as HTMLElement;
          copy.querySelectorAll('.notice-detail, button').forEach((x) => x.remove());
          shown.push(copy.textContent ?? '');
        }
      }
    }
  }).observe(document, { childList: true, subtree: true });
}

/** Three Latin words in a row once paths are left out: a sentence nobody translated. */
export function isForeignSentence(text: string): boolean {
  const withoutPaths = text.replace(/(?:^|\s)\/\S+/g, ' ');
  return /[A-Za-z][\w'-]*[\s,:]+[A-Za-z][\w'-]*[\s,:]+[A-Za-z][\w'-]*/.test(withoutPaths);
}

/** Saves a screenshot under build/screens for a person to look at. */
export async function screenshot(page: Page, name: string): Promise<void> {
  await page.screenshot({
    path: resolve(process.env.ORVEK_SCREENS ?? '../build/screens', `${name}.png`),
    animations: 'disabled',
  });
}
