"""Where Python does it otherwise than core.so: the differences between
core's two renditions (core.so and launcher/program.py) that are meant, each
with its reason, listed here alone and made alike here, so that every other
difference fails support.differential's comparison.

canonical(observation) gives an observation (support.differential) as
[(field, [line, ...]), ...], the same for both renditions wherever they
behave alike. RULES names each difference and why; a difference that no
rule names is a fault of one rendition. UNMET names those that no scenario
meets, and that nothing here makes alike.

The interpreter's own wordings that a rule needs (a NameError's sentence,
the from-import's ImportError, an argument error of a function) are read
from this interpreter at import, never written here.
"""

import re
import sys
import types

import support
from support import lines
from support.recording import Exc

# ---------------------------------------------------------------------------
# The rules: (name, reason). Each function below that applies one says so.

UNMET = ['cached builtins', 'the str type', 'flush before os._exit']

RULES = [
    ('cached builtins',
     "core.so uses xrange and Exception as it found them in the builtins at its "
     "initialisation; the program looks each up at its use (its module first). Only a host "
     "that rebinds one after the import tells them apart."),
    ('the str type',
     "errmsg = str(e): core.so calls the str type itself, the program whatever the name str "
     "means at that moment."),
    ('flush before os._exit',
     "core.so flushes the standard streams after it has found os._exit, the program "
     "(_flush_standard_streams(); os._exit(1)) before it looks it up: only streams that "
     "watch their flushes, under an os without _exit, tell them apart."),
    ('import arguments',
     "core.so calls __import__ with four arguments, a new empty dictionary as the locals and "
     "a list as the from-list (an empty one for a plain import); the import statement passes "
     "five, None as the locals inside run (the module's dictionary at module level), a tuple "
     "or None as the from-list, and the level -1, the default. The locals are not compared; "
     "a from-list compares by its items, None and an empty list alike; the level -1 is the "
     "default."),
    ('missing global',
     "core.so looks a module global up on the module alone and raises NameError whose text "
     "is the bare name; Python's sentence names it ('global name ...' in run, 'name ...' at "
     "module level). The sentence becomes the bare name."),
    ('from-import of a missing name',
     "core.so takes the wanted name by plain attribute access, and a missing one raises the "
     "attribute error of the module; the import statement raises ImportError 'cannot import "
     "name ...'. The ImportError becomes the attribute error."),
    ('argument errors of run',
     "core.so binds run's argument itself: its TypeError texts are its own ('positional "
     "argument', and the count of positional arguments alone), with an entry for run on the "
     "line of `def run`; the program's are the interpreter's, raised before run's frame "
     "exists. Both become the kind of error and its name or count, and core.so's entry on "
     "that line is dropped."),
    ('traceback entries',
     "core.so's entries name the function 'core.run (<file>:<line>)', 'init core (...)' or "
     "'core (...)' with a source file name of its own and no source text; the program's "
     "frames are 'run' and '<module>' of its file, with its text. Both become the function "
     "and the line."),
    ('builtins fallback',
     "core.so never looks a module global up in the builtins; Python does, and the builtins "
     "hold __name__. So a host that deletes core.__name__ during the import does to core.so "
     "what deleting it from the module and from the builtins does to the program: "
     "support.recording's delete_global() does the one for core.so, the other for the "
     "program."),
    ('soft space',
     "The soft-space flag that a stream sees while print writes to it differs: core.so's "
     "print of several items sets it before each item (the print statement clears it), and "
     "its print of one value writes the line end with it clear (the print statement with it "
     "set); a print of several items that breaks off leaves it set (the print statement "
     "clears it before each item). Each write's text is compared, and the flag after the "
     "call of a stream whose last write was a line end; not the flag during a write."),
    ('blank after a unicode item',
     "core.so's print of several items examines the last character of a byte string item "
     "alone, and writes a blank after a unicode item that ends in white space; the print "
     "statement examines unicode too. core.so's blank after such an item is left out."),
    ('slice of sys.argv',
     "core.so takes sys.argv[1:] with PySequence_GetSlice, which hands an object without "
     "__getslice__ slice(1, sys.maxsize); the slice statement hands it slice(1, None)."),
    ('exception being handled after a handler',
     "core.so ends each handler by putting back the exception state it saved when its try "
     "began; Python 2 keeps the handled exception as sys.exc_info() until run returns. So "
     "after a handler of run has ended, the program shows the exception that handler "
     "caught where core.so shows the one from before: the program's conversion failure of "
     "a query guard (errmsg = str(e)) becomes the exception it converted, and after a query "
     "guard's handler whose exit returned, its caught exception becomes what was handled "
     "before the guard."),
]

