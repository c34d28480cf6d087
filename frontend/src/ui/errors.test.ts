import { describe, expect, it } from 'vitest';
import { batchFailure, explainError } from './errors';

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

  it('says so when none loaded, and nothing when all did', () => {
    expect(batchFailure([{ path: '/a.pdf', err: 'x' }], 1)?.message.split('\n')[0]).toBe('Не удалось загрузить файлы.');
    expect(batchFailure([], 2)).toBeNull();
  });
});
