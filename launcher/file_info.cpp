// The file information report: a torrent's information as one line of JSON.
#include "launcher/launcher.h"

namespace core {

namespace {

// torrent_data = tdef.save()
// service = TSService(None)
// content_id = service.send_torrent(torrent_data, protected=tdef.get_protected(),
//                                   infohash=infohash)
// if content_id is not None: info['content_id'] = content_id
int add_content_id(RunState &run) {
  run.torrent_data = call(attr(run.tdef, kSave), state.empty_tuple);
  if (!run.torrent_data) return CORE_FAIL(line::kFileSave);
  run.service = call(run.service_class, const_tuple(kArgsServiceNone));
  if (!run.service) return CORE_FAIL(line::kFileService);

  Ref send_torrent = attr(run.service, kSendTorrent);
  if (!send_torrent) return CORE_FAIL(line::kFileSendTorrent);
  Ref args = new_tuple(run.torrent_data.get());
  if (!args) return CORE_FAIL(line::kFileSendTorrent);
  Ref kwargs = Ref::steal(PyDict_New());
  if (!kwargs) return CORE_FAIL(line::kFileSendTorrent);
  Ref is_protected = call(attr(run.tdef, kGetProtected), state.empty_tuple);
  if (!is_protected) return CORE_FAIL(line::kFileSendTorrent);
  if (PyDict_SetItem(kwargs.get(), name(kProtected), is_protected.get()) < 0)
    return CORE_FAIL(line::kFileSendTorrent);
  // The service gets the raw infohash, not its hexadecimal text.
  if (PyDict_SetItem(kwargs.get(), name(kInfohash), run.infohash.get()) < 0)
    return CORE_FAIL(line::kFileSendTorrent);
  run.content_id = call(send_torrent, args.get(), kwargs.get());
  if (!run.content_id) return CORE_FAIL(line::kFileSendTorrent);

  if (run.content_id.is(Py_None)) return 0;
  if (PyDict_SetItem(run.info.get(), name(kContentId), run.content_id.get()) < 0)
    return CORE_FAIL(line::kFileContentId);
  return 0;
}

// tdef = TorrentDef.load(torrent_path)
// infohash = tdef.get_infohash()
// info = {'live': 1 if tdef.get_live() else 0, 'infohash': binascii.hexlify(infohash)}
// ...
// print json.dumps(info)
// sys.exit(0)
int report(RunState &run) {
  run.tdef = call_with(attr(run.torrent_def_class, kLoad), run.torrent_path.get());
  if (!run.tdef) return CORE_FAIL(line::kFileLoad);
  run.infohash = call(attr(run.tdef, kGetInfohash), state.empty_tuple);
  if (!run.infohash) return CORE_FAIL(line::kFileInfohash);

  int live;
  {
    Ref live_result = call(attr(run.tdef, kGetLive), state.empty_tuple);
    if (!live_result) return CORE_FAIL(line::kFileLive);
    live = truth(live_result.get());
    if (live < 0) return CORE_FAIL(line::kFileLive);
  }
  Ref info = Ref::steal(PyDict_New());
  if (!info) return CORE_FAIL(line::kFileInfo);
  // The integer, never a boolean: the JSON text shows 1 or 0.
  if (PyDict_SetItem(info.get(), name(kLive), live ? constants.one : constants.zero) < 0)
    return CORE_FAIL(line::kFileInfo);
  Ref hex = call_with(attr(run.binascii, kHexlify), run.infohash.get());
  if (!hex) return CORE_FAIL(line::kFileInfo);
  if (PyDict_SetItem(info.get(), name(kInfohash), hex.get()) < 0) return CORE_FAIL(line::kFileInfo);
  run.info = std::move(info);

  if (run.want_content_id && add_content_id(run) < 0) return -1;

  Ref text = call_with(attr(run.json, kDumps), run.info.get());
  if (!text) return CORE_FAIL(line::kFilePrint);
  if (print_one(nullptr, text.get()) < 0) return CORE_FAIL(line::kFilePrint);
  if (request_exit(kExitFileInfo) < 0) return CORE_FAIL(line::kFileExit);
  return 0;
}

}  // namespace

int file_info_report(RunState &run) {
  run.binascii = import_module(name(kBinascii), nullptr);
  if (!run.binascii) return CORE_FAIL(line::kFileImportBinascii);
  run.json = import_module(name(kJson), nullptr);
  if (!run.json) return CORE_FAIL(line::kFileImportJson);
  run.torrent_def_class = import_from(kModTorrentDef, kTorrentDef);
  if (!run.torrent_def_class) return CORE_FAIL(line::kFileImportTorrentDef);
  if (run.want_content_id) {
    run.service_class = import_from(kModService, kTSService);
    if (!run.service_class) return CORE_FAIL(line::kFileImportService);
  }
  return query_guarded(run, line::kFileGuard, kExitFileInfoError, [&] { return report(run); });
}

}  // namespace core
