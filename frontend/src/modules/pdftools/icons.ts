// The shared icon set of the PDF tools tabs (24 × 24, stroked).
export const TAB_ICONS: Record<string, string> = {
  compress: 'M4 14h6v6M20 10h-6V4M14 10l7-7M3 21l7-7',
  gridPages: 'M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z',
  filePen:
    'M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h5M14 3v6h6M20 9v2M18.4 13.6a1.9 1.9 0 0 1 2.7 2.7L16 21.4l-3.6.9.9-3.6z',
  scan: 'M3 7V5a2 2 0 0 1 2-2h2M17 3h2a2 2 0 0 1 2 2v2M21 17v2a2 2 0 0 1-2 2h-2M7 21H5a2 2 0 0 1-2-2v-2M7 12h10',
  scissors:
    'M6 9a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM6 21a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM20 4L8.1 15.9M14.5 14.5L20 20M8.1 8.1L12 12',
  rotate: 'M21 12a9 9 0 1 1-3-6.7L21 8M21 3v5h-5',
  imageToPdf: 'M3 5a2 2 0 0 1 2-2h9l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2zM8 13l2.5-2.5L15 15M8.5 8.5h.01',
  imageExport: 'M4 4h10v10H4zM8 8h.01M4 12l3-3 5 5M17 10v8M14 15l3 3 3-3',
  crop: 'M6 2v14a2 2 0 0 0 2 2h14M18 22V8a2 2 0 0 0-2-2H2',
  typeText: 'M4 7V4h16v3M9 20h6M12 4v16',
  lock: 'M5 11h14v10H5zM8 11V7a4 4 0 0 1 8 0v4',
};