# ---------------------------------------------------------------------------
# The interpreter's wordings.


def _raised(code, names=None):
    try:
        exec code in dict(names or {})
    except Exception:
        return sys.exc_info()[1]
    raise AssertionError('%r raised nothing' % code)


def _around(text, name):
    """(before, after) of `name` in `text`."""
    before, after = text.split(name, 1)
    return before, after


_PROBE = 'core_differences_probe'
_GLOBAL_NAME = _around(str(_raised('def f():\n    %s\nf()' % _PROBE)), _PROBE)
_MODULE_NAME = _around(str(_raised(_PROBE)), _PROBE)
_CANNOT_IMPORT = _around(str(_raised('from sys import %s' % _PROBE)), _PROBE)
_NO_ATTRIBUTE = _around(str(_raised('m.%s' % _PROBE, {'m': types.ModuleType('m')})), _PROBE)


def _name_pattern(around):
    before, after = around
    return re.compile('^%s(.*)%s$' % (re.escape(before), re.escape(after)))


_NAME_ERROR_TEXTS = [_name_pattern(_GLOBAL_NAME), _name_pattern(_MODULE_NAME)]
_CANNOT_IMPORT_TEXT = _name_pattern(_CANNOT_IMPORT)


def _binding_patterns():
    """[(kind, pattern of the interpreter's text, pattern of core.so's)]: the
    interpreter's texts read from a plain `def run(params=None)`. The count
    error has two: without keywords, and with them (2.6 says 'non-keyword
    argument', 2.7 counts the keywords among those given)."""
    def run(params=None):
        pass

    def texts(code):
        return str(_raised(code, {'run': run}))

    def count_pattern(text, given):
        before, after = _around(text, '(%s given)' % given)
        return re.compile('^%s\\((\\d+) given\\)%s$' % (re.escape(before), re.escape(after)))
    with_keyword = texts('run(1, 2, x=3)')
    counted = '(3 given)' in with_keyword
    own_count = re.compile(r"^run\(\) takes at most 1 positional argument \((\d+) given\)$")
    return counted, [
        ('count', count_pattern(texts('run(1, 2)'), 2), own_count),
        ('count with keywords', count_pattern(with_keyword, counted and 3 or 2), own_count),
        ('keywords', re.compile('^%s$' % re.escape(texts('run(**{1: 2})'))),
         re.compile(r"^run\(\) keywords must be strings$")),
        ('multiple', _name_pattern(_around(texts('run(1, params=2)'), 'params')),
         re.compile(r"^run\(\) got multiple values for keyword argument '(.*)'$")),
        ('unexpected', _name_pattern(_around(texts('run(%s=1)' % _PROBE), _PROBE)),
         re.compile(r"^run\(\) got an unexpected keyword argument '(.*)'$")),
    ]


_COUNTS_KEYWORDS, _BINDING = _binding_patterns()


# ---------------------------------------------------------------------------
# Texts and entries.

class Context(object):
    """What the rules need of one observation: the program's file (None for
    core.so) and the number of keywords of the call."""

    def __init__(self, program, keywords=0):
        self.program = program
        self.keywords = keywords


