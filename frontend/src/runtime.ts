// The one place that knows which shell shows the page. The desktop window answers through a
// WebKit message handler; the serve shell through HTTP calls and a server-sent event stream.
// Screens only see call/on/emit/onFileDrop/setFrameTheme/openURL.

import { MESSAGES } from './ui/messages';

export type EventHandler = (data: any) => void;
export type DropHandler = (x: number, y: number, paths: unknown[]) => void;

interface Envelope {
  result?: unknown;
  error?: string;
  /** The protected file whose password the call needs. */
  needsPassword?: string;
  /** The file a failure is about, when the backend names one apart from its text. */
  file?: string;
  /** What kind of failure it is ("not-found", "damaged", …); absent for the program's own words. */
  kind?: string;
  /** Named values the page may put in its sentence. */
  params?: Record<string, string>;
}

/** A failed call: the backend's text, the file it is about and its kind when known, and its
 * named values. */
export class CallError extends Error {
  constructor(
    message: string,
    readonly file = '',
    readonly kind = '',
    readonly params: Readonly<Record<string, string>> = {},
  ) {
    super(message);
  }
}

function callError(env: Envelope): CallError {
  const params: Record<string, string> = {};
  if (env.params && typeof env.params === 'object') {
    for (const [k, v] of Object.entries(env.params)) if (typeof v === 'string') params[k] = v;
  }
  return new CallError(
    env.error ?? '',
    typeof env.file === 'string' ? env.file : '',
    typeof env.kind === 'string' ? env.kind : '',
    params,
  );
}

interface Transport {
  call(object: string, method: string, args: unknown[]): Promise<Envelope>;
  shell(op: string, value: string): void;
  listen(name: string): void;
}

interface WebKitHandler {
  postMessage(message: string): Promise<string>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { orvek?: WebKitHandler } };
    __orvek?: { dispatch(name: string, data: unknown): void };
  }
}

// Names the shell uses for its own messages, never for events of the backend.
const DROP_EVENT = 'shell:file-drop';

const handlers = new Map<string, Set<EventHandler>>();
let dropHandler: DropHandler | null = null;

// The backend announces every drop after the shell's own message. A drop the launcher hands
// to a module it opens must not reach that module a second time when the backend's event comes
// in after the module has subscribed.
const BACKEND_DROP_EVENT = 'files-dropped';
let skipBackendDrop = false;

/** Called by the shell and the backend. */
function dispatch(name: string, data: unknown): void {
  if (name === DROP_EVENT) {
    skipBackendDrop = false;
    const d = data as { x?: number; y?: number; paths?: unknown[] };
    if (dropHandler) dropHandler(d.x ?? 0, d.y ?? 0, Array.isArray(d.paths) ? d.paths : []);
    return;
  }
  if (name === BACKEND_DROP_EVENT && skipBackendDrop) {
    skipBackendDrop = false;
    return;
  }
  deliver(name, data);
}

function deliver(name: string, data: unknown): void {
  for (const h of [...(handlers.get(name) ?? [])]) {
    try {
      h(data);
    } catch (err) {
      console.error(`event handler for ${name} failed`, err);
    }
  }
}

function desktopTransport(handler: WebKitHandler): Transport {
  window.__orvek = { dispatch };
  return {
    async call(object, method, args) {
      const reply = await handler.postMessage(JSON.stringify({ kind: 'call', object, method, args }));
      return JSON.parse(reply) as Envelope;
    },
    shell(op, value) {
      void handler.postMessage(JSON.stringify({ kind: 'shell', op, value }));
    },
    listen() {
      // The window pushes every event through window.__orvek.dispatch.
    },
  };
}

function serveTransport(token: string): Transport {
  const source = new EventSource('/api/events?token=' + encodeURIComponent(token));
  const listening = new Set<string>();
  const listen = (name: string) => {
    if (listening.has(name)) return;
    listening.add(name);
    source.addEventListener(name, (ev) => {
      let data: unknown = null;
      try {
        data = JSON.parse((ev as MessageEvent).data);
      } catch {
        data = (ev as MessageEvent).data;
      }
      dispatch(name, data);
    });
  };
  listen(DROP_EVENT);
  // Marks the page once events can arrive; end-to-end tests wait for it.
  source.addEventListener('open', () => (document.documentElement.dataset.events = 'open'));
  return {
    async call(object, method, args) {
      const res = await fetch('/api/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Orvek-Token': token },
        body: JSON.stringify({ object, method, args }),
      });
      if (!res.ok) return { error: `HTTP ${res.status}` };
      return (await res.json()) as Envelope;
    },
    shell(op, value) {
      // The page already is in a browser: a web address opens in a new tab of it.
      if (op === 'openURL') window.open(value, '_blank', 'noopener');
    },
    listen,
  };
}

