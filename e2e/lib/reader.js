// The automation hooks that open a source in the reader frame and import a
// source as the Add area does, called from a test.

/** Opens the reader frame on a source; resolves "ok" or the error's text. */
export const openReader = (b, sourceId, options = {}) =>
  b.executeAsync(
    (id, opts, done) =>
      window.__quorvaleAutomation.openReader(id, opts).then(
        () => done("ok"),
        (e) => done(String(e)),
      ),
    sourceId,
    options,
  );

/** Imports {url} or {type, path}; resolves {id} or {error}. */
export const importSource = (b, request) =>
  b.executeAsync(
    (req, done) =>
      window.__quorvaleAutomation.importSource(req).then(
        (id) => done({ id }),
        (e) => done({ error: String(e?.message ?? e) }),
      ),
    request,
  );
