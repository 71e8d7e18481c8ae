// The file information report: a torrent's information as one line of JSON.
#include "launcher/launcher.h"

namespace core {

namespace {

// With "--get-file-info-with-id": the content identifier that the engine's
// service issues for the torrent, from @FileSave to @FileContentId.
int add_content_id(RunState &locals) {
  locals.torrent_data = call(attr(locals.tdef, kSave), empty_tuple());
  if (!locals.torrent_data) return CORE_FAIL(line::kFileSave);
  locals.service = call(locals.service_class, const_tuple(kArgsServiceNone));
  if (!locals.service) return CORE_FAIL(line::kFileService);

  Ref send_torrent = attr(locals.service, kSendTorrent);
  if (!send_torrent) return CORE_FAIL(line::kFileSendTorrent);
  Ref args = new_tuple(locals.torrent_data.get());
  if (!args) return CORE_FAIL(line::kFileSendTorrent);
  Ref kwargs = Ref::steal(PyDict_New());
  if (!kwargs) return CORE_FAIL(line::kFileSendTorrent);
  Ref is_protected = call(attr(locals.tdef, kGetProtected), empty_tuple());
  if (!is_protected) return CORE_FAIL(line::kFileSendTorrent);
  if (PyDict_SetItem(kwargs.get(), name(kProtected), is_protected.get()) < 0)
    return CORE_FAIL(line::kFileSendTorrent);
  // The service gets the raw infohash, not its hexadecimal text.
  if (PyDict_SetItem(kwargs.get(), name(kInfohash), locals.infohash.get()) < 0)
    return CORE_FAIL(line::kFileSendTorrent);
  locals.content_id = call(send_torrent, args.get(), kwargs.get());
  if (!locals.content_id) return CORE_FAIL(line::kFileSendTorrent);

  if (locals.content_id.is(Py_None)) return 0;
  if (PyDict_SetItem(locals.info.get(), name(kContentId), locals.content_id.get()) < 0)
    return CORE_FAIL(line::kFileContentId);
  return 0;
}

// The guarded statements, from @FileLoad to @FileExit.
int report(RunState &locals) {
  locals.tdef = call_with(attr(locals.torrent_def_class, kLoad), locals.torrent_path.get());
  if (!locals.tdef) return CORE_FAIL(line::kFileLoad);
  locals.infohash = call(attr(locals.tdef, kGetInfohash), empty_tuple());
  if (!locals.infohash) return CORE_FAIL(line::kFileInfohash);

  int live;
  {
    Ref live_result = call(attr(locals.tdef, kGetLive), empty_tuple());
    if (!live_result) return CORE_FAIL(line::kFileLive);
    live = truth(live_result.get());
    if (live < 0) return CORE_FAIL(line::kFileLive);
  }
  Ref info = Ref::steal(PyDict_New());
  if (!info) return CORE_FAIL(line::kFileInfo);
  // The integer, never a boolean: the JSON text shows 1 or 0.
  if (PyDict_SetItem(info.get(), name(kLive), live ? constant(kOne) : constant(kZero)) < 0)
    return CORE_FAIL(line::kFileInfo);
  Ref hex = call_with(attr(locals.binascii, kHexlify), locals.infohash.get());
  if (!hex) return CORE_FAIL(line::kFileInfo);
  if (PyDict_SetItem(info.get(), name(kInfohash), hex.get()) < 0) return CORE_FAIL(line::kFileInfo);
  locals.info = std::move(info);

  if (locals.want_content_id && add_content_id(locals) < 0) return -1;

  Ref text = call_with(attr(locals.json, kDumps), locals.info.get());
  if (!text) return CORE_FAIL(line::kFilePrint);
  if (print_one(nullptr, text.get()) < 0) return CORE_FAIL(line::kFilePrint);
  if (request_exit(kExitFileInfo) < 0) return CORE_FAIL(line::kFileExit);
  return 0;
}

}  // namespace

// The imports, @FileImportBinascii to @FileImportService, stand before the
// query guard: their failures go to the outer guard.
int file_info_report(RunState &locals) {
  locals.binascii = import_module(name(kBinascii), nullptr);
  if (!locals.binascii) return CORE_FAIL(line::kFileImportBinascii);
  locals.json = import_module(name(kJson), nullptr);
  if (!locals.json) return CORE_FAIL(line::kFileImportJson);
  locals.torrent_def_class = import_from(kModTorrentDef, kTorrentDef);
  if (!locals.torrent_def_class) return CORE_FAIL(line::kFileImportTorrentDef);
  if (locals.want_content_id) {
    locals.service_class = import_from(kModService, kTSService);
    if (!locals.service_class) return CORE_FAIL(line::kFileImportService);
  }
  const HandlerLines handler = {line::kFileConvert, line::kFileHandlerPrint,
                                line::kFileHandlerExit};
  return query_guarded(locals, handler, kExitFileInfoError, report);
}

}  // namespace core
