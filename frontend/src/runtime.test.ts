import { beforeAll, describe, expect, it } from 'vitest';

// The desktop shell's handler, answering from a script of replies.
type Message = { kind: string; object: string; method: string; args: unknown[] };
const sent: Message[] = [];
let answer: (m: Message) => unknown = () => ({});

beforeAll(() => {
  window.webkit = {
    messageHandlers: {
      orvek: {
        postMessage: async (raw: string) => {
          const m = JSON.parse(raw) as Message;
          sent.push(m);
          return JSON.stringify(answer(m));
        },
      },
    },
  };
});

describe('calls that need a password', () => {
  it('ask once per file, try again after a wrong one, and repeat the call', async () => {
    const runtime = await import('./runtime');
    const given = new Set<string>();
    answer = (m) => {
      if (m.method === 'ProvidePassword') {
        if (m.args[1] !== 'верный') return { error: 'Неверный пароль' };
        given.add(String(m.args[0]));
        return {};
      }
      return given.has('/d/a.pdf')
        ? { result: 3 }
        : { error: '/d/a.pdf: файл защищён паролем', needsPassword: '/d/a.pdf' };
    };
    const asked: [string, boolean][] = [];
    const replies = ['не тот', 'верный'];
    runtime.setPasswordAsker(async (path, wrong) => {
      asked.push([path, wrong]);
      return replies.shift() ?? null;
    });
    // Two calls waiting for the same file share one question.
    const [a, b] = await Promise.all([
      runtime.call('PDFTools', 'EditorPageCount', '/d/a.pdf'),
      runtime.call('PDFTools', 'PageCount', '/d/a.pdf'),
    ]);
    expect([a, b]).toEqual([3, 3]);
    expect(asked).toEqual([
      ['/d/a.pdf', false],
      ['/d/a.pdf', true],
    ]);
    expect(sent.filter((m) => m.method === 'ProvidePassword').map((m) => m.args)).toEqual([
      ['/d/a.pdf', 'не тот'],
      ['/d/a.pdf', 'верный'],
    ]);
  });

  it('a declined question fails the call with its own text; without an asker nothing is asked', async () => {
    const runtime = await import('./runtime');
    answer = () => ({ error: '/d/b.pdf: файл защищён паролем', needsPassword: '/d/b.pdf' });
    runtime.setPasswordAsker(async () => null);
    await expect(runtime.call('PDFTools', 'LoadPageThumbnails', '/d/b.pdf')).rejects.toThrow(
      '/d/b.pdf: файл защищён паролем',
    );
    runtime.setPasswordAsker(null);
    sent.length = 0;
    await expect(runtime.call('PDFTools', 'LoadPageThumbnails', '/d/b.pdf')).rejects.toThrow('файл защищён паролем');
    expect(sent).toHaveLength(1);
  });
});

describe('a failed call', () => {
  it('carries the backend’s text, file, kind and named values', async () => {
    const runtime = await import('./runtime');
    runtime.setPasswordAsker(null);
    answer = () => ({
      error: 'сжатие: /d/a.pdf: xref not found',
      file: '/d/a.pdf',
      kind: 'damaged',
      params: { page: '3', ignored: 4 },
    });
    const err = await runtime.call('PDFTools', 'PageCount', '/d/a.pdf').catch((e: unknown) => e);
    expect(err).toBeInstanceOf(runtime.CallError);
    const e = err as InstanceType<typeof runtime.CallError>;
    expect([e.message, e.file, e.kind, e.params]).toEqual([
      'сжатие: /d/a.pdf: xref not found',
      '/d/a.pdf',
      'damaged',
      { page: '3' },
    ]);
    answer = () => ({ error: 'страница вне диапазона' });
    const plain = (await runtime.call('PDFTools', 'PageCount', '/d/a.pdf').catch((x: unknown) => x)) as typeof e;
    expect([plain.file, plain.kind, plain.params]).toEqual(['', '', {}]);
  });
});

describe('a drop', () => {
  it('handed on by the page reaches subscribers once, whenever the backend’s own event arrives', async () => {
    const runtime = await import('./runtime');
    const got: unknown[] = [];
    runtime.on('files-dropped', (d) => got.push(d));
    let routing = true;
    runtime.onFileDrop(() => {
      if (routing) runtime.takeDrop();
    });
    const fromShell = (name: string, data: unknown) => window.__orvek!.dispatch(name, data);

    // The page hands the drop on before the backend's event comes in, and after it.
    fromShell('shell:file-drop', { paths: ['/a.pdf'] });
    runtime.emit('files-dropped', ['/a.pdf']);
    fromShell('files-dropped', ['/a.pdf']);
    fromShell('shell:file-drop', { paths: ['/b.pdf'] });
    fromShell('files-dropped', ['/b.pdf']);
    runtime.emit('files-dropped', ['/b.pdf']);
    expect(got).toEqual([['/a.pdf'], ['/b.pdf']]);

    // A drop the page leaves alone comes from the backend.
    routing = false;
    fromShell('shell:file-drop', { paths: ['/c.pdf'] });
    fromShell('files-dropped', ['/c.pdf']);
    expect(got).toEqual([['/a.pdf'], ['/b.pdf'], ['/c.pdf']]);
  });
});