def exception_line(text, context):
    """'Name: text' of an exception, made alike (missing global, from-import,
    argument errors)."""
    name, _, message = text.partition(': ')
    if name == 'NameError':
        for pattern in _NAME_ERROR_TEXTS:
            found = pattern.match(message)
            if found:
                return 'NameError: ' + found.group(1)
    if name == 'ImportError':
        found = _CANNOT_IMPORT_TEXT.match(message)
        if found:
            return 'AttributeError: ' + _NO_ATTRIBUTE[0] + found.group(1) + _NO_ATTRIBUTE[1]
    if name == 'TypeError':
        kind = binding_error(message, context)
        if kind:
            return 'TypeError: argument error of run: ' + kind
    return text


def binding_error(message, context):
    """The kind of an argument error of run and its name or count (of the
    positional arguments), or None."""
    for kind, interpreter, own in _BINDING:
        if kind.startswith('count') and (kind == 'count') != (context.keywords == 0):
            continue
        found = (context.program is None and own or interpreter).match(message)
        if found:
            detail = found.groups() and found.group(1) or ''
            if kind == 'count with keywords':
                kind = 'count'
                if context.program is not None and _COUNTS_KEYWORDS:
                    detail = str(int(detail) - context.keywords)
            return ('%s %s' % (kind, detail)).strip()
    return None


_CORE_RUN = re.compile(r'^core\.run( \(.*\))?$')
_CORE_MODULE = re.compile(r'^(init core|core)( \(.*\))?$')


def entry(file, number, function, text, context):
    """One traceback entry made alike: run's and the module's own as
    ('run', line) and ('<module core>', line)."""
    program = context.program
    if program is None:
        if _CORE_RUN.match(function):
            return 'run, line %d' % number
        if _CORE_MODULE.match(function):
            return '<module core>, line %d' % number
    elif file == program:
        if function == 'run':
            return 'run, line %d' % number
        if function == '<module>':
            return '<module core>, line %d' % number
    return '%s, line %d, in %s: %s' % (file, number, function, text)


def exception(exc, context):
    """[line, ...] of an Exc: its text, then its entries; core.so's entry on
    `def run` left out for an argument error."""
    if exc is None:
        return ['none']
    if isinstance(exc, str):
        return [exc]  # recording.CALLERS
    text = exception_line(exc.text, context)
    entries = exc.entries
    if context.program is None and text.startswith('TypeError: argument error of run'):
        dropped = 'run, line %d' % lines.line('DefRun')
        entries = [e for e in entries if entry(*(tuple(e) + (context,))) != dropped]
    return [text] + ['  at ' + entry(*(tuple(e) + (context,))) for e in entries]


_ENTRY_LINE = re.compile(r'^  File "(.*)", line (\d+), in (.*)$')


def printed(text, context):
    """[line, ...] of written text, each traceback in it made alike."""
    result = []
    source = text.split('\n')
    i = 0
    in_traceback = False
    while i < len(source):
        line = source[i]
        found = _ENTRY_LINE.match(line)
        if found:
            file, number, function = found.group(1), int(found.group(2)), found.group(3)
            text_line = None
            if i + 1 < len(source) and source[i + 1].startswith('    '):
                i += 1
                text_line = source[i].strip()
            result.append('  at ' + entry(file, number, function, text_line, context))
            in_traceback = True
        elif in_traceback and line and not line.startswith(' '):
            result.append(exception_line(line, context))
            in_traceback = False
        else:
            if line.startswith('Traceback (most recent call last):'):
                in_traceback = True
            result.append(line)
        i += 1
    return result


_TRACEBACK = 'Traceback (most recent call last):'


def _ends_in_unicode_space(chunk):
    """'blank after a unicode item'"""
    return isinstance(chunk, unicode) and chunk[-1:].isspace() and chunk[-1:] != u' '


