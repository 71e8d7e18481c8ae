// The option scan: finds the first recognised option word in locals.params,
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

// What the tests of one position decide.
enum class ScanStep { kFailed, kNextPosition, kStop };

// Leaves the scan with the failure that a statement has recorded.
ScanStep failed(int) { return ScanStep::kFailed; }

// The statements that take an option's value and remove the two words.
struct ValueLines {
  int value;
  int remove_value;
  int remove_option;
};

// The missing-path test of a query option, in each place it stands.
struct MissingPathLines {
  int test;
  int print;
  int exit;
};

// params[i] == <word>, the word fetched anew.
int word_at_index_equals(RunState &locals, Name word) {
  Ref word_here = item(locals.params.get(), locals.scan_index.get());
  if (!word_here) return -1;
  return equals(word_here.get(), name(word));
}

// i <op> len(params) - 1, the length taken again.
int index_against_last(RunState &locals, int op) {
  Py_ssize_t length = PyObject_Length(locals.params.get());
  if (length < 0) return -1;
  Ref last = Ref::steal(PyInt_FromSsize_t(length - 1));
  if (!last) return -1;
  return compare(locals.scan_index.get(), last.get(), op);
}

// i + 1, worked out anew at each use.
Ref next_index(RunState &locals) {
  return Ref::steal(PyNumber_Add(locals.scan_index.get(), constant(kOne)));
}

// The option's value into *target, then the removal of the value and of the
// option: the later word first, so that the option still stands at i.
int take_value(RunState &locals, Local *target, const ValueLines &at) {
  Ref value_index = next_index(locals);
  if (!value_index) return CORE_FAIL(at.value);
  Ref value = item(locals.params.get(), value_index.get());
  if (!value) return CORE_FAIL(at.value);
  *target = std::move(value);
  value_index = next_index(locals);
  if (!value_index) return CORE_FAIL(at.remove_value);
  if (PyObject_DelItem(locals.params.get(), value_index.get()) < 0)
    return CORE_FAIL(at.remove_value);
  if (PyObject_DelItem(locals.params.get(), locals.scan_index.get()) < 0)
    return CORE_FAIL(at.remove_option);
  return 0;
}

// A query option with no word after it: "missing path" on sys.stderr, then
// the exit request with status 1.
int missing_path_test(RunState &locals, const MissingPathLines &at, ConstTuple exit_status) {
  int missing = index_against_last(locals, Py_GE);
  if (missing < 0) return CORE_FAIL(at.test);
  if (!missing) return 0;
  Ref stderr_stream = attr(global(kSys), kStderr);
  if (!stderr_stream) return CORE_FAIL(at.print);
  if (print_one(stderr_stream.get(), name(kMissingPathText)) < 0) return CORE_FAIL(at.print);
  if (request_exit(exit_status) < 0) return CORE_FAIL(at.exit);
  return 0;
}

int infohash_case(RunState &locals) {
  const MissingPathLines missing_path = {line::kInfohashMissingPathTest,
                                         line::kInfohashMissingPathPrint,
                                         line::kInfohashMissingPathExit};
  if (missing_path_test(locals, missing_path, kExitMissingPathInfohash) < 0) return -1;
  const ValueLines value = {line::kInfohashValue, line::kInfohashRemoveValue,
                            line::kInfohashRemoveOption};
  if (take_value(locals, &locals.torrent_path, value) < 0) return -1;
  locals.want_infohash = true;
  return 0;
}

int file_info_case(RunState &locals) {
  const MissingPathLines missing_path = {line::kFileInfoMissingPathTest,
                                         line::kFileInfoMissingPathPrint,
                                         line::kFileInfoMissingPathExit};
  if (missing_path_test(locals, missing_path, kExitMissingPathFileInfo) < 0) return -1;
  int plain = word_at_index_equals(locals, kOptGetFileInfo);
  if (plain < 0) return CORE_FAIL(line::kScanWhichFileInfo);
  if (plain) {
    locals.want_file_info = true;
  } else {
    int with_id = word_at_index_equals(locals, kOptGetFileInfoWithId);
    if (with_id < 0) return CORE_FAIL(line::kScanWhichFileInfoWithId);
    if (with_id) locals.want_content_id = true;
  }
  const ValueLines value = {line::kFileInfoValue, line::kFileInfoRemoveValue,
                            line::kFileInfoRemoveOption};
  return take_value(locals, &locals.torrent_path, value);
}

int mode_case(RunState &locals) {
  const ValueLines value = {line::kScanModeValue, line::kScanModeRemoveValue,
                            line::kScanModeRemoveOption};
  return take_value(locals, &locals.mode, value);
}

// The end of the scan after a case: a failure, or a stop.
ScanStep after_case(int status) { return status < 0 ? ScanStep::kFailed : ScanStep::kStop; }

// The tests of one position, in the order of the option table.
ScanStep scan_position(RunState &locals) {
  for (const OptionWord &option : kOptionWords) {
    int equal = word_at_index_equals(locals, option.word);
    if (equal < 0) return failed(CORE_FAIL(option.line));
    if (!equal) continue;
    switch (option.option_case) {
      case OptionCase::kVersion:
        locals.show_version = true;
        return ScanStep::kStop;
      case OptionCase::kMode: {
        // A final "--mode" has no value and counts as not recognised.
        int has_value = index_against_last(locals, Py_LT);
        if (has_value < 0) return failed(CORE_FAIL(option.line));
        if (has_value) return after_case(mode_case(locals));
        break;
      }
      case OptionCase::kInfohash:
        return after_case(infohash_case(locals));
      case OptionCase::kFileInfo:
        return after_case(file_info_case(locals));
    }
  }
  return ScanStep::kNextPosition;
}

}  // namespace

// @ScanLoop: the positions fixed by the length taken once.
int scan_options(RunState &locals) {
  Py_ssize_t length = PyObject_Length(locals.params.get());
  if (length < 0) return CORE_FAIL(line::kScanLoop);
  Ref count = Ref::steal(PyInt_FromSsize_t(length));
  if (!count) return CORE_FAIL(line::kScanLoop);
  Ref positions = call_with(constant(kBuiltinXrange), count.get());
  if (!positions) return CORE_FAIL(line::kScanLoop);
  Ref iterator = Ref::steal(PyObject_GetIter(positions.get()));
  if (!iterator) return CORE_FAIL(line::kScanLoop);
  while (Ref index = Ref::steal(PyIter_Next(iterator.get()))) {
    locals.scan_index = std::move(index);
    switch (scan_position(locals)) {
      case ScanStep::kFailed: return -1;
      case ScanStep::kStop: return 0;
      case ScanStep::kNextPosition: break;
    }
  }
  if (PyErr_Occurred() != nullptr) return CORE_FAIL(line::kScanLoop);
  return 0;
}

}  // namespace core
