import { describe, expect, it } from 'vitest';
import {
  NO_FILE,
  chooseImages,
  choosePdf,
  imagesLook,
  imagesState,
  pdfImagesLook,
  pdfImagesState,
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
