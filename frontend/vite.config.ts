/// <reference types="vitest/config" />
import { defineConfig } from 'vite';

// The page is carried inside the program and served from its root, so asset paths are
// relative to the page and nothing is fetched from elsewhere.
export default defineConfig({
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
  },
});
