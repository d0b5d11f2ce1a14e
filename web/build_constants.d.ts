// What the build (build_site.mjs) gives the offline worker.

/** The site's version: a digest of the names of its files and of the page. */
declare const ZINS_VERSION: string;
/** The names of the site's files kept when the worker installs: all but
 * the page, the worker and ZINS_LAZY_FILES. */
declare const ZINS_FILES: string[];
/** The names of the site's files kept once they were fetched. */
declare const ZINS_LAZY_FILES: string[];