def writes(chunks, context):
    """Lines of consecutive writes to one stream (the soft-space flag that
    each saw is left out, 'soft space'): each write, or when they print a
    traceback, the text with the traceback made alike (the same printer
    writes both renditions' tracebacks, in chunks that follow their
    entries)."""
    if context.program is None:
        chunks = [chunk for i, chunk in enumerate(chunks)
                  if not (chunk == ' ' and i > 0 and _ends_in_unicode_space(chunks[i - 1]))]
    text = ''.join(chunks)
    if _TRACEBACK not in text:
        return [repr(chunk) for chunk in chunks]
    return printed(text, context)


def import_event(name, locals, fromlist, level):
    """An __import__ call made alike: the name and the from-list's items."""
    kind, items = fromlist
    if kind not in ('list', 'tuple', 'None'):
        items = (kind,)
    shown = 'import %s from [%s]' % (name, ', '.join(items))
    if level != -1:
        shown += ' at level %r' % (level,)
    return shown


_ARGV_SLICE = 'slice(1, %d, None)' % sys.maxsize


def spy_detail(name, operation, detail):
    """What an operation on a hooked object was given ('slice of sys.argv')."""
    if name == 'sys.argv' and operation == 'getitem' and detail == _ARGV_SLICE:
        detail = 'slice(1, None, None)'
    return detail


# ---------------------------------------------------------------------------
# Whole observations.

def canonical(observation, keywords=0):
    """[(field, [line, ...])] of an observation."""
    context = Context(observation.program, keywords)
    if hasattr(observation, 'status'):
        return [('status', [str(observation.status)]),
                ('stdout', printed(observation.out, context)),
                ('stderr', printed(observation.err, context)),
                ('reports', _reports(observation.reports, context))]
    events = _events(observation.events, context)
    ending_kind, ending = observation.ending
    if ending_kind == 'raised':
        ending = exception(_from_run(ending, context), context)
    else:
        ending = [ending]
    return [('events', events),
            ('ending', [ending_kind] + ending),
            ('handled after the call', exception(observation.handled_after, context)),
            ('in front of sys.path', observation.path_added),
            ('in front of sys.path_hooks', observation.hooks_added),
            ('word list after the call', [repr(observation.words_after)]),
            ('soft-space flags after the call', [repr(_flags_after(observation))])]


def _from_run(exc, context):
    """The exception that left run without the entries of the frames that
    called run (the harness's own, which differ between its callers)."""
    own = [i for i, e in enumerate(exc.entries) if _own(entry(*(tuple(e) + (context,))))]
    own.append(len(exc.entries))
    return Exc(exc.text, exc.entries[own[0]:])


def _flags_after(observation):
    """The soft-space flag of each stream after the call, where its last
    write was a line end ('soft space': a print that broke off leaves it set
    under core.so's print of several items, clear under the print
    statement)."""
    last = {}
    for event in observation.events:
        if event[0] == 'write':
            last[event[1]] = event[2]
    flags = []
    for name, flag in observation.softspace:
        if not last.get(name, '\n').endswith('\n'):
            flag = 'a print broke off'
        flags.append((name, flag))
    return flags


def _reports(reports, context):
    """A child's reports: ('handled', text, entries) made alike, the others as
    they are."""
    result = []
    for report in reports:
        if isinstance(report, tuple) and report[:1] == ('handled',):
            result.extend(exception(report[1] and Exc(report[1], report[2]), context))
        else:
            result.append(repr(report))
    return result


