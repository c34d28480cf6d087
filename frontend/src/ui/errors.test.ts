import { describe, expect, it } from 'vitest';
import { batchFailure, explainError, jobKind } from './errors';

describe('explainError', () => {
  it.each([
    // Library texts by cause, the file named by its base name.
    [
      'сжатие: /tmp/orvek-x/акт сверки.pdf: файл повреждён или это не PDF: unable to find trailer dictionary while recovering damaged file',
      'Файл «акт сверки.pdf» повреждён или это не PDF.',
    ],
    [
      '/home/u/Документы/scan.pdf: файл повреждён или это не PDF: Loop detected in /Pages structure (getAllPages)',
      'Файл «scan.pdf» повреждён или это не PDF.',
    ],
    [
      '/home/u/a.pdf: overflow/underflow converting 18446744073709551616 to 64-bit integer',
      'Файл «a.pdf» повреждён или это не PDF.',
    ],
    ['/home/u/plan.pdf: растр слишком велик: 2480×8947848534', 'Файл «plan.pdf» слишком велик для обработки.'],
    ['/home/u/locked.pdf: файл защищён паролем', 'Файл «locked.pdf» защищён паролем.'],
    ['/home/u/locked.pdf: неверный пароль', 'Неверный пароль для файла «locked.pdf».'],
    ['/home/u/open.pdf: файл не защищён паролем', 'Файл «open.pdf» не защищён паролем.'],
    ['/home/u/l.pdf: файл уже защищён паролем', 'Файл «l.pdf» уже защищён паролем.'],
    ['/home/u/x.pdf: нужен пароль или пароль неверен', 'Файл «x.pdf» защищён паролем.'],
    ['engine failed: FPDF_ERR_PASSWORD', 'Файл защищён паролем.'],
    ['/home/u/gone.pdf: файл не найден', 'Файл «gone.pdf» не найден.'],
    ['write /home/u/out/x.pdf: No space left on device', 'Недостаточно места на диске.'],
    ['/home/u/out/x.pdf: на диске не хватает места', 'Недостаточно места на диске.'],
    ['/root/secret.pdf: Permission denied', 'Нет доступа к файлу «secret.pdf».'],
    ['/home/u/table.docx: unsupported compression method', 'Формат файла «table.docx» не поддерживается.'],
    ['/home/u/table.docx: bad zip file', 'Файл «table.docx» повреждён или имеет другой формат.'],
    // Russian chains without a known cause keep their words, with base names and a capital.
    [
      'сохранение: /tmp/orvek-1/out/итог.pdf: папка только для чтения',
      'Сохранение: «итог.pdf»: папка только для чтения',
    ],
    // Foreign text with no known cause says what failed, not the library's words.
    ['/home/u/a.pdf: std::function call failed', 'Не удалось выполнить операцию с файлом «a.pdf».'],
    ['something went wrong inside', 'Не удалось выполнить операцию.'],
  ])('%s', (raw, message) => {
    expect(explainError(raw)).toEqual({ message, detail: raw });
  });

  it.each([
    'Неверный пароль',
    'Сначала выберите PDF',
    'не удалось показать страницу',
    'файл не в формате PDF или повреждён',
    'JPEG с 2 каналами не поддерживается',
    'Нет правок для сохранения',
  ])('the program’s own message %j stays as it is', (raw) => {
    expect(explainError(raw)).toEqual({ message: raw, detail: '' });
  });

  it('does not take formats written with a slash for paths', () => {
    expect(explainError('Перетащите PNG/JPG сюда')).toEqual({ message: 'Перетащите PNG/JPG сюда', detail: '' });
  });

  it('an empty text still says something', () => {
    expect(explainError('  ').message).toBe('Не удалось выполнить операцию.');
  });
});

describe('explainError with the file named apart from the text', () => {
  it.each([
    [
      'не удалось открыть PDF: файл не в формате PDF или повреждён',
      '/d/акт.pdf',
      'Файл «акт.pdf» повреждён или это не PDF.',
    ],
    ['не удалось открыть PDF: нужен пароль или пароль неверен', '/d/акт.pdf', 'Файл «акт.pdf» защищён паролем.'],
    ['/tmp/x/merged.pdf: файл не найден', '/d/исходник.pdf', 'Файл «исходник.pdf» не найден.'],
  ])('%s about %s', (raw, file, message) => expect(explainError(raw, file)).toEqual({ message, detail: raw }));

  it('keeps the program’s own words when they name no known cause', () => {
    expect(explainError('страница вне диапазона: 7', '/d/a.pdf')).toEqual({
      message: 'страница вне диапазона: 7',
      detail: '',
    });
  });
});

describe('explainError: names inside Russian sentences', () => {
  it.each(['Tesseract недоступен: модуль OCR не распакован', 'open docx: не удалось открыть документ'])(
    '%j stays as it is',
    (raw) => expect(explainError(raw)).toEqual({ message: raw, detail: '' }),
  );
});

