// The version and infohash queries, and the query guard that they and the
// file information report stand in.
#include "launcher/launcher.h"

namespace core {

// @VersionImport, @VersionPrint, @VersionExit; with no guard of its own.
int version_query(RunState &locals) {
  {
    // A non-empty from-list makes __import__ return the submodule itself; without one, a dotted
    // name gives its top package.
    Ref from_list = new_list(name(kVERSION), name(kVERSION_REV));
    if (!from_list) return CORE_FAIL(line::kVersionImport);
    Ref module = import_module(name(kModVersion), from_list.get());
    if (!module) return CORE_FAIL(line::kVersionImport);
    locals.version = attr(module, kVERSION);
    if (!locals.version) return CORE_FAIL(line::kVersionImport);
    locals.version_rev = attr(module, kVERSION_REV);
    if (!locals.version_rev) return CORE_FAIL(line::kVersionImport);
  }
  Ref items = new_tuple(name(kVersionLabel), locals.version.get(), name(kRevisionLabel),
                   locals.version_rev.get());
  if (!items) return CORE_FAIL(line::kVersionPrint);
  if (print_items(nullptr, items.get(), 1) < 0) return CORE_FAIL(line::kVersionPrint);
  // sys.exit normally raises SystemExit, so the -1 here is the usual way out. The return of 0 is
  // reached just when a replaced sys.exit comes back, and run_body then goes on to its next test.
  if (request_exit(kExitVersion) < 0) return CORE_FAIL(line::kVersionExit);
  return 0;
}

namespace {

// @InfohashLoad to @InfohashExit, in the query guard.
int print_infohash(RunState &locals) {
  locals.tdef = call_with(attr(locals.torrent_def_class, kLoad), locals.torrent_path.get());
  if (!locals.tdef) return CORE_FAIL(line::kInfohashLoad);
  Ref hexlify = attr(locals.binascii, kHexlify);
  if (!hexlify) return CORE_FAIL(line::kInfohashPrint);
  Ref raw = call(attr(locals.tdef, kGetInfohash), empty_tuple());
  if (!raw) return CORE_FAIL(line::kInfohashPrint);
  Ref text = call_with(hexlify, raw.get());
  if (!text) return CORE_FAIL(line::kInfohashPrint);
  if (print_one(nullptr, text.get()) < 0) return CORE_FAIL(line::kInfohashPrint);
  if (request_exit(kExitInfohash) < 0) return CORE_FAIL(line::kInfohashExit);
  return 0;
}

}  // namespace

// The imports stand before the query guard: their failures go to the outer
// guard.
int infohash_query(RunState &locals) {
  locals.binascii = import_module(name(kBinascii), nullptr);
  if (!locals.binascii) return CORE_FAIL(line::kInfohashImportBinascii);
  locals.torrent_def_class = import_from(kModTorrentDef, kTorrentDef);
  if (!locals.torrent_def_class) return CORE_FAIL(line::kInfohashImportTorrentDef);

  const HandlerLines handler = {line::kInfohashConvert, line::kInfohashHandlerPrint,
                                line::kInfohashHandlerExit};
  return query_guarded(locals, handler, kExitInfohashError, print_infohash);
}

namespace {

// The handler: the caught exception's text, or "unknown error" when the
// conversion raises anything at all, on sys.stderr, then the exit request.
int report_query_failure(RunState &locals, PyObject *caught, const HandlerLines &at,
                         ConstTuple failure_exit) {
  // The caught value arrives borrowed, so locals takes a reference of its own.
  locals.caught = Ref::borrow(caught);
  // The null class catches everything, even a SystemExit raised by the conversion. For example,
  // str() of an exception holding the unicode text u'\xe9' fails under the default ASCII encoding,
  // and the message becomes "unknown error".
  int converted = guarded(
      nullptr, kRunTraceName,
      [&] {
        // The byte-string type itself, not whatever the name `str` means now.
        Ref text = call_with(reinterpret_cast<PyObject *>(&PyString_Type), locals.caught.get());
        if (!text) return CORE_FAIL(at.convert);
        locals.errmsg = std::move(text);
        return 0;
      },
      [&](PyObject *) {
        locals.errmsg = Ref::borrow(name(kUnknownError));
        return 0;
      });
  if (converted < 0) return -1;

  // The stream is looked up at this moment, so a replaced sys.stderr receives the message.
  Ref stderr_stream = attr(global(kSys), kStderr);
  if (!stderr_stream) return CORE_FAIL(at.print);
  if (print_one(stderr_stream.get(), locals.errmsg.get()) < 0) return CORE_FAIL(at.print);
  if (request_exit(failure_exit) < 0) return CORE_FAIL(at.exit);
  return 0;
}

}  // namespace

int query_guarded(RunState &locals, const HandlerLines &at, ConstTuple failure_exit,
                  int (*body)(RunState &)) {
  return guarded(
      constant(kBuiltinException), kRunTraceName, [&] { return body(locals); },
      [&](PyObject *caught) { return report_query_failure(locals, caught, at, failure_exit); });
}

}  // namespace core