function detect(): Transport | null {
  const wk = window.webkit?.messageHandlers?.orvek;
  if (wk) return desktopTransport(wk);
  const token = new URLSearchParams(window.location.search).get('token');
  if (token) return serveTransport(token);
  return null;
}

let transport: Transport | null | undefined;
function shell(): Transport | null {
  if (transport === undefined) transport = detect();
  return transport;
}

/** True when the page runs inside one of the program's shells. */
export function available(): boolean {
  return shell() !== null;
}

/** Asks the user for a protected file's password; null when they decline. wrong: the last
 * one given did not open the file. */
export type PasswordAsker = (path: string, wrong: boolean) => Promise<string | null>;

let passwordAsker: PasswordAsker | null = null;
// One question per file at a time, however many calls wait for it.
const asking = new Map<string, Promise<boolean>>();

/** Sets who asks for passwords; without one, calls that need a password just fail. */
export function setPasswordAsker(asker: PasswordAsker | null): void {
  passwordAsker = asker;
}

/** Asks for path's password until the backend accepts one (true) or the user declines. */
function obtainPassword(t: Transport, asker: PasswordAsker, path: string): Promise<boolean> {
  let pending = asking.get(path);
  if (!pending) {
    pending = (async () => {
      let wrong = false;
      for (;;) {
        const password = await asker(path, wrong);
        if (password === null) return false;
        const env = await t.call('App', 'ProvidePassword', [path, password]);
        if (env.error === undefined) return true;
        if (env.kind !== 'wrong-password' && env.error !== 'Неверный пароль') throw callError(env);
        wrong = true;
      }
    })().finally(() => asking.delete(path));
    asking.set(path, pending);
  }
  return pending;
}

// A call may meet several protected files (a merge): each asks once.
const MAX_PASSWORD_ROUNDS = 8;

/** Calls a bound method; rejects with a CallError (the backend's text, file and kind). A call that needs a protected
 * file's password asks for it and is made again. */
export async function call<T = unknown>(object: string, method: string, ...args: unknown[]): Promise<T> {
  const t = shell();
  if (!t) throw new Error(MESSAGES.noConnection);
  for (let round = 0; ; round++) {
    const env = await t.call(object, method, args);
    if (env.error === undefined) return env.result as T;
    const path = env.needsPassword;
    const asker = passwordAsker;
    const failure = callError(env);
    if (!path || !asker || round >= MAX_PASSWORD_ROUNDS) throw failure;
    if (!(await obtainPassword(t, asker, path))) throw failure;
  }
}

/** Subscribes to a named event; returns the unsubscribe function. */
export function on(name: string, handler: EventHandler): () => void {
  let set = handlers.get(name);
  if (!set) {
    set = new Set();
    handlers.set(name, set);
  }
  set.add(handler);
  shell()?.listen(name);
  return () => off(name, handler);
}

export function off(name: string, handler: EventHandler): void {
  handlers.get(name)?.delete(handler);
}

/** Sends an event from the page to the page's own subscribers. */
export function emit(name: string, data: unknown): void {
  deliver(name, data);
}

/** The drop being handled is handed on by the page itself: the backend's event for it is not. */
export function takeDrop(): void {
  skipBackendDrop = true;
}

/** The callback the shell calls with the drop position and full paths of dropped files. */
export function onFileDrop(handler: DropHandler): void {
  dropHandler = handler;
  shell();
}

export function setFrameTheme(dark: boolean): void {
  shell()?.shell('frameTheme', dark ? 'dark' : 'light');
}

export function openURL(url: string): void {
  shell()?.shell('openURL', url);
}

/** For tests: forget the detected shell. */
export function resetForTests(): void {
  transport = undefined;
  handlers.clear();
  dropHandler = null;
  skipBackendDrop = false;
}