describe('explainError with the kind the backend named', () => {
  it.each([
    // The kind wins over the text, and names the file by its base name.
    [
      'сжатие: unable to find trailer dictionary',
      { kind: 'damaged', file: '/d/акт.pdf' },
      'Файл «акт.pdf» повреждён или это не PDF.',
    ],
    [
      'open: bad header',
      { kind: 'damaged', file: '/d/отчёт.docx' },
      'Файл «отчёт.docx» повреждён или имеет другой формат.',
    ],
    ['write: No space left on device', { kind: 'no-space' }, 'Недостаточно места на диске.'],
    ['/home/u/gone.pdf: No such file or directory', { kind: 'not-found' }, 'Файл «gone.pdf» не найден.'],
    ['/root/x.pdf: Permission denied', { kind: 'no-access' }, 'Нет доступа к файлу «x.pdf».'],
    ['нужен пароль', { kind: 'needs-password', file: '/d/l.pdf' }, 'Файл «l.pdf» защищён паролем.'],
    ['нужен пароль', { kind: 'wrong-password', file: '/d/l.pdf' }, 'Неверный пароль для файла «l.pdf».'],
    ['UNIQUE constraint failed: sections.name', { kind: 'exists' }, 'Такое имя уже занято.'],
    ['UNIQUE constraint failed', { kind: 'exists', params: { name: 'Печати' } }, 'Имя «Печати» уже занято.'],
    ['операция прервана', { kind: 'cancelled' }, 'Операция отменена.'],
    ['все движки заняты', { kind: 'busy' }, 'Программа занята другой задачей. Повторите через минуту.'],
    [
      'std::bad_function_call',
      { kind: 'internal', file: '/d/a.pdf' },
      'Не удалось обработать файл «a.pdf»: внутренняя ошибка программы.',
    ],
    [
      'Stamper.CreateQR: аргумент «form»: поле «content»: ожидался текст, получено целое число',
      { kind: 'invalid-argument' },
      'Программа передала неверные данные. Если это повторится, сообщите разработчикам текст из «Подробнее».',
    ],
  ])('%s %j', (raw, facts, message) => expect(explainError(raw, facts)).toEqual({ message, detail: raw }));

  it.each([
    // Without a file, the program's own words say which thing is meant better than the kind.
    ['раздел «Подписи» уже есть', 'exists'],
    ['элемент 7 не найден', 'not-found'],
    ['JPEG с 2 каналами не поддерживается', 'unsupported'],
  ])('%j of kind %s stays as it is', (raw, kind) =>
    expect(explainError(raw, { kind })).toEqual({ message: raw, detail: '' }),
  );

  it('a screen may say a kind its own way; an unknown kind is read like no kind', () => {
    const words = { busy: () => 'Распознавание уже идёт.' };
    expect(explainError('занято', { kind: 'busy', words }).message).toBe('Распознавание уже идёт.');
    expect(explainError('/d/a.pdf: файл не найден', { kind: 'future-kind' }).message).toBe('Файл «a.pdf» не найден.');
    expect(explainError('', { kind: 'no-space' })).toEqual({ message: 'Недостаточно места на диске.', detail: '' });
  });

  it('a finished job that wanted a password says so, not that one was wrong', () => {
    expect([jobKind('wrong-password'), jobKind('damaged'), jobKind(undefined)]).toEqual([
      'needs-password',
      'damaged',
      '',
    ]);
  });
});

describe('explainError: two English words in a row are library text', () => {
  it.each([
    ['не удалось: no elements to apply', 'Не удалось выполнить операцию.'],
    ['/d/a.pdf: deflate failed', 'Не удалось выполнить операцию с файлом «a.pdf».'],
    [
      'word: офисный пакет не найден: установите LibreOffice Writer',
      'word: офисный пакет не найден: установите LibreOffice Writer',
    ],
  ])('%s', (raw, message) => expect(explainError(raw).message).toBe(message));
});

describe('batchFailure', () => {
  it('names each failed file once with its reason, after how many of how many', () => {
    const got = batchFailure(
      [
        { path: '/d/broken.pdf', err: new Error('/d/broken.pdf: файл повреждён или это не PDF: no trailer') },
        { path: 'C:\\d\\locked.pdf', err: new Error('нужен пароль') },
      ],
      3,
    );
    expect(got).toEqual({
      message:
        'Не удалось загрузить файлов: 2 из 3.\nФайл «broken.pdf» повреждён или это не PDF.\nФайл «locked.pdf» защищён паролем.',
      detail: '/d/broken.pdf: файл повреждён или это не PDF: no trailer\nнужен пароль',
    });
  });

  it('says each file by its kind when the failure has one', () => {
    const err = Object.assign(new Error('open: xref not found'), { kind: 'damaged', file: '/d/c.pdf' });
    expect(batchFailure([{ path: '/d/c.pdf', err }], 2)?.message).toBe(
      'Не удалось загрузить файлов: 1 из 2.\nФайл «c.pdf» повреждён или это не PDF.',
    );
  });

  it('says so when none loaded, and nothing when all did', () => {
    expect(batchFailure([{ path: '/a.pdf', err: 'x' }], 1)?.message.split('\n')[0]).toBe('Не удалось загрузить файлы.');
    expect(batchFailure([], 2)).toBeNull();
  });
});
