import { compareModule } from '../modules/compare/compare';
import { historyModule } from '../modules/history/history';
import { ocrModule } from '../modules/ocr/ocr';
import { pdftoolsModule } from '../modules/pdftools/pdftools';
import { stampsModule } from '../modules/stamps/stamps';
import type { ModuleScreen } from './screen';

export interface ModuleEntry {
  id: string;
  title: string;
  color: string;
  description: string;
  screen: ModuleScreen;
}

export const MODULES: ModuleEntry[] = [
  {
    id: 'pdftools',
    title: 'PDF-инструменты',
    color: '#5b8cff',
    description: 'Сжать · объединить · разделить · повернуть · картинки',
    screen: pdftoolsModule,
  },
  {
    id: 'ocr',
    title: 'OCR и сканы',
    color: '#a855f7',
    description: 'Распознать · PDF с поиском · вытащить текст',
    screen: ocrModule,
  },
  {
    id: 'compare',
    title: 'Сравнение',
    color: '#f59e0b',
    description: 'PDF · DOCX · Excel с подсветкой различий',
    screen: compareModule,
  },
  {
    id: 'stamps',
    title: 'Штампы и оформление',
    color: '#ef4444',
    description: 'Печати · подписи · QR · водяной знак',
    screen: stampsModule,
  },
  {
    id: 'history',
    title: 'Журнал операций',
    color: '#3dd6c3',
    description: 'История: что, откуда, куда сохранено',
    screen: historyModule,
  },
];

export function findModule(id: string): ModuleEntry | undefined {
  return MODULES.find((m) => m.id === id);
}
