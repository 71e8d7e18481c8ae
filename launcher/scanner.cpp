// The option scan: finds the first recognised option word in run.params,
// takes its value and removes the consumed words.
#include "launcher/launcher.h"

namespace core {

namespace {

enum class OptionCase { kVersion, kMode, kInfohash, kFileInfo };

struct OptionWord {
  Name word;
  OptionCase option_case;
  int line;  // the statement that tests the word
};

// Tested in this order at every position.
const OptionWord kOptionWords[] = {
    {kOptV, OptionCase::kVersion, line::kScanVersion},
    {kOptVersion, OptionCase::kVersion, line::kScanVersion},
    {kOptMode, OptionCase::kMode, line::kScanMode},
    {kOptGetInfohash, OptionCase::kInfohash, line::kScanInfohash},
    {kOptGetFileInfo, OptionCase::kFileInfo, line::kScanFileInfo},
    {kOptGetFileInfoWithId, OptionCase::kFileInfo, line::kScanFileInfo},
};

enum Outcome { kFailed = -1, kGoOn = 0, kStop = 1 };

// params[i] == <word>, the word fetched anew.
int word_at_index_equals(RunState &run, Name word) {
  Ref word_here = item(run.params.get(), run.scan_index.get());
  if (!word_here) return -1;
  return equals(word_here.get(), name(word));
}

// i <op> len(params) - 1, the length taken again.
int index_against_last(RunState &run, int op) {
  Py_ssize_t length = PyObject_Length(run.params.get());
  if (length < 0) return -1;
  Ref last = Ref::steal(PyInt_FromSsize_t(length - 1));
  if (!last) return -1;
  return compare(run.scan_index.get(), last.get(), op);
}

// i + 1, worked out anew at each use.
Ref next_index(RunState &run) {
  return Ref::steal(PyNumber_Add(run.scan_index.get(), constants.one));
}

// <target> = params[i + 1]; del params[i + 1]; del params[i]
// The later word goes first, so that the option still stands at i.
int take_value(RunState &run, Local *target, int value_line, int remove_value_line,
               int remove_option_line) {
  Ref value_index = next_index(run);
  if (!value_index) return CORE_FAIL(value_line);
  Ref value = item(run.params.get(), value_index.get());
  if (!value) return CORE_FAIL(value_line);
  *target = std::move(value);
  value_index = next_index(run);
  if (!value_index) return CORE_FAIL(remove_value_line);
  if (PyObject_DelItem(run.params.get(), value_index.get()) < 0)
    return CORE_FAIL(remove_value_line);
  if (PyObject_DelItem(run.params.get(), run.scan_index.get()) < 0)
    return CORE_FAIL(remove_option_line);
  return 0;
}

// if i >= len(params) - 1:
//     print >>sys.stderr, 'missing path'
//     sys.exit(1)
int missing_path_test(RunState &run, int case_line, ConstTuple exit_status) {
  int missing = index_against_last(run, Py_GE);
  if (missing < 0) return CORE_FAIL(case_line + offset::kMissingPathTest);
  if (!missing) return 0;
  Ref stderr_stream = attr(global(kSys), kStderr);
  if (!stderr_stream) return CORE_FAIL(case_line + offset::kMissingPathPrint);
  if (print_one(stderr_stream.get(), name(kMissingPathText)) < 0)
    return CORE_FAIL(case_line + offset::kMissingPathPrint);
  if (request_exit(exit_status) < 0) return CORE_FAIL(case_line + offset::kMissingPathExit);
  return 0;
}

int infohash_case(RunState &run) {
  if (missing_path_test(run, line::kScanInfohash, kExitMissingPathInfohash) < 0) return kFailed;
  if (take_value(run, &run.torrent_path, line::kInfohashValue, line::kInfohashRemoveValue,
                 line::kInfohashRemoveOption) < 0)
    return kFailed;
  run.want_infohash = true;
  return kStop;
}

int file_info_case(RunState &run) {
  if (missing_path_test(run, line::kScanFileInfo, kExitMissingPathFileInfo) < 0) return kFailed;
  int plain = word_at_index_equals(run, kOptGetFileInfo);
  if (plain < 0) return CORE_FAIL(line::kScanWhichFileInfo);
  if (plain) {
    run.want_file_info = true;
  } else {
    int with_id = word_at_index_equals(run, kOptGetFileInfoWithId);
    if (with_id < 0) return CORE_FAIL(line::kScanWhichFileInfoWithId);
    if (with_id) run.want_content_id = true;
  }
  if (take_value(run, &run.torrent_path, line::kFileInfoValue, line::kFileInfoRemoveValue,
                 line::kFileInfoRemoveOption) < 0)
    return kFailed;
  return kStop;
}

int mode_case(RunState &run) {
  if (take_value(run, &run.mode, line::kScanModeValue, line::kScanModeRemoveValue,
                 line::kScanModeRemoveOption) < 0)
    return kFailed;
  return kStop;
}

// The tests of one position, in the order of the option table.
int scan_position(RunState &run) {
  for (const OptionWord &option : kOptionWords) {
    int equal = word_at_index_equals(run, option.word);
    if (equal < 0) return CORE_FAIL(option.line);
    if (!equal) continue;
    switch (option.option_case) {
      case OptionCase::kVersion:
        run.show_version = true;
        return kStop;
      case OptionCase::kMode: {
        // A final "--mode" has no value and counts as not recognised.
        int has_value = index_against_last(run, Py_LT);
        if (has_value < 0) return CORE_FAIL(option.line);
        if (has_value) return mode_case(run);
        break;
      }
      case OptionCase::kInfohash:
        return infohash_case(run);
      case OptionCase::kFileInfo:
        return file_info_case(run);
    }
  }
  return kGoOn;
}

}  // namespace

// for i in xrange(len(params)): ...
int scan_options(RunState &run) {
  Py_ssize_t length = PyObject_Length(run.params.get());
  if (length < 0) return CORE_FAIL(line::kScanLoop);
  Ref count = Ref::steal(PyInt_FromSsize_t(length));
  if (!count) return CORE_FAIL(line::kScanLoop);
  Ref positions = call_with(constants.xrange, count.get());
  if (!positions) return CORE_FAIL(line::kScanLoop);
  Ref iterator = Ref::steal(PyObject_GetIter(positions.get()));
  if (!iterator) return CORE_FAIL(line::kScanLoop);
  while (Ref index = Ref::steal(PyIter_Next(iterator.get()))) {
    run.scan_index = std::move(index);
    int outcome = scan_position(run);
    if (outcome == kFailed) return -1;
    if (outcome == kStop) return 0;
  }
  if (PyErr_Occurred() != nullptr) return CORE_FAIL(line::kScanLoop);
  return 0;
}

}  // namespace core
