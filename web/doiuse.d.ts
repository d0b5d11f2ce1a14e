// The part of doiuse that tools/check_baseline.mjs uses: its own types are
// not reachable through its package's exports.
declare module 'doiuse' {
  import type { Plugin } from 'postcss';

  /** A postcss plugin that reports each feature the browsers lack. */
  export default function doiuse(options: {
    browsers: string[];
    onFeatureUsage: (usage: { feature: string; message: string }) => void;
  }): Plugin;
}
