// What the build (build_site.mjs) gives the offline worker.

/** The site's version: a digest of the names of its files. */
declare const ZINS_VERSION: string;
/** The names of the site's files but the page and the worker. */
declare const ZINS_FILES: string[];
