import { describe, expect, it } from 'vitest';
import {
  NO_FILE,
  chooseImages,
  choosePdf,
  defaultLayout,
  formatLabel,
  imagesLook,
  imagesState,
  layoutRequest,
  orientationApplies,
  pdfImagesLook,
  pdfImagesState,
  readLayout,
  removeImage,
  reorderImages,
  tilesOf,
} from './imagesmodel';

describe('images to PDF', () => {
  it.each([
    {
      name: 'nothing chosen',
      images: [],
      built: '',
      want: { list: 'Изображения не выбраны', canBuild: false, ready: '', canSave: false },
    },
    {
      name: 'chosen, not built',
      images: ['/a/1.png', '/a/2.jpg'],
      built: '',
      want: { list: '1. 1.png   2. 2.jpg', canBuild: true, ready: '', canSave: false },
    },
    {
      name: 'built',
      images: ['/a/1.png', '/a/2.jpg'],
      built: '/tmp/x.pdf',
      want: {
        list: '1. 1.png   2. 2.jpg',
        canBuild: true,
        ready: 'Готово к сохранению: PDF из 2 изобр. Нажмите «Сохранить».',
        canSave: true,
      },
    },
  ])('$name', ({ images, built, want }) => expect(imagesLook({ images, built })).toEqual(want));

  it('a new list forgets the PDF built from the one before; an empty drop changes nothing', () => {
    const s = imagesState();
    expect(chooseImages(s, ['/a/1.png'])).toBe(true);
    s.built = '/tmp/x.pdf';
    expect(chooseImages(s, [])).toBe(false);
    expect(s).toEqual({ images: ['/a/1.png'], built: '/tmp/x.pdf' });
    expect(chooseImages(s, ['/a/2.png', '/a/3.tif'])).toBe(true);
    expect(s).toEqual({ images: ['/a/2.png', '/a/3.tif'], built: '' });
  });

  it('tiles are numbered by base name and know which have a preview', () => {
    expect(tilesOf(['/a/скан.PNG', 'C:\\b\\фото.jpeg', '/c/лист.tif'])).toEqual([
      { caption: '1. скан.PNG', path: '/a/скан.PNG', mime: 'image/png' },
      { caption: '2. фото.jpeg', path: 'C:\\b\\фото.jpeg', mime: 'image/jpeg' },
      { caption: '3. лист.tif', path: '/c/лист.tif', mime: '' },
    ]);
  });
});

describe('images to PDF: the list', () => {
  const built = () => ({ images: ['/a', '/b', '/c'], built: '/tmp/x.pdf' });
  it.each([
    { name: 'last to first', order: [2, 0, 1], ok: true, images: ['/c', '/a', '/b'] },
    { name: 'swapped', order: [1, 0, 2], ok: true, images: ['/b', '/a', '/c'] },
    { name: 'same order', order: [0, 1, 2], ok: false, images: ['/a', '/b', '/c'] },
    { name: 'too short', order: [1, 0], ok: false, images: ['/a', '/b', '/c'] },
    { name: 'repeated', order: [0, 0, 1], ok: false, images: ['/a', '/b', '/c'] },
    { name: 'out of range', order: [0, 1, 3], ok: false, images: ['/a', '/b', '/c'] },
    { name: 'not a number', order: [0, 1, NaN], ok: false, images: ['/a', '/b', '/c'] },
  ])('reorder: $name', ({ order, ok, images }) => {
    const s = built();
    expect(reorderImages(s, order)).toBe(ok);
    expect(s).toEqual({ images, built: ok ? '' : '/tmp/x.pdf' });
  });

  it.each([
    { index: 1, ok: true, images: ['/a', '/c'] },
    { index: 0, ok: true, images: ['/b', '/c'] },
    { index: 3, ok: false, images: ['/a', '/b', '/c'] },
    { index: -1, ok: false, images: ['/a', '/b', '/c'] },
  ])('remove $index', ({ index, ok, images }) => {
    const s = built();
    expect(removeImage(s, index)).toBe(ok);
    expect(s).toEqual({ images, built: ok ? '' : '/tmp/x.pdf' });
  });
});

it.each([
  ['/a/скан.tif', 'TIFF'],
  ['/a/b.TIFF', 'TIFF'],
  ['/a/b.bmp', 'BMP'],
  ['/a/b.gif', 'GIF'],
  ['/a/b.webp', 'WebP'],
  ['/a/noending', '?'],
])('a tile without a preview of %s shows %s', (path, want) => expect(formatLabel(path)).toBe(want));

describe('images to PDF: the page layout', () => {
  it.each([
    { given: ['image', 'auto', '0'], want: defaultLayout(), orientation: false },
    {
      given: ['a4', 'landscape', '10'],
      want: { pageSize: 'a4', orientation: 'landscape', marginMm: 10 },
      orientation: true,
    },
    {
      given: ['letter', 'portrait', '20'],
      want: { pageSize: 'letter', orientation: 'portrait', marginMm: 20 },
      orientation: true,
    },
    { given: ['a3', 'sideways', '7'], want: defaultLayout(), orientation: false },
  ])('$given', ({ given, want, orientation }) => {
    const l = readLayout(given[0], given[1], given[2]);
    expect(l).toEqual(want);
    expect(orientationApplies(l)).toBe(orientation);
  });

  it('a page as large as its picture is sent without an orientation of its own', () => {
    expect(layoutRequest({ pageSize: 'image', orientation: 'landscape', marginMm: 5 })).toEqual({
      pageSize: 'image',
      orientation: 'auto',
      marginMm: 5,
    });
    expect(layoutRequest({ pageSize: 'letter', orientation: 'landscape', marginMm: 0 })).toEqual({
      pageSize: 'letter',
      orientation: 'landscape',
      marginMm: 0,
    });
  });
});

describe('PDF to images', () => {
  it.each([
    {
      name: 'nothing chosen',
      s: pdfImagesState(),
      want: { file: NO_FILE, title: '', canConvert: false, ready: '', canSave: false },
    },
    {
      name: 'chosen',
      s: { path: '/d/Отчёт.pdf', folder: '', format: '' },
      want: { file: 'Отчёт.pdf', title: '/d/Отчёт.pdf', canConvert: true, ready: '', canSave: false },
    },
    {
      name: 'converted',
      s: { path: '/d/Отчёт.pdf', folder: '/tmp/pages', format: 'jpeg' },
      want: {
        file: 'Отчёт.pdf',
        title: '/d/Отчёт.pdf',
        canConvert: true,
        ready: 'Готово к сохранению: изображения (JPEG). Нажмите «Сохранить» и выберите папку.',
        canSave: true,
      },
    },
  ])('$name', ({ s, want }) => expect(pdfImagesLook(s)).toEqual(want));

  it('another PDF forgets the pictures of the one before', () => {
    const s = { path: '/d/a.pdf', folder: '/tmp/pages', format: 'png' };
    choosePdf(s, '/d/b.pdf');
    expect(pdfImagesLook(s)).toMatchObject({ file: 'b.pdf', ready: '', canSave: false });
  });
});