def _events(events, context):
    result = []
    handled = _Handled(context)
    i = 0
    while i < len(events):
        event = events[i]
        kind = event[0]
        if kind == 'write':
            chunks = []
            stream = event[1]
            while i < len(events) and events[i][0] == 'write' and events[i][1] == stream:
                chunks.append(events[i][2])  # not events[i][3], the flag: 'soft space'
                i += 1
            result.extend(['%s: %s' % (stream, line) for line in writes(chunks, context)])
            continue
        if kind == 'import':
            result.append(import_event(*event[1:]))
        elif kind in ('eq', 'ne'):
            result.append('%s %s %s' % (event[1], kind == 'eq' and '==' or '!=', event[2]))
        elif kind == 'truth':
            result.append('truth of %s' % event[1])
        elif kind == 'engine':
            module, name, args, kwargs, exc = event[1:]
            result.append('engine %s.%s%s %s' % (module, name, args, kwargs))
            result.extend(['  handling ' + line for line in handled.of(exc, event)])
        elif kind == 'spy':
            name, operation = event[1], event[2]
            rest = list(event[3:])
            if operation == 'call':
                if rest and rest[0] == 'raised':
                    result.append('%s raised %s' % (name, exception_line(rest[1], context)))
                else:
                    args, kwargs, exc = rest
                    result.append('call %s%s %s' % (name, args, kwargs))
                    result.extend(['  handling ' + line for line in handled.of(exc, event)])
            elif operation == 'returned':
                handled.returned(name)
                result.append('%s returned %s' % (name, rest[0]))
            elif rest and rest[0] == 'raised':
                result.append('%s %s raised %s' % (name, operation,
                                                   exception_line(rest[1], context)))
            else:
                detail = spy_detail(name, operation, rest and rest[0] or '')
                result.append(('%s %s %s' % (name, operation, detail)).rstrip())
        else:
            result.append(repr(event))
        i += 1
    return result


class _Handled(object):
    """The exception being handled at each call, the program's made alike
    after one of its handlers has ended ('exception being handled after a
    handler')."""

    def __init__(self, context):
        self.program = context.program is not None
        self.context = context
        self.before = None    # what the caller was handling
        self.caught = None    # what the running handler caught, as shown
        self.standing = []    # the program's own lines that stand for it
        self.ended = []       # those of handlers that have ended
        self.exiting = False  # the handler's exit call is made

    def of(self, exc, event):
        own = exception(exc, self.context)
        if self.before is None:
            self.before = own
        shown = own
        if self.program and own in self.ended:
            shown = self.before
        elif self.program and _converted(exc, self.context) and self.caught is not None:
            shown = self.caught
            self.standing.append(own)
        elif own != self.before:
            self.caught = own
            self.standing.append(own)
        self.exiting = event[0] == 'spy' and event[1] == 'sys.exit' and shown != self.before
        return shown

    def returned(self, name):
        if name == 'sys.exit' and self.exiting:
            self.ended.extend(self.standing)
            self.standing = []
            self.caught = None
        self.exiting = False


def _converted(exc, context):
    """Whether an exception is the program's failed conversion of a query
    guard (errmsg = str(e))."""
    if not isinstance(exc, Exc):
        return False
    conversions = ['run, line %d' % lines.line(tag) for tag in ('InfohashConvert', 'FileConvert')]
    return [e for e in exc.entries if entry(*(tuple(e) + (context,))) in conversions] != []


def own_lines(observation):
    """The lines of every entry of the rendition's own (for run, or for the
    module's statements) that the observation holds, as the rendition itself
    shows them: nothing left out."""
    context = Context(observation.program)
    excs, texts = [], []
    if hasattr(observation, 'status'):
        texts = [observation.out, observation.err]
        excs = [Exc(r[1], r[2]) for r in observation.reports
                if isinstance(r, tuple) and r[:1] == ('handled',) and r[1]]
    else:
        excs = [observation.ending[1], observation.handled_after]
        excs += [value for event in observation.events for value in event
                 if isinstance(value, Exc)]
        texts = [''.join([e[2] for e in observation.events if e[0] == 'write'
                          and isinstance(e[2], str)])]
    found = set()
    for exc in excs:
        if isinstance(exc, Exc):
            for file, number, function, text in exc.entries:
                if _own(entry(file, number, function, text, context)):
                    found.add(number)
    for text in texts:
        for line in text.split('\n'):
            match = _ENTRY_LINE.match(line)
            if match and _own(entry(match.group(1), int(match.group(2)), match.group(3), '',
                                    context)):
                found.add(int(match.group(2)))
    return found


def _own(shown):
    return shown.startswith('run, line ') or shown.startswith('<module core>, line ')
